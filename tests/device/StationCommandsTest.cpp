// Station commands and EEPROM records: the requests on the wire, the mode gate, the reply
// length tests and the field-by-field record layouts.
#include <gtest/gtest.h>

#include "tests/device/ScriptedStation.h"

using namespace plu::test;
using namespace std::chrono_literals;

namespace {

// Runs a TDevice against a scripted station in memory and checks the device's station commands
// both ways: the exact requests that leave it, and the records it builds from the replies. Tests
// that get past the mode gate call Identify first, then usually install a responder that picks its
// reply by the request's header in req[1]. Commands then run through dev(), and Sent() gives the
// requests for comparison in order. The last test needs no station traffic and checks the record
// encoding by itself.
struct StationTest : ::testing::Test {
  StationTest() : rig(std::make_shared<ScriptedStation>()) {}
  ScriptedRig rig;
  TDevice& dev() { return rig.Dev(); }
  ScriptedStation& st() { return rig.Station(); }

  // IdentifyAs must leave no request of its own in the record: the lists compared with Sent() hold
  // no 0x01 frame.
  void Identify(uint8_t mode) { IdentifyAs(rig, mode); }
  // Settles first, because a write command can return before the station has recorded its request.
  std::vector<Bytes> Sent() {
    rig.Settle();
    return st().Sent();
  }
};

// Gives n distinct bytes counting up from first, so Seq(1, 3) is 1, 2, 3. The cast lets the values
// wrap after 0xFF, and n = 0 gives an empty payload.
Bytes Seq(uint8_t first, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// No answer is scripted, so true here means the request was written, not that the station
// confirmed it. The field values differ where they can, so that two swapped fields or bytes show
// up in the frames.
TEST_F(StationTest, WriteCommandsSendTheirRecordsFieldByField) {
  Identify(2);
  TEEPromSettings settings;
  settings.DefaultSpeedSteps = ss128;
  settings.EnableRailCom = true;
  settings.EnableBitModifyOnLongAddress = false;
  settings.KeyStopMode = ksmEmergencyStopToggle;
  settings.ProgrammingType = ptBoth;
  settings.WirelessLostMode = wlmNothing;
  settings.WirelessLostTime = 0x33;
  settings.ChannelCount = 0x44;
  // Eight reserved bytes complete the 16-byte record; they travel unchanged behind the eight
  // settings bytes.
  settings.Reserved = {1, 2, 3, 4, 5, 6, 7, 8};
  TEEPromSecurity security{0x1234, 0x5678, 0x9ABC, true, 0xDE};
  // Multi-byte fields go out low byte first: 0x0807 becomes 07 08, while true becomes a single 1.
  TEEPromDCCSettings dcc{1, 2, 3, true, 5, 6, 0x0807, 0x0A09, 0x0C0B};

  EXPECT_TRUE(dev().RHN_SetAutoInformFlags(12));
  EXPECT_TRUE(dev().RHN_WriteSerialNumber(0x01020304));
  EXPECT_TRUE(dev().RHN_WriteSettings(settings));
  EXPECT_TRUE(dev().RHN_WriteSecurity(security));
  EXPECT_TRUE(dev().RHN_WriteDCCSettings(dcc));
  EXPECT_TRUE(dev().RHN_RMBus_GetData(0x17));
  EXPECT_TRUE(dev().RHN_RMBus_ProgramModule(0x2A));
  EXPECT_TRUE(dev().RHN_SystemState_GetData());
  EXPECT_TRUE(dev().RHN_RailCom_GetData());
  const std::vector<Bytes> expected = {
      Frame(0x50, {0x0C, 0, 0, 0}),
      Frame(0x11, {0x04, 0x03, 0x02, 0x01}),
      Frame(0x13, {2, 1, 0, 1, 3, 2, 0x33, 0x44, 1, 2, 3, 4, 5, 6, 7, 8}),
      Frame(0x15, {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 1, 0xDE}),
      Frame(0x17, {1, 2, 3, 1, 5, 6, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C}),
      Frame(0x81, {0x17}),
      Frame(0x82, {0x2A}),
      Frame(0x85),
      Frame(0x89),
  };
  EXPECT_EQ(Sent(), expected);
}

TEST_F(StationTest, ReadCommandsDecodeTheirReplies) {
  Identify(2);
  // Most replies carry the header of their request, but 0x85, 0x89 and 0x87 are answered under
  // 0x84, 0x88 and 0x86. A responder that echoed those three headers would never be matched.
  st().SetResponder([](const Bytes& req) -> std::vector<Out> {
    switch (req[1]) {
    case 0x51: return {Out(Frame(0x51, {0x0C, 0, 0, 0x80}))};
    case 0x10: return {Out(Frame(0x10, {0x45, 0x23, 0x01, 0}))};
    case 0x12: return {Out(Frame(0x12, {1, 1, 1, 0, 2, 1, 10, 16, 9, 9, 9, 9, 9, 9, 9, 0xA5}))};
    case 0x14: return {Out(Frame(0x14, {0x50, 0x00, 0x3C, 0x00, 0xB8, 0x0B, 0, 0x11}))};
    case 0x16: return {Out(Frame(0x16, {20, 6, 5, 1, 2, 3, 0xE8, 0x03, 0xD0, 0x07, 0xFA, 0x00}))};
    case 0x85: return {Out(Frame(0x84, {0x2C, 0x01, 0xFF, 0xFF, 0xE1, 0x00, 1, 2, 3, 0xC8, 0xB4, 0x0B, 0x34, 0x12}))};
    case 0x89: return {Out(Frame(0x88, {1, 0, 0x03, 0x01, 25, 40}))};
    case 0x87: return {Out(Frame(0x86, {2, 0x01, 0x10, 0x02, 0x20}))};
    case 0x20: {
      // 66 bytes claimed; one report carries the first 62, so the record did not arrive whole.
      Bytes reply = Concat({{68, 0x20, 0x02, 0x01}, Bytes(60, 'N')});
      return {Out(reply)};
    }
    default: return {};
    }
  });
  uint32_t flags = 0, serial = 0;
  EXPECT_TRUE(dev().RHN_GetAutoInformFlags(flags));
  // The top byte 0x80 is set to show that all 32 bits are kept: 0C 00 00 80 reads as 0x8000000C.
  EXPECT_EQ(flags, 0x8000000Cu);
  EXPECT_TRUE(dev().RHN_ReadSerialNumber(serial));
  EXPECT_EQ(serial, 0x012345u);

  TEEPromSettings settings;
  EXPECT_TRUE(dev().RHN_ReadSettings(settings));
  EXPECT_EQ(settings.DefaultSpeedSteps, ss28);
  EXPECT_TRUE(settings.EnableRailCom);
  EXPECT_EQ(settings.ProgrammingType, ptByteOnly);
  EXPECT_EQ(settings.WirelessLostMode, wlmEmergencyStop);
  EXPECT_EQ(settings.ChannelCount, 16);
  // The reply's last byte differs from the 9s before it, which proves that the reserved bytes are
  // read to the end of the record.
  EXPECT_EQ(settings.Reserved[7], 0xA5);

  TEEPromSecurity security;
  EXPECT_TRUE(dev().RHN_ReadSecurity(security));
  EXPECT_EQ(security, (TEEPromSecurity{80, 60, 3000, false, 0x11}));

  TEEPromDCCSettings dcc;
  EXPECT_TRUE(dev().RHN_ReadDCCSettings(dcc));
  EXPECT_EQ(dcc, (TEEPromDCCSettings{20, 6, 5, true, 2, 3, 1000, 2000, 250}));

  TSystemStateData state;
  EXPECT_TRUE(dev().RHN_GetSystemState(state));
  EXPECT_EQ(state.Current, 300);
  // FF FF must come out as -1, so this field is signed; an unsigned read would give 65535.
  EXPECT_EQ(state.FilteredCurrent, -1);
  EXPECT_EQ(state.Temperature, 225);
  EXPECT_EQ(state.LastRSSI, 0xC8);
  EXPECT_EQ(state.ActiveChannel, 0x0B);
  EXPECT_EQ(state.LastNetworkAddress, 0x1234);

  TRailComData railCom;
  EXPECT_TRUE(dev().RHN_GetRailCom(railCom));
  EXPECT_EQ(railCom, (TRailComData{1, 0, 0x0103, 25, 40}));

  TNetworkChildren children;
  EXPECT_TRUE(dev().RHN_GetNetworkChildren(children));
  EXPECT_EQ(children.Count, 2);
  EXPECT_EQ(children.NetworkAddress[0], 0x1001);
  EXPECT_EQ(children.NetworkAddress[1], 0x2002);
  // The reply holds only two addresses, 5 bytes in all; the places behind them must read as zero.
  EXPECT_EQ(children.NetworkAddress[2], 0);

  TWirelessModuleVersion module;
  // A value the reply does not contain: its first two bytes would decode as 0x0102, so a partly
  // applied reply would show.
  module.Version = 0x7777;
  EXPECT_FALSE(dev().RHN_GetWirelessModuleVersion(module));
  EXPECT_EQ(module, (TWirelessModuleVersion{0x7777, {}})); // left as it was

  EXPECT_EQ(Sent(), (std::vector<Bytes>{Frame(0x51), Frame(0x10), Frame(0x12), Frame(0x14), Frame(0x16), Frame(0x85),
                                        Frame(0x89), Frame(0x87), Frame(0x20)}));
}

// Each reply misses the expected length by one byte: 3 for 4 flag bytes, 15 for 14, 5 for 6, 17
// for 16 and 34 for 33. Too long is refused just like too short. The outputs are preset where a
// stray write would otherwise go unseen.
TEST_F(StationTest, WrongReplyLengthsFailAndLeaveTheRecord) {
  Identify(2);
  st().SetResponder([](const Bytes& req) -> std::vector<Out> {
    switch (req[1]) {
    case 0x51: return {Out(Frame(0x51, {1, 2, 3}))};
    case 0x85: return {Out(Frame(0x84, Seq(1, 15)))};
    case 0x89: return {Out(Frame(0x88, Seq(1, 5)))};
    case 0x12: return {Out(Frame(0x12, Seq(1, 17)))};
    case 0x87: return {Out(Frame(0x86, Seq(1, 34)))};
    default: return {};
    }
  });
  uint32_t flags = 77;
  EXPECT_FALSE(dev().RHN_GetAutoInformFlags(flags));
  EXPECT_EQ(flags, 77u);
  TSystemStateData state;
  state.Current = 5;
  EXPECT_FALSE(dev().RHN_GetSystemState(state));
  EXPECT_EQ(state.Current, 5);
  TRailComData railCom;
  EXPECT_FALSE(dev().RHN_GetRailCom(railCom));
  TEEPromSettings settings;
  EXPECT_FALSE(dev().RHN_ReadSettings(settings));
  EXPECT_EQ(settings, TEEPromSettings{});
  TNetworkChildren children;
  children.Count = 9;
  EXPECT_FALSE(dev().RHN_GetNetworkChildren(children));
  // The exception among these records: the child list is reset even on failure, so the preset
  // Count of 9 must be gone.
  EXPECT_EQ(children, TNetworkChildren{});
}

// A full child list takes 33 bytes, one for the count and 2 for each of 16 addresses. Shorter
// replies are accepted and the rest counts as zero, so the single byte 3 gives Count 3 with 16
// zero addresses.
TEST_F(StationTest, NetworkChildrenAcceptsAnyShorterReply) {
  Identify(2);
  for (const Bytes& payload : {Bytes{}, Bytes{3}, Seq(1, 33)}) {
    st().Script({{Out(Frame(0x86, payload))}});
    TNetworkChildren children;
    // A leftover in the last address, which a short reply has to clear.
    children.NetworkAddress[15] = 0xFFFF;
    EXPECT_TRUE(dev().RHN_GetNetworkChildren(children));
    // The expected record is the payload laid over 33 zeros; encoding the result again compares
    // all fields at once.
    Bytes image(33, 0);
    std::copy(payload.begin(), payload.end(), image.begin());
    Bytes encoded(33);
    plu::Encode(children, encoded);
    EXPECT_EQ(encoded, image);
  }
}

// Mode 0 stands for a device that was never identified, mode 1 for one that reported the
// bootloader. The station would answer all requests but 0x01, and 16 bytes are just what
// ReadSettings accepts, so that call would succeed if its gate were missing.
TEST_F(StationTest, EveryCommandRefusesOutsideTheApplicationWithoutSending) {
  for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(static_cast<int>(mode));
    if (mode == 1) Identify(1);
    st().SetResponder([](const Bytes& req) -> std::vector<Out> {
      if (req[1] == 0x01) return {};
      return {Out(Frame(req[1], Bytes(16, 0)))};
    });
    uint32_t v = 0;
    TEEPromSettings se;
    TEEPromSecurity sc;
    TEEPromDCCSettings d;
    TWirelessModuleVersion w;
    TSystemStateData s;
    TRailComData r;
    TNetworkChildren n;
    // Preset to show that a refused call also resets the child list.
    n.Count = 4;
    EXPECT_FALSE(dev().RHN_SetAutoInformFlags(8));
    EXPECT_FALSE(dev().RHN_GetAutoInformFlags(v));
    EXPECT_FALSE(dev().RHN_ReadSerialNumber(v));
    EXPECT_FALSE(dev().RHN_WriteSerialNumber(1));
    EXPECT_FALSE(dev().RHN_ReadSettings(se));
    EXPECT_FALSE(dev().RHN_WriteSettings(se));
    EXPECT_FALSE(dev().RHN_ReadSecurity(sc));
    EXPECT_FALSE(dev().RHN_WriteSecurity(sc));
    EXPECT_FALSE(dev().RHN_ReadDCCSettings(d));
    EXPECT_FALSE(dev().RHN_WriteDCCSettings(d));
    EXPECT_FALSE(dev().RHN_GetWirelessModuleVersion(w));
    EXPECT_FALSE(dev().RHN_RMBus_GetData(1));
    EXPECT_FALSE(dev().RHN_RMBus_ProgramModule(1));
    EXPECT_FALSE(dev().RHN_GetSystemState(s));
    EXPECT_FALSE(dev().RHN_SystemState_GetData());
    EXPECT_FALSE(dev().RHN_GetNetworkChildren(n));
    EXPECT_EQ(n, TNetworkChildren{});
    EXPECT_FALSE(dev().RHN_GetRailCom(r));
    EXPECT_FALSE(dev().RHN_RailCom_GetData());
    EXPECT_TRUE(Sent().empty());
  }
}

// Pins the byte images themselves: 22 bytes for TTestVersion (five 32-bit fields and one 16-bit
// field) and 14 for TSectorInfo, without padding and low byte first.
TEST_F(StationTest, RecordImagesHaveTheirExactSizesAndRoundTrip) {
  TTestVersion tv{0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10, 0x11121314, 0x1516};
  Bytes b(22);
  plu::Encode(tv, b);
  EXPECT_EQ(b, (Bytes{4, 3,    2,    1,    8,    7,    6,    5,    0x0C, 0x0B, 0x0A,
                      9, 0x10, 0x0F, 0x0E, 0x0D, 0x14, 0x13, 0x12, 0x11, 0x16, 0x15}));
  TTestVersion back;
  ASSERT_TRUE(plu::Decode(b, back));
  EXPECT_EQ(back, tv);
  TSystemStateData s;
  EXPECT_FALSE(plu::Decode(Bytes(13, 0), s)); // too short: refused
  TSectorInfo info{0xFF, 0x8F, 7, 0x4000, 0x800};
  Bytes si(14);
  plu::Encode(info, si);
  // Two single bytes, then three 32-bit fields: the number 7, the address 0x4000 as 00 40 00 00
  // and the size 0x800 as 00 08 00 00.
  EXPECT_EQ(si, (Bytes{0xFF, 0x8F, 7, 0, 0, 0, 0, 0x40, 0, 0, 0, 8, 0, 0}));
}

} // namespace
