#include "app/core/WizardFlow.h"

#include <exception>
#include <ostream>

#include "app/core/LanguageChoice.h"
#include "app/core/UpdateThread.h"
#include "device/RHN_ConfigCode.h"
#include "i18n/Translate.h"
#include "update/LanguageSets.h"
#include "update/StandInData.h"
#include "common/ThreadName.h"
#include "usb/USB.h"
#include "common/UiThread.h"

namespace plu {
namespace {

using B = WizardButton;

// A language's name in the user's language.
std::string LanguageName(Language language) { return Localize(LanguageNameGerman(language)); }

// The close guard's text as one line: the system shows it beside the program's name.
std::string SessionEndReason() {
  std::string text = WizardText(TextId::CloseGuardText);
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

std::string UnexpectedError(const char* what) {
  return WizardText(TextId::UnexpectedError) + (what ? std::string(what) : WizardText(TextId::UnknownCause));
}

} // namespace

int ExitStatusAfterPage(WizardPage page, int statusSoFar) {
  if (page == WizardPage::Success) return kExitSuccess;
  if (page == WizardPage::Fail) return kExitFailure;
  return statusSoFar;
}

WizardFlow::WizardFlow(const WizardComponents& components, WizardView& view, std::ostream& console)
    : fComponents(components), fView(view), fConsole(console), fAlive(std::make_shared<WizardFlow*>(this)) {
  // The stored state of the buttons.
  fState.Button(B::Cancel).Visible = true;
  fState.Button(B::Next).Visible = true;
  fState.Button(B::Next).Default = true;
  fState.StatusText = WizardText(TextId::UpdateInfoPlaceholder);
  fState.FailureText = WizardText(TextId::FailPlaceholder);
  fState.FailureAdvice = WizardText(TextId::FailExplanation);
  fState.FailureInfo = WizardText(TextId::FailFooter);
  fState.StandInNotice = Localize(StandInNotice());
}

bool WizardFlow::SetLanguageSet(const std::string& name) {
  const LanguageSet* set = FindLanguageSet(name);
  if (set != nullptr) fState.Options.LanguageSet = set->Name;
  return set != nullptr;
}

void WizardFlow::SetLanguageSetAt(int index) {
  const auto sets = LanguageSets();
  if (index >= 0 && static_cast<std::size_t>(index) < sets.size())
    fState.Options.LanguageSet = sets[static_cast<std::size_t>(index)].Name;
}

int WizardFlow::LanguageSetIndex() const {
  const LanguageSet* set = FindLanguageSet(fState.Options.LanguageSet);
  return set != nullptr ? static_cast<int>(set - LanguageSets().data()) : 0;
}

void WizardFlow::RestoreLanguageSet(WindowSettings& settings) { SetLanguageSet(plu::RestoreLanguageSet(settings)); }

void WizardFlow::StoreLanguageSet(WindowSettings& settings) const noexcept {
  plu::StoreLanguageSet(settings, fState.Options.LanguageSet);
}

WizardFlow::~WizardFlow() { EndSession(); }

void WizardFlow::EndSession() {
  fAlive.reset();
  JoinConnection();
  fConnectResult.reset();
  // The run goes on to its end without the window, so the handheld is not left half written.
  if (fWorker) fWorker->DetachFromWindow();
  fWorker.reset();
  // The station object refers to the window's SearchUSB, which is still there.
  fDevice.reset();
}

void WizardFlow::Start() {
  ShowPage(WizardPage::Introduction);
  Notify(WizardChange::Kind::Page, B::Next);
}

void WizardFlow::Notify(WizardChange::Kind what, std::optional<WizardButton> focus, bool repaint) {
  WizardChange change;
  change.What = what;
  change.Focus = focus;
  change.Repaint = repaint;
  fView.WizardChanged(fState, change);
}

void WizardFlow::ShowPage(WizardPage page) {
  fState.Page = page;
  fState.SessionEndBlock = page == WizardPage::Update ? SessionEndReason() : std::string();
  fExitStatus = ExitStatusAfterPage(page, fExitStatus);
}

void WizardFlow::Press(WizardButton button) {
  if (!fState.Usable(button) || fState.Connecting || !fAlive) return;
  switch (button) {
  case B::Next:
    if (fState.Page == WizardPage::Introduction) {
      // The options keep their state; no page of the flow leads back to the introduction.
      ShowPage(WizardPage::Connection);
      fState.NextCaption = TextId::ButtonNext;
      Notify(WizardChange::Kind::Page, B::Next);
    } else if (fState.Page == WizardPage::Connection) {
      StartConnection();
    }
    break;
  case B::ReStart: Restart(); break;
  case B::Cancel:
  case B::Close: fView.CloseWindow(); break;
  }
}

void WizardFlow::Restart() {
  ShowPage(WizardPage::Connection);
  fState.Button(B::ReStart).Visible = false;
  fState.Button(B::Close).Visible = false;
  fState.Button(B::Cancel).Visible = true;
  fState.Button(B::Next).Visible = true;
  Notify(WizardChange::Kind::Page, B::Next);
}

std::optional<WizardButton> WizardFlow::EnterTarget(std::optional<WizardButton> focused, bool controlKeepsKey) const {
  if (fState.Connecting || controlKeepsKey) return std::nullopt;
  if (focused && fState.Usable(*focused)) return focused;
  for (int i = 0; i < kWizardButtonCount; ++i) {
    const auto b = static_cast<WizardButton>(i);
    if (fState.Button(b).Default && fState.Usable(b)) return b;
  }
  return std::nullopt;
}

std::optional<WizardButton> WizardFlow::EscapeTarget(bool controlKeepsKey) const {
  if (fState.Connecting || controlKeepsKey) return std::nullopt;
  for (WizardButton b : {B::Cancel, B::Close})
    if (fState.Usable(b)) return b;
  return std::nullopt;
}

bool WizardFlow::CloseQuery() {
  if (fState.Page == WizardPage::Update) {
    fView.ShowInformation(WizardText(TextId::CloseGuardTitle), WizardText(TextId::CloseGuardText));
    return false;
  }
  // The checks are on their way and end within seconds: the request waits for their outcome.
  if (fState.Connecting) {
    fCloseRequested = true;
    return false;
  }
  return true;
}

void WizardFlow::AnswerCloseRequest() {
  if (!fCloseRequested) return;
  fCloseRequested = false;
  if (fState.Page == WizardPage::Update)
    CloseQuery(); // the guard's message box; the window stays
  else
    fView.CloseWindow();
}

void WizardFlow::ShowFailPage(const std::string& message, const std::string& cause) {
  ShowPage(WizardPage::Fail);
  // The run and the checks speak German; the page speaks the user's language.
  fState.FailureText = Localize(message);
  fState.FailureCause = Localize(cause);
  // Starting again is offered only where it can help.
  const bool restart = RestartCanHelp(message);
  fState.FailureAdvice = restart ? WizardText(TextId::FailExplanation) : Localize(StandInFailAdvice());
  fState.FailureInfo = restart ? WizardText(TextId::FailFooter) : Localize(StandInFailInfo());
  fState.Button(B::Cancel) = {true, true, fState.Button(B::Cancel).Default};
  fState.Button(B::Next).Enabled = true;
  fState.Button(B::Next).Visible = false;
  fState.Button(B::Close).Visible = false;
  fState.Button(B::ReStart).Visible = restart;
  const B focus = restart ? B::ReStart : B::Cancel;
  fState.Button(focus).Default = true;
  Notify(WizardChange::Kind::Page, focus, true);
}

void WizardFlow::StartConnection() {
  // The station object of an earlier attempt goes first; its run has ended.
  EndWorker();
  fDevice.reset();
  fState.Connecting = true;
  fState.Button(B::Cancel).Enabled = false;
  fState.Button(B::Next).Enabled = false;
  Notify(WizardChange::Kind::Buttons);
  try {
    fConnectThread = std::thread([this, alive = std::weak_ptr<WizardFlow*>(fAlive), options = fState.Options] {
      NameThisThread("plu-connect");
      auto result = std::make_unique<StationConnection>();
      try {
        *result = ConnectStation(fComponents.SearchUSB, nullptr, options);
      } catch (const std::exception& e) {
        result->Failure = ConnectionFailure::NoStation;
        result->Error = UnexpectedError(e.what());
      } catch (...) {
        result->Failure = ConnectionFailure::NoStation;
        result->Error = UnexpectedError(nullptr);
      }
      fConnectResult = std::move(result);
      try {
        fComponents.Ui.Post([alive] {
          if (auto flow = alive.lock()) (*flow)->ConnectionDone();
        });
      } catch (...) {
        // Nothing leaves the thread; the window waits no more for a result that cannot come.
      }
    });
  } catch (const std::exception& e) {
    fState.Connecting = false;
    ShowFailPage(UnexpectedError(e.what()), std::string());
  }
}

void WizardFlow::JoinConnection() {
  if (fConnectThread.joinable()) fConnectThread.join();
}

void WizardFlow::EndWorker() {
  if (fWorker && fWorker->Finished()) fWorker.reset();
}

void WizardFlow::ConnectionDone() {
  // The thread posted this as its last step.
  JoinConnection();
  fState.Connecting = false;
  std::unique_ptr<StationConnection> connection = std::move(fConnectResult);
  if (!connection) {
    AnswerCloseRequest();
    return;
  }
  fDevice = std::move(connection->Device);
  if (!connection->Ready()) {
    // What the page cannot say in full (the build hint) goes to the console as well.
    const std::string console = connection->ConsoleText();
    if (!console.empty()) fConsole << Localize(console) << '\n' << std::flush;
    ShowFailPage(connection->Error, connection->Advice);
    AnswerCloseRequest();
    return;
  }
  StartUpdate();
  AnswerCloseRequest();
}

void WizardFlow::StartUpdate() {
  fState.ProgressVisible = false;
  fState.Progress = 0;
  ShowPage(WizardPage::Update);
  fState.Button(B::Cancel).Enabled = false;
  fState.Button(B::Next).Enabled = false;
  Notify(WizardChange::Kind::Page);
  try {
    // Any earlier worker has handed over its result long ago.
    fWorker.reset();
    fWorker = std::make_unique<TUpdateThread>(this, fDevice.get());
  } catch (const std::exception& e) { ShowFailPage(UnexpectedError(e.what()), std::string()); }
}

void WizardFlow::WorkerStatus(const std::string& text) {
  fState.StatusText = Localize(text);
  Notify(WizardChange::Kind::Status, std::nullopt, true);
}

void WizardFlow::WorkerStartProgress() {
  fState.Progress = 0;
  fState.ProgressVisible = true;
  Notify(WizardChange::Kind::ProgressStart);
}

void WizardFlow::WorkerProgress(int32_t position, int32_t maxProgress) {
  if (maxProgress <= 0) return;
  const int percent = ProgressPercent(position, maxProgress);
  WizardChange change;
  change.What = WizardChange::Kind::Progress;
  change.ProgressMoved = percent != fState.Progress;
  fState.Progress = percent;
  fView.WizardChanged(fState, change);
}

void WizardFlow::WorkerSuccess(const std::string& languageSet) {
  ShowPage(WizardPage::Success);
  const LanguageSet* written = FindLanguageSet(languageSet);
  fState.SuccessLanguages =
      written ? FormatText(WizardText(TextId::SuccessLanguages), {LanguageSetWords(*written, LanguageName)}) : "";
  fState.Button(B::Cancel) = {false, true, fState.Button(B::Cancel).Default};
  fState.Button(B::Next).Enabled = true;
  fState.Button(B::Next).Visible = false;
  fState.Button(B::Close).Visible = true;
  fState.Button(B::Close).Default = true;
  fState.Button(B::ReStart).Visible = true;
  Notify(WizardChange::Kind::Page, B::Close, true);
}

void WizardFlow::WorkerFailure(const std::string& message) {
  // An empty message leaves the failure text as it stands (a translated text is found again as
  // itself).
  ShowFailPage(message.empty() ? fState.FailureText : message, std::string());
}

} // namespace plu
