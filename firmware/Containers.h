#pragma once
// Data containers: components that carry a data set in the main window's stored design and can
// be refilled at run time from a named resource of the program or from a file.
// TStringContainer holds text lines (optionally in encoded form), TBinaryContainer a byte block.

#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "firmware/Component.h"

namespace plu {
class DesignReader;
class DesignWriter;

// A file that exists but cannot be opened or read.
class EInOutError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// GetLine with an index outside 0 .. LineCount-1.
class EListError : public std::out_of_range {
public:
  using std::out_of_range::out_of_range;
};

// The texts the containers show in a designer.
inline constexpr const char* kMsgChooseDoOpenFile =
    "Wählen Sie DoOpenFile mit einem Doppelklick aus um eine Datei zu laden!";
inline constexpr const char* kMsgFileNotFound = "Datei wurde nicht gefunden!";
inline constexpr const char* kMsgReadOnly = "Dies ist eine Nur-Lese Eigenschaft!";
inline constexpr const char* kOpenFileTitle = "Datei öffnen";

// The lines of a text resource: a byte-order mark selects UTF-8 or UTF-16 (given back as UTF-8),
// otherwise the bytes are 8-bit text; lines end at CR LF, LF or CR, and a break at the very end
// adds no empty line.
std::vector<std::string> TextLines(std::span<const uint8_t> bytes);
} // namespace plu

namespace plu {
class RandomGenerator;
struct DesignHooks;
} // namespace plu

// Encoded lines: each character becomes a random filler character followed by the character
// combined with a fixed mask. 8-bit text stays 8-bit text. The fillers come from the program's
// generator, or from the one given.
std::string EncodeLine(const std::string& Line);
std::string EncodeLine(const std::string& Line, plu::RandomGenerator& Random);
// Keeps the characters at the 2nd, 4th, ... places, unmasked; an unpaired last one is dropped.
std::string DecodeLine(const std::string& Line);

enum TOpenFile { OpenFileNow };
enum TUpdateFile { UpdateFileNow };

class TContainer : public plu::TComponent {
public:
  explicit TContainer(plu::TComponent* aOwner = nullptr) : plu::TComponent(aOwner) {}

  uint16_t ID() const { return fID; }
  void SetID(uint16_t v) { fID = v; }
  uint16_t ModuleType() const { return fModuleType; }
  void SetModuleType(uint16_t v) { fModuleType = v; }
  uint16_t HardwareVersion() const { return fHardwareVersion; }
  void SetHardwareVersion(uint16_t v) { fHardwareVersion = v; }
  uint16_t SoftwareVersion() const { return fSoftwareVersion; }
  void SetSoftwareVersion(uint16_t v) { fSoftwareVersion = v; }
  bool UpdateOnOpen() const { return fUpdateOnOpen; }
  void SetUpdateOnOpen(bool v) { fUpdateOnOpen = v; }

  const std::string& FileName() const { return fFileName; }
  // Taken only while the design is read; refused in a designer, ignored at run time.
  void SetFileName(const std::string& aFileName);

  // Designer actions; they hold no state.
  TOpenFile DoOpenFile() const { return OpenFileNow; }
  void SetDoOpenFile(TOpenFile aValue);
  TUpdateFile DoUpdateFile() const { return UpdateFileNow; }
  void SetDoUpdateFile(TUpdateFile aValue);

  // Stored design: the published properties in order, the designer position, then the custom
  // property. Left/Top are the designer position the toolkit records for non-visual components.
  virtual void WriteDesign(plu::DesignWriter& writer) const;
  // Applies one stored property; False when the name is not one of this class.
  virtual bool ReadDesignProperty(const std::string& name, plu::DesignReader& reader);

  // The designer's message box and file dialog for this container; null (the default): the
  // program's hooks (plu::CurrentDesignHooks). The hooks must outlive the container.
  void SetDesignHooks(const plu::DesignHooks* aHooks) { fDesignHooks = aHooks; }

  int32_t DesignLeft() const { return fDesignLeft; }
  int32_t DesignTop() const { return fDesignTop; }
  void SetDesignPosition(int32_t aLeft, int32_t aTop) {
    fDesignLeft = aLeft;
    fDesignTop = aTop;
  }

protected:
  // Reload from FileName; False when that file does not exist.
  virtual bool UpdateFile() = 0;
  // File-open dialog; on confirmation FileName := the chosen file and True.
  bool SelectFile();
  // Design mode, not while the design is read.
  bool DesignActionsEnabled() const { return Designing() && !Loading(); }
  void ShowDesignError(const std::string& text) const;
  // The published properties after SoftwareVersion.. that subclasses add, and the custom one.
  virtual void WriteOwnProperties(plu::DesignWriter& writer) const = 0;
  virtual void WriteCustomProperty(plu::DesignWriter& writer) const = 0;

  bool fUpdateOnOpen = false;
  std::string fFileName;
  uint16_t fID = 0;
  uint16_t fModuleType = 0;
  uint16_t fHardwareVersion = 0;
  uint16_t fSoftwareVersion = 0;

private:
  const plu::DesignHooks& Hooks() const;

  int32_t fDesignLeft = 0;
  int32_t fDesignTop = 0;
  const plu::DesignHooks* fDesignHooks = nullptr;
};

class TStringContainer : public TContainer {
public:
  explicit TStringContainer(plu::TComponent* aOwner = nullptr) : TContainer(aOwner) {}

  bool Secure() const { return fSecure; }
  // Converts the held lines (except while the design is read).
  void SetSecure(bool aSecure);

  int32_t LineCount() const { return static_cast<int32_t>(fStringList.size()); }
  // Read-only: refused in a designer, ignored otherwise.
  void SetLineCount(int32_t aValue);

  // Replaces the lines with those of a text file; False (and no change) when it does not exist.
  // Throws plu::EInOutError when it exists but cannot be read.
  bool Reload(const std::string& aFileName, uint16_t aSoftwareVersion);
  // Replaces the lines with those of a resource; throws plu::EResNotFound before any change.
  bool ReloadRes(const std::string& aResName, uint16_t aSoftwareVersion);
  void ClearLines() { fStringList.clear(); }
  // The plain line; throws plu::EListError outside 0 .. LineCount-1.
  std::string GetLine(int32_t Line) const;
  // Takes a plain line.
  void AddLine(const std::string& Line);

  // The lines as held (encoded while Secure is True).
  const std::vector<std::string>& HeldLines() const { return fStringList; }

  void Loaded() override;
  bool ReadDesignProperty(const std::string& name, plu::DesignReader& reader) override;

protected:
  bool UpdateFile() override;
  void WriteOwnProperties(plu::DesignWriter& writer) const override;
  void WriteCustomProperty(plu::DesignWriter& writer) const override;

private:
  void ReadLinesFromFile(const std::string& aFileName);

  std::vector<std::string> fStringList;
  bool fSecure = true;
};

class TBinaryContainer : public TContainer {
public:
  explicit TBinaryContainer(plu::TComponent* aOwner = nullptr) : TContainer(aOwner) {}
  ~TBinaryContainer() override;

  uint32_t DataSize() const { return fDataSize; }
  // Read-only: refused in a designer, ignored otherwise.
  void SetDataSize(uint32_t aValue);

  // Throws plu::EResNotFound before any change when the resource is missing.
  bool ReloadRes(const std::string& aResName, uint16_t aSoftwareVersion);
  // False (and no change) when the file does not exist; throws plu::EInOutError when it exists
  // but cannot be read (the container is then empty).
  bool Reload(const std::string& aFileName, uint16_t aSoftwareVersion);
  // Copies min(aDataSize, DataSize) bytes to aData.
  void GetData(uint8_t* aData, uint32_t aDataSize) const;
  void DataToStream(std::ostream& Stream) const;

  const uint8_t* Data() const { return fData.get(); } // null when empty

  void Loaded() override;
  bool ReadDesignProperty(const std::string& name, plu::DesignReader& reader) override;

protected:
  bool UpdateFile() override;
  void WriteOwnProperties(plu::DesignWriter& writer) const override;
  void WriteCustomProperty(plu::DesignWriter& writer) const override;

private:
  void ReadBlockFromFile(const std::string& aFileName);
  void Release();

  std::unique_ptr<uint8_t[]> fData;
  uint32_t fDataSize = 0;
};
