/*
 * Moves text lines or a byte block between memory, files, program resources and the stored design.
 * The base class handles the common properties and the designer actions and leaves reading a file
 * and writing the payload to its subclasses. Text passes through the line encoding on its way in
 * while fSecure is set and is decoded on its way out. When a design is read, BeginLoading must
 * come before the properties and Loaded after them, because several setters behave differently in
 * between.
 */
#include "firmware/Containers.h"

#include <filesystem>
#include <fstream>
#include <span>

#include "common/Utf16.h"
#include "firmware/DesignHooks.h"
#include "firmware/DesignStream.h"
#include "firmware/Random.h"
#include "firmware/Resources.h"

namespace {

// Fixed for every line and every run: a design stored with one mask can only be read with it.
constexpr uint8_t kLineMask = 0x5C;
// Decoding skips the fillers, so this range, unlike the mask, can change without making stored
// lines unreadable.
constexpr uint8_t kFillerFirst = 0x21; // '!'
constexpr uint8_t kFillerLast = 0x7E;  // '~'

// The error-code form of status makes an inaccessible path return false instead of throwing. A
// directory counts as missing, since it cannot be read as a file.
bool FileExists(const std::string& aFileName) {
  if (aFileName.empty()) return false;
  std::error_code ec;
  const auto status = std::filesystem::status(aFileName, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

std::string Utf16ToUtf8(std::span<const uint8_t> bytes, bool bigEndian) {
  std::u16string units(bytes.size() / 2, u'\0'); // an unpaired last byte is dropped
  for (size_t i = 0; i < units.size(); ++i) {
    const uint8_t hi = bigEndian ? bytes[2 * i] : bytes[2 * i + 1];
    const uint8_t lo = bigEndian ? bytes[2 * i + 1] : bytes[2 * i];
    units[i] = static_cast<char16_t>(hi << 8 | lo);
  }
  // The plu:: prefix is needed: an unqualified name would find this byte version and hide the one
  // that takes 16-bit units.
  return plu::Utf16ToUtf8(units);
}

// Resource bytes as text: a byte-order mark selects UTF-8 or UTF-16; otherwise the bytes are
// taken as 8-bit text. UTF-16 becomes UTF-8, the program's 8-bit form.
std::string ResourceText(std::span<const uint8_t> bytes) {
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    return std::string(reinterpret_cast<const char*>(bytes.data()) + 3, bytes.size() - 3);
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return Utf16ToUtf8(bytes.subspan(2), false);
  if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return Utf16ToUtf8(bytes.subspan(2), true);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Lines end at CR LF, LF or CR; a break at the very end adds no empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.emplace_back(text, start, i - start);
      // Skips the LF of a CR LF pair: "a\r\nb" gives "a" and "b", where otherwise an empty line
      // would come between them.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < text.size()) lines.emplace_back(text, start);
  return lines;
}

// The range is tested on the 32-bit value because the cast would turn 65536 into 0 and -1 into
// 65535.
uint16_t ReadWord(plu::DesignReader& reader) {
  const int32_t v = reader.ReadInteger();
  if (v < 0 || v > 0xFFFF) reader.Fail("Wert außerhalb von 0 bis 65535");
  return static_cast<uint16_t>(v);
}

} // namespace

std::vector<std::string> plu::TextLines(std::span<const uint8_t> bytes) { return SplitLines(ResourceText(bytes)); }

std::string EncodeLine(const std::string& Line) { return EncodeLine(Line, plu::Random()); }

// Each character takes two places: 'A' (0x41) becomes a filler and 0x1D. Since fillers are random,
// two encodings of one line can differ and must not be compared. A backslash (0x5C) becomes a zero
// byte, so encoded lines have to be handled by length, not as zero-terminated text.
std::string EncodeLine(const std::string& Line, plu::RandomGenerator& Random) {
  std::string result;
  result.reserve(Line.size() * 2);
  for (const char c : Line) {
    result += static_cast<char>(Random.InRange(kFillerFirst, kFillerLast));
    result += static_cast<char>(static_cast<uint8_t>(c) ^ kLineMask);
  }
  return result;
}

std::string DecodeLine(const std::string& Line) {
  std::string result;
  result.reserve(Line.size() / 2);
  // Starts at index 1 to pass over the first filler; a line of 5 characters yields those at 1 and
  // 3, and an empty one yields nothing.
  for (size_t i = 1; i < Line.size(); i += 2) result += static_cast<char>(static_cast<uint8_t>(Line[i]) ^ kLineMask);
  return result;
}

// ---- TContainer ----

void TContainer::SetFileName(const std::string& aFileName) {
  if (Loading())
    fFileName = aFileName;
  else if (Designing())
    ShowDesignError(plu::kMsgChooseDoOpenFile);
}

// Assigning the property is the action, so the value is not used. The guard matters because each
// stored design contains this property: without it, reading a design would open the file dialog.
void TContainer::SetDoOpenFile(TOpenFile) {
  if (!DesignActionsEnabled()) return;
  if (SelectFile()) UpdateFile();
}

void TContainer::SetDoUpdateFile(TUpdateFile) {
  if (!DesignActionsEnabled()) return;
  if (!UpdateFile()) ShowDesignError(plu::kMsgFileNotFound);
}

const plu::DesignHooks& TContainer::Hooks() const {
  return fDesignHooks != nullptr ? *fDesignHooks : plu::CurrentDesignHooks();
}

bool TContainer::SelectFile() {
  const auto& hooks = Hooks();
  if (!hooks.OpenFileDialog) return false;
  const auto chosen = hooks.OpenFileDialog(plu::kOpenFileTitle);
  if (!chosen) return false;
  // Set directly, because SetFileName refuses a new name in a designer.
  fFileName = *chosen;
  return true;
}

void TContainer::ShowDesignError(const std::string& text) const {
  const auto& hooks = Hooks();
  if (hooks.ErrorBox) hooks.ErrorBox(text);
}

// The names must match those tested in ReadDesignProperty, or a design written here cannot be read
// back. The subclass adds its simple properties before the position and its payload at the very
// end.
void TContainer::WriteDesign(plu::DesignWriter& w) const {
  w.WriteName("ID");
  w.WriteInteger(fID);
  w.WriteName("ModuleType");
  w.WriteInteger(fModuleType);
  w.WriteName("HardwareVersion");
  w.WriteInteger(fHardwareVersion);
  w.WriteName("SoftwareVersion");
  w.WriteInteger(fSoftwareVersion);
  w.WriteName("FileName");
  w.WriteString(fFileName);
  w.WriteName("UpdateOnOpen");
  w.WriteBoolean(fUpdateOnOpen);
  w.WriteName("DoOpenFile");
  w.WriteIdent("OpenFileNow");
  w.WriteName("DoUpdateFile");
  w.WriteIdent("UpdateFileNow");
  WriteOwnProperties(w);
  w.WriteName("Left");
  w.WriteInteger(fDesignLeft);
  w.WriteName("Top");
  w.WriteInteger(fDesignTop);
  WriteCustomProperty(w);
}

// Each accepted name consumes its one stored value. An unknown name returns false with nothing
// read, so the reader still stands at that value. Subclasses test their own names first and pass
// the others on to here.
bool TContainer::ReadDesignProperty(const std::string& name, plu::DesignReader& r) {
  if (name == "ID") {
    SetID(ReadWord(r));
  } else if (name == "ModuleType") {
    SetModuleType(ReadWord(r));
  } else if (name == "HardwareVersion") {
    SetHardwareVersion(ReadWord(r));
  } else if (name == "SoftwareVersion") {
    SetSoftwareVersion(ReadWord(r));
  } else if (name == "FileName") {
    SetFileName(r.ReadString());
  } else if (name == "UpdateOnOpen") {
    SetUpdateOnOpen(r.ReadBoolean());
  } else if (name == "DoOpenFile") {
    if (r.ReadIdent() != "OpenFileNow") r.Fail("ungültiger Wert für DoOpenFile");
    SetDoOpenFile(OpenFileNow);
  } else if (name == "DoUpdateFile") {
    if (r.ReadIdent() != "UpdateFileNow") r.Fail("ungültiger Wert für DoUpdateFile");
    SetDoUpdateFile(UpdateFileNow);
  } else if (name == "Left") {
    fDesignLeft = r.ReadInteger();
  } else if (name == "Top") {
    fDesignTop = r.ReadInteger();
  } else {
    return false;
  }
  return true;
}

// ---- TStringContainer ----

void TStringContainer::SetSecure(bool aSecure) {
  // Without this return, setting true twice would encode the held lines a second time.
  if (aSecure == fSecure) return;
  fSecure = aSecure;
  if (Loading()) return; // the stored lines come in the form the stored value says
  for (auto& line : fStringList) line = fSecure ? EncodeLine(line) : DecodeLine(line);
}

void TStringContainer::SetLineCount(int32_t) {
  if (DesignActionsEnabled()) ShowDesignError(plu::kMsgReadOnly);
}

std::string TStringContainer::GetLine(int32_t Line) const {
  if (Line < 0 || Line >= LineCount())
    throw plu::EListError("Listenindex überschreitet das Maximum (" + std::to_string(Line) + ")");
  const std::string& held = fStringList[static_cast<size_t>(Line)];
  return fSecure ? DecodeLine(held) : held;
}

void TStringContainer::AddLine(const std::string& Line) { fStringList.push_back(fSecure ? EncodeLine(Line) : Line); }

// A failure shows as an exception, so the result is true whenever the call returns. FileName is
// left alone, and a later UpdateFile therefore reads the file named before.
bool TStringContainer::ReloadRes(const std::string& aResName, uint16_t aSoftwareVersion) {
  const auto bytes = plu::FindResource(aResName); // throws before anything changes
  std::vector<std::string> lines = plu::TextLines(bytes);
  fSoftwareVersion = aSoftwareVersion;
  if (fSecure)
    for (auto& line : lines) line = EncodeLine(line);
  fStringList = std::move(lines);
  return true;
}

// Clears first, so a file that cannot be opened leaves no lines, and a read error part-way leaves
// those read so far. Lines go in through AddLine, which encodes them if fSecure is set.
void TStringContainer::ReadLinesFromFile(const std::string& aFileName) {
  fStringList.clear();
  std::ifstream file(aFileName, std::ios::binary);
  if (!file.is_open()) throw plu::EInOutError("Die Datei " + aFileName + " kann nicht geöffnet werden");
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    AddLine(line);
  }
  if (file.bad()) throw plu::EInOutError("Die Datei " + aFileName + " kann nicht gelesen werden");
}

// The name and version are set before reading and keep their new values even if the read throws.
bool TStringContainer::Reload(const std::string& aFileName, uint16_t aSoftwareVersion) {
  if (!FileExists(aFileName)) return false;
  fFileName = aFileName;
  fSoftwareVersion = aSoftwareVersion;
  ReadLinesFromFile(aFileName);
  return true;
}

bool TStringContainer::UpdateFile() {
  if (!FileExists(fFileName)) return false;
  ReadLinesFromFile(fFileName);
  return true;
}

// Runs after the stored lines are in place, so in a designer the file's content replaces them; if
// the file is missing, they stay. The base call comes last and ends the loading state.
void TStringContainer::Loaded() {
  if (Designing() && fUpdateOnOpen) UpdateFile();
  TContainer::Loaded();
}

void TStringContainer::WriteOwnProperties(plu::DesignWriter& w) const {
  w.WriteName("Secure");
  w.WriteBoolean(fSecure);
  w.WriteName("LineCount");
  w.WriteInteger(LineCount());
}

// Writes the lines as held, encoded or plain, so they can only be understood together with the
// stored Secure value.
void TStringContainer::WriteCustomProperty(plu::DesignWriter& w) const {
  w.WriteName("StringList");
  w.WriteListBegin();
  for (const auto& line : fStringList) w.WriteString(line);
  w.WriteListEnd();
}

bool TStringContainer::ReadDesignProperty(const std::string& name, plu::DesignReader& r) {
  if (name == "Secure") {
    SetSecure(r.ReadBoolean());
  } else if (name == "LineCount") {
    SetLineCount(r.ReadInteger());
  } else if (name == "StringList") {
    r.ReadListBegin();
    std::vector<std::string> lines;
    while (!r.EndOfList()) lines.push_back(r.ReadString());
    r.ReadListEnd();
    // The held lines are replaced only once the list has been read to its end.
    fStringList = std::move(lines);
  } else {
    return TContainer::ReadDesignProperty(name, r);
  }
  return true;
}

// ---- TBinaryContainer ----

TBinaryContainer::~TBinaryContainer() { Release(); }

// Pointer and size are reset together to keep the rule that fData is null exactly when fDataSize
// is 0.
void TBinaryContainer::Release() {
  fData.reset();
  fDataSize = 0;
}

void TBinaryContainer::SetDataSize(uint32_t) {
  if (DesignActionsEnabled()) ShowDesignError(plu::kMsgReadOnly);
}

bool TBinaryContainer::ReloadRes(const std::string& aResName, uint16_t aSoftwareVersion) {
  const auto bytes = plu::FindResource(aResName); // throws before anything changes
  fSoftwareVersion = aSoftwareVersion;
  Release();
  if (!bytes.empty()) {
    fData = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), fData.get());
    fDataSize = static_cast<uint32_t>(bytes.size());
  }
  return true;
}

// Opens at the end so that tellg gives the file size, which must fit the 32-bit fDataSize. The old
// block is released first and the new one is taken over only after a full read, so any exception
// leaves the container empty.
void TBinaryContainer::ReadBlockFromFile(const std::string& aFileName) {
  Release();
  std::ifstream file(aFileName, std::ios::binary | std::ios::ate);
  if (!file.is_open()) throw plu::EInOutError("Die Datei " + aFileName + " kann nicht geöffnet werden");
  const std::streamoff size = file.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > UINT32_MAX)
    throw plu::EInOutError("Die Datei " + aFileName + " kann nicht gelesen werden");
  if (size == 0) return;
  auto block = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(block.get()), size))
    throw plu::EInOutError("Die Datei " + aFileName + " kann nicht gelesen werden");
  fData = std::move(block);
  fDataSize = static_cast<uint32_t>(size);
}

bool TBinaryContainer::Reload(const std::string& aFileName, uint16_t aSoftwareVersion) {
  if (!FileExists(aFileName)) return false;
  fFileName = aFileName;
  fSoftwareVersion = aSoftwareVersion;
  ReadBlockFromFile(aFileName);
  return true;
}

bool TBinaryContainer::UpdateFile() {
  if (!FileExists(fFileName)) return false;
  ReadBlockFromFile(fFileName);
  return true;
}

// With 10 bytes held and room for 16, 10 are copied and the last 6 stay as they were; DataSize
// tells the caller how many count.
void TBinaryContainer::GetData(uint8_t* aData, uint32_t aDataSize) const {
  const uint32_t count = std::min(aDataSize, fDataSize);
  if (count) std::copy(fData.get(), fData.get() + count, aData);
}

void TBinaryContainer::DataToStream(std::ostream& Stream) const {
  if (fDataSize) Stream.write(reinterpret_cast<const char*>(fData.get()), fDataSize);
}

void TBinaryContainer::Loaded() {
  if (Designing() && fUpdateOnOpen) UpdateFile();
  TContainer::Loaded();
}

void TBinaryContainer::WriteOwnProperties(plu::DesignWriter& w) const {
  w.WriteName("DataSize");
  w.WriteInteger(static_cast<int32_t>(fDataSize));
}

void TBinaryContainer::WriteCustomProperty(plu::DesignWriter& w) const {
  w.WriteName("Data");
  w.WriteUInt32(fDataSize);
  w.WriteBytes(fData.get(), fDataSize);
}

bool TBinaryContainer::ReadDesignProperty(const std::string& name, plu::DesignReader& r) {
  if (name == "DataSize") {
    SetDataSize(static_cast<uint32_t>(r.ReadInteger()));
  } else if (name == "Data") {
    const uint32_t size = r.ReadUInt32();
    // Checked before allocating, so a damaged length cannot request a huge block or read past the
    // stored data.
    if (size > r.Remaining()) r.Fail("Datenblock länger als die gespeicherten Daten");
    Release();
    if (size) {
      auto block = std::make_unique<uint8_t[]>(size);
      r.ReadBytes(block.get(), size);
      fData = std::move(block);
      fDataSize = size;
    }
  } else {
    return TContainer::ReadDesignProperty(name, r);
  }
  return true;
}
