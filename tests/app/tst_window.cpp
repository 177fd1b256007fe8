// The wizard window without a station: its design, caption, placement between runs, keys and
// the close guard outside an update; the version and progress helpers of the update run.
#include <QCheckBox>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QtTest>

#include <atomic>
#include <thread>

#include "app/QtUiThread.h"
#include "app/core/UpdateThread.h"
#include "tests/app/WizardRig.h"

using plu::test::ButtonStates;
using plu::test::SettingsSandbox;
using plu::test::WizardRig;

namespace {

// Finds a label by its complete text, looking through the page and everything nested in it. The
// match is exact, so quotes and trailing spaces count. The first hit wins, which is enough as long
// as no two labels on one page share a text; nullptr tells the caller that the text is absent.
QLabel* LabelWithText(QWidget* page, const QString& text) {
  for (QLabel* l : page->findChildren<QLabel*>())
    if (l->text() == text) return l;
  return nullptr;
}

// Gives the top left corner of a window centred by its outer size. frameGeometry includes the
// decorations that size() leaves out, and the whole screen counts, not just its work area. The
// integer division drops a half pixel: an outer width of 392 on a screen 1001 wide gives 609 / 2 =
// 304.
QPoint Centred(const TMainForm& form) {
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  const QSize outer = form.frameGeometry().size();
  return QPoint((screen.width() - outer.width()) / 2, (screen.height() - outer.height()) / 2);
}

} // namespace

// Qt Test runs each private slot as a test function, except init and cleanup, which surround the
// others, and the slots ending in _data, which fill the table for the slot named without that
// ending. The body runs once for each row, so the six rows of placement_data build six separate
// windows.
class WindowTest : public QObject {
  Q_OBJECT

private slots:
  // Called before each test function and again before each data row. Values stored by one row
  // therefore cannot reach the next one, which matters for the rows that expect a first start with
  // nothing stored.
  void init() { fSettings = std::make_unique<SettingsSandbox>(); }
  void cleanup() { fSettings.reset(); }

  void design_places_every_control();
  void design_texts_and_colours();
  void start_state();
  void caption_and_header();
  void pictures_are_drawn();
  void intro_to_connection_keeps_options();

  void placement_data();
  void placement();
  void stored_values_after_run_data();
  void stored_values_after_run();
  void unreachable_settings_keep_designed_place();

  void escape_closes_on_static_pages_data();
  void escape_closes_on_static_pages();
  void enter_reaches_next_then_focused_button();
  void accelerators();

  void ui_thread_services();
  void format_software_version_data();
  void format_software_version();
  void progress_percent_data();
  void progress_percent();

private:
  // Held from init to cleanup. The rigs are locals of the test functions and are gone before
  // cleanup drops the sandbox, so whatever a window stores as it ends still lands inside it.
  std::unique_ptr<SettingsSandbox> fSettings;
};

void WindowTest::design_places_every_control() {
  WizardRig rig(plu::test::WithStations(0));
  TMainForm& f = rig.Form();
  // Equal minimum and maximum sizes are what keep the user from resizing the window, so all three
  // are compared; the missing maximise button closes the remaining way to another size.
  QCOMPARE(f.size(), QSize(392, 268));
  QCOMPARE(f.minimumSize(), QSize(392, 268));
  QCOMPARE(f.maximumSize(), QSize(392, 268));
  QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));

  // Each rectangle is relative to the widget's own parent, not to the window. The three bands
  // stack without a gap: the header ends at 22, the pages at 22 + 205 = 227, the buttons at 227 +
  // 41 = 268, the window's height. Next and Close share one rectangle, so they must not be shown
  // together.
  const struct {
    const char* name;
    QRect rect;
  } expected[] = {
      {"PanelPageControl", {0, 0, 392, 22}},
      {"ImagePageControl", {370, 0, 22, 22}},
      {"PageControl", {0, 22, 392, 205}},
      {"PanelButtons", {0, 227, 392, 41}},
      {"BitBtnCancel", {8, 8, 105, 25}},
      {"BitBtnReStart", {144, 8, 105, 25}},
      {"BitBtnNext", {280, 8, 105, 25}},
      {"BitBtnClose", {280, 8, 105, 25}},
      {"ImageIntroduction", {8, 8, 120, 90}},
      {"LabelIntroduction", {135, 8, 241, 65}},
      {"CheckBoxUpdateSameVersion", {136, 60, 233, 17}},
      {"CheckBoxFirmwareOnly", {136, 80, 233, 17}},
      {"ImageConnection", {8, 8, 120, 90}},
      {"Label2", {135, 80, 241, 33}},
      {"Label1", {135, 114, 241, 17}},
      {"ImageUpdate", {8, 8, 120, 90}},
      {"ProgressBarUpdate", {136, 84, 241, 16}},
      {"LabelUpdateInfo", {8, 104, 369, 33}},
      {"ImageSuccess", {8, 8, 120, 90}},
      {"LabelSuccess", {136, 8, 241, 89}},
      {"ImageFail", {8, 8, 120, 90}},
      {"LabelFail", {136, 80, 241, 49}},
      {"LabelFailInfo", {8, 144, 369, 41}},
  };
  for (const auto& e : expected) {
    auto* w = f.findChild<QWidget*>(QLatin1String(e.name));
    // QVERIFY2 leaves the test function when it fails, so the pointer is not null on the next
    // line. The name is passed as the message because the failing line is the same for each entry.
    QVERIFY2(w, e.name);
    QCOMPARE(w->geometry(), e.rect);
  }
  // For these two labels just the position is fixed; their size is left out of the comparison.
  QCOMPARE(f.LabelPageControl->pos(), QPoint(7, 1));
  QCOMPARE(f.LabelUpdate->pos(), QPoint(136, 70));

  // Page order and the pages' captions.
  const QStringList captions = {"Einleitung", "Verbinden", "Aktualisierung", "Erfolgreich", "Fehler"};
  // Both lists follow the index order of the page stack. A page inserted or moved shifts the
  // entries after it, so names and captions have to be changed together with the stack.
  const QStringList names = {"TabSheetIntroduction", "TabSheetConnection", "TabSheetUpdate", "TabSheetSuccess",
                             "TabSheetFail"};
  QCOMPARE(f.PageControl->count(), 5);
  for (int i = 0; i < 5; ++i) {
    QCOMPARE(f.PageControl->widget(i)->objectName(), names[i]);
    QCOMPARE(TMainForm::PageCaption(f.PageControl->widget(i)), captions[i]);
  }
  // Tab order: the two options, then the buttons.
  QCOMPARE(f.CheckBoxUpdateSameVersion->nextInFocusChain(), f.CheckBoxFirmwareOnly);
  // The page stack itself takes no focus, so tabbing does not stop on an empty container between
  // the options and the buttons.
  QCOMPARE(f.PageControl->focusPolicy(), Qt::NoFocus);
}

void WindowTest::design_texts_and_colours() {
  WizardRig rig(plu::test::WithStations(0));
  TMainForm& f = rig.Form();
  const QColor teal(0x00, 0x80, 0x80), navy(0x00, 0x00, 0x80), red(0xFF, 0x00, 0x00);
  // Two entries use defaults with a meaning: an invalid QColor() stands for the window's ordinary
  // text colour, and an empty rectangle turns off the checks of geometry, word wrap and fit. The
  // texts are the lookup keys too, so the trailing spaces in some of them belong to the expected
  // value.
  const struct {
    QWidget* page;
    QString text;
    QColor colour;
    QRect rect;
  } labels[] = {
      {f.TabSheetIntroduction,
       QStringLiteral("Willkommen! Dieser Assistent hilft Ihnen beim Aktualisieren Ihrer pocketLOK. Betätigen Sie "
                      "bitte den Schalter 'Starten'."),
       teal,
       {135, 8, 241, 65}},
      {f.TabSheetIntroduction,
       QStringLiteral("Um den Assistenten zu starten betätigen Sie bitte den Schalter \"Starten\". Wenn Sie den "
                      "Assistenten nicht starten wollen, so können Sie diesen Assistenten mit dem Schalter "
                      "\"Abbrechen\" beenden!"),
       navy,
       {8, 144, 370, 41}},
      {f.TabSheetConnection, QStringLiteral("Gehen Sie bitte wie folgt vor:"), teal, {136, 8, 241, 17}},
      {f.TabSheetConnection,
       QStringLiteral("1. Verbinden Sie die railHUBneo über das USB-Kabel mit dem PC und schließen Sie die "
                      "railHUBneo an das Netzteil (Trafo) an."),
       QColor(),
       {136, 32, 241, 41}},
      {f.TabSheetConnection,
       QStringLiteral("2. Schließen Sie eine pocketLOK an der Rückmelder-Buchse an."),
       QColor(),
       {135, 80, 241, 33}},
      {f.TabSheetConnection,
       QStringLiteral("3. Betätigen Sie den Schalter \"Weiter\"."),
       QColor(),
       {135, 114, 241, 17}},
      {f.TabSheetConnection, QStringLiteral("Bitte folgen Sie den obigen Anweisungen!"), navy, {8, 144, 369, 41}},
      {f.TabSheetUpdate,
       QStringLiteral("Im Moment wird die pocketLOK aktualisiert. Im unteren Balken können Sie den Fortschritt "
                      "beobachten. Bitte warten Sie, bis die Aktualisierung abgeschlossen wurde.   "),
       teal,
       {136, 8, 241, 57}},
      {f.TabSheetUpdate, QStringLiteral("Fortschritt"), QColor(), {}},
      {f.TabSheetUpdate, QStringLiteral("LabelUpdateInfo"), QColor(), {8, 104, 369, 33}},
      {f.TabSheetUpdate, QStringLiteral("Das Abbrechen dieses Vorgangs ist nicht möglich."), navy, {8, 144, 369, 41}},
      {f.TabSheetSuccess,
       QStringLiteral("Gratulation! Sie haben die Aktualisierung der pocketLOK erfolgreich abgeschlossen. Um den "
                      "Assistenten zu beenden, betätigen Sie bitte den Schalter \"Schließen\".   "),
       teal,
       {136, 8, 241, 89}},
      {f.TabSheetSuccess,
       QStringLiteral("Um den Assistenten zu beenden, drücken Sie bitte den Schalter \"Schließen\". Wenn Sie die "
                      "Aktualisierung erneut durchführen wollen, so betätigen Sie bitte den Schalter \"Erneut "
                      "starten\"!"),
       navy,
       {8, 144, 369, 41}},
      {f.TabSheetFail,
       QStringLiteral("Die Aktualisierung konnte leider nicht erfolgreich abgeschlossen werden! Wir empfehlen Ihnen, "
                      "die Aktualisierung erneut zu starten. Drücken Sie dazu bitte den Schalter \"Erneut "
                      "starten\"!"),
       teal,
       {136, 8, 241, 57}},
      {f.TabSheetFail, QStringLiteral("LabelFail"), red, {136, 80, 241, 49}},
      {f.TabSheetFail,
       QStringLiteral("Um den Assistenten trotzdem zu beenden, drücken Sie bitte den Schalter \"Abbrechen\". Um die "
                      "Aktualisierung erneut durchführen, so betätigen Sie bitten den Schalter \"Erneut "
                      "starten\"!"),
       navy,
       {8, 144, 369, 41}},
  };
  // Taken from the form instead of being written as a constant, so labels without a colour of
  // their own are compared with whatever palette the platform supplies.
  const QColor windowText = f.palette().color(QPalette::WindowText);
  for (const auto& l : labels) {
    QLabel* label = LabelWithText(l.page, l.text);
    QVERIFY2(label, qPrintable(l.text));
    QCOMPARE(label->palette().color(QPalette::WindowText), l.colour.isValid() ? l.colour : windowText);
    // A default QRect has width and height 0 and counts as null. That is the case for
    // "Fortschritt", whose position is compared in design_places_every_control.
    if (!l.rect.isNull()) {
      QCOMPARE(label->geometry(), l.rect);
      QVERIFY(label->wordWrap());
      // The whole text fits the designed box with the font in use.
      QVERIFY2(label->heightForWidth(l.rect.width()) <= l.rect.height(), qPrintable(l.text));
    }
  }
  QCOMPARE(f.CheckBoxUpdateSameVersion->text(), QStringLiteral("Gleiche Version ebenfalls aktualisieren"));
  QCOMPARE(f.CheckBoxFirmwareOnly->text(), QStringLiteral("Nur Firmware aktualisieren"));
  QCOMPARE(f.BitBtnCancel->text(), QStringLiteral("Abbrechen"));
  // The ampersand marks the letter used with Alt. Next and Close both claim S here, and ReStart
  // shares T with the later caption Wei&ter of Next; this works because the two buttons of such a
  // pair are not visible at the same time.
  QCOMPARE(f.BitBtnReStart->text(), QStringLiteral("Erneu&t starten"));
  QCOMPARE(f.BitBtnNext->text(), QStringLiteral("&Starten"));
  QCOMPARE(f.BitBtnClose->text(), QStringLiteral("&Schließen"));

  // Header band: grey, white bold text of 15 pixels.
  QCOMPARE(f.PanelPageControl->palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
  QCOMPARE(f.LabelPageControl->palette().color(QPalette::WindowText), QColor(Qt::white));
  QVERIFY(f.LabelPageControl->font().bold());
  QVERIFY(f.LabelPageControl->font().pixelSize() > f.font().pixelSize());
  // The longest messages of a run fit the failure label.
  for (const QString& message :
       {QStringLiteral("Die Aktualisierung konnte nicht begonnen werden, da die Software in der pocketLOK neuer "
                       "(V1A.3F) ist als die verfügbare (V1.05) Software!"),
        QStringLiteral("Die Firmware der Zentrale ist nicht auf dem aktuellsten Stand! Aktualisieren Sie zuerst "
                       "die Firmware der Zentrale!")}) {
    // 241 and 49 are the width and height of LabelFail in the design. heightForWidth wraps the
    // text at that width, so a message that needs one line too many fails here instead of being
    // cut off on the screen.
    f.LabelFail->setText(message);
    QVERIFY2(f.LabelFail->heightForWidth(241) <= 49, qPrintable(message));
  }
  // Glyphs on the side the design puts them.
  QCOMPARE(f.BitBtnNext->layoutDirection(), Qt::RightToLeft);
  // A button draws its icon on the leading side of the caption. Right to left layout therefore
  // moves the glyph to the right of the text, as on the buttons that lead onwards, while Cancel
  // and Close keep it on the left.
  QCOMPARE(f.BitBtnReStart->layoutDirection(), Qt::RightToLeft);
  QCOMPARE(f.BitBtnCancel->layoutDirection(), Qt::LeftToRight);
  QCOMPARE(f.BitBtnClose->layoutDirection(), Qt::LeftToRight);
  // QFontInfo names the font really in use, which can differ from the one requested. The fit
  // checks above hold for this font and pixel size, so the line tells what a passing run was
  // measured with.
  qInfo("window font in use: %s %dpx", qPrintable(QFontInfo(f.font()).family()), QFontInfo(f.font()).pixelSize());
}

void WindowTest::start_state() {
  WizardRig rig(plu::test::WithStations(0));
  QVERIFY(rig.Show());
  TMainForm& f = rig.Form();
  QCOMPARE(f.CurrentPage(), f.TabSheetIntroduction);
  // One string holds the state of the four buttons and a caption, so a single comparison catches a
  // change to any of them. The caption in brackets is the one Next carries at the moment: &Starten
  // here, Wei&ter from the connection page on.
  QCOMPARE(ButtonStates(f), QStringLiteral("Cancel:ve ReStart:-e Next:ved Close:-e [&Starten]"));
  QCOMPARE(f.focusWidget(), f.BitBtnNext);
  QVERIFY(!f.CheckBoxUpdateSameVersion->isChecked());
  QVERIFY(!f.CheckBoxFirmwareOnly->isChecked());
  // isVisibleTo also answers no when a widget between the control and the form is hidden. As long
  // as the update page is not the current one, that alone is enough to hide both controls.
  QVERIFY(!f.LabelUpdate->isVisibleTo(&f));
  QVERIFY(!f.ProgressBarUpdate->isVisibleTo(&f));
  QCOMPARE(f.ProgressBarUpdate->minimum(), 0);
  // The bar counts in percent, which matches the 0 to 100 that ProgressPercent yields in the rows
  // below.
  QCOMPARE(f.ProgressBarUpdate->maximum(), 100);
}

void WindowTest::caption_and_header() {
  WizardRig rig(plu::test::WithStations(0));
  TMainForm& f = rig.Form();
  QCOMPARE(f.windowTitle(), QStringLiteral("pocketLOK Aktualisierungsprogramm V1.05"));
  QCOMPARE(f.LabelPageControl->text(), QStringLiteral("Einleitung"));
  // The spy is connected after the form was built, so showing the introduction is not counted and
  // the single click must give exactly one signal, with the new page's caption as its argument.
  QSignalSpy shown(&f, &TMainForm::PageShown);
  f.BitBtnNext->click();
  QCOMPARE(f.LabelPageControl->text(), QStringLiteral("Verbinden"));
  QCOMPARE(shown.count(), 1);
  QCOMPARE(shown.at(0).at(0).toString(), QStringLiteral("Verbinden"));
  // A page switch that turned painting off and did not turn it on again would leave the window
  // frozen on its old picture, although the labels already report the new page.
  QVERIFY(f.updatesEnabled());
}

void WindowTest::pictures_are_drawn() {
  WizardRig rig(plu::test::WithStations(0));
  TMainForm& f = rig.Form();
  for (const char* name : {"ImageIntroduction", "ImageConnection", "ImageUpdate", "ImageSuccess", "ImageFail"}) {
    auto* label = f.findChild<QLabel*>(QLatin1String(name));
    QVERIFY2(label, name);
    const QImage image = label->pixmap().toImage();
    // Comparing the size first also rejects a label without a picture, and it keeps the
    // coordinates used below inside the image.
    QCOMPARE(image.size(), QSize(120, 90));
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0); // transparent background
    int drawn = 0;
    for (int y = 0; y < 90; ++y)
      for (int x = 0; x < 120; ++x) drawn += image.pixelColor(x, y).alpha() > 0;
    // 500 of the 120 * 90 = 10800 pixels is a low bar: it tells a drawn picture from an empty or
    // nearly empty one and leaves the drawing itself free to change.
    QVERIFY2(drawn > 500, name);
  }
  QCOMPARE(f.ImagePageControl->pixmap().size(), QSize(16, 16));
  // Every glyph has a distinct greyed image for the disabled state.
  for (QPushButton* b : {f.BitBtnCancel, f.BitBtnReStart, f.BitBtnNext, f.BitBtnClose}) {
    const QImage normal = b->icon().pixmap(16, 16, QIcon::Normal).toImage();
    const QImage disabled = b->icon().pixmap(16, 16, QIcon::Disabled).toImage();
    QVERIFY(!normal.isNull());
    QVERIFY(normal != disabled);
  }
}

void WindowTest::intro_to_connection_keeps_options() {
  WizardRig rig(plu::test::WithStations(0));
  QVERIFY(rig.Show());
  TMainForm& f = rig.Form();
  f.CheckBoxFirmwareOnly->setChecked(true);
  f.BitBtnNext->click();
  QCOMPARE(f.CurrentPage(), f.TabSheetConnection);
  QCOMPARE(ButtonStates(f), QStringLiteral("Cancel:ve ReStart:-e Next:ved Close:-e [Wei&ter]"));
  QCOMPARE(f.focusWidget(), f.BitBtnNext);
  QVERIFY(f.CheckBoxFirmwareOnly->isChecked());
  // Neither button leads back to the introduction.
  f.BitBtnReStart->click();
  // click() also works on a button that is hidden, provided it is enabled, and ReStart is in that
  // state here. The click is thus really delivered, and the page must stay all the same.
  QCOMPARE(f.CurrentPage(), f.TabSheetConnection);
}

// Stored values before the start -> where the window opens.
void WindowTest::placement_data() {
  QTest::addColumn<QStringList>("stored"); // name=value pairs
  QTest::addColumn<QString>("left");       // number, or "c" for the centring default
  QTest::addColumn<QString>("top");
  QTest::newRow("first start") << QStringList{} << "c"
                               << "c";
  QTest::newRow("stored place") << QStringList{"Left=10", "Top=20"} << "10"
                                << "20";
  // The two coordinates fall back separately: the unreadable Left is replaced by the centred value
  // while the valid Top of 33 is still used.
  QTest::newRow("left not a number") << QStringList{"Left=abc", "Top=33"} << "c"
                                     << "33";
  // Read as it is stored, then shown inside the screen's work area.
  QTest::newRow("negative place, moved onto the screen") << QStringList{"Left=-5", "Top=-7"} << "0"
                                                         << "0";
  QTest::newRow("maximized ignored") << QStringList{"Left=11", "Top=12", "Maximized=1"} << "11"
                                     << "12";
  // The stored size does not resize the window, but it replaces the real size when the default
  // place is computed. On a screen 1000 wide, Width=100 gives (1000 - 100) / 2 = 450, where the
  // real width of 392 would give 304.
  QTest::newRow("size feeds the centring") << QStringList{"Width=100", "Height=68"} << "w100"
                                           << "h68";
}

void WindowTest::placement() {
  QFETCH(QStringList, stored);
  QFETCH(QString, left);
  QFETCH(QString, top);
  for (const QString& pair : stored) {
    const QStringList kv = pair.split(QLatin1Char('='));
    // "Left=10" becomes the name Left and the value 10. The values have to be in place before the
    // rig is built, because the position is checked straight after construction, without showing
    // the window.
    SettingsSandbox::Store(qPrintable(kv[0]), kv[1]);
  }
  WizardRig rig(plu::test::WithStations(0));
  TMainForm& f = rig.Form();
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  // Translates a table cell into a coordinate: "c" takes the centred value, "w100" or "h68"
  // centres that stored extent on the screen, and anything else is the number itself. The prefixes
  // w and h are treated alike; the caller passes the extent of the matching axis.
  auto expect = [&](const QString& v, int centred, int screenExtent) {
    if (v == QLatin1String("c")) return centred;
    if (v.startsWith(QLatin1Char('w')) || v.startsWith(QLatin1Char('h'))) return (screenExtent - v.mid(1).toInt()) / 2;
    return v.toInt();
  };
  const QPoint centre = Centred(f);
  QCOMPARE(f.pos(), QPoint(expect(left, centre.x(), screen.width()), expect(top, centre.y(), screen.height())));
  // The frame is fixed: stored sizes and the maximised flag change nothing.
  QCOMPARE(f.size(), QSize(392, 268));
  QVERIFY(!f.isMaximized());
}

void WindowTest::stored_values_after_run_data() {
  QTest::addColumn<QString>("storedUsage"); // empty: no value stored
  QTest::addColumn<bool>("minimised");
  QTest::addColumn<QString>("usage");
  QTest::newRow("first run") << QString() << false << "1";
  QTest::newRow("counting on") << "41" << false << "42";
  QTest::newRow("usage not a number") << "x" << false << "1";
  QTest::newRow("closed minimised") << "7" << true << "8";
}

void WindowTest::stored_values_after_run() {
  QFETCH(QString, storedUsage);
  QFETCH(bool, minimised);
  QFETCH(QString, usage);
  // An empty cell stores nothing at all, which is a different case from storing a text that is not
  // a number; both must end with a count of 1.
  if (!storedUsage.isEmpty()) SettingsSandbox::Store("Usage", storedUsage);
  QPoint where;
  {
    WizardRig rig(plu::test::WithStations(0));
    TMainForm& f = rig.Form();
    // The position is read back after the move and later compared with the stored one, so the test
    // does not depend on the platform placing the window at exactly 123, 45. The inner block ends
    // the rig before the settings are read.
    f.move(123, 45);
    where = f.pos();
    if (minimised) f.setWindowState(Qt::WindowMinimized);
  }
  QCOMPARE(SettingsSandbox::Value("Usage"), usage);
  QCOMPARE(SettingsSandbox::Value("Maximized"), QStringLiteral("0"));
  QVERIFY(!SettingsSandbox::Contains("Width"));
  QVERIFY(!SettingsSandbox::Contains("Height"));
  if (minimised) {
    // A minimised window has no useful position, so Left and Top are not written, while the usage
    // count still goes up from 7 to 8.
    QVERIFY(!SettingsSandbox::Contains("Left"));
    QVERIFY(!SettingsSandbox::Contains("Top"));
  } else {
    QCOMPARE(SettingsSandbox::Value("Left"), QString::number(where.x()));
    QCOMPARE(SettingsSandbox::Value("Top"), QString::number(where.y()));
  }
}

void WindowTest::unreachable_settings_keep_designed_place() {
  // A settings file that is not a file cannot be opened: the window keeps its designed place
  // and closing it does not fail.
  QTemporaryDir dir;
  // Points QSettings away from the sandbox, and must come before the rig is built. The temporary
  // directory is declared before the rig, so it is removed after the window has closed and tried
  // to store its values.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("kvt/RHN_BootLoader.conf")));
  WizardRig rig(plu::test::WithStations(0));
  // 400, 201 is the place from the design, not the centred one: without readable settings the
  // centring default is not applied either.
  QCOMPARE(rig.Form().pos(), QPoint(400, 201));
}

void WindowTest::escape_closes_on_static_pages_data() {
  QTest::addColumn<int>("page"); // 0 introduction, 1 connection, 2 failure
  QTest::newRow("introduction") << 0;
  QTest::newRow("connection") << 1;
  QTest::newRow("failure") << 2;
}

void WindowTest::escape_closes_on_static_pages() {
  QFETCH(int, page);
  WizardRig rig(plu::test::WithStations(0));
  QVERIFY(rig.Show());
  TMainForm& f = rig.Form();
  if (page >= 1) f.BitBtnNext->click();
  // The second click starts an attempt that fails because the rig has no station. The failure page
  // is already there when click() returns, so no waiting is needed.
  if (page >= 2) {
    f.BitBtnNext->click();
    QCOMPARE(f.CurrentPage(), f.TabSheetFail);
  }
  // The key goes to whichever widget has the focus, as from a real keyboard, so the test also
  // covers the way from a focused button up to the window.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QVERIFY(!f.isVisible());
}

void WindowTest::enter_reaches_next_then_focused_button() {
  WizardRig rig(plu::test::WithStations(0));
  QVERIFY(rig.Show());
  TMainForm& f = rig.Form();
  // With an option focused Enter goes to the default button.
  f.CheckBoxUpdateSameVersion->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QCOMPARE(f.CurrentPage(), f.TabSheetConnection);
  // Enter must be passed on to the default button and not toggle the option on its way.
  QVERIFY(!f.CheckBoxUpdateSameVersion->isChecked());
  // No station: the attempt fails; Enter then restarts.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QCOMPARE(f.CurrentPage(), f.TabSheetFail);
  QCOMPARE(f.LabelFail->text(), QStringLiteral("Es wurde keine railHUBneo gefunden"));
  QCOMPARE(ButtonStates(f), QStringLiteral("Cancel:ve ReStart:ved Next:-ed Close:-e [Wei&ter]"));
  // Key_Enter is the key on the number pad, Key_Return the one on the main block. Both are used in
  // this test because a handler for just one of them would go unnoticed otherwise.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
  QCOMPARE(f.CurrentPage(), f.TabSheetConnection);
  QCOMPARE(ButtonStates(f), QStringLiteral("Cancel:ve ReStart:-ed Next:ved Close:-e [Wei&ter]"));
  QCOMPARE(QApplication::focusWidget(), f.BitBtnNext);
  // A focused Cancel takes Enter itself.
  f.BitBtnCancel->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QVERIFY(!f.isVisible());
}

void WindowTest::accelerators() {
  WizardRig rig(plu::test::WithStations(0));
  QVERIFY(rig.Show());
  TMainForm& f = rig.Form();
  // A mnemonic clicks its button a moment after the key.
  QTest::keyClick(f.windowHandle(), Qt::Key_S, Qt::AltModifier); // &Starten
  QTRY_COMPARE(f.CurrentPage(), f.TabSheetConnection);
  // The same Alt+T first presses Next and then, on the failure page, ReStart. The keys are sent to
  // the window handle so that they pass through Qt's shortcut handling, which picks the button
  // that is visible.
  QTest::keyClick(f.windowHandle(), Qt::Key_T, Qt::AltModifier); // Wei&ter: no station
  QTRY_COMPARE(f.CurrentPage(), f.TabSheetFail);
  QTest::keyClick(f.windowHandle(), Qt::Key_T, Qt::AltModifier); // Erneu&t starten
  QTRY_COMPARE(f.CurrentPage(), f.TabSheetConnection);
}

void WindowTest::ui_thread_services() {
  // What the transport relies on: synchronised calls run on the GUI thread while the caller
  // waits; posted calls run later on the GUI thread, and never once the services are gone.
  auto ui = std::make_unique<plu::QtUiThread>();
  QThread* gui = QThread::currentThread();
  QThread* ranOn = nullptr;
  QThread* cancellableRanOn = nullptr;
  bool ranBeforeReturn = false, cancellableRan = false;
  std::atomic<bool> done{false};
  // The worker blocks in RunSynchronized until the GUI thread serves it. QTRY_VERIFY below keeps
  // the event loop turning meanwhile; joining the thread first would leave both sides waiting for
  // each other.
  std::thread worker([&] {
    ui->RunSynchronized([&] { ranOn = QThread::currentThread(); });
    ranBeforeReturn = ranOn != nullptr;
    plu::UiCallCanceller canceller;
    cancellableRan = ui->RunSynchronized([&] { cancellableRanOn = QThread::currentThread(); }, canceller);
    done = true;
  });
  QTRY_VERIFY_WITH_TIMEOUT(done.load(), 10000);
  worker.join();
  QCOMPARE(ranOn, gui);
  QVERIFY(ranBeforeReturn);
  QVERIFY(cancellableRan);
  QCOMPARE(cancellableRanOn, gui);

  // On the GUI thread itself both forms run at once.
  bool direct = false, directCancellable = false;
  ui->RunSynchronized([&] { direct = true; });
  plu::UiCallCanceller canceller;
  // The form with a canceller returns whether the call was run. Nothing is cancelled in this test,
  // so true is expected from the worker and from the GUI thread alike.
  QVERIFY(ui->RunSynchronized([&] { directCancellable = true; }, canceller));
  QVERIFY(direct);
  QVERIFY(directCancellable);

  int posted = 0;
  std::thread poster([&] {
    ui->Post([&] {
      QCOMPARE(QThread::currentThread(), gui);
      ++posted;
    });
  });
  poster.join();
  // join() does not process events, so the posted call is still waiting at this point. The next
  // line lets the event loop run and sees it arrive exactly once.
  QCOMPARE(posted, 0);
  QTRY_COMPARE(posted, 1);

  ui->Post([&] { ++posted; });
  // This call was posted from the GUI thread and is still queued when the services are destroyed.
  // Handling the remaining events afterwards must not run it, so the count stays at 1.
  ui.reset();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  QCOMPARE(posted, 1);
}

void WindowTest::format_software_version_data() {
  QTest::addColumn<int>("version");
  QTest::addColumn<QString>("text");
  // The high byte is written in hexadecimal without a leading zero, the low byte with two digits.
  // 0x0A0B therefore gives "VA.0B", and 0x0210 gives "V2.10" and not the decimal 2.16.
  QTest::newRow("0105") << 0x0105 << "V1.05";
  QTest::newRow("0102") << 0x0102 << "V1.02";
  QTest::newRow("0210") << 0x0210 << "V2.10";
  QTest::newRow("1A3F") << 0x1A3F << "V1A.3F";
  QTest::newRow("1234") << 0x1234 << "V12.34";
  QTest::newRow("0A0B") << 0x0A0B << "VA.0B";
  QTest::newRow("0000") << 0x0000 << "V0.00";
  QTest::newRow("FFFF") << 0xFFFF << "VFF.FF";
}

void WindowTest::format_software_version() {
  QFETCH(int, version);
  QFETCH(QString, text);
  QCOMPARE(QString::fromStdString(plu::FormatSoftwareVersion(static_cast<uint16_t>(version))), text);
}

void WindowTest::progress_percent_data() {
  QTest::addColumn<int>("position");
  QTest::addColumn<int>("max");
  QTest::addColumn<int>("percent");
  QTest::newRow("start") << 0 << 235 << 0;
  // Exact halves are rounded to the even neighbour: 1/8 is 12.5 and gives 12, 3/8 is 37.5 and
  // gives 38, 5/200 is 2.5 and gives 2. Other values go to the nearest number, so 234 of 235
  // already shows 100 before the position reaches the maximum.
  QTest::newRow("last of 235") << 234 << 235 << 100; // 99.57
  QTest::newRow("1/8 half down to even") << 1 << 8 << 12;
  QTest::newRow("3/8 half up to even") << 3 << 8 << 38;
  QTest::newRow("5/8") << 5 << 8 << 62;
  QTest::newRow("7/8") << 7 << 8 << 88;
  QTest::newRow("1/200 half to zero") << 1 << 200 << 0;
  QTest::newRow("3/200") << 3 << 200 << 2;
  QTest::newRow("5/200") << 5 << 200 << 2;
  QTest::newRow("2/3") << 2 << 3 << 67;
  QTest::newRow("26/27") << 26 << 27 << 96;
}

void WindowTest::progress_percent() {
  QFETCH(int, position);
  QFETCH(int, max);
  QFETCH(int, percent);
  QCOMPARE(plu::ProgressPercent(position, max), percent);
}

// Supplies main() with an application object and runs the class. The moc output is included below
// because a Q_OBJECT class defined in a source file needs its meta-object code in that same file.
QTEST_MAIN(WindowTest)
#include "tst_window.moc"
