/*
 * Operates the wizard window through its named child widgets and reports what it shows as text
 * lines. Start sets the options and queues the first click; ClickNext presses the button and
 * queues its own second call; after that OnPageShown waits for a success or failure page and
 * queues Finish. fStep is the state they share: it lets a queued call notice that the run has
 * moved on or ended. An unmet expectation goes through Fail, which ends the run with kBroken.
 */
#include "Autopilot.h"

#include "app/core/WizardTexts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QMetaObject>
#include <QWidget>

namespace plu::edition {

namespace {
// The pages' captions, in the language the program shows.
QString Caption(plu::TextId page) { return QString::fromStdString(plu::WizardText(page)); }
} // namespace

Autopilot::Autopilot(QWidget& window, bool sameVersion, bool firmwareOnly, std::ostream& out,
                     std::function<void(int)> finished)
    : fWindow(window),
      fSameVersion(sameVersion),
      fFirmwareOnly(firmwareOnly),
      fOut(out),
      fFinished(std::move(finished)) {}

// A missing widget has already been reported through Fail when this returns null, so callers
// simply return.
template <typename T> T* Autopilot::Find(const char* name) {
  T* child = fWindow.findChild<T*>(QString::fromLatin1(name));
  if (child == nullptr) Fail(std::string("the window has no ") + name);
  return child;
}

void Autopilot::PrintLine(const char* prefix, const QString& text) {
  fOut << prefix << text.toStdString() << '\n' << std::flush;
}

void Autopilot::Start() {
  auto* header = Find<QLabel>("LabelPageControl");
  auto* sameVersion = Find<QCheckBox>("CheckBoxUpdateSameVersion");
  auto* firmwareOnly = Find<QCheckBox>("CheckBoxFirmwareOnly");
  if (header == nullptr || sameVersion == nullptr || firmwareOnly == nullptr) return;
  // The introduction was shown while the window was built, before anyone could listen.
  OnPageShown(header->text());
  sameVersion->setChecked(fSameVersion);
  firmwareOnly->setChecked(fFirmwareOnly);
  // Must be set before the queued call runs, since ClickNext drops a call whose expected step is
  // not the current one.
  fStep = Step::Introduction;
  // Queued, so that whatever the page change queued (a screenshot) runs first.
  QMetaObject::invokeMethod(
      this, [this] { ClickNext(Step::Introduction, Step::Connection); }, Qt::QueuedConnection);
}

// Runs twice: from Introduction to Connection, then from Connection to Waiting. The caption is
// checked too, because fStep records only what was pressed, not which page the window really
// shows.
void Autopilot::ClickNext(Step expectedPage, Step following) {
  if (fStep != expectedPage) return;
  const QString wanted = expectedPage == Step::Introduction ? Caption(plu::TextId::PageIntroduction) : Caption(plu::TextId::PageConnection);
  if (fCurrentCaption != wanted) {
    Fail("expected the page " + wanted.toStdString() + ", found " + fCurrentCaption.toStdString());
    return;
  }
  auto* next = Find<QAbstractButton>("BitBtnNext");
  if (next == nullptr) return;
  if (!next->isVisible() || !next->isEnabled()) {
    Fail("the button " + next->text().toStdString() + " cannot be pressed");
    return;
  }
  // Advanced before the click, because click() runs its handlers at once. Should one of them show
  // a final page, OnPageShown sets Done, and an assignment after the click would overwrite it.
  fStep = following;
  next->click();
  if (fStep == Step::Connection) {
    // With this as the context object, Qt discards the queued call if the autopilot is destroyed
    // first.
    QMetaObject::invokeMethod(
        this, [this] { ClickNext(Step::Connection, Step::Waiting); }, Qt::QueuedConnection);
  }
}

void Autopilot::OnPageShown(const QString& caption) {
  fCurrentCaption = caption;
  PrintLine("page: ", caption);
  // Later pages are still printed, but a run that has ended does not start a second Finish.
  if (fStep == Step::Done) return;
  if (caption == Caption(plu::TextId::PageSuccess) || caption == Caption(plu::TextId::PageFail)) {
    // The window fills in the page after showing it; read it once that has run.
    const bool success = caption == Caption(plu::TextId::PageSuccess);
    fStep = Step::Done;
    QMetaObject::invokeMethod(
        this, [this, success] { Finish(success); }, Qt::QueuedConnection);
  }
}

void Autopilot::OnStatusText(const QString& text) { PrintLine("status: ", text); }

void Autopilot::Finish(bool success) {
  auto* label = Find<QLabel>(success ? "LabelSuccess" : "LabelFail");
  // The button a user closes the window with on that page.
  auto* close = Find<QAbstractButton>(success ? "BitBtnClose" : "BitBtnCancel");
  if (label == nullptr || close == nullptr) return;
  PrintLine("message: ", label->text());
  if (!close->isVisible() || !close->isEnabled()) {
    Fail("the button " + close->text().toStdString() + " cannot be pressed");
    return;
  }
  close->click();
  // Reported after the click, so the window has already been asked to close when the callback gets
  // the exit code.
  if (fFinished) fFinished(success ? kSuccessPage : kFailurePage);
}

QString Autopilot::CurrentMessage() {
  const char* name = fCurrentCaption == Caption(plu::TextId::PageSuccess)   ? "LabelSuccess"
                     : fCurrentCaption == Caption(plu::TextId::PageFail) ? "LabelFail"
                     : fCurrentCaption == Caption(plu::TextId::PageUpdate)  ? "LabelUpdateInfo"
                                                   : nullptr;
  if (name == nullptr) return QString();
  // Searches directly instead of through Find: a missing label gives an empty message here and
  // does not end the run as broken.
  auto* label = fWindow.findChild<QLabel*>(QString::fromLatin1(name));
  return label != nullptr ? label->text() : QString();
}

void Autopilot::PrintCurrentMessage() { PrintLine("message: ", CurrentMessage()); }

void Autopilot::Fail(const std::string& why) {
  fOut << "autopilot: " << why << '\n' << std::flush;
  // Done makes a ClickNext still in the queue return without pressing anything. The window is left
  // open.
  fStep = Step::Done;
  if (fFinished) fFinished(kBroken);
}

} // namespace plu::edition
