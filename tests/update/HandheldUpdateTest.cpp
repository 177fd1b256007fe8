// The update run driven without a window, as the command-line tool drives it: the preview and
// the confirmation before anything changes on the handheld, a refusal, an interruption, and an
// unexpected fault after the handheld entered its bootloader. The handheld's flash and the
// messages it received are the evidence.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "device/RHN_ConfigCode.h"
#include "firmware/Containers.h"
#include "firmware/HandheldImage.h"
#include "tests/update/UpdateRig.h"
#include "update/HandheldUpdate.h"
#include "update/StationConnection.h"
#ifdef __linux__
#include "tests/support/FakeLogin.h"
#endif

using namespace plu::test;
using plu::UpdateOutcome;
using plu::UpdatePreview;

namespace {

// Stands in for the user: it records what the run reports and answers its questions from the
// fields below. onStatus and onProgress are called after the recording, so a report whose hook
// throws is still on record.
class RecordingObserver : public plu::UpdateObserver {
public:
  void Status(const std::string& Text) override {
    statuses.push_back(Text);
    if (onStatus) onStatus(Text);
  }
  void StartProgress() override { ++progressStarts; }
  void Progress(int32_t Position, int32_t Max) override {
    positions.push_back(Position);
    max = Max;
    if (onProgress) onProgress(Position);
  }
  bool Confirm(const UpdatePreview& Preview) override {
    previews.push_back(Preview);
    return confirm;
  }
  // An unset hook counts as no interruption; calling an empty std::function would throw.
  bool Interrupted() override { return interrupted && interrupted(); }

  bool confirm = true;
  std::function<bool()> interrupted;
  std::function<void(const std::string&)> onStatus;
  std::function<void(int32_t)> onProgress;
  std::vector<std::string> statuses;
  std::vector<UpdatePreview> previews;
  std::vector<int32_t> positions;
  int32_t max = 0;
  int progressStarts = 0;
};

// The connection checks and one run, as a driver does them.
struct RunResult {
  // Failed from the start, so a run that never began cannot pass for a success.
  UpdateOutcome outcome = UpdateOutcome::Failed;
  std::string error;
  bool handheldChanged = false;
};

// Connects and runs the update once without real waiting: the function given for pauses does
// nothing and StartPause is zero. A connection that is not ready fails the calling test and gives
// back the default RunResult.
RunResult ConnectAndRun(UpdateRig& rig, RecordingObserver& observer, plu::UpdateOptions options = {}) {
  plu::StationConnection c = plu::ConnectStation(*rig.usb, [](std::chrono::milliseconds) {});
  EXPECT_TRUE(c.Ready()) << c.Error;
  if (!c.Ready()) return {};
  TStringContainer firmware;
  TBinaryContainer resource;
  plu::UpdateRunOptions runOptions;
  runOptions.Options = options;
  runOptions.StartPause = std::chrono::milliseconds(0);
  plu::HandheldUpdate run(*c.Device, firmware, resource, runOptions, observer);
  RunResult r;
  r.outcome = run.Execute();
  r.error = run.ErrorMessage();
  r.handheldChanged = run.HandheldChanged();
  return r;
}

// The default 0x0104 is one below the 0x0105 the tests expect to be on offer, so with default
// options such a handheld gets firmware and table.
plu::sim::Scenario Handheld(plu::sim::HandheldPresence presence, uint16_t version = 0x0104) {
  plu::sim::Scenario s;
  s.handheld = presence;
  s.handheldVersion = version;
  return s;
}

// Cuts an image to the segments an update covers, so that a comparison leaves out whatever lies
// behind them. The source must hold at least kUpdateSegments * kSegmentSize bytes.
std::vector<uint8_t> Slice(const THandheldImage& image) {
  return {image.begin(), image.begin() + plu::kUpdateSegments * plu::kSegmentSize};
}
std::vector<uint8_t> Slice(const std::vector<uint8_t>& flash) {
  return {flash.begin(), flash.begin() + plu::kUpdateSegments * plu::kSegmentSize};
}

// Takes four handhelds through an agreed update and holds the preview against the expected one,
// then the writes and the flash against the preview. The segment counts add up: 208 for the
// firmware and 27 for the table make the 235 of a full update.
TEST(HandheldUpdateTest, PreviewTellsWhatWillBeWrittenAndTheFlashMatchesIt) {
  using P = plu::sim::HandheldPresence;
  struct Case {
    const char* name;
    P presence;
    uint16_t version;
    plu::UpdateOptions options;
    UpdatePreview preview; // expected
  };
  // The bootloader row expects version 0 although the scenario sets 0x0104: the preview carries no
  // version for a handheld found there.
  const Case cases[] = {
      {"older handheld", P::Application, 0x0104, {}, {false, 0x0104, 0x0105, true, true, 235, "NED_ESP_POR_ENG"}},
      {"equal version: table only",
       P::Application,
       0x0105,
       {},
       {false, 0x0105, 0x0105, false, true, 27, "NED_ESP_POR_ENG"}},
      {"older, firmware only", P::Application, 0x0102, {false, true}, {false, 0x0102, 0x0105, true, false, 208, ""}},
      {"handheld in its bootloader", P::Bootloader, 0x0104, {}, {true, 0, 0x0105, true, true, 235, "NED_ESP_POR_ENG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateRig rig(Handheld(c.presence, c.version));
    RecordingObserver observer;
    const RunResult r = ConnectAndRun(rig, observer, c.options);
    ASSERT_EQ(r.outcome, UpdateOutcome::Success) << r.error;
    EXPECT_EQ(r.error, "");
    ASSERT_EQ(observer.previews.size(), 1u);
    const UpdatePreview& p = observer.previews[0];
    EXPECT_EQ(p.HandheldInBootloader, c.preview.HandheldInBootloader);
    EXPECT_EQ(p.HandheldVersion, c.preview.HandheldVersion);
    EXPECT_EQ(p.AvailableVersion, c.preview.AvailableVersion);
    EXPECT_EQ(p.WritesFirmware, c.preview.WritesFirmware);
    EXPECT_EQ(p.WritesTable, c.preview.WritesTable);
    EXPECT_EQ(p.Segments, c.preview.Segments);
    if (p.WritesTable) { EXPECT_EQ(p.LanguageSet, c.preview.LanguageSet); }
    // The segments written are those announced (plus the one or two initialising writes).
    const int initialising = int(p.WritesFirmware) + int(p.WritesTable);
    // A full update gives 235 + 2 = 237 writes, the table alone 27 + 1 = 28 and the firmware alone
    // 208 + 1 = 209.
    EXPECT_EQ(static_cast<int>(rig.Handheld().WrittenSegments().size()), p.Segments + initialising);
    // The progress range leaves the initialising writes out: a full update counts to 235, not 237.
    EXPECT_EQ(observer.max, p.Segments);
    if (p.WritesFirmware) {
      // The expected image follows the preview: the second argument is true only for runs that
      // write the table too.
      EXPECT_EQ(Slice(rig.Handheld().Flash()), Slice(plu::ShippedHandheldImage(true, p.WritesTable)));
    }
    EXPECT_EQ(rig.Count(kExitBootMode), 1);
  }
}

// A refusal has to leave the flash as it was found, and the way back depends on the handheld's
// state: kExitTestMode from the running firmware, kExitBootMode from the bootloader.
TEST(HandheldUpdateTest, RefusedConfirmationSendsTheHandheldBackAndWritesNothing) {
  // Running its firmware: back to the application with the test mode left, no reset.
  {
    UpdateRig rig(Handheld(plu::sim::HandheldPresence::Application, 0x0104));
    // Copied before the run, as the comparison below needs the contents from before it.
    const std::vector<uint8_t> flashBefore = rig.Handheld().Flash();
    RecordingObserver observer;
    observer.confirm = false;
    const RunResult r = ConnectAndRun(rig, observer);
    EXPECT_EQ(r.outcome, UpdateOutcome::Cancelled);
    EXPECT_EQ(r.error, "");
    EXPECT_FALSE(r.handheldChanged);
    const auto messages = rig.HandheldMessages();
    // Guards end() - 3 below: with fewer messages the iterator would lie before the beginning.
    ASSERT_GE(messages.size(), 3u);
    // The probe's exit, then test mode, the version query, and the way back.
    EXPECT_EQ(std::vector(messages.end() - 3, messages.end()),
              (std::vector<std::vector<uint8_t>>{kEnterTestMode, kVersionQuery, kExitTestMode}));
    EXPECT_EQ(rig.Count(kReset), 0);
    EXPECT_FALSE(rig.Handheld().InTestMode());
    EXPECT_EQ(rig.Handheld().CurrentState(), plu::sim::VirtualHandheld::State::Application);
    EXPECT_EQ(rig.Handheld().Flash(), flashBefore);
    EXPECT_EQ(observer.progressStarts, 0);
  }
  // Found in its bootloader: the bootloader is left, nothing written.
  {
    UpdateRig rig(Handheld(plu::sim::HandheldPresence::Bootloader));
    RecordingObserver observer;
    observer.confirm = false;
    const RunResult r = ConnectAndRun(rig, observer);
    EXPECT_EQ(r.outcome, UpdateOutcome::Cancelled);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(rig.Count(kInitData), 0);
    EXPECT_EQ(rig.HandheldMessages().back(), kExitBootMode);
    EXPECT_TRUE(rig.Handheld().WrittenSegments().empty());
  }
}

// Stops the run at two points by counting the calls of Interrupted(), then tells by the number of
// accepted writes how far it came.
TEST(HandheldUpdateTest, InterruptionStopsWritingAndLeavesTheBootloader) {
  struct Case {
    const char* name;
    int askedBeforeStop; // Interrupted() says false this many times, then true
    int segmentsWritten; // accepted segment writes, the initialising ones included
  };
  // The plan asks once per segment 0 .. 247; the loop asks once per segment.
  const Case cases[] = {
      {"while the plan is built", 10, 2},
      {"in the write loop", 248 + 5, 2 + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateRig rig;
    RecordingObserver observer;
    int asked = 0;
    // True from call askedBeforeStop + 1 on. With 253 the plan uses up 248 calls, the loop writes
    // after each of five more, and the sixth stops it: 2 + 5 = 7 writes. With 10 the stop falls
    // inside the plan, and only the two initialising writes are there.
    observer.interrupted = [&] { return ++asked > c.askedBeforeStop; };
    const RunResult r = ConnectAndRun(rig, observer);
    EXPECT_EQ(r.outcome, UpdateOutcome::Cancelled);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(static_cast<int>(rig.Handheld().WrittenSegments().size()), c.segmentsWritten);
    EXPECT_EQ(rig.HandheldMessages().back(), kExitBootMode);
    // The reset vectors stay erased: the handheld keeps to its bootloader until a later run.
    const std::vector<uint8_t> flash = rig.Handheld().Flash();
    EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + 128, [](uint8_t b) { return b == 0xFF; }));
  }
}

// The observer throws out of a callback in the middle of Execute. Nothing in ConnectAndRun catches
// it, so the run itself has to turn it into Failed with a message, and still send kExitBootMode if
// the bootloader was entered.
TEST(HandheldUpdateTest, UnexpectedFaultAfterTheBootloaderWasEnteredStillLeavesIt) {
  struct Case {
    const char* name;
    const char* throwAtStatus; // nullptr: at the third progress step
    bool bootloaderEntered;
  };
  const Case cases[] = {
      {"while the data are prepared", "Vorbereiten der Daten...", true},
      {"in the write loop", nullptr, true},
      {"before the handheld is asked anything", "Initialisierung des Programmiervorgangs (Bitte warten...)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateRig rig;
    RecordingObserver observer;
    if (c.throwAtStatus) {
      const std::string at = c.throwAtStatus;
      // Captured by value, because the local string is gone by the time the run calls the hook.
      observer.onStatus = [at](const std::string& text) {
        if (text == at) throw std::runtime_error("Testfehler");
      };
    } else {
      observer.onProgress = [](int32_t position) {
        if (position == 2) throw std::runtime_error("Testfehler");
      };
    }
    const RunResult r = ConnectAndRun(rig, observer);
    EXPECT_EQ(r.outcome, UpdateOutcome::Failed);
    EXPECT_EQ(r.error, "Unerwarteter Fehler: Testfehler");
    EXPECT_EQ(rig.Count(kExitBootMode), c.bootloaderEntered ? 1 : 0);
    if (c.bootloaderEntered) {
      ASSERT_FALSE(rig.HandheldMessages().empty());
      EXPECT_EQ(rig.HandheldMessages().back(), kExitBootMode);
    } else {
      EXPECT_EQ(rig.Count(kEnterTestMode), 0);
    }
  }
}

// Each failing case changes one thing in a default scenario and checks which failure
// ConnectStation names. The device flag is true for two of the failures as well: with old station
// firmware or no handheld, the station was opened and stays connected.
TEST(HandheldUpdateTest, ConnectionChecksNameTheirFailure) {
  using F = plu::ConnectionFailure;
  struct Case {
    const char* name;
    std::function<void(plu::sim::Scenario&)> arrange;
    F failure;
    const char* error;
    bool device;
  };
  const Case cases[] = {
      {"no station", [](plu::sim::Scenario& s) { s.stations = 0; }, F::NoStation, "Es wurde keine railHUBneo gefunden",
       false},
      {"two stations", [](plu::sim::Scenario& s) { s.stations = 2; }, F::SeveralStations,
       "Es darf nur EINE railHUBneo angeschlossen sein!", false},
      {"station firmware 134", [](plu::sim::Scenario& s) { s.stationFirmware = 134; }, F::StationFirmware,
       "Die Firmware der Zentrale ist nicht auf dem aktuellsten Stand! Aktualisieren Sie zuerst die Firmware der "
       "Zentrale!",
       true},
      {"no handheld", [](plu::sim::Scenario& s) { s.handheld = plu::sim::HandheldPresence::None; }, F::NoHandheld,
       "Es wurde keine pocketLOK gefunden!", true},
      {"ready", [](plu::sim::Scenario&) {}, F::None, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plu::sim::Scenario scenario;
    c.arrange(scenario);
    UpdateRig rig(scenario);
    const plu::StationConnection connection = plu::ConnectStation(*rig.usb, [](std::chrono::milliseconds) {});
    EXPECT_EQ(connection.Failure, c.failure);
    EXPECT_EQ(connection.Error, c.error);
    EXPECT_EQ(connection.Device != nullptr, c.device);
    // connection is still in scope here, and the USB side has to agree with its Device pointer.
    EXPECT_EQ(rig.usb->Connected(), c.device);
  }
}

#ifdef __linux__
// The computer is kept from shutting down and sleeping from the go-ahead until the handheld has
// left its bootloader: the inhibitor comes before the first message that changes the handheld
// and goes after the last one. The stand-in for logind sits on a private bus.
TEST(HandheldUpdateShutdownBlock, HeldFromTheGoAheadUntilTheBootloaderIsLeft) {
  using P = plu::sim::HandheldPresence;
  struct Case {
    const char* name;
    P presence;
    bool confirm;
    bool interrupt; // stopped after the first segment of the write plan
    // The first message sent once the inhibitor is held; empty for the refusal, whose case ends
    // before that check.
    std::vector<uint8_t> firstUnderLock;
  };
  const Case cases[] = {
      {"handheld running its firmware", P::Application, true, false, kReset},
      {"handheld in its bootloader", P::Bootloader, true, false, kEnterBootMode},
      {"interrupted while writing", P::Application, true, true, kReset},
      {"confirmation refused", P::Application, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plu::test::FakeLogin login;
    if (!login.Ready()) GTEST_SKIP() << "dbus-daemon is missing";
    plu::test::SystemBusScope scope(login.Address());
    UpdateRig rig(Handheld(c.presence));
    std::size_t atInhibit = 0, atRelease = 0;
    // The number of messages so far is also the index of the next one: taken at 5, it makes
    // messages[5] the first sent under the inhibitor.
    login.SetOnInhibit([&] { atInhibit = rig.HandheldMessages().size(); });
    login.SetOnRelease([&] { atRelease = rig.HandheldMessages().size(); });
    RecordingObserver observer;
    observer.confirm = c.confirm;
    std::vector<int> heldWhileWriting;
    observer.onProgress = [&](int32_t) { heldWhileWriting.push_back(login.Held()); };
    // Waits for the first progress step, so that an interrupted run has at least one sample to
    // check.
    observer.interrupted = [&] { return c.interrupt && !heldWhileWriting.empty(); };
    const RunResult r = ConnectAndRun(rig, observer);
    ASSERT_TRUE(login.WaitAllReleased(std::chrono::seconds(30))) << "the inhibitor outlived the run";
    const auto messages = rig.HandheldMessages();
    const auto calls = login.Calls();
    if (!c.confirm) {
      EXPECT_EQ(r.outcome, UpdateOutcome::Cancelled);
      EXPECT_TRUE(calls.empty()) << "a refused update blocked the shutdown";
      // The checks below need an inhibitor, and a refused run must not take one.
      continue;
    }
    EXPECT_EQ(r.outcome, c.interrupt ? UpdateOutcome::Cancelled : UpdateOutcome::Success) << r.error;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].what, "shutdown:sleep");
    EXPECT_EQ(calls[0].who, "PL_Update");
    EXPECT_EQ(calls[0].why, "Im Moment läuft die Aktualisierung! Das Abbrechen ist daher derzeit nicht möglich!");
    EXPECT_EQ(calls[0].mode, "block");
    ASSERT_LT(atInhibit, messages.size());
    EXPECT_EQ(messages[atInhibit], c.firstUnderLock) << "the inhibitor came at message " << atInhibit;
    EXPECT_EQ(std::count(messages.begin(), messages.begin() + atInhibit, kReset), 0);
    // Equal counts mean that no message followed the release.
    EXPECT_EQ(atRelease, messages.size()) << "released before the run's last message";
    EXPECT_EQ(messages.back(), kExitBootMode);
    ASSERT_FALSE(heldWhileWriting.empty());
    // Exactly one inhibitor at each progress step: three samples, for example, have to read 1, 1,
    // 1.
    EXPECT_EQ(heldWhileWriting, std::vector<int>(heldWhileWriting.size(), 1));
  }
}

// Without a system bus (a container) the update runs as before.
TEST(HandheldUpdateShutdownBlock, NoSystemBusChangesNothing) {
  // Set before the run and kept in scope until its end, so that the whole update goes without a
  // bus.
  plu::test::SystemBusScope scope(plu::test::NoBusAddress());
  UpdateRig rig;
  RecordingObserver observer;
  const RunResult r = ConnectAndRun(rig, observer);
  EXPECT_EQ(r.outcome, UpdateOutcome::Success) << r.error;
  EXPECT_EQ(rig.Count(kExitBootMode), 1);
}
#endif

} // namespace
