#pragma once
// The wizard window: introduction, connection, update progress, success and failure pages.
#include <QString>
#include <QWidget>
#include <memory>

#include "app/QtUiThread.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class TBinaryContainer;
class TDevice;
class THidUsb;
class TStringContainer;
class TUpdateThread;

namespace plu {
class HidPlatform;
}

class TMainForm : public QWidget {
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

  // The page shown now (one of the five TabSheet... pages).
  QWidget* CurrentPage() const;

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

  QWidget* TabSheetConnection = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;

  QWidget* TabSheetUpdate = nullptr;
  QLabel* LabelUpdate = nullptr;
  QProgressBar* ProgressBarUpdate = nullptr;
  QLabel* LabelUpdateInfo = nullptr;

  QWidget* TabSheetSuccess = nullptr;
  QLabel* LabelSuccess = nullptr;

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

public slots:
  void BitBtnClick(QObject* Sender);

protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  friend class TUpdateThread;

  void BuildDesign();
  void BuildHeaderBand();
  void BuildPages();
  void BuildIntroductionPage();
  void BuildConnectionPage();
  void BuildUpdatePage();
  void BuildSuccessPage();
  void BuildFailPage();
  void BuildButtonBand();
  void SetTabOrder();
  void LoadStoredComponents();
  void FormCreate();
  void FormDestroy();
  bool FormCloseQuery();
  void ShowPage(QWidget* Page);
  // Cause: a further line under the message (LabelFailCause); empty hides it.
  void ShowFailPage(const QString& Message, const QString& Cause = QString());
  void ConnectStation();
  void WaitForWorkers();

  // Carried out for the update worker on this window's thread.
  void WorkerStatus(const QString& text);
  void WorkerStartProgress();
  void WorkerProgress(int32_t position, int32_t maxProgress);
  void WorkerSuccess();
  void WorkerFailure(const QString& message);

  plu::QtUiThread fUiThread;
  std::unique_ptr<THidUsb> fSearchUSB;
  std::unique_ptr<TStringContainer> fPocketLokFirmware;
  std::unique_ptr<TBinaryContainer> fPocketLokResource;
  std::unique_ptr<TDevice> fDevice;
};
