#pragma once
// The binary stream in which the main window's design is stored, and its reader and writer.
//
// Layout (all numbers little-endian):
//   stream     = "PLD1" object
//   object     = class-name object-name property* 00 object* 00
//   name       = one length byte (1..255), then the characters
//   property   = name value            (a component may also define untyped custom data)
//   value      = 21 int8 | 22 int16 | 24 int32          integers
//              | 30 len8 chars | 31 len32 chars          strings (short / long)
//              | 40 len8 chars                           identifier
//              | 50 | 51                                 False / True
//              | 10 value* 00                            list
// An untyped custom property ("Data" of a binary container) is only readable by its owner.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace plu {

// A stored design that is truncated or malformed.
class EDesignError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class DesignValue : uint8_t {
  ListEnd = 0x00,
  ListBegin = 0x10,
  Int8 = 0x21,
  Int16 = 0x22,
  Int32 = 0x24,
  String = 0x30,
  LongString = 0x31,
  Ident = 0x40,
  False = 0x50,
  True = 0x51,
};

inline constexpr char kDesignSignature[4] = {'P', 'L', 'D', '1'};

class DesignReader {
public:
  explicit DesignReader(std::span<const uint8_t> stream) : fData(stream) {}

  void ReadSignature();
  // A name; empty at the end of a property or child list (the 00 byte is consumed).
  std::string ReadName();

  DesignValue NextValue() const; // looks at the next value's tag without consuming it
  int32_t ReadInteger();
  std::string ReadString();
  std::string ReadIdent();
  bool ReadBoolean();
  void ReadListBegin();
  bool EndOfList() const; // the next tag is the list end
  void ReadListEnd();
  void SkipValue(); // any typed value, lists included

  // Untyped data.
  uint32_t ReadUInt32();
  void ReadBytes(uint8_t* target, size_t count);
  size_t Remaining() const { return fData.size() - fPos; }

  size_t Position() const { return fPos; }
  bool AtEnd() const { return fPos == fData.size(); }
  [[noreturn]] void Fail(const std::string& what) const;

private:
  uint8_t ReadByte();
  void Need(size_t count) const;
  std::string ReadChars(size_t count);
  std::span<const uint8_t> fData;
  size_t fPos = 0;
  int fDepth = 0;
};

class DesignWriter {
public:
  void WriteSignature();
  void WriteName(const std::string& name); // 1 .. 255 characters
  void WriteEnd();                         // ends a property or child list
  void WriteInteger(int32_t value);        // smallest of the three integer forms
  void WriteString(const std::string& value);
  void WriteIdent(const std::string& value);
  void WriteBoolean(bool value);
  void WriteListBegin();
  void WriteListEnd();
  void WriteUInt32(uint32_t value);
  void WriteBytes(const uint8_t* data, size_t count);

  const std::vector<uint8_t>& Data() const { return fData; }

private:
  void Put(uint8_t b) { fData.push_back(b); }
  std::vector<uint8_t> fData;
};

} // namespace plu
