// Every command family against the virtual station and its handhelds: a whole handheld write
// of the shipped image, a station image downloaded and verified, the station commands and
// the wireless handheld commands.
#include <gtest/gtest.h>

#include <random>

#include "firmware/HandheldImage.h"
#include "sim/VirtualHandheld.h"
#include "sim/VirtualStation.h"
#include "sim/WirelessHandheld.h"
#include "tests/device/ScriptedStation.h"

using namespace plu::test;
using plu::sim::StationMode;
using plu::sim::VirtualHandheld;
using plu::sim::VirtualStation;
using plu::sim::WirelessHandheld;

namespace {

using SimRig = Rig<VirtualStation>;

// Returns a rig that is already open and has been updated once, so a test can read mode and sector
// table at once. EXPECT is used because the ASSERT macros only work in functions returning void; a
// failed open is recorded, but the test still runs on.
std::unique_ptr<SimRig> MakeRig(StationMode mode) {
  auto rig = std::make_unique<SimRig>(std::make_shared<VirtualStation>(mode), nullptr, VirtualStation::DefaultInfo());
  EXPECT_TRUE(rig->Opened());
  rig->Dev().Update(false);
  return rig;
}

TEST(VirtualStationTest, HandheldTakesTheShippedImageSegmentBySegment) {
  auto rig = MakeRig(StationMode::Program);
  auto handheld = std::make_shared<VirtualHandheld>(VirtualHandheld::State::Bootloader);
  // The test keeps its own shared pointer to the handheld, so it can read the flash directly after
  // writing through the station.
  rig->Station().SetHandheld(handheld);
  TDevice& dev = rig->Dev();
  ASSERT_EQ(dev.Mode(), dmProgram);
  ASSERT_TRUE(dev.FirmwareValid());
  ASSERT_GE(dev.FirmwareVersion(), 135u);

  uint32_t flags = 0;
  ASSERT_TRUE(dev.RHN_GetAutoInformFlags(flags));
  // Bit 3 is added to whatever flags the station reported. The last check of this test expects the
  // same value, so the whole boot mode session must leave the flags as they were set here.
  ASSERT_TRUE(dev.RHN_SetAutoInformFlags(flags | 8));
  ASSERT_TRUE(dev.PLU_EnterBootMode());

  const THandheldImage image = plu::ShippedHandheldImage(true, true);
  int32_t toWrite = 0;
  // The fixed seed repeats the same sequence of draws in each run, which keeps a failure
  // reproducible.
  std::mt19937 random(1234);
  // The last callback has to return an index from 0 to n - 1. It needs n to be at least 1, because
  // n is unsigned and n - 1 would wrap round for 0.
  auto plan = plu::BuildWritePlan(
      image, toWrite, [] { return false; },
      [&](uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random); });
  // Guards against a plan so short that the loop below would prove little.
  ASSERT_GT(toWrite, 200);
  // A plan entry is a segment number, not an offset: segment 3 sends image bytes 384 to 511. The
  // return value is the number of bytes written, so anything but 128 stops the test and prints the
  // segment.
  for (uint8_t segment : plan)
    ASSERT_EQ(dev.PLU_WriteBlock(segment, image.data() + segment * 128u), 128) << int(segment);
  ASSERT_TRUE(dev.PLU_ExitBootMode());

  const std::vector<uint8_t> flash = handheld->Flash();
  // The sizes must agree first, since the comparison below runs over the length of the image and
  // would read past a shorter flash.
  ASSERT_EQ(flash.size(), image.size());
  EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
  EXPECT_EQ(handheld->WrittenSegments().size(), plan.size());
  EXPECT_EQ(rig->Station().AutoInformFlags(), flags | 8);
}

TEST(VirtualStationTest, HandheldApplicationCommands) {
  auto rig = MakeRig(StationMode::Program);
  auto handheld = std::make_shared<VirtualHandheld>(VirtualHandheld::State::Application, 0x0104);
  rig->Station().SetHandheld(handheld);
  TDevice& dev = rig->Dev();
  ASSERT_TRUE(dev.PLU_EnterTestMode());
  EXPECT_TRUE(handheld->InTestMode());
  uint8_t major = 0, minor = 0;
  uint16_t version = 0;
  ASSERT_TRUE(dev.PLU_GetVersionInfo(major, minor, version));
  EXPECT_EQ(major, VirtualHandheld::kXBusVersion);
  EXPECT_EQ(minor, VirtualHandheld::kXBusSubVersion);
  EXPECT_EQ(version, 0x0104);
  ASSERT_TRUE(dev.PLU_ExitTestMode());
  EXPECT_FALSE(handheld->InTestMode());
  // The reset takes the handheld from its application to the bootloader, the state in which the
  // block writes further down take place.
  ASSERT_TRUE(dev.PLU_ResetCPU(false));
  EXPECT_EQ(handheld->CurrentState(), VirtualHandheld::State::Bootloader);

  // A refused segment and a station that drops a data piece.
  plu::sim::HandheldFaults faults;
  // The two faults are told apart by the result: a segment refused by the handheld gives -3, a
  // data piece refused by the station gives -2. Each is followed by a repeat of the same write,
  // which must succeed.
  faults.refuseSegment = 5;
  handheld->SetFaults(faults);
  const std::vector<uint8_t> segment(128, 0x42);
  EXPECT_EQ(dev.PLU_WriteBlock(5, segment.data()), -3);
  EXPECT_EQ(dev.PLU_WriteBlock(5, segment.data()), 128); // refused only once
  plu::sim::StationFaults stationFaults;
  stationFaults.refusePiece = 4;
  rig->Station().SetFaults(stationFaults);
  EXPECT_EQ(dev.PLU_WriteBlock(6, segment.data()), -2);
  EXPECT_EQ(dev.PLU_WriteBlock(6, segment.data()), 128);
  const auto flash = handheld->Flash();
  // Segments 5 and 6 cover bytes 640 to 895, so both repeated writes must have reached the flash
  // in full.
  EXPECT_TRUE(std::all_of(flash.begin() + 5 * 128, flash.begin() + 7 * 128, [](uint8_t b) { return b == 0x42; }));
}

// A deterministic station image: runs of data and runs of 0xFF in every sector.
std::vector<uint8_t> StationImage(uint32_t size, uint32_t seed) {
  // Only raw generator output is used, no distribution. The C++ standard fixes that output, so a
  // seed gives the same image with any standard library.
  std::mt19937 random(seed);
  std::vector<uint8_t> image(size, 0xFF);
  uint32_t pos = 0;
  while (pos < size) {
    // A run is 1 to 300 bytes long, and about two runs in three hold data. A data byte is random
    // and may itself be 0xFF.
    const uint32_t run = 1 + random() % 300;
    const bool data = random() % 3 != 0;
    // The position also advances through a gap, whose bytes keep the 0xFF they were filled with.
    // The second condition cuts the last run off at the end of the image.
    for (uint32_t i = 0; i < run && pos < size; ++i, ++pos)
      if (data) image[pos] = static_cast<uint8_t>(random());
  }
  return image;
}

TEST(VirtualStationTest, StationImageIsDownloadedVerifiedAndACorruptByteFound) {
  auto rig = MakeRig(StationMode::Bootloader);
  TDevice& dev = rig->Dev();
  ASSERT_EQ(dev.Mode(), dmBootLoader);
  ASSERT_EQ(dev.Count(), 4);
  const uint32_t base = dev.GetLowestFlashAddress();
  const uint32_t total = dev.GetTotalSectorSize();
  // The image covers the whole sector range, so image offset i belongs to station address base +
  // i. The checks below rely on this.
  const std::vector<uint8_t> image = StationImage(total, 42);

  std::string error;
  ASSERT_TRUE(dev.DownloadEx(image.data(), error)) << error;
  EXPECT_EQ(rig->Station().FinishCount(), 1);
  EXPECT_EQ(rig->Station().ReadMemory(base, total), image);
  ASSERT_EQ(dev.Count(), 4); // the table was read again
  ASSERT_TRUE(dev.VerifyEx(image.data(), error)) << error;

  // One station byte goes bad where the image holds data.
  uint32_t bad = 0x2345;
  while (image[bad] == 0xFF) ++bad;
  // XOR with a nonzero value always changes the byte, so the station is certain to differ from the
  // image here.
  const uint8_t wrong = static_cast<uint8_t>(image[bad] ^ 0x5A);
  ASSERT_TRUE(rig->Station().CorruptMemory(base + bad, wrong));
  EXPECT_FALSE(dev.VerifyEx(image.data(), error));
  const TSector* sector = dev.FindSectorByAddress(base + bad);
  ASSERT_NE(sector, nullptr);
  char expected[160];
  // The whole message is compared, so sector number, address, expected and read value must all
  // name the one damaged byte.
  std::snprintf(expected, sizeof expected,
                "Unterschiedliche Daten in Sektor %u (Adresse=0x%08X, Erwartet=0x%02X, Gelesen=0x%02X)",
                sector->Number(), base + bad, image[bad], wrong);
  EXPECT_EQ(error, expected);
}

TEST(VirtualStationTest, StationEraseFinishStartAndReset) {
  auto rig = MakeRig(StationMode::Bootloader);
  TDevice& dev = rig->Dev();
  ASSERT_EQ(dev.Count(), 4);
  std::string error;
  ASSERT_TRUE(dev.Erase(error)) << error;
  for (int32_t i = 0; i < dev.Count(); ++i)
    if (dev.Get(i)->IsFlash()) { EXPECT_TRUE(dev.Get(i)->Erased()) << i; }
  const auto first = dev.Get(0);
  // Reads the station's memory itself, so the erase is proved by content and not just by the flag
  // in the sector table.
  EXPECT_EQ(rig->Station().ReadMemory(first->Adress(), first->Size()), std::vector<uint8_t>(first->Size(), 0xFF));

  ASSERT_TRUE(dev.FinishProgram(error));
  EXPECT_EQ(rig->Station().FinishCount(), 1);
  EXPECT_FALSE(dev.Start(error)); // an erased station has no valid application
  EXPECT_EQ(error, "Die Applikation ist nicht gültig!");
  ASSERT_TRUE(dev.Reset(false, error)) << error;
  // After the reset the device no longer reports the bootloader mode it was opened in.
  EXPECT_EQ(dev.Mode(), dmUnknown);
}

TEST(VirtualStationTest, StationCommandsRoundTripThroughTheStation) {
  auto rig = MakeRig(StationMode::Program);
  TDevice& dev = rig->Dev();
  VirtualStation& st = rig->Station();

  ASSERT_TRUE(dev.RHN_WriteSerialNumber(0xCAFE1234));
  uint32_t serial = 0;
  ASSERT_TRUE(dev.RHN_ReadSerialNumber(serial));
  EXPECT_EQ(serial, 0xCAFE1234u);

  TEEPromSettings settings;
  ASSERT_TRUE(dev.RHN_ReadSettings(settings));
  std::vector<uint8_t> bytes(16);
  plu::Encode(settings, bytes);
  // Encoding the decoded settings must give back the 16 bytes the station holds, which shows that
  // reading loses nothing.
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), st.Settings().begin()));
  settings.ChannelCount = 7;
  // A reserved byte is changed as well, so the comparison below fails if writing drops or clears
  // the reserved area.
  settings.Reserved[3] = 0x99;
  ASSERT_TRUE(dev.RHN_WriteSettings(settings));
  TEEPromSettings back;
  ASSERT_TRUE(dev.RHN_ReadSettings(back));
  EXPECT_EQ(back, settings);

  TEEPromSecurity security;
  ASSERT_TRUE(dev.RHN_ReadSecurity(security));
  EXPECT_EQ(security, (TEEPromSecurity{0x50, 0x3C, 0x0BB8, false, 0x11}));
  // Only one field changes; comparing the whole record afterwards shows that the others survive
  // the write.
  security.Code = 0x22;
  ASSERT_TRUE(dev.RHN_WriteSecurity(security));
  TEEPromSecurity securityBack;
  ASSERT_TRUE(dev.RHN_ReadSecurity(securityBack));
  EXPECT_EQ(securityBack, security);

  TEEPromDCCSettings dcc;
  ASSERT_TRUE(dev.RHN_ReadDCCSettings(dcc));
  EXPECT_EQ(dcc.ExternalSCDLimit, 1000);
  dcc.ProgrammingSCDLimit = 300;
  ASSERT_TRUE(dev.RHN_WriteDCCSettings(dcc));
  TEEPromDCCSettings dccBack;
  ASSERT_TRUE(dev.RHN_ReadDCCSettings(dccBack));
  EXPECT_EQ(dccBack, dcc);

  TSystemStateData state;
  ASSERT_TRUE(dev.RHN_GetSystemState(state));
  EXPECT_EQ(state.Current, 300);
  TRailComData railCom;
  ASSERT_TRUE(dev.RHN_GetRailCom(railCom));
  EXPECT_EQ(railCom.Address, 3);
  TNetworkChildren children;
  EXPECT_TRUE(dev.RHN_GetNetworkChildren(children));

  // These four calls succeed once the request is sent and hand back no data, which is why their
  // replies are left over for the exchange that follows.
  ASSERT_TRUE(dev.RHN_RMBus_GetData(4));
  ASSERT_TRUE(dev.RHN_RMBus_ProgramModule(9));
  ASSERT_TRUE(dev.RHN_SystemState_GetData());
  ASSERT_TRUE(dev.RHN_RailCom_GetData());
  // The unawaited replies stay queued; a later exchange skips them.
  uint32_t flags = 0;
  ASSERT_TRUE(dev.RHN_SetAutoInformFlags(0x0C));
  ASSERT_TRUE(dev.RHN_GetAutoInformFlags(flags));
  EXPECT_EQ(flags, 0x0Cu);
  // The braces make a list with the single element 4, not four elements, so exactly one request
  // for that address must have arrived.
  EXPECT_EQ(st.RMBusRequests(), std::vector<uint8_t>{4});
  EXPECT_EQ(st.ProgrammedModules(), std::vector<uint8_t>{9});
}

TEST(VirtualStationTest, WirelessHandheldCommands) {
  auto rig = MakeRig(StationMode::Program);
  TDevice& dev = rig->Dev();
  auto handheld = std::make_shared<WirelessHandheld>(0x0042);
  // The handheld is reached by its own address, so the commands below must use the 0x0042 it was
  // built with.
  rig->Station().AddWirelessHandheld(handheld);
  const uint16_t addr = 0x0042;

  ASSERT_TRUE(dev.PLP_WriteMACAddr(addr, 0x7788));
  uint16_t mac = 0;
  ASSERT_TRUE(dev.PLP_ReadMACAddr(addr, mac));
  EXPECT_EQ(mac, 0x7788);
  ASSERT_TRUE(dev.PLP_TestMode(addr, true, 0x0F));
  EXPECT_TRUE(handheld->InTestMode());
  EXPECT_EQ(handheld->DisplayMask(), 0x0F);
  TTestVersion version;
  ASSERT_TRUE(dev.PLP_TestVersion(addr, version));
  EXPECT_EQ(version.SoftwareVersion, handheld->SoftwareVersion());
  TTestState state;
  EXPECT_TRUE(dev.PLP_TestState(addr, state));
  EXPECT_TRUE(dev.PLP_TestSymbol(addr, 3, true));
  EXPECT_TRUE(dev.PLP_TestSymbols(addr, 1, 0xFF));
  EXPECT_TRUE(dev.PLP_TestBrightnessContrast(addr, 10, 20));

  std::vector<uint8_t> eeprom(48);
  for (size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = static_cast<uint8_t>(0x30 + i);
  ASSERT_EQ(dev.PLP_TestWriteEEProm(addr, 0x40, eeprom.data(), 48), 48);
  std::vector<uint8_t> eepromBack(48);
  ASSERT_EQ(dev.PLP_TestReadEEProm(addr, 0x40, eepromBack.data(), 48), 48);
  EXPECT_EQ(eepromBack, eeprom);

  // Bootloader: erase, write a sector in page-bounded pieces, read it back, verify it.
  TFlashInfo info;
  ASSERT_TRUE(dev.PLPBL_GetInfo(addr, info));
  ASSERT_TRUE(dev.PLPBL_EraseSector(addr, 0x1000));
  // Starts as false, so the true expected below has to come from the handheld's answer.
  bool empty = false;
  ASSERT_TRUE(dev.PLPBL_SectorEmpty(addr, 0x1000, empty));
  EXPECT_TRUE(empty);
  std::vector<uint8_t> sector(4096);
  // Because 13 is odd, each 256-byte page contains every byte value exactly once, starting with 7,
  // 20, 33.
  for (size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<uint8_t>(i * 13 + 7);
  uint32_t pos = 0;
  // PutData may take less than it is offered, so the loop advances by what it returns. With at
  // most 53 bytes a call and a stop at the page end, a page goes out as 53, 53, 53, 53 and 44
  // bytes. The flag asks for a verified write at each multiple of 512, the start of every second
  // page.
  while (pos < sector.size()) {
    const int32_t n = dev.PLPBL_PutData(addr, 0x1000 + pos, sector.data() + pos,
                                        static_cast<uint16_t>(sector.size() - pos), pos % 512 == 0);
    // A result of 0 or -1 must end the test here, or the loop would stand still or move backwards.
    ASSERT_GT(n, 0) << pos;
    pos += static_cast<uint32_t>(n);
  }
  std::vector<uint8_t> readBack(sector.size());
  pos = 0;
  while (pos < readBack.size()) {
    // 4096 bytes are read as 75 pieces of 54 and a last one of 46.
    const auto want = static_cast<uint16_t>(std::min<size_t>(54, readBack.size() - pos));
    const int32_t n = dev.PLPBL_GetData(addr, 0x1000 + pos, readBack.data() + pos, want);
    ASSERT_GT(n, 0) << pos;
    pos += static_cast<uint32_t>(n);
  }
  EXPECT_EQ(readBack, sector);
  uint8_t page = 0;
  ASSERT_TRUE(dev.PLPBL_VerifySector(addr, 0x1000, sector.data(), page));
  EXPECT_EQ(page, WirelessHandheld::kAllPagesMatch);
  // Only the local copy changes, in page 1 (bytes 256 to 511). The verify call still succeeds,
  // since it got its answer; the mismatch shows in the page byte alone.
  sector[300] ^= 1;
  ASSERT_TRUE(dev.PLPBL_VerifySector(addr, 0x1000, sector.data(), page));
  EXPECT_NE(page, WirelessHandheld::kAllPagesMatch);
  EXPECT_TRUE(dev.PLPBL_LockUI(addr, 5));
  EXPECT_EQ(handheld->LockTime(), 5);
  EXPECT_TRUE(dev.PLPBL_ResetCPU(addr, false));
  EXPECT_EQ(handheld->ResetCount(), 1);

  // A handheld the station does not reach.
  EXPECT_FALSE(dev.PLP_ReadMACAddr(0x0043, mac));
}

} // namespace
