#pragma once
// The wizard without a toolkit: the page shown, the four buttons' state, the status line, the
// progress and the failure text, driven by the buttons, the keys, the close request, the
// connection checks and the update worker's reports. A window (Qt or Win32) builds its controls
// from the stored design (WizardDesign.h), hands every click and key here, and shows what
// WizardView::WizardChanged tells it.
//
// Threads: every call comes on the user-interface thread (the one of `Ui`). The connection
// checks run on a thread of their own, so the window stays responsive; their result comes back
// through Ui.Post. The update run is TUpdateThread's (UpdateThread.h).
#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/core/WizardDesign.h"
#include "update/StationConnection.h"
#include "update/VersionRules.h"

class TBinaryContainer;
class TDevice;
class TStringContainer;
class TUSB;
class TUpdateThread;

namespace plu {

class UiThread;
class WindowSettings;

struct ButtonState {
  bool Visible = false;
  bool Enabled = true;
  bool Default = false;
  friend bool operator==(const ButtonState&, const ButtonState&) = default;
};

struct WizardState {
  WizardPage Page = WizardPage::Introduction;
  std::array<ButtonState, kWizardButtonCount> Buttons{};
  TextId NextCaption = TextId::ButtonStart;
  UpdateOptions Options;        // the introduction page's two check boxes and the language table
  std::string StandInNotice;    // LabelStandIn: a build on stand-ins says so; hidden when empty
  std::string StatusText;       // LabelUpdateInfo
  bool ProgressVisible = false; // LabelUpdate and ProgressBarUpdate
  int Progress = 0;             // 0 .. 100
  std::string FailureText;      // LabelFail
  std::string FailureCause;     // LabelFailCause; hidden when empty
  std::string FailureAdvice;    // LabelFailAdvice, the failure page's line above the failure
  std::string FailureInfo;      // LabelFailInfo, below it
  std::string SuccessLanguages; // LabelSuccessLanguages; hidden when empty
  bool Connecting = false;      // the connection checks run
  // While not empty, the end of the user's session (log-off, shutdown) is refused with this
  // reason: the update page, whose run must not be cut off.
  std::string SessionEndBlock;

  const ButtonState& Button(WizardButton b) const { return Buttons[static_cast<int>(b)]; }
  ButtonState& Button(WizardButton b) { return Buttons[static_cast<int>(b)]; }
  bool Usable(WizardButton b) const { return Button(b).Visible && Button(b).Enabled; }
};

// What the last change was about, besides the new state.
struct WizardChange {
  enum class Kind {
    Page,          // a page was shown (with its buttons)
    Buttons,       // only the buttons changed
    Status,        // a new status line: paint it at once
    ProgressStart, // the progress bar appeared at 0
    Progress,      // the progress bar's value was handed over
  };
  Kind What = Kind::Page;
  std::optional<WizardButton> Focus; // give this button the focus
  bool Repaint = false;              // paint the window at once
  bool ProgressMoved = false;        // the bar's value differs from before
};

class WizardView {
public:
  virtual ~WizardView() = default;
  virtual void WizardChanged(const WizardState& state, const WizardChange& change) = 0;
  // "Abbrechen" or "Schließen": close the window (the window then asks CloseQuery).
  virtual void CloseWindow() = 0;
  // A modal message box with an information symbol and the single button "OK".
  virtual void ShowInformation(const std::string& title, const std::string& text) = 0;
};

// What the window owns and lends to the wizard; all must outlive it.
struct WizardComponents {
  TUSB& SearchUSB;
  TStringContainer& PocketLokFirmware;
  TBinaryContainer& PocketLokResource;
  UiThread& Ui;
};

// The exit status once the window has shown a page: the success page gives 0, the failure page 1;
// every other page keeps the status of the last result.
int ExitStatusAfterPage(WizardPage page, int statusSoFar);
inline constexpr int kExitSuccess = 0; // closed on the success page, or before any attempt
inline constexpr int kExitFailure = 1; // the last attempt ended on the failure page
inline constexpr int kExitUsage = 2;   // the command line was wrong

class WizardFlow {
public:
  // `console` receives what a failed connection has to say beyond the page (the build hint).
  WizardFlow(const WizardComponents& components, WizardView& view, std::ostream& console);
  // Waits for the connection checks and the update run to end; their hand-overs to the window
  // are called off first, so the wait needs no event loop (as EndSession).
  ~WizardFlow();
  WizardFlow(const WizardFlow&) = delete;
  WizardFlow& operator=(const WizardFlow&) = delete;

  // The window's controls exist: show the introduction page with "Starten" active.
  void Start();

  const WizardState& State() const { return fState; }
  int ExitStatus() const { return fExitStatus; }

  // A click on a button; ignored unless the button is shown and enabled.
  void Press(WizardButton button);
  // The button that Enter presses: none while the focused control keeps the key for itself (an
  // open list, a control that asks for the key); else the focused button when it can be pressed,
  // else the first default one that can. Escape presses "Abbrechen" or "Schließen", whichever can
  // be pressed, unless the focused control keeps the key.
  std::optional<WizardButton> EnterTarget(std::optional<WizardButton> focused, bool controlKeepsKey = false) const;
  std::optional<WizardButton> EscapeTarget(bool controlKeepsKey = false) const;
  // The close guard: false (with the message box during the update) while closing is refused.
  // A request while the connection checks run is remembered and acted on once they end: the
  // window closes on the failure page; on the update page the guard answers it.
  bool CloseQuery();
  // May the user's session end now? Not on the update page; no message box there: the system
  // shows State().SessionEndBlock as the reason.
  bool SessionEndQuery() const { return fState.SessionEndBlock.empty(); }
  // The session ends all the same: without a word, the wizard ends as when its window closes.
  // The hand-overs to the window are called off, then the checks and the run are waited for,
  // so the handheld is not left half written while the system still lets the program run.
  // Afterwards the wizard takes no more clicks.
  void EndSession();
  bool CloseRequested() const { return fCloseRequested; }

  void SetUpdateSameVersion(bool checked) { fState.Options.UpdateSameVersion = checked; }
  void SetFirmwareOnly(bool checked) { fState.Options.FirmwareOnly = checked; }
  // The language table the next run writes (a name of update/LanguageSets.h); false, and the
  // choice unchanged, for an unknown one.
  bool SetLanguageSet(const std::string& name);
  // The same by its place in the list the introduction page offers (LanguageSetEntries(),
  // LanguageChoice.h): the user's confirmed choice there. Out of range: ignored.
  void SetLanguageSetAt(int index);
  // The chosen table's place in that list.
  int LanguageSetIndex() const;
  // The choice kept between runs, beside the window's place: the stored one (the default when
  // none can be read) becomes the choice; the choice is stored (errors are swallowed).
  void RestoreLanguageSet(WindowSettings& settings);
  void StoreLanguageSet(WindowSettings& settings) const noexcept;

  // The update worker's reports, each run on the user-interface thread.
  void WorkerStatus(const std::string& text);
  void WorkerStartProgress();
  void WorkerProgress(int32_t position, int32_t maxProgress);
  // languageSet: the table the run wrote; empty when it wrote none.
  void WorkerSuccess(const std::string& languageSet = std::string());
  void WorkerFailure(const std::string& message);

  // What the worker borrows.
  UiThread& Ui() { return fComponents.Ui; }
  TStringContainer& PocketLokFirmware() { return fComponents.PocketLokFirmware; }
  TBinaryContainer& PocketLokResource() { return fComponents.PocketLokResource; }

private:
  void ShowPage(WizardPage page);
  void ShowFailPage(const std::string& message, const std::string& cause);
  void Notify(WizardChange::Kind what, std::optional<WizardButton> focus = std::nullopt, bool repaint = false);
  void Restart();
  void StartConnection();
  void ConnectionDone();
  void AnswerCloseRequest();
  void StartUpdate();
  void JoinConnection();
  void EndWorker();

  WizardComponents fComponents;
  WizardView& fView;
  std::ostream& fConsole;
  WizardState fState;
  int fExitStatus = kExitSuccess;
  bool fCloseRequested = false; // the window was asked to close while the checks ran

  std::unique_ptr<TDevice> fDevice;
  std::unique_ptr<TUpdateThread> fWorker;
  std::thread fConnectThread;
  std::unique_ptr<StationConnection> fConnectResult; // handed over by the connection thread
  // Posted work finds out through this whether the wizard still exists (both on the UI thread).
  std::shared_ptr<WizardFlow*> fAlive;
};

} // namespace plu
