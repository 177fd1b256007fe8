// The handheld relay against the virtual station and a wired handheld that restarts as a real
// one does: a reset waited for (PLU_ResetCPU(True)) succeeds when the handheld's firmware
// comes back and answers the version query, and fails when there is none to start. Messages
// of other groups are passed on and left unanswered.
#include <gtest/gtest.h>

#include "sim/VirtualHandheld.h"
#include "sim/VirtualStation.h"
#include "tests/device/ScriptedStation.h"

using namespace plu::test;
using plu::sim::HandheldFaults;
using plu::sim::StationMode;
using plu::sim::VirtualHandheld;
using plu::sim::VirtualStation;

namespace {

using SimRig = Rig<VirtualStation>;

struct ResetCase {
  const char* name;
  VirtualHandheld::State start; // Application: a firmware in flash; Bootloader: nothing to start
  bool refuseReset;
  bool result;
  VirtualHandheld::State after;
  bool testModeAfter;
};

TEST(HandheldRestart, ResetWaitedForSucceedsOnlyWhenTheHandheldAnswersAgain) {
  // The waits of a handheld that never answers pass ten times faster.
  FastClock clock(1, 10);
  ClockScope scope(&clock);
  const ResetCase cases[] = {
      {"the firmware starts again", VirtualHandheld::State::Application, false, true,
       VirtualHandheld::State::Application, false},
      {"no firmware to start", VirtualHandheld::State::Bootloader, false, false, VirtualHandheld::State::Bootloader,
       false},
      // The wait cannot tell a handheld that never reset from one that came back.
      {"reset refused", VirtualHandheld::State::Application, true, true, VirtualHandheld::State::Application, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimRig rig(std::make_shared<VirtualStation>(StationMode::Program), nullptr, VirtualStation::DefaultInfo());
    ASSERT_TRUE(rig.Opened());
    auto handheld = std::make_shared<VirtualHandheld>(c.start, 0x0104);
    HandheldFaults faults;
    faults.refuseReset = c.refuseReset;
    handheld->SetFaults(faults);
    rig.Station().SetHandheld(handheld);
    TDevice& dev = rig.Dev();
    if (c.start == VirtualHandheld::State::Application) { ASSERT_TRUE(dev.PLU_EnterTestMode()); }

    EXPECT_EQ(dev.PLU_ResetCPU(true), c.result);
    EXPECT_EQ(handheld->CurrentState(), c.after);
    EXPECT_EQ(handheld->InTestMode(), c.testModeAfter);
    uint8_t xbus = 0, sub = 0;
    uint16_t version = 0;
    EXPECT_EQ(dev.PLU_GetVersionInfo(xbus, sub, version), c.result);
    EXPECT_EQ(version, c.result ? 0x0104 : 0);
  }
}

TEST(HandheldRestart, UpdateRunOrderHoldsTheBootloaderAfterTheReset) {
  SimRig rig(std::make_shared<VirtualStation>(StationMode::Program), nullptr, VirtualStation::DefaultInfo());
  ASSERT_TRUE(rig.Opened());
  auto handheld = std::make_shared<VirtualHandheld>(VirtualHandheld::State::Application, 0x0104);
  rig.Station().SetHandheld(handheld);
  TDevice& dev = rig.Dev();
  ASSERT_TRUE(dev.PLU_EnterTestMode());
  ASSERT_TRUE(dev.PLU_ResetCPU(false));
  ASSERT_TRUE(dev.PLU_EnterBootMode());
  EXPECT_EQ(handheld->CurrentState(), VirtualHandheld::State::Bootloader);
  const std::vector<uint8_t> segment(128, 0x5A);
  EXPECT_EQ(dev.PLU_WriteBlock(9, segment.data()), 128);
  ASSERT_TRUE(dev.PLU_ExitBootMode());
  EXPECT_EQ(handheld->CurrentState(), VirtualHandheld::State::Application);
}

TEST(HandheldRestart, MessagesOfAnotherGroupArePassedOnAndLeftUnanswered) {
  SimRig rig(std::make_shared<VirtualStation>(StationMode::Program), nullptr, VirtualStation::DefaultInfo());
  ASSERT_TRUE(rig.Opened());
  rig.Station().SetHandheld(std::make_shared<VirtualHandheld>(VirtualHandheld::State::Application));
  TDevice& dev = rig.Dev();
  const uint8_t foreign[] = {0x62, 0x10, 0x20};
  EXPECT_EQ(dev.PLU_SendArray(foreign, nullptr, 0), 0) << "acknowledged";
  uint8_t answer[17] = {};
  EXPECT_EQ(dev.PLU_SendArray(foreign, answer, sizeof answer), -1) << "no handheld answers it";
  EXPECT_TRUE(dev.PLU_ExitTestMode()) << "the handheld still answers its own";
}

} // namespace
