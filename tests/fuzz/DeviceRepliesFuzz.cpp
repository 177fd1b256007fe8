// The station device's reply paths under fuzzed station replies (tests/fuzz/FuzzedStation.h).
// Input: scenario byte, clock start (4 bytes), image runs (count, then position (2), length,
// value each), then the reply stream. Properties, besides ending at all on the fuzzed clock:
// outputs stay unchanged (or as documented) on failure, counts stay within their bounds, and
// a download or verification that says True has covered every non-0xFF image byte.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "device/LittleEndian.h"
#include "device/RHN_ConfigCode.h"
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzedStation.h"

using plu::fuzz::Bytes;
using plu::fuzz::FuzzClock;
using plu::fuzz::FuzzedStation;

namespace {

constexpr uint32_t kMaxFuzzImage = 0x10000; // larger tables are not worth an image per run

// The replies are a view into the fuzzer's buffer, not a copy, so an Input is valid only as long
// as that buffer.
struct Input {
  uint8_t scenario = 0;
  uint32_t clockStart = 0;
  struct Run {
    uint16_t position;
    uint8_t length;
    uint8_t value;
  };
  std::vector<Run> runs;
  std::span<const uint8_t> replies;
};

Input Split(std::span<const uint8_t> data) {
  Input in;
  size_t pos = 0;
  // Past the end this gives 0, so even an empty input splits into a complete scenario, with no
  // runs and no replies.
  auto next = [&]() -> uint8_t { return pos < data.size() ? data[pos++] : 0; };
  in.scenario = next();
  // Low byte first. F0 FF FF FF starts the clock at 0xFFFFFFF0, 16 ms before the 32-bit tick count
  // wraps, so time-outs across the wrap get tested too.
  for (int i = 0; i < 4; ++i) in.clockStart |= uint32_t{next()} << (8 * i);
  const uint8_t runs = next() & 7;
  for (uint8_t i = 0; i < runs; ++i) {
    Input::Run run{};
    run.position = static_cast<uint16_t>(next() | next() << 8);
    run.length = next();
    run.value = next();
    in.runs.push_back(run);
  }
  in.replies = data.subspan(std::min(pos, data.size()));
  return in;
}

// Later runs overwrite earlier ones, and what passes the end of the image is cut off. Values count
// up, so data stored at the wrong place seldom matches by chance: position 0x10, length 3, value
// 0xFE gives FE FF 00.
Bytes Image(const Input& in, uint32_t total) {
  Bytes image(total, 0xFF);
  for (const auto& run : in.runs)
    for (uint32_t i = 0; i < run.length && run.position + i < total; ++i)
      image[run.position + i] = static_cast<uint8_t>(run.value + i);
  return image;
}

// Byte 0 of a request or report is its length, byte 1 the header; a report too short to have one
// counts as header 0.
uint8_t Header(const Bytes& report) { return report.size() >= 2 ? report[1] : 0; }

void Flash(const Input& in, FuzzedStation& station, TDevice& device, bool download) {
  device.Update(false);
  PLU_FUZZ_CHECK(device.Count() <= 255);
  if (device.Mode() != dmBootLoader) return;
  // Summed in 64 bits, so that many large sectors cannot wrap round to a small total and slip
  // under the limit below.
  uint64_t sum = 0;
  for (int32_t i = 0; i < device.Count(); ++i) sum += device.Get(i)->Size();
  if (sum > kMaxFuzzImage) {
    std::string error;
    // Above 16 MiB the call has to fail with a message before it sends any request, which is why a
    // one-byte buffer is enough here. Sizes between kMaxFuzzImage and this bound end the run
    // unchecked.
    if (sum > 16u * 1024 * 1024) {
      const uint8_t none[1] = {0};
      const size_t before = station.Requests().size();
      PLU_FUZZ_CHECK(!(download ? device.DownloadEx(none, error) : device.VerifyEx(none, error)));
      PLU_FUZZ_CHECK(!error.empty() && station.Requests().size() == before);
    }
    return;
  }
  const uint32_t base = device.GetLowestFlashAddress();
  const uint32_t total = device.GetTotalSectorSize();
  const Bytes image = Image(in, total);
  std::string error;
  const bool ok = download ? device.DownloadEx(image.data(), error) : device.VerifyEx(image.data(), error);
  if (!ok) {
    // Every failure has its message, except a finish the station refused: that one leaves the
    // message as it was, as FinishProgram documents.
    bool finishSent = false;
    for (const auto& request : station.Requests()) finishSent = finishSent || Header(request) == 0xFD;
    // Prints the exchanges just when the check below is about to abort, since the abort message
    // alone would not show which replies led there.
    if (error.empty() && !(download && finishSent)) {
      for (const auto& e : station.Exchanges())
        std::fprintf(stderr, "request %02X -> reply %02X %02X %02X %02X\n", Header(e.request), e.reply[0], e.reply[1],
                     e.reply[2], e.reply[3]);
    }
    PLU_FUZZ_CHECK(!error.empty() || (download && finishSent));
    return;
  }

  std::vector<bool> covered(total, false);
  auto cover = [&](uint32_t address, uint32_t count, const uint8_t* bytes) {
    for (uint32_t i = 0; i < count; ++i) {
      // An address below base wraps to a huge offset and fails the range test: base 0x1000 and
      // address 0x0FFF give 0xFFFFFFFF. A byte counts as covered only if its value matches the
      // image too, so sending or reading back wrong data proves nothing.
      const uint32_t at = address + i - base;
      if (at < total && bytes[i] == image[at]) covered[at] = true;
    }
  };
  // The device takes the first reply with the request's header and a length byte of at least 2;
  // any later one arrives while it waits for the next request.
  for (const auto& e : station.Exchanges()) {
    const uint8_t header = download ? 0xFB : 0xFA;
    // The length test keeps the subtraction below from wrapping, and the size test makes sure that
    // the address in request bytes 4 to 7 is there to read.
    if (Header(e.request) != header || Header(e.reply) != header || e.reply[0] < 2 || e.request.size() < 8) continue;
    const uint32_t asked = e.request[2];
    const uint32_t address = plu::le::Get32(e.request.data() + 4);
    // A length byte may claim more than the 64-byte report holds: 0xFF claims 253 payload bytes,
    // of which 62 are carried.
    const uint32_t carried = std::min<uint32_t>(e.reply[0] - 2u, 62);
    if (download) {
      // The station's count of accepted bytes is the second payload byte, reply[3], so a shorter
      // reply confirms nothing. Only that many bytes are covered, and never more than were asked
      // for.
      if (carried < 2) continue;
      cover(address, std::min<uint32_t>(e.reply[3], asked), e.request.data() + 8);
    } else {
      cover(address, std::min(carried, asked), e.reply.data() + 2);
    }
  }
  for (uint32_t i = 0; i < total; ++i) PLU_FUZZ_CHECK(image[i] == 0xFF || covered[i]);
}

// The record starts from a varied pattern instead of its defaults, so that a partly stored reply
// shows even where it holds zeros. The copy is taken after Decode, so the comparison starts from
// what the record really holds.
template <typename Record, typename Read> void UnchangedOnFailure(Read read) {
  Record record;
  std::array<uint8_t, Record::WireSize> pattern;
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<uint8_t>(0xA5 ^ i);
  plu::Decode(pattern, record);
  const Record before = record;
  if (!read(record)) PLU_FUZZ_CHECK(record == before);
}

void StationCommands(TDevice& device) {
  device.Update(true);
  uint32_t flags = 0x5A5A5A5A;
  if (!device.RHN_GetAutoInformFlags(flags)) PLU_FUZZ_CHECK(flags == 0x5A5A5A5A);
  uint32_t serial = 0x12345678;
  if (!device.RHN_ReadSerialNumber(serial)) PLU_FUZZ_CHECK(serial == 0x12345678);
  UnchangedOnFailure<TEEPromSettings>([&](auto& r) { return device.RHN_ReadSettings(r); });
  UnchangedOnFailure<TEEPromSecurity>([&](auto& r) { return device.RHN_ReadSecurity(r); });
  UnchangedOnFailure<TEEPromDCCSettings>([&](auto& r) { return device.RHN_ReadDCCSettings(r); });
  UnchangedOnFailure<TWirelessModuleVersion>([&](auto& r) { return device.RHN_GetWirelessModuleVersion(r); });
  UnchangedOnFailure<TSystemStateData>([&](auto& r) { return device.RHN_GetSystemState(r); });
  UnchangedOnFailure<TRailComData>([&](auto& r) { return device.RHN_GetRailCom(r); });
  TNetworkChildren children;
  // Unlike the records above, this one must come back cleared on failure; the 9 makes a call that
  // leaves it untouched fail the check.
  children.Count = 9;
  if (!device.RHN_GetNetworkChildren(children)) PLU_FUZZ_CHECK(children == TNetworkChildren{});
}

void HandheldRelay(TDevice& device) {
  uint8_t answer[80];
  std::memset(answer, 0xEE, sizeof answer);
  const uint8_t version[] = {0xD1, 0x0B};
  const int32_t n = device.PLU_SendBuffer(version, answer, 20);
  // The result may be as high as 62 although there is room for 20, so it is not a count of the
  // bytes stored. The 0xEE filler from byte 20 on shows any write past the room given.
  PLU_FUZZ_CHECK(n >= -1 && n <= 62);
  for (size_t i = 20; i < sizeof answer; ++i) PLU_FUZZ_CHECK(answer[i] == 0xEE);
  uint8_t x = 7, sub = 7;
  uint16_t software = 7;
  // Failure has to zero all three outputs, which the starting 7s make visible.
  if (!device.PLU_GetVersionInfo(x, sub, software)) PLU_FUZZ_CHECK(x == 0 && sub == 0 && software == 0);
  device.PLU_EnterBootMode();
  uint8_t segment[128];
  for (int i = 0; i < 128; ++i) segment[i] = static_cast<uint8_t>(i * 3);
  const int32_t block = device.PLU_WriteBlock(5, segment);
  PLU_FUZZ_CHECK(block == 128 || block == -2 || block == -3);
  device.PLU_ResetCPU(true);
  device.PLU_ExitBootMode();
}

void Wireless(TDevice& device) {
  const uint16_t address = 0x1234;
  uint8_t data[80];
  std::memset(data, 0xEE, sizeof data);
  const int32_t got = device.PLPBL_GetData(address, 0x100, data, 20);
  PLU_FUZZ_CHECK(got >= -1 && got <= 20);
  for (size_t i = 20; i < sizeof data; ++i) PLU_FUZZ_CHECK(data[i] == 0xEE);
  const int32_t eeprom = device.PLP_TestReadEEProm(address, 0x10, data, 10);
  PLU_FUZZ_CHECK(eeprom == -1 || eeprom == 10);
  // Only 10 bytes were asked for, but bytes 10 to 19 may still hold data from PLPBL_GetData above,
  // so the filler is intact only from byte 20.
  for (size_t i = 20; i < sizeof data; ++i) PLU_FUZZ_CHECK(data[i] == 0xEE);
  const int32_t put = device.PLPBL_PutData(address, 0x1F0, data, 53, true);
  // From 0x1F0 there are 16 bytes up to 0x200, so success here means 16 of the 53 bytes offered; a
  // caller has to send the rest itself.
  PLU_FUZZ_CHECK(put == -1 || put == 16);
  std::vector<uint8_t> sector(4096, 0xFF);
  uint8_t errorPage = 3;
  // A failure must overwrite the 3 with 0xFF, whatever replies led to it.
  if (!device.PLPBL_VerifySector(address, 0x2000, sector.data(), errorPage)) PLU_FUZZ_CHECK(errorPage == 0xFF);
  uint16_t mac = 0xBEEF;
  if (!device.PLP_ReadMACAddr(address, mac)) PLU_FUZZ_CHECK(mac == 0xBEEF);
  UnchangedOnFailure<TFlashInfo>([&](auto& r) { return device.PLPBL_GetInfo(address, r); });
  UnchangedOnFailure<TTestVersion>([&](auto& r) { return device.PLP_TestVersion(address, r); });
  UnchangedOnFailure<TTestState>([&](auto& r) { return device.PLP_TestState(address, r); });
  uint8_t answer[10];
  uint16_t size = 0;
  if (device.TransferWireless(address, 0xE6, nullptr, 0, answer, sizeof answer, &size, 1000))
    PLU_FUZZ_CHECK(size <= sizeof answer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Input in = Split(std::span<const uint8_t>(data, size));
  // Station and device share this clock: a read that waits moves it on, and the device sees that
  // time pass without any real delay. The order of declaration matters, as the device holds
  // pointers to the station and the clock and has to be destroyed before them.
  FuzzClock clock(in.clockStart);
  FuzzedStation station(in.replies, clock);
  TDevice device(&station, nullptr, &clock);
  // The remainder gives every scenario byte a target, so no input is wasted: 7 runs
  // StationCommands, as 2 does.
  switch (in.scenario % 5) {
  case 0: Flash(in, station, device, true); break;
  case 1: Flash(in, station, device, false); break;
  case 2: StationCommands(device); break;
  case 3: HandheldRelay(device); break;
  default: Wireless(device); break;
  }
  return 0;
}
