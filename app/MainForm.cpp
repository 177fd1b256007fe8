/*
 * Builds the fixed-size wizard window from the design tables and translates in both directions
 * between Qt and the wizard flow. Clicks, keys, list choices and ticks go to fWizard; it answers
 * through WizardChanged, which copies the state into the controls and then emits the signals.
 * Construction has a fixed order: stored components, controls, the flow that borrows the
 * components, then placement and start. A click that begins the connection checks stays in a
 * nested event loop until the state is no longer connecting or the window is destroyed.
 */
#include "app/MainForm.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QCloseEvent>
#include <QEventLoop>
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
#include <QStackedWidget>
#include <QAbstractItemView>
#include <algorithm>
#include <iostream>

#include "app/Pictures.h"
#include "app/QtWindowSettings.h"
#include "app/core/LanguageChoice.h"
#include "app/core/ProgramCaption.h"
#include "app/core/StoredComponents.h"
#include "app/core/WindowPlacement.h"
#include "device/RHN_ConfigCode.h"
#include "firmware/Containers.h"
#include "update/LanguageSets.h"
#include "usb/USB.h"

namespace {

namespace design = plu::design;
using plu::WizardButton;

// Key of the dynamic property in which BuildPages leaves each page's caption for PageCaption to
// read.
const char* const kPageCaptionProperty = "pluCaption";

QString Text(plu::TextId id) { return QString::fromStdString(plu::WizardText(id)); }

QColor ToColour(plu::Rgb rgb) { return QColor(rgb.R, rgb.G, rgb.B); }

// The design's fonts are Windows fonts. Where they are missing, a condensed sans serif one pixel
// smaller takes their place: its wider letters would otherwise overflow the fixed-size labels.
QFont DesignFont(const QString& designFamily, int pixelSize) {
  QFont font;
  if (QFontDatabase::hasFamily(designFamily)) {
    font.setFamily(designFamily);
    font.setPixelSize(pixelSize);
    return font;
  }
  // A true condensed face comes first; failing that, the regular one is asked for with a narrower
  // stretch. Either way a design size of 13 pixels becomes 12.
  if (QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans Condensed"))) {
    font.setFamily(QStringLiteral("DejaVu Sans Condensed"));
  } else {
    font.setFamilies({QStringLiteral("DejaVu Sans")});
    font.setStretch(QFont::SemiCondensed);
  }
  font.setPixelSize(pixelSize - 1);
  return font;
}

QFont WindowFont() { return DesignFont(QString::fromLatin1(design::kWindowFont), design::kWindowFontPixels); }

QFont HeaderFont() {
  QFont font = DesignFont(QString::fromLatin1(design::kHeaderFont), design::kHeaderFontPixels);
  font.setBold(true);
  return font;
}

// Changes a copy of the widget's own palette, so its other colour roles stay as they were.
void SetTextColour(QWidget* w, const QColor& colour) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, colour);
  pal.setColor(QPalette::Text, colour);
  w->setPalette(pal);
}

// The last enumerator leaves the switch instead of returning, so the function has a result for
// every value and needs no default case. GlyphImage and ButtonWidget are built the same way.
QImage PictureImage(design::Picture picture) {
  switch (picture) {
  case design::Picture::Handshake: return plu::pictures::Handshake();
  case design::Picture::Flasks: return plu::pictures::Flasks();
  case design::Picture::IndustrialPlant: return plu::pictures::IndustrialPlant();
  case design::Picture::GreenTick: return plu::pictures::GreenTick();
  case design::Picture::RedCross: break;
  }
  return plu::pictures::RedCross();
}

QImage GlyphImage(design::Glyph glyph) {
  switch (glyph) {
  case design::Glyph::Cancel: return plu::pictures::GlyphCancel();
  case design::Glyph::Arrow: return plu::pictures::GlyphArrow();
  case design::Glyph::Door: break;
  }
  return plu::pictures::GlyphDoor();
}

QLabel* AddPicture(QWidget* page, const design::Page& design) {
  auto* image = new QLabel(page);
  image->setObjectName(QString::fromLatin1(design.PictureName));
  image->setGeometry(design::kPictureX, design::kPictureY, design::kPictureWidth, design::kPictureHeight);
  // Stretches the picture to the rectangle set above, whatever its size in pixels.
  image->setScaledContents(true);
  image->setAttribute(Qt::WA_TranslucentBackground);
  image->setPixmap(QPixmap::fromImage(PictureImage(design.Art)));
  return image;
}

// A fixed-size label that wraps its words, text drawn from the top left as the design places it.
QLabel* AddLabel(QWidget* page, const design::Control& c) {
  auto* label = new QLabel(page);
  label->setTextFormat(Qt::PlainText);
  // This kind takes only its position from the design and grows to fit its text on the spot;
  // width, height, wrapping and text colour are left alone.
  if (c.Type == design::Kind::SizedLabel) {
    label->move(c.X, c.Y);
    label->setText(Text(c.Text));
    label->adjustSize();
    return label;
  }
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(true);
  label->setGeometry(c.X, c.Y, c.W, c.H);
  label->setText(Text(c.Text));
  if (c.TextColour != design::Colour::WindowText) SetTextColour(label, ToColour(design::ColourValue(c.TextColour)));
  return label;
}

QPushButton* AddButton(QWidget* panel, const design::Button& b) {
  auto* button = new QPushButton(panel);
  button->setObjectName(QString::fromLatin1(b.Name));
  button->setGeometry(b.X, design::kButtonY, design::kButtonWidth, design::kButtonHeight);
  button->setText(Text(b.Caption));
  button->setIcon(plu::pictures::GlyphIcon(GlyphImage(b.Image)));
  button->setIconSize(QSize(design::kGlyphSize, design::kGlyphSize));
  // With auto-default off, a focused button that is not the default leaves Enter to the window's
  // keyPressEvent, where the wizard picks the target.
  button->setAutoDefault(false);
  // Mirroring the button's own layout puts the glyph behind the text.
  if (b.GlyphRight) button->setLayoutDirection(Qt::RightToLeft);
  return button;
}

// Suspends drawing of a window for the lifetime of the guard.
class DrawingLock {
public:
  // Remembers the earlier setting instead of assuming it was on: a guard inside another one finds
  // drawing off and leaves it off, and only the outer one turns it on again.
  explicit DrawingLock(QWidget* w) : fWidget(w), fWasEnabled(w->updatesEnabled()) { fWidget->setUpdatesEnabled(false); }
  ~DrawingLock() { fWidget->setUpdatesEnabled(fWasEnabled); }
  DrawingLock(const DrawingLock&) = delete;
  DrawingLock& operator=(const DrawingLock&) = delete;

private:
  QWidget* fWidget;
  bool fWasEnabled;
};

} // namespace

// The controls are built before fWizard exists, so the handlers connected in BuildDesign have to
// test for it. FormCreate comes last because it reads the wizard's state and starts it.
TMainForm::TMainForm(plu::HidPlatform& platform, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      fSearchUSB(std::make_unique<THidUsb>(platform, fUiThread)),
      fPocketLokFirmware(std::make_unique<TStringContainer>()),
      fPocketLokResource(std::make_unique<TBinaryContainer>()) {
  setObjectName(QStringLiteral("MainForm"));
  plu::LoadStoredComponents(*fSearchUSB, *fPocketLokFirmware, *fPocketLokResource);
  BuildDesign();
  fWizard = std::make_unique<plu::WizardFlow>(
      plu::WizardComponents{*fSearchUSB, *fPocketLokFirmware, *fPocketLokResource, fUiThread},
      static_cast<plu::WizardView&>(*this), std::cerr);
  FormCreate();
}

TMainForm::~TMainForm() {
  // The window can be destroyed while a click still waits in WaitForConnection. Quitting the loop
  // lets that call return, and its QPointer then keeps it away from the dead window.
  if (fConnectionWait) fConnectionWait->quit();
  // Waits for a run still going on; it ends without the window.
  fWizard->EndSession();
  // Still asks fWizard for the language set to store, so the wizard is released only afterwards.
  FormDestroy();
  fWizard.reset();
}

// The order matters from FindNamedControls on: it fills the pointers to the pages' controls and
// the buttons, and SetTabOrder and NameControls use them.
void TMainForm::BuildDesign() {
  setWindowTitle(Text(plu::TextId::ApplicationTitle));
  setFont(WindowFont());
  setFixedSize(design::kClientWidth, design::kClientHeight);
  move(design::kDesignLeft, design::kDesignTop);
  BuildHeaderBand();
  BuildPages();
  BuildButtonBand();
  FindNamedControls();
  SetTabOrder();
  NameControls();
}

void TMainForm::NameControls() {
  // What assistive technology reads for each control: the label in front of the list and the
  // bar names them (and takes Alt plus a mnemonic there), the pages are named by their captions.
  LabelLanguageSet->setBuddy(ComboBoxLanguageSet);
  LabelUpdate->setBuddy(ProgressBarUpdate);
  ComboBoxLanguageSet->setAccessibleName(LabelLanguageSet->text());
  ProgressBarUpdate->setAccessibleName(LabelUpdate->text());
  for (QCheckBox* box : {CheckBoxUpdateSameVersion, CheckBoxFirmwareOnly}) box->setAccessibleName(box->text());
  for (QPushButton* button : {BitBtnCancel, BitBtnReStart, BitBtnNext, BitBtnClose})
    button->setAccessibleName(button->text().remove(QLatin1Char('&')));
  for (int i = 0; i < PageControl->count(); ++i)
    PageControl->widget(i)->setAccessibleName(PageCaption(PageControl->widget(i)));
}

void TMainForm::BuildHeaderBand() {
  PanelPageControl = new QWidget(this);
  PanelPageControl->setObjectName(QStringLiteral("PanelPageControl"));
  PanelPageControl->setGeometry(0, 0, design::kClientWidth, design::kHeaderHeight);
  PanelPageControl->setAutoFillBackground(true);
  {
    QPalette pal = PanelPageControl->palette();
    pal.setColor(QPalette::Window, ToColour(design::kGrey));
    PanelPageControl->setPalette(pal);
  }
  LabelPageControl = new QLabel(PanelPageControl);
  LabelPageControl->setObjectName(QStringLiteral("LabelPageControl"));
  LabelPageControl->setTextFormat(Qt::PlainText);
  LabelPageControl->setFont(HeaderFont());
  SetTextColour(LabelPageControl, ToColour(design::kWhite));
  LabelPageControl->move(design::kHeaderLabelX, design::kHeaderLabelY);
  LabelPageControl->setText(Text(plu::TextId::PageIntroduction));
  LabelPageControl->adjustSize();
  ImagePageControl = new QLabel(PanelPageControl);
  ImagePageControl->setObjectName(QStringLiteral("ImagePageControl"));
  // A square at the right end of the band, as wide as the band is high.
  ImagePageControl->setGeometry(design::kClientWidth - design::kHeaderHeight, 0, design::kHeaderHeight,
                                design::kHeaderHeight);
  ImagePageControl->setAlignment(Qt::AlignCenter);
  ImagePageControl->setAttribute(Qt::WA_TranslucentBackground);
  ImagePageControl->setPixmap(QPixmap::fromImage(plu::pictures::HeaderSymbol()));
}

void TMainForm::BuildPages() {
  PageControl = new QStackedWidget(this);
  PageControl->setObjectName(QStringLiteral("PageControl"));
  PageControl->setGeometry(0, design::kHeaderHeight, design::kClientWidth, design::kPageHeight);
  PageControl->setFocusPolicy(Qt::NoFocus);
  for (const design::Page& p : design::Pages()) {
    auto* page = new QWidget(PageControl);
    page->setObjectName(QString::fromLatin1(p.Name));
    page->setProperty(kPageCaptionProperty, Text(p.Caption));
    // ShowWizardPage uses the WizardPage value as index into this stack, so design::Pages() must
    // list the pages in the order of that enumeration.
    PageControl->addWidget(page);
    AddPicture(page, p);
    // Goes through the whole control table for each page and picks that page's entries. The
    // picture was created first, so controls that overlap it lie on top.
    for (const design::Control& c : design::Controls())
      if (c.Page == p.Id) BuildControl(page, c);
  }
}

void TMainForm::BuildControl(QWidget* page, const design::Control& c) {
  QWidget* widget = nullptr;
  switch (c.Type) {
  case design::Kind::Label:
  case design::Kind::SizedLabel:
  case design::Kind::Picture: widget = AddLabel(page, c); break;
  case design::Kind::CheckBox: {
    auto* box = new QCheckBox(Text(c.Text), page);
    box->setGeometry(c.X, c.Y, c.W, c.H);
    widget = box;
    break;
  }
  case design::Kind::ComboBox: {
    auto* combo = new QComboBox(page);
    combo->setGeometry(c.X, c.Y, c.W, c.H);
    widget = combo;
    break;
  }
  case design::Kind::ProgressBar: {
    auto* bar = new QProgressBar(page);
    bar->setGeometry(c.X, c.Y, c.W, c.H);
    // The wizard reports progress in percent, so state.Progress can be set as it is.
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    widget = bar;
    break;
  }
  }
  // FindNamedControls looks the control up by this name; one without a name in the design cannot
  // be reached through a member.
  if (c.Name) widget->setObjectName(QString::fromLatin1(c.Name));
  if (c.Hidden) widget->hide();
}

void TMainForm::BuildButtonBand() {
  PanelButtons = new QWidget(this);
  PanelButtons->setObjectName(QStringLiteral("PanelButtons"));
  PanelButtons->setGeometry(0, design::kClientHeight - design::kButtonsHeight, design::kClientWidth,
                            design::kButtonsHeight);
  // The buttons inherit this direction, so their glyphs stay left of the text even when the
  // application runs right to left; AddButton reverses it just for those marked GlyphRight.
  PanelButtons->setLayoutDirection(Qt::LeftToRight);
  for (const design::Button& b : design::Buttons()) {
    QPushButton* button = AddButton(PanelButtons, b);
    // The button passes itself as the sender, and ButtonOf turns the pointer back into a
    // WizardButton. That works once FindNamedControls has set the four members.
    connect(button, &QPushButton::clicked, this, [this, button] { BitBtnClick(button); });
  }
}

void TMainForm::FindNamedControls() {
  // The type of the member decides what is searched for: findChild goes through all descendants
  // and needs both the name and the class to match. A control renamed in the design without its
  // line here trips the assertion in a debug build.
  auto find = [this]<typename T>(T*& field, const char* name) {
    field = findChild<T*>(QString::fromLatin1(name));
    Q_ASSERT(field);
  };
  find(BitBtnCancel, "BitBtnCancel");
  find(BitBtnReStart, "BitBtnReStart");
  find(BitBtnNext, "BitBtnNext");
  find(BitBtnClose, "BitBtnClose");
  find(TabSheetIntroduction, "TabSheetIntroduction");
  find(LabelIntroduction, "LabelIntroduction");
  find(CheckBoxUpdateSameVersion, "CheckBoxUpdateSameVersion");
  find(CheckBoxFirmwareOnly, "CheckBoxFirmwareOnly");
  find(TabSheetConnection, "TabSheetConnection");
  find(Label1, "Label1");
  find(Label2, "Label2");
  find(TabSheetUpdate, "TabSheetUpdate");
  find(LabelUpdate, "LabelUpdate");
  find(ProgressBarUpdate, "ProgressBarUpdate");
  find(LabelUpdateInfo, "LabelUpdateInfo");
  find(TabSheetSuccess, "TabSheetSuccess");
  find(LabelSuccess, "LabelSuccess");
  find(TabSheetFail, "TabSheetFail");
  find(LabelFail, "LabelFail");
  find(LabelFailInfo, "LabelFailInfo");
  find(LabelFailCause, "LabelFailCause");
  find(LabelFailAdvice, "LabelFailAdvice");
  find(LabelStandIn, "LabelStandIn");
  find(LabelLanguageSet, "LabelLanguageSet");
  find(ComboBoxLanguageSet, "ComboBoxLanguageSet");
  find(LabelSuccessLanguages, "LabelSuccessLanguages");
  // The tables as the wizard offers them; each item's data is the table's name.
  const std::vector<std::string> entries = plu::LanguageSetEntries();
  // Entry i and table i must describe the same language set, and the list's index is also the
  // index the wizard works with. Filling the list moves its current index from -1 to 0; the signal
  // is connected only afterwards, so this does not count as a choice.
  for (std::size_t i = 0; i < entries.size(); ++i)
    ComboBoxLanguageSet->addItem(QString::fromStdString(entries[i]), QString::fromLatin1(plu::LanguageSets()[i].Name));
  // The list's current entry is the user's choice; one only highlighted in the open list is not.
  connect(ComboBoxLanguageSet, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Null until the constructor has built the flow, which happens after these connections are
    // made.
    if (fWizard) fWizard->SetLanguageSetAt(index);
  });
  connect(CheckBoxUpdateSameVersion, &QCheckBox::toggled, this, [this](bool on) {
    if (fWizard) fWizard->SetUpdateSameVersion(on);
  });
  connect(CheckBoxFirmwareOnly, &QCheckBox::toggled, this, [this](bool on) {
    if (fWizard) fWizard->SetFirmwareOnly(on);
  });
}

// The wizard judges the name first, so an unknown one leaves the list untouched. Moving the list
// then reports the same index to the wizard once more through currentIndexChanged, which repeats
// the choice already made.
bool TMainForm::ChooseLanguageSet(const std::string& name) {
  if (!fWizard->SetLanguageSet(name)) return false;
  ComboBoxLanguageSet->setCurrentIndex(fWizard->LanguageSetIndex());
  return true;
}

// The wizard hears of this through the toggled signals, which are sent only when a box really
// changes; setting a box to the value it already has does nothing.
void TMainForm::SetOptions(bool sameVersion, bool firmwareOnly) {
  CheckBoxUpdateSameVersion->setChecked(sameVersion);
  CheckBoxFirmwareOnly->setChecked(firmwareOnly);
}

// Takes the same path as the mouse: a disabled button ignores the call, and a click that starts
// the connection checks returns only when they are over.
void TMainForm::Click(WizardButton button) { ButtonWidget(button)->click(); }

// Each call puts its second widget right behind its first, so the pairs form one chain only when
// they run from front to back. A new control has to be linked in at its place in this sequence.
void TMainForm::SetTabOrder() {
  setTabOrder(CheckBoxUpdateSameVersion, CheckBoxFirmwareOnly);
  setTabOrder(CheckBoxFirmwareOnly, ComboBoxLanguageSet);
  setTabOrder(ComboBoxLanguageSet, BitBtnCancel);
  setTabOrder(BitBtnCancel, BitBtnReStart);
  setTabOrder(BitBtnReStart, BitBtnNext);
  setTabOrder(BitBtnNext, BitBtnClose);
}

// Gives an empty string for a null page and for a widget that carries no caption property.
QString TMainForm::PageCaption(const QWidget* page) {
  return page ? page->property(kPageCaptionProperty).toString() : QString();
}

QWidget* TMainForm::CurrentPage() const { return PageControl->currentWidget(); }

QPushButton* TMainForm::ButtonWidget(WizardButton button) const {
  switch (button) {
  case WizardButton::Cancel: return BitBtnCancel;
  case WizardButton::ReStart: return BitBtnReStart;
  case WizardButton::Next: return BitBtnNext;
  case WizardButton::Close: break;
  }
  return BitBtnClose;
}

// The reverse of ButtonWidget, found by comparing pointers. It relies on the WizardButton values
// running from 0 without gaps up to kWizardButtonCount. Null or another widget, such as a check
// box that has the focus, gives no button.
std::optional<WizardButton> TMainForm::ButtonOf(const QObject* widget) const {
  for (int i = 0; i < plu::kWizardButtonCount; ++i) {
    const auto b = static_cast<WizardButton>(i);
    if (widget != nullptr && widget == ButtonWidget(b)) return b;
  }
  return std::nullopt;
}

void TMainForm::FormCreate() {
  // Replaces the plain title set in BuildDesign with the caption that includes the version.
  setWindowTitle(QString::fromStdString(plu::WindowCaption(plu::kVersionMajor, plu::kVersionMinor)));
  plu::QtWindowSettings settings;
  // Only the stored position is used, as the window's size is fixed. Without a screen, or without
  // a usable stored place, the window stays where the design put it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QSize screenSize = screen->geometry().size();
    const QRect outer = frameGeometry();
    const plu::WindowRect current{outer.x(), outer.y(), outer.width(), outer.height()};
    if (const auto place =
            plu::RestorePlacement(settings, plu::FrameKind::Dialog, current, screenSize.width(), screenSize.height()))
      move(place->Bounds.Left, place->Bounds.Top);
  }
  KeepOnScreen();
  LabelStandIn->setText(QString::fromStdString(fWizard->State().StandInNotice));
  LabelStandIn->setVisible(!fWizard->State().StandInNotice.empty());
  // The saved choice is taken over before the list is set to match, and both before Start, so the
  // wizard begins with the language set already in place.
  fWizard->RestoreLanguageSet(settings);
  ComboBoxLanguageSet->setCurrentIndex(fWizard->LanguageSetIndex());
  fWizard->Start();
}

void TMainForm::KeepOnScreen() {
  // A place stored while another screen was attached: shown in the nearest screen's work area.
  const QRect outer = frameGeometry();
  // Looks for the screen with the smallest squared distance to the window's frame. With equal
  // distances the first one in Qt's list wins, so a window that lies across two screens is fitted
  // into the earlier of them.
  const QScreen* nearest = nullptr;
  qint64 best = 0;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->availableGeometry();
    // The gap between the frame and the screen along one axis, or 0 where they overlap. With a
    // work area from 0 to 1919 and a frame that starts at 2500, the gap is 2500 - 1919 = 581. The
    // arithmetic is done in 64 bits because a stored position can lie far outside, and the squares
    // would not fit an int.
    const qint64 dx = std::max<qint64>({0, qint64(area.left()) - outer.right(), qint64(outer.left()) - area.right()});
    const qint64 dy = std::max<qint64>({0, qint64(area.top()) - outer.bottom(), qint64(outer.top()) - area.bottom()});
    if (!nearest || dx * dx + dy * dy < best) {
      nearest = screen;
      best = dx * dx + dy * dy;
    }
  }
  if (!nearest) return;
  const QRect area = nearest->availableGeometry();
  const plu::WindowRect fitted = plu::FitIntoWorkArea({outer.x(), outer.y(), outer.width(), outer.height()},
                                                      {area.x(), area.y(), area.width(), area.height()});
  // A window that already fits is not moved at all.
  if (fitted.Left != outer.x() || fitted.Top != outer.y()) move(fitted.Left, fitted.Top);
}

void TMainForm::FormDestroy() {
  plu::QtWindowSettings settings;
  const Qt::WindowStates state = windowState();
  // Maximized is tested first and so wins when several states are set at once; a full-screen
  // window is stored like a minimized one.
  const plu::WindowShow show = (state & Qt::WindowMaximized)                            ? plu::WindowShow::Maximized
                               : (state & (Qt::WindowMinimized | Qt::WindowFullScreen)) ? plu::WindowShow::Minimized
                                                                                        : plu::WindowShow::Normal;
  const QRect outer = frameGeometry();
  plu::StorePlacement(settings, plu::FrameKind::Dialog, show, {x(), y(), outer.width(), outer.height()});
  fWizard->StoreLanguageSet(settings);
}

// Every click of the four buttons arrives here, and a sender that is not one of them is ignored.
// Nothing may touch the window after WaitForConnection, since it can return when the window is
// already gone.
void TMainForm::BitBtnClick(QObject* Sender) {
  const std::optional<WizardButton> button = ButtonOf(Sender);
  if (!button) return;
  fWizard->Press(*button);
  WaitForConnection();
}

void TMainForm::WaitForConnection() {
  // The checks run on a thread of their own; the window keeps painting meanwhile, and the
  // click returns once the page shows their outcome. Input waits until then.
  if (!fWizard->State().Connecting) return;
  QPointer<TMainForm> self(this);
  // The loop lives on this call's stack, and fConnectionWait lends it to WizardChanged and the
  // destructor, the two places that end it. User input is held back so that no second click can
  // start another wait on top of this one.
  QEventLoop wait;
  fConnectionWait = &wait;
  wait.exec(QEventLoop::ExcludeUserInputEvents);
  // The pointer must be cleared before the loop goes out of scope, but only if the window still
  // exists: when the destructor ended the wait, the member is gone too.
  if (self) fConnectionWait = nullptr;
}

// The controls are brought up to date first, then focus and painting, then the signals and
// OnChanged, so that listeners find a window that already shows the new state.
void TMainForm::WizardChanged(const plu::WizardState& state, const plu::WizardChange& change) {
  using Kind = plu::WizardChange::Kind;
  switch (change.What) {
  case Kind::Page: ShowWizardPage(state); break;
  case Kind::Buttons: ShowButtons(state); break;
  case Kind::Status:
    LabelUpdateInfo->setText(QString::fromStdString(state.StatusText));
    ProgressBarUpdate->setAccessibleDescription(LabelUpdateInfo->text());
    break;
  case Kind::ProgressStart:
  case Kind::Progress: ShowProgress(state, change.ProgressMoved); break;
  }
  // Comes after the buttons were updated, because a disabled button does not accept the focus.
  if (change.Focus) ButtonWidget(*change.Focus)->setFocus();
  // Paints at once instead of leaving it to the event loop. By now ShowWizardPage has returned and
  // its DrawingLock is released; while that was held, nothing would be drawn.
  if (change.Repaint) repaint();
  switch (change.What) {
  case Kind::Page: emit PageShown(PageCaption(CurrentPage())); break;
  case Kind::Status: emit StatusTextChanged(LabelUpdateInfo->text()); break;
  case Kind::ProgressStart:
  case Kind::Progress: emit ProgressChanged(state.Progress); break;
  case Kind::Buttons: break;
  }
  if (OnChanged) OnChanged(state, change);
  // Last of all, so the waiting click returns only after the page is shown and every listener has
  // been told.
  if (fConnectionWait && !state.Connecting) fConnectionWait->quit();
}

void TMainForm::ShowWizardPage(const plu::WizardState& state) {
  // Caption, page, texts and buttons change one after another; the lock keeps the steps between
  // from being seen.
  DrawingLock lock(this);
  QWidget* page = PageControl->widget(static_cast<int>(state.Page));
  LabelPageControl->setText(PageCaption(page));
  LabelPageControl->adjustSize();
  PageControl->setCurrentWidget(page);
  // The texts of the other pages are set as well, whichever page is shown, so none keeps words
  // from an earlier run. Labels that are optional are hidden when their text is empty.
  LabelFail->setText(QString::fromStdString(state.FailureText));
  LabelFailAdvice->setText(QString::fromStdString(state.FailureAdvice));
  LabelFailInfo->setText(QString::fromStdString(state.FailureInfo));
  LabelSuccessLanguages->setText(QString::fromStdString(state.SuccessLanguages));
  LabelSuccessLanguages->setVisible(!state.SuccessLanguages.empty());
  LabelFailCause->setText(QString::fromStdString(state.FailureCause));
  LabelFailCause->setVisible(!state.FailureCause.empty());
  LabelUpdateInfo->setText(QString::fromStdString(state.StatusText));
  ProgressBarUpdate->setAccessibleDescription(LabelUpdateInfo->text());
  LabelUpdate->setVisible(state.ProgressVisible);
  ProgressBarUpdate->setVisible(state.ProgressVisible);
  ShowButtons(state);
  // The new page's caption, and the failure at once, as an alert.
  Announce(LabelPageControl, QAccessible::NameChanged);
  if (state.Page == plu::WizardPage::Fail) Announce(LabelFail, QAccessible::Alert);
}

// The event object lives only for this call, which is enough because it is handed over
// synchronously. The signal repeats the announcement for listeners inside the program.
void TMainForm::Announce(QObject* object, int event) {
  QAccessibleEvent raised(object, static_cast<QAccessible::Event>(event));
  QAccessible::updateAccessibility(&raised);
  emit Announced(object, event);
}

// Used for a change of page as well as for a change of the buttons alone. Each button gets all
// three properties from the state, so nothing is left over from the page before.
void TMainForm::ShowButtons(const plu::WizardState& state) {
  for (int i = 0; i < plu::kWizardButtonCount; ++i) {
    const auto b = static_cast<WizardButton>(i);
    QPushButton* button = ButtonWidget(b);
    const plu::ButtonState& s = state.Button(b);
    button->setEnabled(s.Enabled);
    button->setVisible(s.Visible);
    button->setDefault(s.Default);
  }
  BitBtnNext->setText(Text(state.NextCaption));
}

// Also handles the start of the progress, when bar and label may first have to appear.
void TMainForm::ShowProgress(const plu::WizardState& state, bool moved) {
  ProgressBarUpdate->setMaximum(100);
  ProgressBarUpdate->setValue(state.Progress);
  ProgressBarUpdate->setVisible(state.ProgressVisible);
  LabelUpdate->setVisible(state.ProgressVisible);
  // Several blocks make one percent: the bar is painted again only when its value moved.
  if (moved) ProgressBarUpdate->repaint();
}

// Goes through closeEvent like the title bar's button, so the wizard's CloseQuery is asked here
// too and can refuse.
void TMainForm::CloseWindow() { close(); }

// Returns only when the user has dismissed the box; events are still handled meanwhile.
void TMainForm::ShowInformation(const std::string& title, const std::string& text) {
  QMessageBox::information(this, QString::fromStdString(title), QString::fromStdString(text));
}

// An ignored event leaves the window open, so the wizard can hold off closing.
void TMainForm::closeEvent(QCloseEvent* event) {
  if (fWizard->CloseQuery())
    event->accept();
  else
    event->ignore();
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
  // The Enter key of the number pad arrives with KeypadModifier set, so that one is disregarded.
  // With Ctrl, Alt or Shift held, the key is not plain and goes to QWidget below.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  std::optional<WizardButton> target;
  // An open list keeps Enter and Escape (its popup takes them before the window does).
  const bool kept = ComboBoxLanguageSet->view()->isVisible();
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter))
    target = fWizard->EnterTarget(ButtonOf(focusWidget()), kept);
  else if (plain && event->key() == Qt::Key_Escape)
    target = fWizard->EscapeTarget(kept);
  // Clicking the button, instead of calling the wizard directly, keeps keys and mouse on one path:
  // a disabled target does nothing, and the wait for the connection applies here as well.
  if (target) {
    ButtonWidget(*target)->click();
    return;
  }
  QWidget::keyPressEvent(event);
}
