/*
 * Reads and writes the tagged binary form of a design, value by value. The reader moves a cursor
 * over bytes it does not own, so the buffer has to outlive it; Need checks the remaining length
 * before bytes are taken, and failures end in Fail, which throws with the cursor's position. The
 * writer appends to a growing buffer and checks just the lengths of names and identifiers, so the
 * caller has to keep the order and close the lists it opens.
 */
#include "firmware/DesignStream.h"

#include <cstring>

namespace plu {
namespace {
constexpr int kMaxListDepth = 64; // a hostile stream must not recurse without end
}

[[noreturn]] void DesignReader::Fail(const std::string& what) const {
  throw EDesignError("Die gespeicherten Formulardaten sind ungültig (Byte " + std::to_string(fPos) + "): " + what);
}

// fPos never passes the end, so the subtraction cannot wrap, whereas fPos + count could overflow
// for a huge count.
void DesignReader::Need(size_t count) const {
  if (count > fData.size() - fPos) Fail("unerwartetes Ende der Daten");
}

uint8_t DesignReader::ReadByte() {
  Need(1);
  return fData[fPos++];
}

std::string DesignReader::ReadChars(size_t count) {
  Need(count);
  std::string s(reinterpret_cast<const char*>(fData.data() + fPos), count);
  fPos += count;
  return s;
}

void DesignReader::ReadSignature() {
  Need(sizeof kDesignSignature);
  if (std::memcmp(fData.data() + fPos, kDesignSignature, sizeof kDesignSignature) != 0) Fail("unbekannte Kennung");
  fPos += sizeof kDesignSignature;
}

std::string DesignReader::ReadName() { return ReadChars(ReadByte()); }

DesignValue DesignReader::NextValue() const {
  Need(1);
  return static_cast<DesignValue>(fData[fPos]);
}

// The narrow forms are cast to their signed type first, so the sign survives: 21 FF gives -1, and
// 22 2C 01 gives 0x012C = 300.
int32_t DesignReader::ReadInteger() {
  switch (static_cast<DesignValue>(ReadByte())) {
  case DesignValue::Int8: return static_cast<int8_t>(ReadByte());
  case DesignValue::Int16: {
    uint16_t v = ReadByte();
    v |= static_cast<uint16_t>(ReadByte() << 8);
    return static_cast<int16_t>(v);
  }
  case DesignValue::Int32: return static_cast<int32_t>(ReadUInt32());
  // Steps back over the tag so the message names the tag's own position; the other typed reads do
  // the same.
  default: --fPos; Fail("Ganzzahl erwartet");
  }
}

std::string DesignReader::ReadString() {
  switch (static_cast<DesignValue>(ReadByte())) {
  case DesignValue::String: return ReadChars(ReadByte());
  // ReadChars checks the length before it builds the string, so a false length of 4 GB fails
  // without claiming memory.
  case DesignValue::LongString: return ReadChars(ReadUInt32());
  default: --fPos; Fail("Zeichenkette erwartet");
  }
}

std::string DesignReader::ReadIdent() {
  if (static_cast<DesignValue>(ReadByte()) != DesignValue::Ident) {
    --fPos;
    Fail("Bezeichner erwartet");
  }
  return ReadChars(ReadByte());
}

bool DesignReader::ReadBoolean() {
  switch (static_cast<DesignValue>(ReadByte())) {
  case DesignValue::False: return false;
  case DesignValue::True: return true;
  default: --fPos; Fail("Wahrheitswert erwartet");
  }
}

void DesignReader::ReadListBegin() {
  if (static_cast<DesignValue>(ReadByte()) != DesignValue::ListBegin) {
    --fPos;
    Fail("Listenbeginn erwartet");
  }
}

bool DesignReader::EndOfList() const { return NextValue() == DesignValue::ListEnd; }

void DesignReader::ReadListEnd() {
  if (static_cast<DesignValue>(ReadByte()) != DesignValue::ListEnd) {
    --fPos;
    Fail("Listenende erwartet");
  }
}

void DesignReader::SkipValue() {
  switch (NextValue()) {
  case DesignValue::Int8:
  case DesignValue::Int16:
  case DesignValue::Int32: ReadInteger(); break;
  case DesignValue::String:
  case DesignValue::LongString: ReadString(); break;
  case DesignValue::Ident: ReadIdent(); break;
  case DesignValue::False:
  case DesignValue::True: ReadBoolean(); break;
  case DesignValue::ListBegin:
    // fDepth counts the lists now open: the 64th nested list is still accepted, the 65th fails.
    if (fDepth >= kMaxListDepth) Fail("Listen zu tief verschachtelt");
    ++fDepth;
    ReadListBegin();
    while (!EndOfList()) SkipValue();
    ReadListEnd();
    --fDepth;
    break;
  // A stray 00 ends up here too, since a list end is not a value.
  default: Fail("unbekannter Werttyp");
  }
}

uint32_t DesignReader::ReadUInt32() {
  Need(4);
  uint32_t v = 0;
  // The cast comes before the shift because a byte promoted to int could run into the sign bit at
  // a shift of 24. Example: 00 01 00 00 gives 256.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(fData[fPos + i]) << (8 * i);
  fPos += 4;
  return v;
}

void DesignReader::ReadBytes(uint8_t* target, size_t count) {
  Need(count);
  // An empty span may have a null data pointer, which memcpy must not get even for a count of 0.
  if (count) std::memcpy(target, fData.data() + fPos, count);
  fPos += count;
}

void DesignWriter::WriteSignature() { WriteBytes(reinterpret_cast<const uint8_t*>(kDesignSignature), 4); }

void DesignWriter::WriteName(const std::string& name) {
  // An empty name would be written as a lone 00 and read back as the end of the list.
  if (name.empty() || name.size() > 255) throw EDesignError("Ungültiger Name in den Formulardaten: " + name);
  Put(static_cast<uint8_t>(name.size()));
  WriteBytes(reinterpret_cast<const uint8_t*>(name.data()), name.size());
}

void DesignWriter::WriteEnd() { Put(0); }

// 127 becomes 21 7F, 128 becomes 22 80 00 and -129 becomes 22 7F FF.
void DesignWriter::WriteInteger(int32_t value) {
  if (value >= INT8_MIN && value <= INT8_MAX) {
    Put(static_cast<uint8_t>(DesignValue::Int8));
    Put(static_cast<uint8_t>(value));
  } else if (value >= INT16_MIN && value <= INT16_MAX) {
    Put(static_cast<uint8_t>(DesignValue::Int16));
    Put(static_cast<uint8_t>(value));
    Put(static_cast<uint8_t>(value >> 8));
  } else {
    Put(static_cast<uint8_t>(DesignValue::Int32));
    WriteUInt32(static_cast<uint32_t>(value));
  }
}

// 255 characters still take the short form; 256 give 31 00 01 00 00 and then the text. Unlike a
// name, a string may be empty.
void DesignWriter::WriteString(const std::string& value) {
  if (value.size() <= 255) {
    Put(static_cast<uint8_t>(DesignValue::String));
    Put(static_cast<uint8_t>(value.size()));
  } else {
    Put(static_cast<uint8_t>(DesignValue::LongString));
    WriteUInt32(static_cast<uint32_t>(value.size()));
  }
  WriteBytes(reinterpret_cast<const uint8_t*>(value.data()), value.size());
}

void DesignWriter::WriteIdent(const std::string& value) {
  if (value.empty() || value.size() > 255) throw EDesignError("Ungültiger Bezeichner in den Formulardaten");
  Put(static_cast<uint8_t>(DesignValue::Ident));
  Put(static_cast<uint8_t>(value.size()));
  WriteBytes(reinterpret_cast<const uint8_t*>(value.data()), value.size());
}

void DesignWriter::WriteBoolean(bool value) {
  Put(static_cast<uint8_t>(value ? DesignValue::True : DesignValue::False));
}

void DesignWriter::WriteListBegin() { Put(static_cast<uint8_t>(DesignValue::ListBegin)); }
void DesignWriter::WriteListEnd() { Put(static_cast<uint8_t>(DesignValue::ListEnd)); }

void DesignWriter::WriteUInt32(uint32_t value) {
  for (int i = 0; i < 4; ++i) Put(static_cast<uint8_t>(value >> (8 * i)));
}

void DesignWriter::WriteBytes(const uint8_t* data, size_t count) {
  if (count) fData.insert(fData.end(), data, data + count);
}

} // namespace plu
