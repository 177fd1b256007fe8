// Writes the seed corpora of the fuzz targets into <folder>/<target>/, from the data the
// program carries and the fixtures the tests use: the first lines of the firmware HEX, a
// shortened copy of the stored design, the report descriptors of the transport tests, and
// the station conversations of the device tests in the fuzzed station's reply format.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "firmware/DesignStream.h"
#include "firmware/MainFormDesign.h"
#include "firmware/Resources.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// The folder and its missing parents must exist first, because an output stream creates the file
// but no directories. A file of the same name is replaced, and binary mode keeps each '\n' byte
// from being widened on Windows.
void Save(const fs::path& folder, const std::string& name, const Bytes& bytes) {
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Shifts put the low byte first whatever the host's byte order: 0x7C00 becomes 00 7C 00 00.
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The first `count` lines of the firmware resource, LF-separated.
std::string FirmwareLines(size_t count) {
  const auto hex = plu::FindResource("Firmware");
  std::string text;
  size_t lines = 0;
  for (uint8_t b : hex) {
    if (b == '\r') continue;
    // Lines are counted only at an LF, and the LF that completes the count ends the loop before it
    // is appended. So 24 lines come back with 23 LFs and no trailing one; a shorter resource comes
    // back whole, without its CRs.
    if (b == '\n' && ++lines == count) break;
    text += static_cast<char>(b);
  }
  return text;
}

void IntelHexSeeds(const fs::path& folder) {
  // Three little-endian words, 12 bytes in all, stand ahead of the HEX text in both seeds.
  Bytes seed = Le32(0);
  Append(seed, Le32(0x7C00));
  Append(seed, Le32(0));
  Append(seed, Text(FirmwareLines(24)));
  Save(folder, "firmware-head", seed);

  Bytes edges = Le32(0x1000);
  Append(edges, Le32(0x7C00));
  Append(edges, Le32(0));
  // The end record comes second, so the other records follow it: base records of type 04 and 02,
  // more data, and ":1", too short to be a record. A checksum brings the byte sum to zero: the
  // first record's bytes add up to 0x98 modulo 256, hence its 68.
  Append(edges, Text(":10100000000102030405060708090A0B0C0D0E0F68\n:00000001FF\n:020000040001F9\n"
                     ":04001000DEADBEEFB4\n:020000021000EC\n:0400000301020304F1\n:1\n"));
  Save(folder, "records-and-bases", edges);
}

void DesignSeeds(const fs::path& folder) {
  TStringContainer firmware;
  TBinaryContainer resource;
  plu::HidSettings hid;
  plu::LoadMainFormDesign(firmware, resource, hid);
  std::vector<std::string> lines;
  // The lines are copied out before ClearLines empties the container they come from; a design with
  // fewer than three keeps what it has.
  for (int32_t i = 0; i < 3 && i < firmware.LineCount(); ++i) lines.push_back(firmware.GetLine(i));
  firmware.ClearLines();
  for (const auto& line : lines) firmware.AddLine(line);
  plu::DesignWriter data;
  const uint32_t keep = std::min<uint32_t>(resource.DataSize(), 48);
  // The length word and the byte count must both be `keep`. The bytes are copied into the writer
  // before ReadDesignProperty changes the container they come from.
  data.WriteUInt32(keep);
  data.WriteBytes(resource.Data(), keep);
  plu::DesignReader reader(data.Data());
  resource.ReadDesignProperty("Data", reader);
  Save(folder, "shipped-design-shortened", plu::WriteMainFormDesign(firmware, resource, hid));
}

void ContainerSeeds(const fs::path& folder) {
  Bytes text{0x01};
  // FirmwareLines ends without a line end, so the added text supplies a CR LF, then two bare CRs,
  // then a last line that nothing terminates.
  Append(text, Text(FirmwareLines(3) + "\r\n\r\rlast"));
  Save(folder, "firmware-text", text);
  const auto table = plu::FindResource("NED_ESP_POR_ENG");
  Bytes block{0x81};
  // The smaller of 64 and the table's size keeps the end iterator inside the table.
  block.insert(block.end(), table.begin(), table.begin() + std::min<size_t>(table.size(), 64));
  Save(folder, "language-table-head", block);
  // After the leading 0x00 come the UTF-16LE byte order mark FF FE and the units 'a', CR, LF and
  // U+00FC, low byte first.
  Save(folder, "utf16", Bytes{0x00, 0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0, 0xFC, 0});
}

void DescriptorSeeds(const fs::path& folder) {
  // Report size 8 is a global item, set once and still in force for the output: 0x40 fields of 8
  // bits give 64 bytes each way, with no report ID.
  Save(folder, "vendor-64", {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00,
                             0x75, 0x08, 0x95, 0x40, 0x81, 0x02, 0x09, 0x03, 0x95, 0x40, 0x91, 0x02, 0xC0});
  // Inputs of 32 and 63 bytes under IDs 1 and 2, a 16-byte output under ID 3 and a 7-byte feature
  // under ID 4. With its ID byte the longest input takes 64 bytes.
  Save(folder, "report-ids",
       {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x75, 0x08, 0x95, 0x20, 0x09, 0x01, 0x81,
        0x02, 0x85, 0x02, 0x75, 0x08, 0x95, 0x3F, 0x09, 0x01, 0x81, 0x02, 0x85, 0x03, 0x75, 0x08, 0x95,
        0x10, 0x09, 0x01, 0x91, 0x02, 0x85, 0x04, 0x75, 0x08, 0x95, 0x07, 0x09, 0x01, 0xB1, 0x02, 0xC0});
  // Push (A4) saves count 4, the next input uses count 2, and pop (B4) brings 4 back for the
  // second input. The long item FE carries two data bytes to be stepped over; the last input adds
  // one byte, 2 + 4 + 1 = 7.
  Save(folder, "push-pop-long-item", {0x75, 0x08, 0x95, 0x04, 0xA4, 0x95, 0x02, 0x81, 0x02, 0xB4, 0x81, 0x02,
                                      0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02});
}

// One reply record of the fuzzed station: kind (see FuzzedStation.h), then length and payload.
Bytes Reply(uint8_t kind, const Bytes& payload) {
  // The length byte counts itself and the kind, so a one-byte payload gives 3. It is a single
  // byte, so a payload may have at most 253.
  Bytes r{kind, static_cast<uint8_t>(payload.size() + 2)};
  Append(r, payload);
  return r;
}

Bytes Describe(uint8_t index, uint8_t flags, uint32_t number, uint32_t address, uint32_t size) {
  Bytes d{index, flags};
  Append(d, Le32(number));
  Append(d, Le32(address));
  Append(d, Le32(size));
  return Reply(0, d);
}

// Scenario, clock start just before the tick counter wraps, and one run of 16 bytes at 0x10.
Bytes DeviceHead(uint8_t scenario) {
  Bytes head{scenario};
  // From 0xFFFFFF00, 256 ticks remain before the 32-bit counter returns to 0.
  Append(head, Le32(0xFFFFFF00));
  Append(head, {1, 0x10, 0x00, 16, 0x21});
  return head;
}

Bytes BootloaderTable() {
  Bytes r = Reply(0, {1, 1, 5, 0, 0, 0, 0x87, 0, 0, 0});
  Append(r, Describe(1, 0x87, 1, 0x1000, 0x100));
  Append(r, Describe(2, 0x00, 0, 0, 0));
  // This entry begins where sector 1 ends: 0x1000 + 0x100 = 0x1100.
  Append(r, Describe(255, 0x83, 0, 0x1100, 0x40));
  return r;
}

void DeviceSeeds(const fs::path& folder) {
  Bytes download = DeviceHead(0);
  Append(download, BootloaderTable());
  Append(download, Reply(0, {1}));                       // erase echo
  // Only bit 0x08 differs from the flags 0x87 that the table gave for sector 1.
  Append(download, Describe(1, 0x8F, 1, 0x1000, 0x100)); // erased now
  Append(download, Reply(0, {0, 54}));                   // 54 written
  Append(download, Reply(0, {1}));                       // finished
  Save(folder, "download", download);

  Bytes verify = DeviceHead(1);
  Append(verify, BootloaderTable());
  Bytes read;
  // The first 16 bytes, 0x21 to 0x30, repeat the run that DeviceHead announces, and 0xFF fills the
  // remaining 38 of 54. A change to that run has to be made here too.
  for (int i = 0; i < 54; ++i) read.push_back(i < 16 ? static_cast<uint8_t>(0x21 + i) : 0xFF);
  Append(verify, Reply(0, read));
  Save(folder, "verify", verify);

  Bytes station = DeviceHead(2);
  Append(station, Reply(0, {2, 1, 5, 0, 0, 0, 0x87, 0, 0, 0}));
  Append(station, Reply(0, {0x0C, 0, 0, 0x80}));
  Append(station, Reply(0, {0x45, 0x23, 0x01, 0}));
  Append(station, Reply(0, {1, 1, 1, 0, 2, 1, 10, 16, 9, 9, 9, 9, 9, 9, 9, 0xA5}));
  Append(station, Reply(0, {0x50, 0x00, 0x3C, 0x00, 0xB8, 0x0B, 0, 0x11}));
  Append(station, Reply(0, {20, 6, 5, 1, 2, 3, 0xE8, 0x03, 0xD0, 0x07, 0xFA, 0x00}));
  Bytes module = {0, 68, 0x02, 0x01};
  module.resize(4 + 60, 'N');
  Append(station, module);
  Append(station, Reply(4, {0x2C, 0x01, 0xFF, 0xFF, 0xE1, 0x00, 1, 2, 3, 0xC8, 0xB4, 0x0B, 0x34, 0x12}));
  Append(station, Reply(4, {1, 0, 0x03, 0x01, 25, 40}));
  Append(station, Reply(4, {2, 0x01, 0x10, 0x02, 0x20}));
  Save(folder, "station-commands", station);

  Bytes relay = DeviceHead(3);
  // Each relayed frame below is preceded by this acknowledgement as a record of its own, so the
  // order of the appends is the order of the conversation.
  const Bytes ack = Reply(0, {0, 0});
  Append(relay, ack);
  Append(relay, Reply(0, {0xD5, 0x0B, 0x03, 0x01, 0x01, 0x05, 0xDA}));
  Append(relay, ack);
  Append(relay, Reply(0, {0xD5, 0x0B, 0x03, 0x01, 0x01, 0x05, 0xDA}));
  Append(relay, ack);
  // The last byte is the XOR of those before it: 0xD1 ^ 0xD0 = 0x01.
  Append(relay, Reply(0, {0xD1, 0xD0, 0x01}));
  Append(relay, ack);
  Append(relay, Reply(0, {0xD1, 0xD1, 0x00}));
  // These ten acknowledgements have no frame after them; the eleventh, appended next, belongs to
  // the frame that follows it.
  for (int i = 0; i < 10; ++i) Append(relay, ack);
  Append(relay, ack);
  Append(relay, Reply(0, {0xD3, 0xD3, 0x05, 0x00, 0x05}));
  Append(relay, ack);
  Append(relay, Reply(0, {0xD1, 0x09, 0xD8}));
  Append(relay, ack);
  Append(relay, Reply(0, {0xD5, 0x0B, 0x03, 0x01, 0x01, 0x05, 0xDA}));
  Append(relay, ack);
  Append(relay, Reply(0, {0xD1, 0xD4, 0x05}));
  Save(folder, "handheld-relay", relay);

  Bytes wireless = DeviceHead(4);
  Append(wireless, Reply(1, {0x34, 0x12, 0xF5, 1}));
  Append(wireless, Reply(3, {1}));
  // The first three bytes repeat those of the kind 1 reply above. The 20 at the end matches the
  // number of bytes the loop adds, so the two change together.
  Bytes answer = {0x34, 0x12, 0xF5, 0x00, 0x01, 0x00, 0x00, 20};
  for (int i = 0; i < 20; ++i) answer.push_back(static_cast<uint8_t>(i));
  Append(wireless, Reply(2, answer));
  Append(wireless, Reply(1, {0x34, 0x12, 0xE4, 1}));
  Append(wireless, Reply(3, {1}));
  Bytes eeprom = {0x34, 0x12, 0xE4, 0x10, 0x00};
  // Resizing keeps the five leading bytes and fills only the 48 new ones with 0x5A.
  eeprom.resize(5 + 48, 0x5A);
  Append(wireless, Reply(2, eeprom));
  Save(folder, "wireless", wireless);
}

} // namespace

int main(int argc, char** argv) {
  // A wrong argument count ends the program before anything is written. The calls below share no
  // data and write to separate subfolders, so their order is free.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  IntelHexSeeds(root / "intel_hex");
  DesignSeeds(root / "design");
  ContainerSeeds(root / "containers");
  DescriptorSeeds(root / "report_descriptor");
  DeviceSeeds(root / "device_replies");
  return 0;
}
