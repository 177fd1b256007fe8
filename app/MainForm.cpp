#include "app/MainForm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>
#include <QThread>
#include <climits>
#include <cstdio>
#include <exception>

#include "app/Pictures.h"
#include "app/UpdateThread.h"
#include "device/RHN_ConfigCode.h"
#include "firmware/Containers.h"
#include "firmware/MainFormDesign.h"
#include "update/StandInData.h"
#include "update/StationConnection.h"
#include "update/VersionRules.h"
#include "usb/USB.h"

namespace {

// Program version shown in the caption, the project's (app/CMakeLists.txt): major 1, minor 0x05.
constexpr uint8_t kVersionMajor = PLU_VERSION_MAJOR;
constexpr uint8_t kVersionMinor = PLU_VERSION_MINOR;

// Where the window keeps its place between runs (ini style, one group per window).
constexpr const char* kSettingsOrganization = "kvt";
constexpr const char* kSettingsApplication = "RHN_BootLoader";
constexpr const char* kSettingsGroup = "Forms/MainForm";

// The designed position, kept when the stored values cannot be reached.
constexpr int kDesignLeft = 400;
constexpr int kDesignTop = 201;

constexpr int kClientWidth = 392;
constexpr int kClientHeight = 268;
constexpr int kHeaderHeight = 22;
constexpr int kButtonsHeight = 41;

const QColor kTeal(0x00, 0x80, 0x80);
const QColor kNavy(0x00, 0x00, 0x80);
const QColor kRed(0xFF, 0x00, 0x00);

// The failure page's lines around the failure, where starting again can help.
const QString kFailAdvice =
    QStringLiteral("Die Aktualisierung konnte leider nicht erfolgreich abgeschlossen werden! Wir empfehlen Ihnen, "
                   "die Aktualisierung erneut zu starten. Drücken Sie dazu bitte den Schalter \"Erneut starten\"!");
const QString kFailInfo =
    QStringLiteral("Um den Assistenten trotzdem zu beenden, drücken Sie bitte den Schalter \"Abbrechen\". Um die "
                   "Aktualisierung erneut durchführen, so betätigen Sie bitten den Schalter \"Erneut starten\"!");
const QColor kGrey(0x80, 0x80, 0x80);

const char* const kPageCaptionProperty = "pluCaption";

// The design's fonts are Windows fonts. Where they are missing, a condensed sans serif one pixel
// smaller takes their place: its wider letters would otherwise overflow the fixed-size labels.
QFont DesignFont(const QString& designFamily, int pixelSize) {
  QFont font;
  if (QFontDatabase::hasFamily(designFamily)) {
    font.setFamily(designFamily);
    font.setPixelSize(pixelSize);
    return font;
  }
  if (QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans Condensed"))) {
    font.setFamily(QStringLiteral("DejaVu Sans Condensed"));
  } else {
    font.setFamilies({QStringLiteral("DejaVu Sans")});
    font.setStretch(QFont::SemiCondensed);
  }
  font.setPixelSize(pixelSize - 1);
  return font;
}

QFont WindowFont() { return DesignFont(QStringLiteral("MS Sans Serif"), 11); }

QFont HeaderFont() {
  QFont font = DesignFont(QStringLiteral("Tahoma"), 15);
  font.setBold(true);
  return font;
}

void SetTextColour(QWidget* w, const QColor& colour) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, colour);
  pal.setColor(QPalette::Text, colour);
  w->setPalette(pal);
}

// A fixed-size label that wraps its words, text drawn from the top left as the design places it.
QLabel* AddLabel(QWidget* parent, const char* name, int x, int y, int w, int h, const QString& text,
                 const QColor* colour = nullptr) {
  auto* label = new QLabel(parent);
  if (name) label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(true);
  label->setGeometry(x, y, w, h);
  label->setText(text);
  if (colour) SetTextColour(label, *colour);
  return label;
}

QLabel* AddPicture(QWidget* page, const char* name, const QImage& picture) {
  auto* image = new QLabel(page);
  image->setObjectName(QString::fromLatin1(name));
  image->setGeometry(8, 8, 120, 90);
  image->setScaledContents(true);
  image->setAttribute(Qt::WA_TranslucentBackground);
  image->setPixmap(QPixmap::fromImage(picture));
  return image;
}

QWidget* AddPage(QStackedWidget* pages, const char* name, const QString& caption) {
  auto* page = new QWidget(pages);
  page->setObjectName(QString::fromLatin1(name));
  page->setProperty(kPageCaptionProperty, caption);
  pages->addWidget(page);
  return page;
}

QPushButton* AddButton(QWidget* panel, const char* name, int x, const QString& caption, const QImage& glyph,
                       bool glyphRight) {
  auto* button = new QPushButton(panel);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(x, 8, 105, 25);
  button->setText(caption);
  button->setIcon(plu::pictures::GlyphIcon(glyph));
  button->setIconSize(QSize(16, 16));
  button->setAutoDefault(false);
  // Mirroring the button's own layout puts the glyph behind the text.
  if (glyphRight) button->setLayoutDirection(Qt::RightToLeft);
  return button;
}

char HexDigit(uint8_t Value) {
  const uint8_t v = Value & 0x0F;
  return static_cast<char>(v < 10 ? '0' + v : 'A' + (v - 10));
}

// A stored whole number, or the default when it is missing or not a number.
int ReadInteger(const QSettings& settings, const char* key, int defaultValue) {
  bool ok = false;
  const int value = settings.value(QString::fromLatin1(key)).toString().trimmed().toInt(&ok, 10);
  return ok ? value : defaultValue;
}

void WriteInteger(QSettings& settings, const char* key, int value) {
  settings.setValue(QString::fromLatin1(key), QString::number(value));
}

// Suspends drawing of a window for the lifetime of the guard.
class DrawingLock {
public:
  explicit DrawingLock(QWidget* w) : fWidget(w), fWasEnabled(w->updatesEnabled()) { fWidget->setUpdatesEnabled(false); }
  ~DrawingLock() { fWidget->setUpdatesEnabled(fWasEnabled); }
  DrawingLock(const DrawingLock&) = delete;
  DrawingLock& operator=(const DrawingLock&) = delete;

private:
  QWidget* fWidget;
  bool fWasEnabled;
};

} // namespace

TMainForm::TMainForm(plu::HidPlatform& platform, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      fSearchUSB(std::make_unique<THidUsb>(platform, fUiThread)),
      fPocketLokFirmware(std::make_unique<TStringContainer>()),
      fPocketLokResource(std::make_unique<TBinaryContainer>()) {
  setObjectName(QStringLiteral("MainForm"));
  LoadStoredComponents();
  BuildDesign();
  FormCreate();
}

TMainForm::~TMainForm() {
  WaitForWorkers();
  FormDestroy();
  // The station object refers to SearchUSB; release it first.
  fDevice.reset();
}

void TMainForm::LoadStoredComponents() {
  plu::HidSettings settings;
  fPocketLokFirmware->SetName("PocketLokFirmware");
  fPocketLokResource->SetName("PocketLokResource");
  plu::LoadMainFormDesign(*fPocketLokFirmware, *fPocketLokResource, settings);
  fSearchUSB->SetVendorID(settings.VendorID);
  fSearchUSB->SetProductID(settings.ProductID);
  fSearchUSB->SetSyncDataReceived(settings.SyncDataReceived);
  fSearchUSB->SetDropReceivedPackages(settings.DropReceivedPackages);
}

void TMainForm::BuildDesign() {
  setWindowTitle(QStringLiteral("PocketLok Aktualisierungsprogramm"));
  setFont(WindowFont());
  setFixedSize(kClientWidth, kClientHeight);
  move(kDesignLeft, kDesignTop);
  BuildHeaderBand();
  BuildPages();
  BuildButtonBand();
  SetTabOrder();
}

void TMainForm::BuildHeaderBand() {
  PanelPageControl = new QWidget(this);
  PanelPageControl->setObjectName(QStringLiteral("PanelPageControl"));
  PanelPageControl->setGeometry(0, 0, kClientWidth, kHeaderHeight);
  PanelPageControl->setAutoFillBackground(true);
  {
    QPalette pal = PanelPageControl->palette();
    pal.setColor(QPalette::Window, kGrey);
    PanelPageControl->setPalette(pal);
  }
  LabelPageControl = new QLabel(PanelPageControl);
  LabelPageControl->setObjectName(QStringLiteral("LabelPageControl"));
  LabelPageControl->setTextFormat(Qt::PlainText);
  LabelPageControl->setFont(HeaderFont());
  SetTextColour(LabelPageControl, Qt::white);
  LabelPageControl->move(7, 1);
  LabelPageControl->setText(QStringLiteral("Einleitung"));
  LabelPageControl->adjustSize();
  ImagePageControl = new QLabel(PanelPageControl);
  ImagePageControl->setObjectName(QStringLiteral("ImagePageControl"));
  ImagePageControl->setGeometry(kClientWidth - kHeaderHeight, 0, kHeaderHeight, kHeaderHeight);
  ImagePageControl->setAlignment(Qt::AlignCenter);
  ImagePageControl->setAttribute(Qt::WA_TranslucentBackground);
  ImagePageControl->setPixmap(QPixmap::fromImage(plu::pictures::HeaderSymbol()));
}

void TMainForm::BuildPages() {
  PageControl = new QStackedWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  PageControl->setGeometry(0, kHeaderHeight, kClientWidth, kClientHeight - kHeaderHeight - kButtonsHeight);
  PageControl->setFocusPolicy(Qt::NoFocus);
  BuildIntroductionPage();
  BuildConnectionPage();
  BuildUpdatePage();
  BuildSuccessPage();
  BuildFailPage();
}

void TMainForm::BuildIntroductionPage() {
  TabSheetIntroduction = AddPage(PageControl, "TabSheetIntroduction", QStringLiteral("Einleitung"));
  AddPicture(TabSheetIntroduction, "ImageIntroduction", plu::pictures::Handshake());
  LabelIntroduction =
      AddLabel(TabSheetIntroduction, "LabelIntroduction", 135, 8, 241, 65,
               QStringLiteral("Willkommen! Dieser Assistent hilft Ihnen beim Aktualisieren Ihrer pocketLOK. "
                              "Betätigen Sie bitte den Schalter 'Starten'."),
               &kTeal);
  CheckBoxUpdateSameVersion =
      new QCheckBox(QStringLiteral("Gleiche Version ebenfalls aktualisieren"), TabSheetIntroduction);
  CheckBoxUpdateSameVersion->setObjectName(QStringLiteral("CheckBoxUpdateSameVersion"));
  CheckBoxUpdateSameVersion->setGeometry(136, 60, 233, 17);
  CheckBoxFirmwareOnly = new QCheckBox(QStringLiteral("Nur Firmware aktualisieren"), TabSheetIntroduction);
  CheckBoxFirmwareOnly->setObjectName(QStringLiteral("CheckBoxFirmwareOnly"));
  CheckBoxFirmwareOnly->setGeometry(136, 80, 233, 17);
  const std::string notice = plu::StandInNotice();
  LabelStandIn =
      AddLabel(TabSheetIntroduction, "LabelStandIn", 136, 100, 241, 41, QString::fromStdString(notice), &kRed);
  LabelStandIn->setVisible(!notice.empty());
  AddLabel(TabSheetIntroduction, nullptr, 8, 144, 370, 41,
           QStringLiteral("Um den Assistenten zu starten betätigen Sie bitte den Schalter \"Starten\". "
                          "Wenn Sie den Assistenten nicht starten wollen, so können Sie diesen Assistenten "
                          "mit dem Schalter \"Abbrechen\" beenden!"),
           &kNavy);
}

void TMainForm::BuildConnectionPage() {
  TabSheetConnection = AddPage(PageControl, "TabSheetConnection", QStringLiteral("Verbinden"));
  AddPicture(TabSheetConnection, "ImageConnection", plu::pictures::Flasks());
  AddLabel(TabSheetConnection, nullptr, 136, 8, 241, 17, QStringLiteral("Gehen Sie bitte wie folgt vor:"), &kTeal);
  AddLabel(TabSheetConnection, nullptr, 136, 32, 241, 41,
           QStringLiteral("1. Verbinden Sie die railHUBneo über das USB-Kabel mit dem PC und schließen Sie "
                          "die railHUBneo an das Netzteil (Trafo) an."));
  Label2 = AddLabel(TabSheetConnection, "Label2", 135, 80, 241, 33,
                    QStringLiteral("2. Schließen Sie eine pocketLOK an der Rückmelder-Buchse an."));
  Label1 = AddLabel(TabSheetConnection, "Label1", 135, 114, 241, 17,
                    QStringLiteral("3. Betätigen Sie den Schalter \"Weiter\"."));
  AddLabel(TabSheetConnection, nullptr, 8, 144, 369, 41, QStringLiteral("Bitte folgen Sie den obigen Anweisungen!"),
           &kNavy);
}

void TMainForm::BuildUpdatePage() {
  TabSheetUpdate = AddPage(PageControl, "TabSheetUpdate", QStringLiteral("Aktualisierung"));
  AddPicture(TabSheetUpdate, "ImageUpdate", plu::pictures::IndustrialPlant());
  AddLabel(TabSheetUpdate, nullptr, 136, 8, 241, 57,
           QStringLiteral("Im Moment wird die pocketLOK aktualisiert. Im unteren Balken können Sie den "
                          "Fortschritt beobachten. Bitte warten Sie, bis die Aktualisierung abgeschlossen "
                          "wurde.   "),
           &kTeal);
  LabelUpdate = new QLabel(QStringLiteral("Fortschritt"), TabSheetUpdate);
  LabelUpdate->setObjectName(QStringLiteral("LabelUpdate"));
  LabelUpdate->setTextFormat(Qt::PlainText);
  LabelUpdate->move(136, 70);
  LabelUpdate->adjustSize();
  LabelUpdate->hide();
  ProgressBarUpdate = new QProgressBar(TabSheetUpdate);
  ProgressBarUpdate->setObjectName(QStringLiteral("ProgressBarUpdate"));
  ProgressBarUpdate->setGeometry(136, 84, 241, 16);
  ProgressBarUpdate->setRange(0, 100);
  ProgressBarUpdate->setValue(0);
  ProgressBarUpdate->setTextVisible(false);
  ProgressBarUpdate->hide();
  LabelUpdateInfo = AddLabel(TabSheetUpdate, "LabelUpdateInfo", 8, 104, 369, 33, QStringLiteral("LabelUpdateInfo"));
  AddLabel(TabSheetUpdate, nullptr, 8, 144, 369, 41, QStringLiteral("Das Abbrechen dieses Vorgangs ist nicht möglich."),
           &kNavy);
}

void TMainForm::BuildSuccessPage() {
  TabSheetSuccess = AddPage(PageControl, "TabSheetSuccess", QStringLiteral("Erfolgreich"));
  AddPicture(TabSheetSuccess, "ImageSuccess", plu::pictures::GreenTick());
  LabelSuccess = AddLabel(
      TabSheetSuccess, "LabelSuccess", 136, 8, 241, 89,
      QStringLiteral("Gratulation! Sie haben die Aktualisierung der pocketLOK erfolgreich abgeschlossen. Um den "
                     "Assistenten zu beenden, betätigen Sie bitte den Schalter \"Schließen\".   "),
      &kTeal);
  AddLabel(TabSheetSuccess, nullptr, 8, 144, 369, 41,
           QStringLiteral("Um den Assistenten zu beenden, drücken Sie bitte den Schalter \"Schließen\". Wenn Sie "
                          "die Aktualisierung erneut durchführen wollen, so betätigen Sie bitte den Schalter "
                          "\"Erneut starten\"!"),
           &kNavy);
}

void TMainForm::BuildFailPage() {
  TabSheetFail = AddPage(PageControl, "TabSheetFail", QStringLiteral("Fehler"));
  AddPicture(TabSheetFail, "ImageFail", plu::pictures::RedCross());
  LabelFailAdvice = AddLabel(TabSheetFail, "LabelFailAdvice", 136, 8, 241, 57, kFailAdvice, &kTeal);
  LabelFail = AddLabel(TabSheetFail, "LabelFail", 136, 80, 241, 49, QStringLiteral("LabelFail"), &kRed);
  LabelFailInfo = AddLabel(TabSheetFail, "LabelFailInfo", 8, 144, 369, 41, kFailInfo, &kNavy);
  // Why a station that was found could not be opened: under the one-line "Es wurde keine
  // railHUBneo gefunden", across the page below the picture; shown only then.
  LabelFailCause = AddLabel(TabSheetFail, "LabelFailCause", 8, 98, 369, 45, QString(), &kRed);
  LabelFailCause->hide();
}

void TMainForm::BuildButtonBand() {
  PanelButtons = new QWidget(this);
  PanelButtons->setObjectName(QStringLiteral("PanelButtons"));
  PanelButtons->setGeometry(0, kClientHeight - kButtonsHeight, kClientWidth, kButtonsHeight);
  PanelButtons->setLayoutDirection(Qt::LeftToRight);
  BitBtnCancel =
      AddButton(PanelButtons, "BitBtnCancel", 8, QStringLiteral("Abbrechen"), plu::pictures::GlyphCancel(), false);
  BitBtnReStart = AddButton(PanelButtons, "BitBtnReStart", 144, QStringLiteral("Erneu&t starten"),
                            plu::pictures::GlyphArrow(), true);
  BitBtnNext =
      AddButton(PanelButtons, "BitBtnNext", 280, QStringLiteral("&Starten"), plu::pictures::GlyphArrow(), true);
  BitBtnClose =
      AddButton(PanelButtons, "BitBtnClose", 280, QStringLiteral("&Schließen"), plu::pictures::GlyphDoor(), false);
  BitBtnReStart->hide();
  BitBtnClose->hide();
  BitBtnNext->setDefault(true);
  for (QPushButton* button : {BitBtnCancel, BitBtnReStart, BitBtnNext, BitBtnClose})
    connect(button, &QPushButton::clicked, this, [this, button] { BitBtnClick(button); });
}

void TMainForm::SetTabOrder() {
  setTabOrder(CheckBoxUpdateSameVersion, CheckBoxFirmwareOnly);
  setTabOrder(CheckBoxFirmwareOnly, BitBtnCancel);
  setTabOrder(BitBtnCancel, BitBtnReStart);
  setTabOrder(BitBtnReStart, BitBtnNext);
  setTabOrder(BitBtnNext, BitBtnClose);
}

QString TMainForm::PageCaption(const QWidget* page) {
  return page ? page->property(kPageCaptionProperty).toString() : QString();
}

QWidget* TMainForm::CurrentPage() const { return PageControl->currentWidget(); }

void TMainForm::FormCreate() {
  const QString caption = QStringLiteral("pocketLOK Aktualisierungsprogramm V") + QLatin1Char(HexDigit(kVersionMajor)) +
                          QLatin1Char('.') + QLatin1Char(HexDigit(kVersionMinor >> 4)) +
                          QLatin1Char(HexDigit(kVersionMinor));
  setWindowTitle(caption);

  QSettings settings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (settings.status() == QSettings::NoError && screen) {
    settings.beginGroup(QString::fromLatin1(kSettingsGroup));
    const QSize screenSize = screen->geometry().size();
    const QSize outer = frameGeometry().size();
    // The frame is fixed, so only the place is restored; the size values only feed the centring defaults.
    const int h = ReadInteger(settings, "Height", outer.height());
    const int top = ReadInteger(settings, "Top", (screenSize.height() - h) / 2);
    const int w = ReadInteger(settings, "Width", outer.width());
    const int left = ReadInteger(settings, "Left", (screenSize.width() - w) / 2);
    move(left, top);
    // "Maximized" applies only to a sizeable frame, which this window does not have.
    settings.endGroup();
  }

  ShowPage(TabSheetIntroduction);
  BitBtnNext->setFocus();
}

void TMainForm::FormDestroy() {
  try {
    QSettings settings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
    if (settings.status() != QSettings::NoError) return;
    settings.beginGroup(QString::fromLatin1(kSettingsGroup));
    const int usage = ReadInteger(settings, "Usage", 0);
    WriteInteger(settings, "Usage", usage == INT_MAX ? usage : usage + 1);
    const Qt::WindowStates state = windowState();
    if (!(state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
      WriteInteger(settings, "Left", x());
      WriteInteger(settings, "Top", y());
    }
    settings.setValue(QStringLiteral("Maximized"),
                      (state & Qt::WindowMaximized) ? QStringLiteral("1") : QStringLiteral("0"));
    settings.endGroup();
    settings.sync();
  } catch (...) {
    // Storing the place must never keep the program from ending.
  }
}

void TMainForm::ShowPage(QWidget* Page) {
  {
    DrawingLock lock(this);
    LabelPageControl->setText(PageCaption(Page));
    LabelPageControl->adjustSize();
    PageControl->setCurrentWidget(Page);
  }
  emit PageShown(PageCaption(Page));
}

void TMainForm::ShowFailPage(const QString& Message, const QString& Cause) {
  ShowPage(TabSheetFail);
  // Starting again is offered only where it can help.
  const bool restart = plu::RestartCanHelp(Message.toStdString());
  LabelFailAdvice->setText(restart ? kFailAdvice : QString::fromStdString(plu::StandInFailAdvice()));
  LabelFailInfo->setText(restart ? kFailInfo : QString::fromStdString(plu::StandInFailInfo()));
  LabelFail->setText(Message);
  LabelFailCause->setText(Cause);
  LabelFailCause->setVisible(!Cause.isEmpty());
  BitBtnCancel->setEnabled(true);
  BitBtnNext->setEnabled(true);
  BitBtnCancel->show();
  BitBtnClose->hide();
  BitBtnNext->hide();
  BitBtnReStart->setVisible(restart);
  QPushButton* focus = restart ? BitBtnReStart : BitBtnCancel;
  focus->setDefault(true);
  focus->setFocus();
  repaint();
}

void TMainForm::BitBtnClick(QObject* Sender) {
  if (Sender == BitBtnNext && CurrentPage() == TabSheetIntroduction) {
    ShowPage(TabSheetConnection);
    BitBtnNext->setFocus();
    BitBtnNext->setText(QStringLiteral("Wei&ter"));
  } else if (Sender == BitBtnNext && CurrentPage() == TabSheetConnection) {
    // An exception must not leave a Qt event handler; it ends the attempt on the failure page.
    try {
      ConnectStation();
    } catch (const std::exception& e) {
      ShowFailPage(QStringLiteral("Unerwarteter Fehler: ") + QString::fromStdString(e.what()));
    }
  } else if (Sender == BitBtnReStart) {
    ShowPage(TabSheetConnection);
    BitBtnReStart->hide();
    BitBtnClose->hide();
    BitBtnCancel->show();
    BitBtnNext->show();
    BitBtnNext->setFocus();
  } else if (Sender == BitBtnCancel || Sender == BitBtnClose) {
    close();
  }
  LabelPageControl->setText(PageCaption(CurrentPage()));
  LabelPageControl->adjustSize();
}

void TMainForm::ConnectStation() {
  fDevice.reset();
  const plu::UpdateOptions options{CheckBoxUpdateSameVersion->isChecked(), CheckBoxFirmwareOnly->isChecked()};
  plu::StationConnection connection = plu::ConnectStation(
      *fSearchUSB, [](std::chrono::milliseconds pause) { QThread::msleep(pause.count()); }, options);
  fDevice = std::move(connection.Device);
  if (!connection.Ready()) {
    // What the page cannot say in full (the build hint) goes to stderr as well.
    const std::string console = connection.ConsoleText();
    if (!console.empty()) std::fprintf(stderr, "%s\n", console.c_str());
    ShowFailPage(QString::fromStdString(connection.Error), QString::fromStdString(connection.Advice));
    return;
  }

  LabelUpdate->hide();
  ProgressBarUpdate->hide();
  ShowPage(TabSheetUpdate);
  BitBtnCancel->setEnabled(false);
  BitBtnNext->setEnabled(false);

  // The worker starts at once and deletes itself when it ends.
  new TUpdateThread(this, fDevice.get());
}

bool TMainForm::FormCloseQuery() {
  if (CurrentPage() == TabSheetUpdate) {
    QMessageBox::information(this, QStringLiteral("Information"),
                             QStringLiteral("Im Moment läuft die Aktualisierung!\rDas Abbrechen ist daher derzeit "
                                            "nicht möglich!"));
    return false;
  }
  return true;
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery())
    event->accept();
  else
    event->ignore();
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  auto usable = [this](QPushButton* b) { return b->isVisibleTo(this) && b->isEnabled(); };
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    // The focused button takes Enter; otherwise the default button does.
    for (QPushButton* b : {BitBtnCancel, BitBtnReStart, BitBtnNext, BitBtnClose}) {
      if (b->hasFocus() && usable(b)) {
        b->click();
        return;
      }
    }
    for (QPushButton* b : {BitBtnCancel, BitBtnReStart, BitBtnNext, BitBtnClose}) {
      if (b->isDefault() && usable(b)) {
        b->click();
        return;
      }
    }
  } else if (plain && event->key() == Qt::Key_Escape) {
    for (QPushButton* b : {BitBtnCancel, BitBtnClose}) {
      if (usable(b)) {
        b->click();
        return;
      }
    }
  }
  QWidget::keyPressEvent(event);
}

void TMainForm::WaitForWorkers() {
  // A worker hands its results to this window with blocking calls; keep serving them until
  // every worker has ended, so none is left waiting on a window that is gone.
  // A worker that ends deletes itself, possibly while events are served here: hold each one
  // through a guarded pointer.
  for (const QPointer<TUpdateThread> worker : findChildren<TUpdateThread*>(Qt::FindDirectChildrenOnly)) {
    while (worker && !worker->wait(10)) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

void TMainForm::WorkerStatus(const QString& text) {
  LabelUpdateInfo->setText(text);
  repaint();
  emit StatusTextChanged(text);
}

void TMainForm::WorkerStartProgress() {
  ProgressBarUpdate->setValue(0);
  ProgressBarUpdate->setMaximum(100);
  ProgressBarUpdate->show();
  LabelUpdate->show();
  emit ProgressChanged(0);
}

void TMainForm::WorkerProgress(int32_t position, int32_t maxProgress) {
  if (maxProgress <= 0) return;
  const int percent = plu::ProgressPercent(position, maxProgress);
  // Several blocks make one percent: the bar is painted again only when its value moved.
  const bool moved = ProgressBarUpdate->value() != percent;
  ProgressBarUpdate->setValue(percent);
  emit ProgressChanged(percent);
  if (moved) ProgressBarUpdate->repaint();
}

void TMainForm::WorkerSuccess() {
  ShowPage(TabSheetSuccess);
  BitBtnCancel->setEnabled(true);
  BitBtnNext->setEnabled(true);
  BitBtnCancel->hide();
  BitBtnNext->hide();
  BitBtnClose->show();
  BitBtnClose->setDefault(true);
  BitBtnClose->setFocus();
  BitBtnReStart->show();
  repaint();
}

void TMainForm::WorkerFailure(const QString& message) {
  // An empty message leaves the failure text as it stands.
  ShowFailPage(message.isEmpty() ? LabelFail->text() : message);
}
