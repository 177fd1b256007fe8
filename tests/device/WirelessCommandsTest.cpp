// Wireless handheld commands: request data on the wire behind address and header, the answer
// tests, page check sums and the limits of PutData, GetData and the EEPROM commands.
#include <gtest/gtest.h>

#include "tests/device/ScriptedStation.h"

using namespace plu::test;
using namespace std::chrono_literals;

namespace {

// The two bytes differ, so a swapped address shows up: on the wire it must read 0xEF, 0xBE.
constexpr uint16_t kAddr = 0xBEEF;

// googletest builds a new fixture for each test, so responders and recorded requests do not carry
// over from one test to the next.
struct WirelessTest : ::testing::Test {
  WirelessTest() : rig(std::make_shared<ScriptedStation>()) {}
  ScriptedRig rig;
  TDevice& dev() { return rig.Dev(); }
  ScriptedStation& st() { return rig.Station(); }

  // The station accepts and finishes every request; the handheld answers answerFor(header, data),
  // or nothing when it returns nullopt.
  void Handheld(std::function<std::optional<Bytes>(uint8_t header, const Bytes& data)> answerFor) {
    // The lambda keeps its own copy of answerFor, because it is called long after Handheld has
    // returned.
    st().SetResponder([answerFor](const Bytes& req) -> std::vector<Out> {
      // Anything but a wireless request, type 0x03, gets no reply.
      if (req[1] != 0x03) return {};
      const uint8_t header = req[4];
      // Byte 0 is the length counted from the start of the frame, so data runs from byte 5 up to
      // it. A request with four data bytes has length 9, and one without data has length 5.
      Bytes data(req.begin() + 5, req.begin() + req[0]);
      // The station's acceptance and completion frames come before the handheld's answer, and they
      // are sent even when the handheld stays silent.
      std::vector<Out> out{Out(Frame(0x04, {req[2], req[3], header, 1})), Out(Frame(0x06, {1}))};
      // An empty answer is not the same as none: it still sends a frame with address and header,
      // which the reset test depends on.
      if (auto a = answerFor(header, data)) out.push_back(Out(Frame(0x05, Concat({{req[2], req[3], header}, *a}))));
      return out;
    });
  }
  // The wireless request data sent (behind address and header), with the header first.
  std::vector<Bytes> Requests() {
    rig.Settle();
    std::vector<Bytes> out;
    // Each recorded frame must be a wireless request to kAddr. Length, type and address are then
    // cut off, so the expected lists below begin with the header.
    for (auto& r : st().Sent()) {
      EXPECT_EQ(r[1], 0x03);
      EXPECT_EQ(r[2], 0xEF);
      EXPECT_EQ(r[3], 0xBE);
      out.emplace_back(r.begin() + 4, r.end());
    }
    return out;
  }
};

std::optional<Bytes> Echo(uint8_t, const Bytes& data) { return data; }

TEST_F(WirelessTest, EchoCommandsSendTheirDataAndNeedTheEcho) {
  struct Case {
    const char* name;
    std::function<bool(TDevice&)> run;
    Bytes sent; // header first
  };
  // Values wider than a byte go out low byte first: address 0x00012000 becomes 0x00, 0x20, 0x01,
  // 0x00.
  const Case cases[] = {
      {"EraseSector",
       [](TDevice& d) { return d.PLPBL_EraseSector(kAddr, 0x00012000); },
       {0xF1, 0x00, 0x20, 0x01, 0x00}},
      {"LockUI", [](TDevice& d) { return d.PLPBL_LockUI(kAddr, 30); }, {0xF6, 30}},
      {"WriteMACAddr", [](TDevice& d) { return d.PLP_WriteMACAddr(kAddr, 0x1234); }, {0xF9, 0x34, 0x12}},
      {"TestMode", [](TDevice& d) { return d.PLP_TestMode(kAddr, true, 0x5A); }, {0xE0, 1, 0x5A}},
      {"TestSymbol", [](TDevice& d) { return d.PLP_TestSymbol(kAddr, 7, false); }, {0xE2, 7, 0}},
      {"TestSymbols", [](TDevice& d) { return d.PLP_TestSymbols(kAddr, 3, 0x81); }, {0xE3, 3, 0x81}},
      {"BrightnessContrast", [](TDevice& d) { return d.PLP_TestBrightnessContrast(kAddr, 40, 60); }, {0xE7, 40, 60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Handheld(Echo);
    // Requests pile up over the calls, so the list is emptied to leave just this case's request
    // for the comparison.
    st().ClearRequests();
    EXPECT_TRUE(c.run(dev()));
    EXPECT_EQ(Requests(), std::vector<Bytes>{c.sent});
    Handheld([](uint8_t, const Bytes& d) -> std::optional<Bytes> {
      Bytes changed = d;
      // Flipping one bit in the last byte keeps the length right, so only a comparison of content
      // can reject it. Each case sends at least one data byte, so back() is valid.
      changed.back() ^= 1;
      return changed;
    });
    EXPECT_FALSE(c.run(dev()));
    // Here the echo is right but one byte too long, which must fail too.
    Handheld([](uint8_t, const Bytes& d) -> std::optional<Bytes> { return Concat({d, {0}}); });
    EXPECT_FALSE(c.run(dev()));
  }
}

TEST_F(WirelessTest, RecordQueriesNeedTheirExactSize) {
  // The answers are 9, 22, 10 and 2 bytes long, the exact record sizes, with fields low byte
  // first: 0x10, 0x02 is read as 0x0210.
  Handheld([](uint8_t header, const Bytes&) -> std::optional<Bytes> {
    switch (header) {
    case 0xF0: return Concat({LE32(0x20000), LE32(0x18000), {1}});
    case 0xE1: return Concat({LE32(1), LE32(2), LE32(3), LE32(4), LE32(5), LE16(0x0105)});
    case 0xE6: return Bytes{0x10, 0x02, 0x20, 0x03, 0x01, 0x80, 4, 5, 6, 7};
    case 0xF8: return Bytes{0x78, 0x56};
    default: return std::nullopt;
    }
  });
  TFlashInfo info;
  EXPECT_TRUE(dev().PLPBL_GetInfo(kAddr, info));
  EXPECT_EQ(info, (TFlashInfo{0x20000, 0x18000, 1}));
  TTestVersion version;
  EXPECT_TRUE(dev().PLP_TestVersion(kAddr, version));
  EXPECT_EQ(version, (TTestVersion{1, 2, 3, 4, 5, 0x0105}));
  TTestState state;
  EXPECT_TRUE(dev().PLP_TestState(kAddr, state));
  EXPECT_EQ(state, (TTestState{0x0210, 0x0320, 0x8001, 4, 5, 6, 7}));
  uint16_t mac = 0;
  EXPECT_TRUE(dev().PLP_ReadMACAddr(kAddr, mac));
  EXPECT_EQ(mac, 0x5678);
  EXPECT_EQ(Requests(), (std::vector<Bytes>{{0xF0}, {0xE1}, {0xE6}, {0xF8}}));

  // Eight bytes match none of the four record sizes, so each query must fail.
  Handheld([](uint8_t, const Bytes&) -> std::optional<Bytes> { return Bytes(8, 1); });
  EXPECT_FALSE(dev().PLPBL_GetInfo(kAddr, info));
  EXPECT_FALSE(dev().PLP_TestVersion(kAddr, version));
  EXPECT_FALSE(dev().PLP_TestState(kAddr, state));
  EXPECT_FALSE(dev().PLP_ReadMACAddr(kAddr, mac));
  // The failed read must leave the earlier value in place.
  EXPECT_EQ(mac, 0x5678);
}

TEST_F(WirelessTest, VerifySectorSendsPageSumsAndReadsThePageByte) {
  // The answer repeats the four address bytes and adds one page byte.
  Handheld([](uint8_t, const Bytes& d) -> std::optional<Bytes> {
    return Concat({Bytes(d.begin(), d.begin() + 4), {3}});
  });
  Bytes sector(4096, 0xFF);
  uint8_t page = 0;
  EXPECT_TRUE(dev().PLPBL_VerifySector(kAddr, 0x3000, sector.data(), page));
  EXPECT_EQ(page, 3);
  // Behind the address come 16 XOR sums and then 16 add sums, one per 256-byte page. XOR starts at
  // 0x55 and 256 bytes of 0xFF cancel out; the add sum starts at 0xAA and gains 0xFF00, whose low
  // byte is 0. An erased page therefore keeps both start values.
  EXPECT_EQ(Requests(), std::vector<Bytes>{Concat({{0xF2, 0x00, 0x30, 0, 0}, Bytes(16, 0x55), Bytes(16, 0xAA)})});

  // Sums of a page with one byte 0x01 and the rest 0: XOR 0x54, add 0xAB.
  Bytes one(4096, 0);
  // Byte 17 of page 5. That page's sums are at index 5 and 16 + 5, while its neighbour, page 4,
  // must stay at the start values.
  one[256 * 5 + 17] = 0x01;
  auto sums = TDevice::CalcPageChecksums(one.data());
  EXPECT_EQ(sums[5], 0x54);
  EXPECT_EQ(sums[16 + 5], 0xAB);
  EXPECT_EQ(sums[4], 0x55);
  EXPECT_EQ(sums[16 + 4], 0xAA);

  // The page byte is missing, the address is 0x3100 instead of 0x3000, or one byte too many
  // follows.
  for (auto answer : {Bytes{0x00, 0x30, 0, 0}, Bytes{0x00, 0x31, 0, 0, 3}, Bytes{0x00, 0x30, 0, 0, 3, 3}}) {
    Handheld([answer](uint8_t, const Bytes&) -> std::optional<Bytes> { return answer; });
    // Set to 0 before the call, so the 0xFF seen afterwards must have been written by the failing
    // call.
    page = 0;
    EXPECT_FALSE(dev().PLPBL_VerifySector(kAddr, 0x3000, sector.data(), page));
    EXPECT_EQ(page, 0xFF);
  }
  // With no reply of any kind, not even the station's acceptance, the result must be the same.
  st().SetResponder([](const Bytes&) { return std::vector<Out>{}; });
  page = 0;
  EXPECT_FALSE(dev().PLPBL_VerifySector(kAddr, 0x3000, sector.data(), page));
  EXPECT_EQ(page, 0xFF);
}

TEST_F(WirelessTest, SectorEmptyNeedsTheAddressEcho) {
  Handheld([](uint8_t, const Bytes& d) -> std::optional<Bytes> { return Concat({d, {1}}); });
  bool empty = false;
  EXPECT_TRUE(dev().PLPBL_SectorEmpty(kAddr, 0x1000, empty));
  EXPECT_TRUE(empty);
  // Only 1 means empty. With 2 the call still succeeds, but the sector counts as not empty.
  Handheld([](uint8_t, const Bytes& d) -> std::optional<Bytes> { return Concat({d, {2}}); });
  EXPECT_TRUE(dev().PLPBL_SectorEmpty(kAddr, 0x1000, empty));
  EXPECT_FALSE(empty);
  // This answer says empty, but for 0x2000 instead of 0x1000, so it must be rejected.
  Handheld([](uint8_t, const Bytes&) -> std::optional<Bytes> { return Bytes{0, 0x20, 0, 0, 1}; });
  EXPECT_FALSE(dev().PLPBL_SectorEmpty(kAddr, 0x1000, empty));
  EXPECT_EQ(Requests().back(), (Bytes{0xF3, 0x00, 0x10, 0, 0}));
}

TEST_F(WirelessTest, PutDataStopsAtPageEndsAndAtFiftyThreeBytes) {
  // The handheld never answers here, so the counts below show that a write without verify does not
  // need its answer.
  Handheld([](uint8_t, const Bytes&) -> std::optional<Bytes> { return std::nullopt; });
  Bytes data(100);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  // From 0x1F0 there are 16 bytes left to the page end at 0x200, so only those are sent.
  EXPECT_EQ(dev().PLPBL_PutData(kAddr, 0x1F0, data.data(), 53, false), 16);
  // The page has 256 bytes left, so the limit of 53 decides.
  EXPECT_EQ(dev().PLPBL_PutData(kAddr, 0x100, data.data(), 80, false), 53);
  // A count of 0 is an error and sends nothing, which is why two requests are expected below and
  // not three.
  EXPECT_EQ(dev().PLPBL_PutData(kAddr, 0x100, data.data(), 0, false), -1);
  auto requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], Concat({{0xF4, 0xF0, 0x01, 0, 0, 16, 0}, Bytes(data.begin(), data.begin() + 16)}));
  EXPECT_EQ(requests[1], Concat({{0xF4, 0x00, 0x01, 0, 0, 53, 0}, Bytes(data.begin(), data.begin() + 53)}));
}

TEST_F(WirelessTest, PutDataWithVerifyComparesTheEcho) {
  Bytes data(10, 0x42);
  struct Case {
    const char* name;
    std::function<Bytes(Bytes)> change;
    int32_t result;
  };
  // The changes work on the request data: bytes 0 to 3 are the address, 4 the count, 5 the mode,
  // and the payload starts at 6. So d[8] is the third payload byte, and cutting to five bytes
  // drops mode and payload.
  const Case cases[] = {
      {"echo", [](Bytes d) { return d; }, 10},
      {"one data byte differs",
       [](Bytes d) {
         d[8] ^= 0x10;
         return d;
       },
       -1},
      {"other address",
       [](Bytes d) {
         d[0] ^= 1;
         return d;
       },
       -1},
      {"other count",
       [](Bytes d) {
         d[4] = 9;
         return d;
       },
       -1},
      {"mode not 2",
       [](Bytes d) {
         d[5] = 0;
         return d;
       },
       -1},
      {"one byte longer",
       [](Bytes d) {
         d.push_back(0x42);
         return d;
       },
       -1},
      {"only five bytes",
       [](Bytes d) {
         d.resize(5);
         return d;
       },
       -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto change = c.change;
    Handheld([change](uint8_t, const Bytes& d) -> std::optional<Bytes> { return change(d); });
    st().ClearRequests();
    EXPECT_EQ(dev().PLPBL_PutData(kAddr, 0x2000, data.data(), 10, true), c.result);
    // The request must be the same in every case, with mode 2 for a verified write; only the
    // answer decides the result.
    EXPECT_EQ(Requests(), std::vector<Bytes>{Concat({{0xF4, 0x00, 0x20, 0, 0, 10, 2}, data})});
  }
}

TEST_F(WirelessTest, GetDataAsksAtMostFiftyFourBytesAndCopiesWhatTheCountSays) {
  Handheld([](uint8_t, const Bytes& d) -> std::optional<Bytes> {
    Bytes a(d.begin(), d.begin() + 5);
    // The payload counts up from 0xA0, so the last of 54 bytes is 0xD5 and a shifted copy would be
    // noticed.
    for (int i = 0; i < d[4]; ++i) a.push_back(static_cast<uint8_t>(0xA0 + i));
    return a;
  });
  Bytes out(100, 0);
  EXPECT_EQ(dev().PLPBL_GetData(kAddr, 0x4000, out.data(), 100), 54);
  EXPECT_EQ(out[53], 0xA0 + 53);
  // The buffer holds 100 bytes, but nothing may be written behind the 54 that were delivered.
  EXPECT_EQ(out[54], 0);
  EXPECT_EQ(Requests().back(), (Bytes{0xF5, 0x00, 0x40, 0, 0, 54}));

  // The count byte says fewer bytes than the answer's size: only that many are copied.
  Handheld([](uint8_t, const Bytes& d) -> std::optional<Bytes> {
    Bytes a(d.begin(), d.begin() + 4);
    // The count byte claims 3, while 8 payload bytes follow for a request of 8.
    a.push_back(3);
    for (int i = 0; i < d[4]; ++i) a.push_back(0x77);
    return a;
  });
  std::fill(out.begin(), out.end(), 0);
  EXPECT_EQ(dev().PLPBL_GetData(kAddr, 0x4000, out.data(), 8), 3);
  EXPECT_EQ(out[2], 0x77);
  EXPECT_EQ(out[3], 0);

  // Seven zero bytes are too few for 8 bytes of payload and also carry the wrong address.
  Handheld([](uint8_t, const Bytes&) -> std::optional<Bytes> { return Bytes(7, 0); });
  EXPECT_EQ(dev().PLPBL_GetData(kAddr, 0x4000, out.data(), 8), -1);
}

TEST_F(WirelessTest, ResetNeedsAnAnswerWithoutDataAndSendsTheConfirmation) {
  // The answer frame is present but has no data behind the header, which is what a reset expects.
  Handheld([](uint8_t, const Bytes&) -> std::optional<Bytes> { return Bytes{}; });
  EXPECT_TRUE(dev().PLPBL_ResetCPU(kAddr, false));
  EXPECT_TRUE(dev().PLPBL_ResetCPU(kAddr, true));
  // The flag selects the second byte: 0x00 without it, the confirmation value with it.
  EXPECT_EQ(Requests(), (std::vector<Bytes>{{0xF7, 0x00}, {0xF7, plu::station::kWirelessEEPromResetConfirmation}}));
  Handheld([](uint8_t, const Bytes&) -> std::optional<Bytes> { return Bytes{0}; });
  EXPECT_FALSE(dev().PLPBL_ResetCPU(kAddr, false));
}

TEST_F(WirelessTest, EEPromReadAndWrite) {
  Handheld([](uint8_t header, const Bytes& d) -> std::optional<Bytes> {
    if (header == 0xE4) {
      Bytes a = d;
      // A read is always answered with the offset and 48 bytes, however few were wanted, so byte i
      // of the block holds i.
      for (int i = 0; i < 48; ++i) a.push_back(static_cast<uint8_t>(i));
      return a;
    }
    return d;
  });
  Bytes out(48, 0xCC);
  EXPECT_EQ(dev().PLP_TestReadEEProm(kAddr, 0x0120, out.data(), 10), 10);
  EXPECT_EQ(out[9], 9);
  // Only the 10 bytes asked for are copied; the rest of the buffer keeps its filling.
  EXPECT_EQ(out[10], 0xCC);
  EXPECT_EQ(dev().PLP_TestReadEEProm(kAddr, 0x0120, out.data(), 100), 48);

  Bytes data(60, 0x11);
  // Unlike PutData, a write of 0 bytes is no error: it sends header and offset alone and returns
  // 0.
  EXPECT_EQ(dev().PLP_TestWriteEEProm(kAddr, 0x0040, data.data(), 0), 0);
  EXPECT_EQ(dev().PLP_TestWriteEEProm(kAddr, 0x0040, data.data(), 60), 48);
  auto requests = Requests();
  // Two reads and two writes. The read requests carry no length, so only the offset follows the
  // header.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0], (Bytes{0xE4, 0x20, 0x01}));
  EXPECT_EQ(requests[2], (Bytes{0xE5, 0x40, 0x00}));
  EXPECT_EQ(requests[3], Concat({{0xE5, 0x40, 0x00}, Bytes(48, 0x11)}));

  // The size is right, but the offset is 0x0121 instead of 0x0120.
  Handheld([](uint8_t, const Bytes&) -> std::optional<Bytes> { return Concat({{0x21, 0x01}, Bytes(48, 0)}); });
  EXPECT_EQ(dev().PLP_TestReadEEProm(kAddr, 0x0120, out.data(), 10), -1); // other offset
  Handheld([](uint8_t, const Bytes& d) -> std::optional<Bytes> { return Concat({d, Bytes(47, 0)}); });
  EXPECT_EQ(dev().PLP_TestReadEEProm(kAddr, 0x0120, out.data(), 10), -1); // 49 bytes
}

} // namespace
