// The window for every user: Enter and Escape in the open language list, the close box while
// the connection checks run, a stored place outside every screen, and what assistive technology
// reads of every control and hears of page changes and failures.
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStackedWidget>
#include <QtTest>

#include "tests/app/WizardRig.h"
#include "update/LanguageSets.h"

using plu::test::SettingsSandbox;
using plu::test::WizardRig;

namespace {

// Answers the next modal message box with OK and counts what it showed.
struct GuardWatcher {
  QString text;
  int seen = 0;
  QTimer timer;

  GuardWatcher() {
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      text = box->text();
      ++seen;
      box->button(QMessageBox::Ok)->click();
    });
    timer.start();
  }
};

// Accessibility events as a screen reader's bridge would get them.
struct Heard {
  QAccessible::Event type;
  QObject* object;
  QString name;
};
bool HeardOf(const std::vector<Heard>& heard, QAccessible::Event type, QObject* object, const QString& name) {
  for (const Heard& h : heard)
    if (h.type == type && h.object == object && h.name == name) return true;
  return false;
}

QString NameOf(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  return iface ? iface->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

QString DescriptionOf(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  return iface ? iface->text(QAccessible::Description) : QString();
}

// The label a screen reader names the control by (the control's "labelled by" relation).
QObject* LabelOf(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  if (!iface) return nullptr;
  for (const auto& relation : iface->relations(QAccessible::Label))
    if (relation.first && relation.first->object()) return relation.first->object();
  return nullptr;
}

} // namespace

class AccessTest : public QObject {
  Q_OBJECT

private slots:
  void init() { fSettings = std::make_unique<SettingsSandbox>(); }
  void cleanup() { fSettings.reset(); }

  void open_list_keeps_enter_and_escape_data();
  void open_list_keeps_enter_and_escape();
  void close_box_during_the_checks_data();
  void close_box_during_the_checks();
  void stored_place_outside_every_screen_data();
  void stored_place_outside_every_screen();
  void every_control_has_a_name();
  void page_changes_and_the_failure_are_announced();

private:
  std::unique_ptr<SettingsSandbox> fSettings;
};

void AccessTest::open_list_keeps_enter_and_escape_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<bool>("taken"); // the highlighted entry becomes the choice
  QTest::newRow("escape leaves the choice") << int(Qt::Key_Escape) << false;
  QTest::newRow("enter takes the choice") << int(Qt::Key_Return) << true;
}

void AccessTest::open_list_keeps_enter_and_escape() {
  QFETCH(int, key);
  QFETCH(bool, taken);
  const QString before = QString::fromLatin1(plu::kDefaultLanguageSet);
  QString highlighted;
  {
    WizardRig rig(plu::test::WithStations(0));
    QVERIFY(rig.Show());
    TMainForm& f = rig.Form();
    QComboBox* list = f.ComboBoxLanguageSet;
    list->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
    QTRY_VERIFY(list->view()->isVisible());
    // One entry up from the chosen one, highlighted in the open list.
    const int index = list->currentIndex();
    QVERIFY(index > 0);
    highlighted = list->itemData(index - 1).toString();
    QTest::keyClick(list->view(), Qt::Key_Up);
    QCOMPARE(list->view()->currentIndex().row(), index - 1);
    QTest::keyClick(list->view(), Qt::Key(key));
    QTRY_VERIFY(!list->view()->isVisible());
    // The list took the key: the window is still open on its first page.
    QVERIFY(f.isVisible());
    QCOMPARE(f.CurrentPage(), f.TabSheetIntroduction);
    QCOMPARE(list->currentData().toString(), taken ? highlighted : before);
    QCOMPARE(QString::fromStdString(f.Wizard().State().Options.LanguageSet), taken ? highlighted : before);
  }
  QCOMPARE(SettingsSandbox::Value("LanguageSet"), taken ? highlighted : before);
}

void AccessTest::close_box_during_the_checks_data() {
  QTest::addColumn<int>("stations");
  QTest::addColumn<bool>("closes");
  QTest::newRow("failure page: closes") << 0 << true;
  QTest::newRow("update page: the guard answers") << 1 << false;
}

void AccessTest::close_box_during_the_checks() {
  QFETCH(int, stations);
  QFETCH(bool, closes);
  WizardRig rig(plu::test::WithStations(stations));
  QVERIFY(rig.Show());
  TMainForm& f = rig.Form();
  f.BitBtnNext->click();
  // Queued before the checks start, so it is served while they run (their result comes after it).
  bool connecting = false, accepted = true;
  QMetaObject::invokeMethod(
      &f,
      [&] {
        connecting = f.Wizard().State().Connecting;
        accepted = f.close();
      },
      Qt::QueuedConnection);
  GuardWatcher guard;
  f.BitBtnNext->click();
  QVERIFY(connecting);
  QVERIFY(!accepted);
  if (closes) {
    QCOMPARE(f.Wizard().State().Page, plu::WizardPage::Fail);
    QTRY_VERIFY(!f.isVisible());
    QCOMPARE(guard.seen, 0);
    QCOMPARE(f.Wizard().ExitStatus(), plu::kExitFailure);
  } else {
    QTRY_COMPARE(guard.seen, 1);
    QCOMPARE(guard.text,
             QStringLiteral("Im Moment läuft die Aktualisierung!\rDas Abbrechen ist daher derzeit nicht möglich!"));
    QVERIFY(f.isVisible());
    QVERIFY(rig.WaitForResult());
    QCOMPARE(f.CurrentPage(), f.TabSheetSuccess);
    QVERIFY(f.isVisible());
    QCOMPARE(guard.seen, 1);
  }
}

void AccessTest::stored_place_outside_every_screen_data() {
  QTest::addColumn<int>("left");
  QTest::addColumn<int>("top");
  QTest::newRow("right of and below the screen") << 5000 << 4000;
  QTest::newRow("left of and above the screen") << -3000 << -2000;
}

void AccessTest::stored_place_outside_every_screen() {
  QFETCH(int, left);
  QFETCH(int, top);
  SettingsSandbox::Store("Left", QString::number(left));
  SettingsSandbox::Store("Top", QString::number(top));
  QPoint shown;
  {
    WizardRig rig(plu::test::WithStations(0));
    TMainForm& f = rig.Form();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(area.contains(f.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height())));
    // Moved the least it takes: to the edge nearest to the stored place.
    QCOMPARE(f.frameGeometry().right() == area.right() || f.x() == area.left(), true);
    QCOMPARE(f.frameGeometry().bottom() == area.bottom() || f.y() == area.top(), true);
    QCOMPARE(f.x() == area.left(), left < 0);
    QCOMPARE(f.y() == area.top(), top < 0);
    shown = f.pos();
  }
  // At the end the window's place is stored, as ever.
  QCOMPARE(SettingsSandbox::Value("Left"), QString::number(shown.x()));
  QCOMPARE(SettingsSandbox::Value("Top"), QString::number(shown.y()));
}

void AccessTest::every_control_has_a_name() {
  WizardRig rig(plu::test::WithStations(0));
  TMainForm& f = rig.Form();
  // Every control the user can reach, with the name a screen reader reads for it.
  const std::pair<QWidget*, QString> controls[] = {
      {f.CheckBoxUpdateSameVersion, QStringLiteral("Gleiche Version ebenfalls aktualisieren")},
      {f.CheckBoxFirmwareOnly, QStringLiteral("Nur Firmware aktualisieren")},
      {f.ProgressBarUpdate, QStringLiteral("Fortschritt")},
      {f.BitBtnCancel, QStringLiteral("Abbrechen")},
      {f.BitBtnReStart, QStringLiteral("Erneut starten")},
      {f.BitBtnNext, QStringLiteral("Starten")},
      {f.BitBtnClose, QStringLiteral("Schließen")},
  };
  for (const auto& [widget, name] : controls) QCOMPARE(NameOf(widget), name);
  // The list and the bar are labelled by the labels in front of them (the list's own name is its
  // entry on this platform; its label comes through that relation).
  QCOMPARE(f.ComboBoxLanguageSet->accessibleName(), QStringLiteral("Sprachen der pocketLOK:"));
  QCOMPARE(LabelOf(f.ComboBoxLanguageSet), static_cast<QObject*>(f.LabelLanguageSet));
  QCOMPARE(NameOf(f.LabelLanguageSet), QStringLiteral("Sprachen der pocketLOK:"));
  QCOMPARE(LabelOf(f.ProgressBarUpdate), static_cast<QObject*>(f.LabelUpdate));
  // Every page by its caption; every label by its text.
  const QStringList captions = {"Einleitung", "Verbinden", "Aktualisierung", "Erfolgreich", "Fehler"};
  for (int i = 0; i < f.PageControl->count(); ++i) {
    QWidget* page = f.PageControl->widget(i);
    QCOMPARE(NameOf(page), captions[i]);
    for (QLabel* label : page->findChildren<QLabel*>())
      if (!label->text().isEmpty()) QCOMPARE(NameOf(label), label->text());
  }
  // The status line describes the bar while the update runs.
  QCOMPARE(DescriptionOf(f.ProgressBarUpdate), f.LabelUpdateInfo->text());
}

void AccessTest::page_changes_and_the_failure_are_announced() {
  // (The offscreen platform has no accessibility bridge to listen at; the window says what it
  // raised.)
  std::vector<Heard> heard;
  WizardRig rig(plu::test::WithStations(0));
  QVERIFY(rig.Show());
  TMainForm& f = rig.Form();
  QObject::connect(&f, &TMainForm::Announced, &f, [&](QObject* object, int event) {
    heard.push_back({static_cast<QAccessible::Event>(event), object, NameOf(qobject_cast<QWidget*>(object))});
  });
  f.BitBtnNext->click();
  QVERIFY(HeardOf(heard, QAccessible::NameChanged, f.LabelPageControl, QStringLiteral("Verbinden")));
  f.BitBtnNext->click();
  QCOMPARE(f.CurrentPage(), f.TabSheetFail);
  QVERIFY(HeardOf(heard, QAccessible::NameChanged, f.LabelPageControl, QStringLiteral("Fehler")));
  QVERIFY(HeardOf(heard, QAccessible::Alert, f.LabelFail, QStringLiteral("Es wurde keine railHUBneo gefunden")));
}

QTEST_MAIN(AccessTest)
#include "tst_access.moc"
