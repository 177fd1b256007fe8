// The wizard's flow without a window: every page and button against virtual stations, the
// keys, the close guard, the exit status and the worker's reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "firmware/HandheldImage.h"
#include "i18n/Translate.h"
#include "tests/support/HandheldFlash.h"
#include "tests/support/UpdateTexts.h"
#include "tests/wizard/FlowRig.h"
#include "update/VersionRules.h"
#ifndef _WIN32
#include "tests/support/FakeLogin.h"
#endif

namespace plu::test {
namespace {

using B = plu::WizardButton;
using P = plu::WizardPage;

// Drives the wizard as a user would and compares page, buttons, focus, exit status and close
// requests with what is expected. Most paths are rows of a table whose steps are replayed on a
// FlowRig, which joins a flow, a recording view and virtual stations. The separate tests stop the
// event loop between the checks and the run, to look at states that a replay to the end would pass
// by. The first press of Next leads to the connection page, the second starts the checks on
// another thread; their result takes effect only when the test serves the loop, through RunUntil,
// Settle or ProcessEvents. Tests that remove the wizard midway examine what then becomes of that
// pending work.
enum class Step { Next, ReStart, Cancel, Close, Enter, Escape, Settle, FirmwareOnly, SameVersion, UnplugSecondStation };

// Each button shows v for visible, e for enabled and d for default, with a dash where one is
// missing. Hidden buttons may still be enabled, as ReStart is here, so both letters matter. The
// brackets hold the caption that changes from &Starten to Wei&ter after the introduction.
const char kStart[] = "Cancel:ve ReStart:-e Next:ved Close:-e [&Starten]";
const char kConnection[] = "Cancel:ve ReStart:-e Next:ved Close:-e [Wei&ter]";
// Next is hidden and disabled here but keeps its d, while ReStart gains one; two buttons can carry
// the mark at once.
const char kFail[] = "Cancel:ve ReStart:ved Next:-ed Close:-e [Wei&ter]";
// Back on the connection page ReStart is hidden again but still marked default, which sets this
// apart from the first visit in kConnection.
const char kAfterFail[] = "Cancel:ve ReStart:-ed Next:ved Close:-e [Wei&ter]";
const char kSuccess[] = "Cancel:-e ReStart:ve Next:-ed Close:ved [Wei&ter]";
// The same effect after a success: here it is Close that keeps the mark while hidden.
const char kAfterSuccess[] = "Cancel:ve ReStart:-e Next:ved Close:-ed [Wei&ter]";
// A default button stays one when another becomes the default.
const char kSuccessAfterFail[] = "Cancel:-e ReStart:ved Next:-ed Close:ved [Wei&ter]";
const char kNoStation[] = "Es wurde keine railHUBneo gefunden";

// One row of the flow table. A null scenario means the default one, and the steps run in order
// before anything is compared. closeRequests counts how often the flow asked the view to close.
struct FlowCase {
  const char* name;
  std::function<void(plu::sim::Scenario&)> scenario;
  std::vector<Step> steps;
  P page;
  const char* buttons;
  std::optional<B> focus;
  int exitStatus;
  int closeRequests;
  std::string failure; // LabelFail's text; empty: not looked at
};

// From the introduction to the connection page, then the start of the checks, then waiting until a
// result page stands.
const std::vector<Step> kToResult = {Step::Next, Step::Next, Step::Settle};

// Takes the steps by value, so extending kToResult for one row leaves it unchanged for the next.
std::vector<Step> Then(std::vector<Step> steps, std::initializer_list<Step> more) {
  steps.insert(steps.end(), more);
  return steps;
}

// Has the signature of FlowCase::scenario, so table rows can name it directly; WithNoStation wraps
// it for tests that build their own rig.
void NoStation(plu::sim::Scenario& s) { s.stations = 0; }
plu::sim::Scenario WithNoStation() {
  plu::sim::Scenario s;
  NoStation(s);
  return s;
}

// Built once on first use, so the test range, the test names and the test bodies index the same
// rows and references to them stay valid. The exit status is that of the last finished attempt: it
// is still 1 after a restart from the failure page and returns to 0 only when a later attempt
// succeeds. Versions hold the major number in the high byte and the minor in the low one, so
// 0x0106 appears as V1.06.
const std::vector<FlowCase>& Cases() {
  static const std::vector<FlowCase> cases = {
      {"start", nullptr, {}, P::Introduction, kStart, B::Next, 0, 0, ""},
      {"introduction to connection", nullptr, {Step::Next}, P::Connection, kConnection, B::Next, 0, 0, ""},
      {"hidden buttons do nothing", nullptr, {Step::ReStart, Step::Close}, P::Introduction, kStart, B::Next, 0, 0, ""},
      {"cancel on the introduction", nullptr, {Step::Cancel}, P::Introduction, kStart, B::Next, 0, 1, ""},
      {"escape on the connection page",
       nullptr,
       {Step::Next, Step::Escape},
       P::Connection,
       kConnection,
       B::Next,
       0,
       1,
       ""},
      {"no station", NoStation, kToResult, P::Fail, kFail, B::ReStart, 1, 0, kNoStation},
      {"two stations", [](auto& s) { s.stations = 2; }, kToResult, P::Fail, kFail, B::ReStart, 1, 0,
       "Es darf nur EINE railHUBneo angeschlossen sein!"},
      {"old station firmware", [](auto& s) { s.stationFirmware = 134; }, kToResult, P::Fail, kFail, B::ReStart, 1, 0,
       kStationFirmwareOutdated},
      {"no handheld", [](auto& s) { s.handheld = plu::sim::HandheldPresence::None; }, kToResult, P::Fail, kFail,
       B::ReStart, 1, 0, "Es wurde keine pocketLOK gefunden!"},
      {"enter on the connection page",
       NoStation,
       {Step::Next, Step::Enter, Step::Settle},
       P::Fail,
       kFail,
       B::ReStart,
       1,
       0,
       kNoStation},
      {"restart after a failure", NoStation, Then(kToResult, {Step::ReStart}), P::Connection, kAfterFail, B::Next, 1, 0,
       kNoStation},
      {"enter restarts after a failure", NoStation, Then(kToResult, {Step::Enter}), P::Connection, kAfterFail, B::Next,
       1, 0, ""},
      {"escape on the failure page", NoStation, Then(kToResult, {Step::Escape}), P::Fail, kFail, B::ReStart, 1, 1, ""},
      {"cancel on the failure page", NoStation, Then(kToResult, {Step::Cancel}), P::Fail, kFail, B::ReStart, 1, 1, ""},
      {"second attempt fails again", NoStation, Then(kToResult, {Step::ReStart, Step::Next, Step::Settle}), P::Fail,
       kFail, B::ReStart, 1, 0, kNoStation},
      {"success", nullptr, kToResult, P::Success, kSuccess, B::Close, 0, 0, ""},
      {"restart after success", nullptr, Then(kToResult, {Step::ReStart}), P::Connection, kAfterSuccess, B::Next, 0, 0,
       ""},
      {"close after success", nullptr, Then(kToResult, {Step::Close}), P::Success, kSuccess, B::Close, 0, 1, ""},
      {"escape after success", nullptr, Then(kToResult, {Step::Escape}), P::Success, kSuccess, B::Close, 0, 1, ""},
      {"enter after success", nullptr, Then(kToResult, {Step::Enter}), P::Success, kSuccess, B::Close, 0, 1, ""},
      {"handheld newer", [](auto& s) { s.handheldVersion = 0x0106; }, kToResult, P::Fail, kFail, B::ReStart, 1, 0,
       "Die Aktualisierung konnte nicht begonnen werden, da die Software in der pocketLOK neuer (V1.06) ist als die "
       "verfügbare (V1.05) Software!"},
      {"options reach the run",
       [](auto& s) { s.handheldVersion = 0x0105; },
       {Step::FirmwareOnly, Step::Next, Step::Next, Step::Settle},
       P::Fail,
       kFail,
       B::ReStart,
       1,
       0,
       "Die installierte Software ist bereits auf dem aktuellsten Stand (V1.05). Eine Aktualisierung ist daher nicht "
       "notwendig!"},
      {"same version and firmware only",
       [](auto& s) { s.handheldVersion = 0x0105; },
       {Step::FirmwareOnly, Step::SameVersion, Step::Next, Step::Next, Step::Settle},
       P::Success,
       kSuccess,
       B::Close,
       0,
       0,
       ""},
      {"success after a failure", [](auto& s) { s.stations = 2; },
       Then(kToResult, {Step::UnplugSecondStation, Step::ReStart, Step::Next, Step::Settle}), P::Success,
       kSuccessAfterFail, B::Close, 0, 0, ""},
  };
  return cases;
}

// Button steps press directly, even if the button is hidden. Enter and Escape first ask the flow
// which button the key means, as a window would. It returns void because ASSERT_TRUE needs that; a
// failed assertion leaves this function only, not the calling test.
void Perform(FlowRig& rig, Step step) {
  WizardFlow& flow = *rig.flow;
  switch (step) {
  case Step::Next: flow.Press(B::Next); break;
  case Step::ReStart: flow.Press(B::ReStart); break;
  case Step::Cancel: flow.Press(B::Cancel); break;
  case Step::Close: flow.Press(B::Close); break;
  case Step::Enter:
    // The target depends on the view's current focus; without a target the key does nothing.
    if (auto b = flow.EnterTarget(rig.view.focus)) flow.Press(*b);
    break;
  case Step::Escape:
    if (auto b = flow.EscapeTarget()) flow.Press(*b);
    break;
  case Step::Settle: ASSERT_TRUE(rig.Settle()); break;
  case Step::FirmwareOnly: flow.SetFirmwareOnly(true); break;
  case Step::SameVersion: flow.SetUpdateSameVersion(true); break;
  // Stations count from 0, so this removes the second one and the next attempt finds a single
  // station.
  case Step::UnplugSecondStation: rig.setup->Station(1).Unplug(); break;
  }
}

class WizardFlowTable : public ::testing::TestWithParam<int> {};

// The scenario is changed before the rig is built from it; later changes, such as unplugging, have
// to go through the rig's setup.
TEST_P(WizardFlowTable, PagesButtonsAndExitStatus) {
  const FlowCase& c = Cases()[GetParam()];
  plu::sim::Scenario scenario;
  // Calling an empty std::function throws, hence the test for rows without a scenario.
  if (c.scenario) c.scenario(scenario);
  FlowRig rig(scenario);
  for (Step s : c.steps) Perform(rig, s);
  const WizardState& state = rig.State();
  EXPECT_EQ(state.Page, c.page);
  EXPECT_EQ(ButtonStates(state), c.buttons);
  EXPECT_EQ(rig.view.focus, c.focus);
  EXPECT_EQ(rig.flow->ExitStatus(), c.exitStatus);
  EXPECT_EQ(rig.view.closeRequests, c.closeRequests);
  if (!c.failure.empty()) { EXPECT_EQ(state.FailureText, c.failure); }
  // Holds in every row, since those that start the checks also settle before they end.
  EXPECT_FALSE(state.Connecting);
  // The header follows the page; pages in the flow are never skipped back to the introduction.
  ASSERT_FALSE(rig.view.pages.empty());
  // The last page the view was told about must match the state, so a page change that never
  // reached the view is noticed.
  EXPECT_EQ(rig.view.pages.back(), WizardText(design::PageOf(state.Page).Caption));
  // The introduction is shown once, at the start; each restart leads to the connection page
  // instead.
  EXPECT_EQ(std::count(rig.view.pages.begin(), rig.view.pages.end(), "Einleitung"), 1);
}

// The parameter is a row number, and the range excludes its upper end, so new rows are picked up
// without a change here.
INSTANTIATE_TEST_SUITE_P(Cases, WizardFlowTable, ::testing::Range(0, static_cast<int>(Cases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string name = Cases()[info.param].name;
                           // Test names may hold only letters, digits and underscores: "two
                           // stations" becomes two_stations. Rows must therefore still differ
                           // after the replacement. The cast is needed because isalnum is
                           // undefined for negative char values.
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Holds the wizard in the checks by not serving the loop: their result cannot be applied before
// RunUntil, so the state examined up to there does not depend on how fast the thread is.
TEST(WizardFlow, WhileTheChecksRunNothingCanBePressedOrClosed) {
  FlowRig rig;
  rig.flow->Press(B::Next);
  rig.flow->Press(B::Next);
  // The checks run on their own thread; their result waits for the window's loop.
  const WizardState& state = rig.State();
  EXPECT_TRUE(state.Connecting);
  EXPECT_EQ(state.Page, P::Connection);
  // Cancel and Next stay visible but lose their e; Next is still the default button, yet Enter
  // finds no target.
  EXPECT_EQ(ButtonStates(state), "Cancel:v- ReStart:-e Next:v-d Close:-e [Wei&ter]");
  EXPECT_EQ(rig.flow->EnterTarget(B::Next), std::nullopt);
  EXPECT_EQ(rig.flow->EscapeTarget(), std::nullopt);
  // Closing is refused without a message box here, unlike on the update page.
  EXPECT_FALSE(rig.flow->CloseQuery());
  EXPECT_TRUE(rig.view.boxes.empty());
  // Serves the loop only until the checks are over, which leaves the wizard on the update page
  // with the run unfinished. The time limit turns a hang into a failure.
  ASSERT_TRUE(rig.ui.RunUntil([&] { return !rig.State().Connecting; }, std::chrono::seconds(60)));
  EXPECT_EQ(rig.State().Page, P::Update);
  EXPECT_EQ(ButtonStates(rig.State()), "Cancel:v- ReStart:-e Next:v-d Close:-e [Wei&ter]");
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(rig.State().Page, P::Success);
}

// The close box while the checks run: remembered, and answered by the page they end on.
struct CloseDuringChecks {
  const char* name;
  int stations;
  P page;             // where the checks end
  int closeRequests;  // the window is closed
  std::size_t guards; // the close guard's message box
};

class CloseDuringChecksTable : public ::testing::TestWithParam<CloseDuringChecks> {};

// CloseQuery refuses but notes the wish, and CloseRequested shows it until the checks end. The
// page reached then decides: either the window is asked to close or the guard's box appears. The
// note is cleared with that answer.
TEST_P(CloseDuringChecksTable, TheRequestIsAnsweredWhenTheChecksEnd) {
  const CloseDuringChecks& c = GetParam();
  plu::sim::Scenario scenario;
  scenario.stations = c.stations;
  FlowRig rig(scenario);
  rig.flow->Press(B::Next);
  rig.flow->Press(B::Next);
  ASSERT_TRUE(rig.State().Connecting);
  EXPECT_FALSE(rig.flow->CloseQuery());
  EXPECT_TRUE(rig.flow->CloseRequested());
  // Nothing may reach the view yet, neither a close request nor a box, because the outcome of the
  // checks is still open.
  EXPECT_EQ(rig.view.closeRequests, 0);
  EXPECT_TRUE(rig.view.boxes.empty());
  ASSERT_TRUE(rig.ui.RunUntil([&] { return !rig.State().Connecting; }, std::chrono::seconds(60)));
  EXPECT_EQ(rig.State().Page, c.page);
  EXPECT_EQ(rig.view.closeRequests, c.closeRequests);
  EXPECT_EQ(rig.view.boxes.size(), c.guards);
  EXPECT_FALSE(rig.flow->CloseRequested());
  // Answered once: the run's own end does not close the window.
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(rig.view.closeRequests, c.closeRequests);
}

// Without a station the checks end on the failure page, where closing is allowed: one close
// request, no box. With one station the update begins, so the request is turned down with one box.
INSTANTIATE_TEST_SUITE_P(Cases, CloseDuringChecksTable,
                         ::testing::Values(CloseDuringChecks{"FailureClosesTheWindow", 0, P::Fail, 1, 0},
                                           CloseDuringChecks{"UpdateAnswersWithTheGuard", 1, P::Update, 0, 1}),
                         [](const ::testing::TestParamInfo<CloseDuringChecks>& info) {
                           return std::string(info.param.name);
                         });

// The flag passed to the target functions outranks both focus and default: even a focused Cancel
// does not get Enter while it is set.
TEST(WizardFlow, AControlThatKeepsTheKeyTakesEnterAndEscapeFirst) {
  FlowRig rig;
  // An open list (or a control that asks for the key) has them; the buttons do not.
  EXPECT_EQ(rig.flow->EnterTarget(std::nullopt, true), std::nullopt);
  EXPECT_EQ(rig.flow->EnterTarget(B::Cancel, true), std::nullopt);
  EXPECT_EQ(rig.flow->EscapeTarget(true), std::nullopt);
  // Otherwise the focused button, else the default one; Escape "Abbrechen".
  EXPECT_EQ(rig.flow->EnterTarget(std::nullopt, false), B::Next);
  // Focus goes before the default mark: Next is the default here, but the focused Cancel is
  // chosen.
  EXPECT_EQ(rig.flow->EnterTarget(B::Cancel, false), B::Cancel);
  EXPECT_EQ(rig.flow->EscapeTarget(false), B::Cancel);
}

// Asks for closing on the introduction, on the connection page, during the update and after it;
// only the third is refused.
TEST(WizardFlow, CloseGuardRefusesOnlyDuringTheUpdate) {
  FlowRig rig;
  EXPECT_TRUE(rig.flow->CloseQuery());
  rig.flow->Press(B::Next);
  EXPECT_TRUE(rig.flow->CloseQuery());
  rig.flow->Press(B::Next);
  ASSERT_TRUE(rig.ui.RunUntil([&] { return rig.State().Page == P::Update; }, std::chrono::seconds(60)));
  // The run waits for the window before it can end: the page stays while nothing is served.
  EXPECT_FALSE(rig.flow->CloseQuery());
  // Must stop the test if no box came, since the next line reads the first one.
  ASSERT_EQ(rig.view.boxes.size(), 1u);
  EXPECT_EQ(rig.view.boxes[0],
            "Information|Im Moment läuft die Aktualisierung!\rDas Abbrechen ist daher derzeit nicht möglich!");
  // Neither key reaches a button there.
  EXPECT_EQ(rig.flow->EnterTarget(std::nullopt), std::nullopt);
  EXPECT_EQ(rig.flow->EscapeTarget(), std::nullopt);
  // Pressed directly, past the keys: the update page itself has to ignore Cancel.
  rig.flow->Press(B::Cancel);
  EXPECT_EQ(rig.view.closeRequests, 0);
  ASSERT_TRUE(rig.Settle());
  EXPECT_TRUE(rig.flow->CloseQuery());
  // Still the one box from the refusal during the update; the permitted request after it adds
  // none.
  EXPECT_EQ(rig.view.boxes.size(), 1u);
}

// The end of the user's session (log-off, shutdown) is refused only while the update page
// shows, with the close guard's text on one line as the reason, and without a box.
TEST(WizardFlow, SessionEndIsRefusedOnlyOnTheUpdatePage) {
  // The same wording as the guard's box, with a space in place of its line break.
  const std::string reason = "Im Moment läuft die Aktualisierung! Das Abbrechen ist daher derzeit nicht möglich!";
  FlowRig rig;
  // The order in which the two arguments are evaluated is not fixed, so SessionEndBlock must be
  // right for the page without relying on SessionEndQuery having run first.
  auto answer = [&] { return std::make_pair(rig.flow->SessionEndQuery(), rig.State().SessionEndBlock); };
  EXPECT_EQ(answer(), std::make_pair(true, std::string())) << "Einleitung";
  rig.flow->Press(B::Next);
  EXPECT_EQ(answer(), std::make_pair(true, std::string())) << "Verbinden";
  rig.flow->Press(B::Next);
  // Differs from CloseQuery, which refuses at this point: while only the checks run, the session
  // may end.
  EXPECT_EQ(answer(), std::make_pair(true, std::string())) << "Verbinden, the checks running";
  ASSERT_TRUE(rig.ui.RunUntil([&] { return rig.State().Page == P::Update; }, std::chrono::seconds(60)));
  EXPECT_EQ(answer(), std::make_pair(false, reason)) << "Aktualisierung";
  ASSERT_TRUE(rig.Settle());
  EXPECT_EQ(rig.State().Page, P::Success);
  EXPECT_EQ(answer(), std::make_pair(true, std::string())) << "Erfolgreich";
  rig.flow->Press(B::ReStart);
  // The reason from the update must not linger into a second attempt.
  EXPECT_EQ(answer(), std::make_pair(true, std::string())) << "Verbinden again";
  EXPECT_TRUE(rig.view.boxes.empty());
}

TEST(WizardFlow, SessionEndReasonIsInTheWindowsLanguage) {
  // Set in the constructor and undone in the destructor, so the other tests get their German texts
  // back even when an assertion leaves this one early. It is declared before the rig, so the
  // language is in place when the flow is built and outlives it.
  struct English {
    English() { plu::SetLanguage("en"); }
    ~English() { plu::SetLanguage("C"); }
  } english;
  FlowRig rig;
  rig.flow->Press(B::Next);
  rig.flow->Press(B::Next);
  ASSERT_TRUE(rig.ui.RunUntil([&] { return rig.State().Page == P::Update; }, std::chrono::seconds(60)));
  // Read from the state without a query, so the reason has to be filled in when the update page
  // appears.
  EXPECT_EQ(rig.State().SessionEndBlock, "The update is running now! It cannot be cancelled at the moment!");
  ASSERT_TRUE(rig.Settle());
}

// The session ends all the same: the run goes on to its end without the window, and the call
// returns only then, with no box and no page shown meanwhile.
TEST(WizardFlow, EndSessionCarriesTheRunToItsEndWithoutTheWindow) {
  FlowRig rig;
  // Taken before the first press, because the expected result is this content with the new image
  // applied to it.
  const std::vector<uint8_t> before = rig.setup->Handheld().Flash();
  rig.flow->Press(B::Next);
  rig.flow->Press(B::Next);
  ASSERT_TRUE(rig.ui.RunUntil([&] { return rig.State().Page == P::Update; }, std::chrono::seconds(60)));
  const std::size_t pages = rig.view.pages.size();
  rig.flow->EndSession();
  // Compared directly after EndSession with no Settle between, which is what shows that the call
  // waits for the run.
  EXPECT_TRUE(rig.setup->Handheld().Flash() == FlashAfter(before, ComposeImage(true, true)))
      << "the handheld was left half written";
  // Gives hand-overs still queued their chance to run; none of them may add a page or a box now.
  rig.ui.ProcessEvents();
  EXPECT_EQ(rig.view.pages.size(), pages);
  EXPECT_TRUE(rig.view.boxes.empty());
  // The wizard has ended: a click does nothing.
  rig.flow->Press(B::Next);
  // The page remains on the update although the run has finished, since the ended flow takes no
  // further changes.
  EXPECT_EQ(rig.State().Page, P::Update);
}

TEST(WizardFlow, TheRunsReportsReachThePage) {
  plu::sim::Scenario scenario;
  scenario.handheldVersion = 0x0104;
  FlowRig rig(scenario);
  rig.flow->Press(B::Next);
  rig.flow->Press(B::Next);
  ASSERT_TRUE(rig.Settle());
  ASSERT_EQ(rig.State().Page, P::Success);
  // The full list in order, so a page skipped, repeated or shown too early fails, not just a wrong
  // last page.
  EXPECT_EQ(rig.view.pages, (std::vector<std::string>{"Einleitung", "Verbinden", "Aktualisierung", "Erfolgreich"}));
  EXPECT_EQ(rig.view.statuses, (std::vector<std::string>{kStatusInit, kStatusPrepare, kStatusPlan, kStatusWriteAll}));
  EXPECT_EQ(rig.State().StatusText, kStatusWriteAll);
  EXPECT_TRUE(rig.State().ProgressVisible);
  // 0 when the bar appears, then one step per segment, without a final 100 %.
  const THandheldImage image = plu::ShippedHandheldImage(true, true);
  // Counts the 128-byte segments holding at least one byte other than 0xFF; segments that are all
  // 0xFF get no progress step.
  int n = 0;
  for (int s = 0; s < plu::kUpdateSegments; ++s)
    n += !std::all_of(image.begin() + s * 128, image.begin() + s * 128 + 128, [](uint8_t b) { return b == 0xFF; });
  // The first 0 belongs to the bar appearing. Then come the steps for i = 0 to n - 1; with n = 4
  // that makes five entries, the last for 3 of 4.
  std::vector<int> expected{0};
  for (int i = 0; i < n; ++i) expected.push_back(plu::ProgressPercent(i, n));
  EXPECT_EQ(rig.view.progress, expected);
  EXPECT_TRUE(rig.view.movedRight);
  // The bar ends at the start of the last segment, below the full count, and the success page
  // follows without another step.
  EXPECT_EQ(rig.State().Progress, plu::ProgressPercent(n - 1, n));
  EXPECT_EQ(rig.setup->Handheld().Version(), 0x0105);
}

#ifndef _WIN32
// While the run writes the handheld the computer may not shut down or sleep: the stand-in for
// logind on a private bus sees one inhibitor, held at every step of the bar and gone by the time
// the success page shows.
TEST(WizardFlow, TheComputerStaysOnWhileTheRunWritesTheHandheld) {
  FakeLogin login;
  // A machine without the daemon skips the test instead of failing it.
  if (!login.Ready()) GTEST_SKIP() << "dbus-daemon is missing";
  SystemBusScope scope(login.Address());
  plu::sim::Scenario scenario;
  scenario.handheldVersion = 0x0104;
  FlowRig rig(scenario);
  std::vector<int> heldWhileWriting;
  // Starts at -1 so that a success page that never reported is told apart from one seen with no
  // inhibitor held.
  int heldOnTheSuccessPage = -1;
  // Reads the number of held inhibitors at the moment of each change; looking after Settle would
  // show only the final state.
  rig.view.onChange = [&](const plu::WizardState& state, const plu::WizardChange& change) {
    if (change.What == plu::WizardChange::Kind::Progress) heldWhileWriting.push_back(login.Held());
    if (change.What == plu::WizardChange::Kind::Page && state.Page == P::Success) heldOnTheSuccessPage = login.Held();
  };
  rig.flow->Press(B::Next);
  rig.flow->Press(B::Next);
  ASSERT_TRUE(rig.Settle());
  ASSERT_EQ(rig.State().Page, P::Success);
  const auto calls = login.Calls();
  // A single request covers the whole run; a second one, for instance per segment, would fail
  // here. It also guards the reads of calls[0].
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].what, "shutdown:sleep");
  EXPECT_EQ(calls[0].who, "PL_Update");
  EXPECT_EQ(calls[0].why, "Im Moment läuft die Aktualisierung! Das Abbrechen ist daher derzeit nicht möglich!");
  EXPECT_EQ(calls[0].mode, "block");
  // Without this a run with no progress would pass, because the next line would compare two empty
  // lists.
  ASSERT_FALSE(heldWhileWriting.empty());
  EXPECT_EQ(heldWhileWriting, std::vector<int>(heldWhileWriting.size(), 1));
  // The inhibitor has to be released before the success page is reported, not some time after.
  EXPECT_EQ(heldOnTheSuccessPage, 0);
}
#endif

// Calls the worker's reports directly, with no run behind them. A maximum of 0 must be dropped, as
// no percentage exists for it. Once the bar has started at 0, 3 of 8 is 37.5 and shows as 38; a
// repeated report is passed on again, not filtered.
TEST(WizardFlow, TheRunsProgressBeforeTheBarAndWithoutMaximumChangesNothing) {
  FlowRig rig;
  rig.flow->WorkerProgress(3, 0);
  EXPECT_TRUE(rig.view.progress.empty());
  rig.flow->WorkerStartProgress();
  rig.flow->WorkerProgress(3, 8);
  rig.flow->WorkerProgress(3, 8);
  EXPECT_EQ(rig.view.progress, (std::vector<int>{0, 38, 38}));
  EXPECT_TRUE(rig.view.movedRight);
}

// Starts from a real failure so that there is a text to keep. An empty report leaves it alone, and
// a later one with text replaces it.
TEST(WizardFlow, AnEmptyFailureKeepsTheFailureText) {
  FlowRig rig(WithNoStation());
  rig.flow->Press(B::Next);
  rig.flow->Press(B::Next);
  ASSERT_TRUE(rig.Settle());
  rig.flow->WorkerFailure("");
  EXPECT_EQ(rig.State().FailureText, kNoStation);
  rig.flow->WorkerFailure("Fehler beim Schreiben von Segment 0!");
  EXPECT_EQ(rig.State().FailureText, "Fehler beim Schreiben von Segment 0!");
  // A report that carries only a text leaves no cause beside it.
  EXPECT_EQ(rig.State().FailureCause, "");
}

// Destroys the flow in the middle of the run and then inspects the handheld, which must hold the
// complete firmware and have left test mode.
TEST(WizardFlow, TheRunEndsWhenTheWizardGoesDuringIt) {
  plu::sim::Scenario scenario;
  scenario.handheldVersion = 0x0104;
  FlowRig rig(scenario);
  rig.flow->Press(B::Next);
  rig.flow->Press(B::Next);
  // Waiting for the first status makes sure the run has begun; removing the flow earlier would
  // test the checks instead.
  ASSERT_TRUE(rig.ui.RunUntil([&] { return !rig.view.statuses.empty(); }, std::chrono::seconds(60)));
  // The hand-overs still to come are called off; the run writes the handheld to its end.
  rig.flow.reset();
  // Work already queued for the window must cope with the flow being gone. Nothing here waits for
  // the run, so it has to be over once reset has returned.
  rig.ui.ProcessEvents();
  const THandheldImage expected = plu::ShippedHandheldImage(true, true);
  const std::vector<uint8_t> flash = rig.setup->Handheld().Flash();
  // Only the first kFirmwareAreaSize bytes are compared; the rest of the flash is not examined in
  // this test.
  EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + plu::kFirmwareAreaSize, flash.begin()));
  EXPECT_FALSE(rig.setup->Handheld().InTestMode());
  EXPECT_EQ(rig.view.pages.back(), "Aktualisierung");
}

TEST(WizardFlow, TheWizardCanGoWhileTheChecksRun) {
  FlowRig rig;
  rig.flow->Press(B::Next);
  rig.flow->Press(B::Next);
  // Unlike the test before, no loop is served between the press and the removal, so the outcome of
  // the checks is not yet applied.
  rig.flow.reset();
  // The result the checks posted finds no wizard.
  rig.ui.ProcessEvents();
  // The connection page is the last one shown: a late result may not bring up the update or
  // failure page.
  EXPECT_EQ(rig.view.pages.back(), "Verbinden");
}

} // namespace
} // namespace plu::test
