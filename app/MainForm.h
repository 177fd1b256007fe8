#pragma once
// The wizard window on Qt: builds its controls from the stored design (app/core/WizardDesign.h)
// and shows what the wizard (app/core/WizardFlow.h) makes of clicks, keys and the update's
// reports. Introduction, connection, update progress, success and failure pages.
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/QtUiThread.h"
#include "app/core/WizardFlow.h"

class QCheckBox;
class QComboBox;
class QEventLoop;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class TBinaryContainer;
class THidUsb;
class TStringContainer;

namespace plu {
class HidPlatform;
}

class TMainForm : public QWidget, private plu::WizardView {
  Q_OBJECT

public:
  // The window reaches stations through platform, which must outlive it.
  explicit TMainForm(plu::HidPlatform& platform, QWidget* parent = nullptr);
  ~TMainForm() override;

  // Components of the window.
  THidUsb& SearchUSB() const { return *fSearchUSB; }
  TStringContainer& PocketLokFirmware() const { return *fPocketLokFirmware; }
  TBinaryContainer& PocketLokResource() const { return *fPocketLokResource; }
  // The window's thread, for work handed to it from other threads.
  plu::UiThread& UiThread() { return fUiThread; }
  // The flow behind the window.
  const plu::WizardFlow& Wizard() const { return *fWizard; }

  // The page shown now (one of the five TabSheet... pages).
  QWidget* CurrentPage() const;
  plu::WizardPage CurrentWizardPage() const { return fWizard->State().Page; }
  // Chooses the language table the update writes (a name of update/LanguageSets.h), as the
  // introduction page's choice does; false for an unknown name.
  bool ChooseLanguageSet(const std::string& name);
  // As a user would: tick the options, click a button.
  void SetOptions(bool sameVersion, bool firmwareOnly);
  void Click(plu::WizardButton button);
  // Called after the window has shown each change of the wizard.
  std::function<void(const plu::WizardState&, const plu::WizardChange&)> OnChanged;

  // Controls, by their design names.
  QWidget* PanelPageControl = nullptr;
  QLabel* LabelPageControl = nullptr;
  QLabel* ImagePageControl = nullptr;
  QStackedWidget* PageControl = nullptr;
  QWidget* PanelButtons = nullptr;
  QPushButton* BitBtnCancel = nullptr;
  QPushButton* BitBtnReStart = nullptr;
  QPushButton* BitBtnNext = nullptr;
  QPushButton* BitBtnClose = nullptr;

  QWidget* TabSheetIntroduction = nullptr;
  QLabel* LabelIntroduction = nullptr;
  QLabel* LabelStandIn = nullptr; // a build that carries stand-ins says so (hidden otherwise)
  QCheckBox* CheckBoxUpdateSameVersion = nullptr;
  QCheckBox* CheckBoxFirmwareOnly = nullptr;
  QLabel* LabelLanguageSet = nullptr;
  QComboBox* ComboBoxLanguageSet = nullptr; // the handheld's language table; item data: its name

  QWidget* TabSheetConnection = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;

  QWidget* TabSheetUpdate = nullptr;
  QLabel* LabelUpdate = nullptr;
  QProgressBar* ProgressBarUpdate = nullptr;
  QLabel* LabelUpdateInfo = nullptr;

  QWidget* TabSheetSuccess = nullptr;
  QLabel* LabelSuccess = nullptr;
  QLabel* LabelSuccessLanguages = nullptr; // the written table's languages (hidden when none was written)

  QWidget* TabSheetFail = nullptr;
  QLabel* LabelFailAdvice = nullptr;
  QLabel* LabelFail = nullptr;
  QLabel* LabelFailInfo = nullptr;
  // Under LabelFail: why a station that was found could not be opened; hidden otherwise.
  QLabel* LabelFailCause = nullptr;

  // The caption of a page ("Einleitung", "Verbinden", ...).
  static QString PageCaption(const QWidget* page);

signals:
  // A page became current; caption is its header text.
  void PageShown(const QString& caption);
  // The update worker's status line changed.
  void StatusTextChanged(const QString& text);
  // The progress bar of the update page changed (0 .. 100).
  void ProgressChanged(int percent);
  // An event was raised for assistive technology (a QAccessible::Event: a page's new caption, the
  // failure as an alert).
  void Announced(QObject* object, int event);

public slots:
  void BitBtnClick(QObject* Sender);

protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void BuildDesign();
  void BuildHeaderBand();
  void BuildPages();
  void BuildControl(QWidget* page, const plu::design::Control& control);
  void BuildButtonBand();
  void SetTabOrder();
  void FindNamedControls();
  void FormCreate();
  void FormDestroy();
  void KeepOnScreen();
  void NameControls();
  void Announce(QObject* object, int event);
  void WaitForConnection();

  // plu::WizardView
  void WizardChanged(const plu::WizardState& state, const plu::WizardChange& change) override;
  void CloseWindow() override;
  void ShowInformation(const std::string& title, const std::string& text) override;

  void ShowWizardPage(const plu::WizardState& state);
  void ShowButtons(const plu::WizardState& state);
  void ShowProgress(const plu::WizardState& state, bool moved);
  QPushButton* ButtonWidget(plu::WizardButton button) const;
  std::optional<plu::WizardButton> ButtonOf(const QObject* widget) const;

  plu::QtUiThread fUiThread;
  std::unique_ptr<THidUsb> fSearchUSB;
  std::unique_ptr<TStringContainer> fPocketLokFirmware;
  std::unique_ptr<TBinaryContainer> fPocketLokResource;
  QEventLoop* fConnectionWait = nullptr; // while a click waits for the connection checks
  // Last: goes first, while the components it borrows are still there.
  std::unique_ptr<plu::WizardFlow> fWizard;
};
