/*
 * Checks the binary form in which the main form's design, meaning two containers and the USB
 * settings, is written and read back. Single values are tested first through the writer and reader
 * alone, then whole designs built by SmallDesign, and finally the design embedded in the program.
 * Many tests take valid bytes, change them in one place and expect either EDesignError or, for
 * typed parts the reader does not know, a normal read. Expected byte patterns are spelled out in
 * literals, so a change of the stored format shows up here even if writer and reader still agree
 * with each other.
 */
#include "firmware/DesignStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "TestSupport.h"
#include "firmware/MainFormDesign.h"
#include "firmware/Random.h"
#include "firmware/Resources.h"

namespace {

std::vector<std::string> PlainLines(const TStringContainer& c) {
  std::vector<std::string> lines;
  for (int32_t i = 0; i < c.LineCount(); ++i) lines.push_back(c.GetLine(i));
  return lines;
}

// A small valid design in both forms: the objects and, in bytes, their written stream. The
// constructor must fill the containers before writing, as bytes is a snapshot that later changes
// to the members do not reach.
struct SmallDesign {
  TStringContainer firmware;
  TBinaryContainer resource;
  plu::HidSettings hid{0x16D0, 0x04D3, true, false};
  std::vector<uint8_t> bytes;

  explicit SmallDesign(const std::string& table = "LPLR\x01\x02") {
    plutest::TempDir dir;
    plutest::WriteText(dir / "t.bin", table);
    // Reload copies the table into the container, so the file is no longer needed once the
    // constructor has returned.
    resource.Reload((dir / "t.bin").string(), 258);
    firmware.SetSoftwareVersion(258);
    firmware.AddLine(":10000000");
    firmware.AddLine("");
    firmware.AddLine(":00000001FF");
    bytes = plu::WriteMainFormDesign(firmware, resource, hid);
  }
};

// Returns the offset of the first match, or npos. The needle's characters are cast to unsigned
// because char may be signed: 0xD0 would then be -48 and not equal the byte 208.
size_t Find(const std::vector<uint8_t>& hay, const std::string& needle) {
  const auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end(),
                              [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
  return it == hay.end() ? std::string::npos : static_cast<size_t>(it - hay.begin());
}

// Demands an EDesignError whose message starts with the fixed text; an exception of another type
// escapes and fails the test.
void ExpectDesignError(const std::vector<uint8_t>& bytes, const std::string& why) {
  TStringContainer f;
  TBinaryContainer r;
  plu::HidSettings h;
  try {
    plu::ReadMainFormDesign(bytes, f, r, h);
    ADD_FAILURE() << "accepted: " << why;
  } catch (const plu::EDesignError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Die gespeicherten Formulardaten sind ungültig (Byte ", 0), 0u) << e.what();
  }
  // Reading puts the containers into their loading state, which has to end on the error path too.
  // Otherwise their setters would go on storing values without the usual checks.
  EXPECT_FALSE(f.Loading()) << why;
  EXPECT_FALSE(r.Loading()) << why;
}

} // namespace

TEST(DesignStream, ValuesRoundTrip) {
  plu::DesignWriter w;
  w.WriteSignature();
  // The values lie on both sides of the one-byte and two-byte limits and at the ends of the 32-bit
  // range, so each stored width is used right up to its edge.
  for (int32_t v : {0, -1, 127, -128, 128, -129, 32767, -32768, 32768, INT32_MIN, INT32_MAX}) w.WriteInteger(v);
  w.WriteString("");
  // 255 is the longest length that fits into one byte; 256 needs a wider length field.
  w.WriteString(std::string(255, 'x'));
  w.WriteString(std::string(256, 'y'));
  w.WriteIdent("OpenFileNow");
  w.WriteBoolean(true);
  w.WriteBoolean(false);
  w.WriteListBegin();
  w.WriteString("a");
  w.WriteListEnd();

  // The stream is read strictly in sequence, so the calls below have to mirror the writing order.
  plu::DesignReader r(w.Data());
  r.ReadSignature();
  for (int32_t v : {0, -1, 127, -128, 128, -129, 32767, -32768, 32768, INT32_MIN, INT32_MAX})
    EXPECT_EQ(r.ReadInteger(), v);
  EXPECT_EQ(r.ReadString(), "");
  EXPECT_EQ(r.ReadString(), std::string(255, 'x'));
  EXPECT_EQ(r.ReadString(), std::string(256, 'y'));
  EXPECT_EQ(r.ReadIdent(), "OpenFileNow");
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_FALSE(r.ReadBoolean());
  r.ReadListBegin();
  // Only looks ahead: the string is still there for the next read.
  EXPECT_FALSE(r.EndOfList());
  EXPECT_EQ(r.ReadString(), "a");
  r.ReadListEnd();
  EXPECT_TRUE(r.AtEnd());
}

TEST(DesignStream, WrongValueTypesAreRefused) {
  plu::DesignWriter w;
  w.WriteString("text");
  plu::DesignReader r(w.Data());
  EXPECT_THROW(r.ReadInteger(), plu::EDesignError);
  EXPECT_THROW(r.ReadBoolean(), plu::EDesignError);
  EXPECT_THROW(r.ReadIdent(), plu::EDesignError);
  EXPECT_THROW(r.ReadListBegin(), plu::EDesignError);
  EXPECT_EQ(r.ReadString(), "text"); // a refused read consumes nothing
}

TEST(DesignStream, ContainersRoundTripInTheFormTheyHold) {
  SmallDesign d;
  TStringContainer f;
  TBinaryContainer r;
  plu::HidSettings h;
  plu::ReadMainFormDesign(d.bytes, f, r, h);
  EXPECT_EQ(f.Name(), "PocketLokFirmware");
  EXPECT_EQ(r.Name(), "PocketLokResource");
  // Encoding uses random fillers, so lines decoded and encoded again on the way would practically
  // not compare equal.
  EXPECT_EQ(f.HeldLines(), d.firmware.HeldLines()); // taken unchanged, not encoded again
  EXPECT_EQ(PlainLines(f), (std::vector<std::string>{":10000000", "", ":00000001FF"}));
  EXPECT_TRUE(f.Secure());
  EXPECT_EQ(f.SoftwareVersion(), 258);
  EXPECT_EQ(r.SoftwareVersion(), 258);
  EXPECT_EQ(r.FileName(), d.resource.FileName());
  ASSERT_EQ(r.DataSize(), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.Data()), 6), "LPLR\x01\x02");
  EXPECT_EQ(h.VendorID, 0x16D0);
  EXPECT_EQ(h.ProductID, 0x04D3);
  EXPECT_TRUE(h.SyncDataReceived);
  EXPECT_FALSE(h.DropReceivedPackages);
  EXPECT_FALSE(f.Loading());
}

TEST(DesignStream, PlainStoredLinesStayPlain) {
  TStringContainer plain;
  plain.SetSecure(false);
  plain.AddLine(":00000001FF");
  TBinaryContainer r;
  const auto bytes = plu::WriteMainFormDesign(plain, r, {});
  // The pattern is the name length 10, "StringList", the list mark, the string mark, the text
  // length 11, the 11 characters and a zero byte, 26 bytes in all. An encoded line would have
  // length 22 instead.
  EXPECT_NE(Find(bytes, std::string("\x0aStringList\x10\x30\x0b:00000001FF\x00", 26)), std::string::npos);
  TStringContainer f; // starts Secure; the stored False comes before the lines
  plu::HidSettings h;
  plu::ReadMainFormDesign(bytes, f, r, h);
  EXPECT_FALSE(f.Secure());
  EXPECT_EQ(f.HeldLines(), std::vector<std::string>{":00000001FF"});
}

TEST(DesignStream, EmptyDataIsFourZeroBytes) {
  TStringContainer f;
  TBinaryContainer empty;
  const auto bytes = plu::WriteMainFormDesign(f, empty, {});
  // The pattern is the name length 4, "Data", four zero bytes of size and one zero byte that
  // follows the empty block, 10 in all. The literal is split because "D" and "a" are hex digits
  // and would otherwise be taken into the \x04 escape.
  EXPECT_NE(Find(bytes, std::string("\x04"
                                    "Data\x00\x00\x00\x00\x00",
                                    10)),
            std::string::npos);
  TStringContainer f2;
  TBinaryContainer r;
  plu::HidSettings h;
  // Fills the container with six bytes first, so that the second read has something to empty.
  plu::ReadMainFormDesign(SmallDesign().bytes, f2, r, h);
  ASSERT_EQ(r.DataSize(), 6u);
  plu::ReadMainFormDesign(bytes, f2, r, h); // an empty stored block empties the container
  EXPECT_EQ(r.DataSize(), 0u);
  EXPECT_EQ(r.Data(), nullptr);
}

TEST(DesignStream, EveryTruncationIsRefused) {
  const SmallDesign d;
  // Runs over every proper prefix, from no bytes to one byte short; the full length is left out
  // because it is valid.
  for (size_t len = 0; len < d.bytes.size(); ++len)
    ExpectDesignError(std::vector<uint8_t>(d.bytes.begin(), d.bytes.begin() + len), "cut at " + std::to_string(len));
}

TEST(DesignStream, MalformedStreamsAreRefused) {
  const SmallDesign d;
  // Works on a copy and replaces the first match. Erasing and then inserting allows a replacement
  // of another length, as the VendorID case needs.
  auto patched = [&](const std::string& from, const std::string& to) {
    auto b = d.bytes;
    const size_t at = Find(b, from);
    EXPECT_NE(at, std::string::npos) << from;
    b.erase(b.begin() + at, b.begin() + at + from.size());
    b.insert(b.begin() + at, to.begin(), to.end());
    return b;
  };
  ExpectDesignError(patched("PLD1", "TPF0"), "signature");
  // The size is stored with its low byte first: 06 00 00 00 matches the small table's six bytes,
  // while 07 claims one more than was written.
  ExpectDesignError(patched(std::string("\x04"
                                        "Data\x06\x00\x00\x00",
                                        9),
                            std::string("\x04"
                                        "Data\x07\x00\x00\x00",
                                        9)),
                    "data size beyond the end");
  // Read as unsigned this is 4294967295, read as signed it is -1; neither may get through the size
  // check.
  ExpectDesignError(patched(std::string("\x04"
                                        "Data\x06\x00\x00\x00",
                                        9),
                            std::string("\x04"
                                        "Data\xFF\xFF\xFF\xFF",
                                        9)),
                    "huge data size");
  ExpectDesignError(patched("\x0aStringList\x10", "\x0aStringList\x30"), "list begin missing");
  // Swaps the string mark of the first line for the four-byte integer mark; the list accepts
  // strings only.
  ExpectDesignError(patched("StringList\x10\x30", "StringList\x10\x24"), "integer inside the list of lines");
  ExpectDesignError(patched("\x07THidUsb", "\x07TButton"), "SearchUSB with another class");
  ExpectDesignError(patched("\x09SearchUSB", "\x09OtherName"), "SearchUSB missing");
  // Values of this kind are compared with case, unlike resource names.
  ExpectDesignError(patched("\x0bOpenFileNow", "\x0bOpenFileNOW"), "unknown DoOpenFile value");
  // D0 16 is 0x16D0 in two bytes. The replacement has the four-byte mark and 00 00 01 00, which is
  // 65536, the first value that no longer fits; it must not be cut down to 0.
  ExpectDesignError(
      patched(std::string("\x08VendorID\x22\xD0\x16", 12), std::string("\x08VendorID\x24\x00\x00\x01\x00", 14)),
      "VendorID above 16 bits");
  auto trailing = d.bytes;
  trailing.push_back(0);
  ExpectDesignError(trailing, "bytes after the end");
  // An unknown property with an untyped value cannot be stepped over.
  ExpectDesignError(patched(std::string("\x04"
                                        "Data",
                                        5),
                            std::string("\x04"
                                        "DatX",
                                        5)),
                    "unknown custom property");
}

TEST(DesignStream, UnknownComponentsAndTypedPropertiesAreSteppedOver) {
  SmallDesign d;
  // Insert a foreign component with a nested list right after the form's property end.
  plu::DesignWriter extra;
  // A component is its class name, its own name, pairs of property name and value, and then two
  // end marks.
  extra.WriteName("TTimer");
  extra.WriteName("Timer1");
  extra.WriteName("Interval");
  extra.WriteInteger(1000);
  extra.WriteName("Tags");
  extra.WriteListBegin();
  // A list inside a list: stepping over the value has to track the nesting, or the inner end would
  // be taken for the end of the property.
  extra.WriteListBegin();
  extra.WriteIdent("x");
  extra.WriteListEnd();
  extra.WriteListEnd();
  // The first end closes the properties, the second the list of child components.
  extra.WriteEnd();
  extra.WriteEnd();
  auto bytes = d.bytes;
  // Nine bytes cover the length byte and the eight letters, one more the end mark of the form's
  // empty property list. The timer thus becomes the first child, ahead of the components the
  // reader wants.
  const size_t at = Find(bytes, "\x08MainForm") + 9 + 1; // after the empty property list
  bytes.insert(bytes.begin() + at, extra.Data().begin(), extra.Data().end());
  TStringContainer f;
  TBinaryContainer r;
  plu::HidSettings h;
  plu::ReadMainFormDesign(bytes, f, r, h);
  EXPECT_EQ(f.LineCount(), 3);
  EXPECT_EQ(h.VendorID, 0x16D0);
}

// Random damage must end in a clear error or a good read, never in a crash (sanitizers watch).
TEST(DesignStream, DamagedStreamsNeverCrash) {
  const SmallDesign d;
  // The fixed seed gives the same sequence of random numbers in each run.
  std::mt19937 rng(99);
  for (int round = 0; round < 3000; ++round) {
    auto b = d.bytes;
    const int flips = 1 + static_cast<int>(rng() % 3);
    // A byte may be replaced by its old value, or lie where any value is valid, so a successful
    // read is allowed and nothing is asserted about it.
    for (int i = 0; i < flips; ++i) b[rng() % b.size()] = static_cast<uint8_t>(rng());
    TStringContainer f;
    TBinaryContainer r;
    plu::HidSettings h;
    // Only EDesignError is absorbed. A failed allocation or a range error from the library would
    // escape and fail the test.
    try {
      plu::ReadMainFormDesign(b, f, r, h);
    } catch (const plu::EDesignError&) {}
  }
}

// ---- the shipped design ----

TEST(ShippedDesign, HoldsTheStoredComponents) {
  TStringContainer firmware;
  TBinaryContainer resource;
  plu::HidSettings usb;
  plu::LoadMainFormDesign(firmware, resource, usb);

  // In hexadecimal the two numbers are 0x16D0 and 0x04D3, the values SmallDesign uses.
  EXPECT_EQ(usb.VendorID, 5840);
  EXPECT_EQ(usb.ProductID, 1235);
  EXPECT_FALSE(usb.SyncDataReceived);
  EXPECT_FALSE(usb.DropReceivedPackages);

  EXPECT_EQ(firmware.Name(), "PocketLokFirmware");
  EXPECT_EQ(firmware.SoftwareVersion(), 258);
  EXPECT_EQ(firmware.ID(), 0);
  EXPECT_EQ(firmware.ModuleType(), 0);
  EXPECT_EQ(firmware.HardwareVersion(), 0);
  EXPECT_FALSE(firmware.UpdateOnOpen());
  EXPECT_TRUE(firmware.Secure());
  ASSERT_EQ(firmware.LineCount(), 1730);
  std::map<size_t, int> lengths;
  for (const auto& held : firmware.HeldLines()) ++lengths[held.size()];
  // Held lines are encoded and so twice as long as their text: 22, 54 and 86 stand for 11, 27 and
  // 43 characters. The counts 1 + 2 + 1727 add up to the 1730 lines.
  EXPECT_EQ(lengths, (std::map<size_t, int>{{22, 1}, {54, 2}, {86, 1727}}));
  EXPECT_EQ(PlainLines(firmware), plutest::CrLfLines(plutest::ReadText(PLU_TEST_OLD_FIRMWARE)));

  EXPECT_EQ(resource.Name(), "PocketLokResource");
  EXPECT_EQ(resource.SoftwareVersion(), 258);
  const auto table = plu::FindResource("NED_ESP_POR_ENG");
  ASSERT_EQ(resource.DataSize(), 4096u);
  // The table stored in the design must equal the one embedded as a separate resource.
  EXPECT_TRUE(std::equal(table.begin(), table.end(), resource.Data()));

  const auto raw = plu::FindResource("TMAINFORM");
  const std::vector<uint8_t> bytes(raw.begin(), raw.end());
  // The size bytes 00 10 00 00 read as 0x1000, which is 4096, followed directly by the first bytes
  // of the table.
  EXPECT_NE(Find(bytes, std::string("\x04"
                                    "Data\x00\x10\x00\x00LPLR",
                                    13)),
            std::string::npos);
}

TEST(ShippedDesign, ReloadResReplacesTheStoredFirmware) {
  TStringContainer firmware;
  TBinaryContainer resource;
  plu::HidSettings usb;
  plu::LoadMainFormDesign(firmware, resource, usb);
  // Starts from the stored 1730 lines of version 258; ending with 1665 lines shows that the
  // resource replaces them and is not appended.
  ASSERT_TRUE(firmware.ReloadRes("Firmware", 261));
  EXPECT_EQ(firmware.SoftwareVersion(), 261);
  EXPECT_EQ(PlainLines(firmware),
            plutest::CrLfLines(plutest::ReadText(std::string(PLU_TEST_DATA_DIR) + "/Firmware.hex")));
  EXPECT_EQ(firmware.LineCount(), 1665);
  ASSERT_TRUE(resource.ReloadRes("NED_ESP_POR_ENG", 261));
  EXPECT_EQ(resource.DataSize(), 4096u);
  EXPECT_EQ(resource.SoftwareVersion(), 261);
}
