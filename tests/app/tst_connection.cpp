// The connection attempt against virtual stations: its checks and messages, the auto-inform
// write, the handheld probe, the close guard during an update, and starting over.
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include "tests/app/WizardRig.h"

using plu::test::ButtonStates;
using plu::test::Frame;
using plu::test::SettingsSandbox;
using plu::test::WizardRig;

namespace {

// One way the connection attempt can fail, with the page state expected afterwards. Either
// function may be empty: failures() tests each before calling it, so a row sets just the stage it
// needs.
struct FailureCase {
  const char* name;
  // Runs before the rig exists, because the virtual devices are built from the finished scenario.
  std::function<void(plu::sim::Scenario&)> scenario;
  // Runs on the built rig but before the window is shown, for faults placed on the link itself,
  // such as swallowed replies.
  std::function<void(WizardRig&)> arrange;
  QString message;
  // Compared inverted with SearchUSB().Connected(): true means the failure must leave no open
  // connection, false that the station is still connected while the failure page shows.
  bool componentClosed;
};

const QString kNoStation = QStringLiteral("Es wurde keine railHUBneo gefunden");
const QString kTwoStations = QStringLiteral("Es darf nur EINE railHUBneo angeschlossen sein!");
// Several causes share this sentence (firmware 134, bootloader mode, invalid firmware, a silent
// station), so the text alone does not tell which check refused.
const QString kOldStation = QStringLiteral(
    "Die Firmware der Zentrale ist nicht auf dem aktuellsten Stand! Aktualisieren Sie zuerst die Firmware der "
    "Zentrale!");
const QString kFlagsUnreadable = QStringLiteral("Die AutoInformFlags konnten nicht ausgelesen werden!");
const QString kNoHandheld = QStringLiteral("Es wurde keine pocketLOK gefunden!");

// The table is built on the first call and then kept, so failures_data() and failures() see the
// same order and an index from one is valid in the other.
const std::vector<FailureCase>& FailureCases() {
  static const std::vector<FailureCase> cases = {
      {"no station", [](auto& s) { s.stations = 0; }, nullptr, kNoStation, true},
      {"two stations", [](auto& s) { s.stations = 2; }, nullptr, kTwoStations, true},
      {"firmware 134", [](auto& s) { s.stationFirmware = 134; }, nullptr, kOldStation, false},
      {"bootloader mode with new firmware",
       [](auto& s) {
         // Firmware 300 would pass the version check, as 135 already does, so the refusal must
         // come from the mode.
         s.stationMode = plu::sim::StationMode::Bootloader;
         s.stationFirmware = 300;
       },
       nullptr, kOldStation, false},
      {"firmware not valid", [](auto& s) { s.stationFirmwareInvalid = true; }, nullptr, kOldStation, false},
      {"station silent", [](auto& s) { s.stationFaults.silent = true; }, nullptr, kOldStation, false},
      {"auto-inform flags not answered", nullptr,
       [](WizardRig& rig) { rig.DropReplies(0, [](const Frame& f) { return f.header == 0x51; }); }, kFlagsUnreadable,
       false},
      {"no handheld", [](auto& s) { s.handheld = plu::sim::HandheldPresence::None; }, nullptr, kNoHandheld, false},
      {"handheld does not answer", [](auto& s) { s.handheldFaults.noAnswer = true; }, nullptr, kNoHandheld, false},
  };
  return cases;
}

// Answers the next modal message box with OK and notes what it showed.
struct MessageBoxWatcher {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  int seen = 0;
  QTimer timer;

  // Polls every 10 ms because the code that opens the box blocks in the box's own event loop; the
  // timer still fires there and can answer it. The lambda keeps a pointer to this object, so the
  // watcher must stay where it was created.
  MessageBoxWatcher() {
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // Ticks without a message box in front change nothing, so seen counts answered boxes and not
      // ticks.
      if (!box) return;
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = box->standardButtons();
      ++seen;
      // The click ends the box, so its contents are copied beforehand. The box must have an OK
      // button, or there is nothing to click.
      box->button(QMessageBox::Ok)->click();
    });
    timer.start();
  }
};

} // namespace

class ConnectionTest : public QObject {
  Q_OBJECT

private slots:
  // QtTest calls this before each test function and each data row, so no stored option carries
  // over. The rigs are locals of the tests and are gone before cleanup() removes the folder.
  void init() { fSettings = std::make_unique<SettingsSandbox>(); }
  void cleanup() { fSettings.reset(); }

  void failures_data();
  void failures();
  void firmware_135_is_accepted();
  void auto_inform_bit_3_is_added_data();
  void auto_inform_bit_3_is_added();
  void handheld_in_bootloader_counts_as_present();
  void unopenable_first_station_is_passed_over();
  void close_guard_during_update();
  void start_over_after_failure_uses_a_new_attempt();
  void restart_after_success();

private:
  std::unique_ptr<SettingsSandbox> fSettings;
};

// A row carries just the position in the table; failures() looks the case up again, which spares
// the struct from being a QVariant type.
void ConnectionTest::failures_data() {
  QTest::addColumn<int>("index");
  for (std::size_t i = 0; i < FailureCases().size(); ++i) QTest::newRow(FailureCases()[i].name) << int(i);
}

void ConnectionTest::failures() {
  QFETCH(int, index);
  const FailureCase& c = FailureCases()[index];
  plu::sim::Scenario scenario;
  if (c.scenario) c.scenario(scenario);
  WizardRig rig(scenario);
  // Must come before Start(), which sends the first requests; a reply filter installed later could
  // miss the answer it should drop.
  if (c.arrange) c.arrange(rig);
  QVERIFY(rig.Show());
  TMainForm& f = rig.Form();
  // Created after Show(), so it counts two pages: the connection page, then "Fehler". A third
  // would mean that the update page had appeared in between.
  QSignalSpy shown(&f, &TMainForm::PageShown);
  rig.Start();
  // Checked straight after Start() without serving events: the attempt is complete when the second
  // click returns.
  QCOMPARE(f.CurrentPage(), f.TabSheetFail);
  QCOMPARE(f.LabelFail->text(), c.message);
  QCOMPARE(f.LabelPageControl->text(), QStringLiteral("Fehler"));
  // Read "ReStart:ved" as shown, enabled and default, and "Next:-ed" as hidden but still enabled
  // and default. The flags are independent, so hiding a button need not clear the others.
  QCOMPARE(ButtonStates(f), QStringLiteral("Cancel:ve ReStart:ved Next:-ed Close:-e [Wei&ter]"));
  QCOMPARE(QApplication::focusWidget(), f.BitBtnReStart);
  QCOMPARE(f.SearchUSB().Connected(), !c.componentClosed);
  QCOMPARE(shown.count(), 2);
  QCOMPARE(shown.at(1).at(0).toString(), QStringLiteral("Fehler"));
  // A window left with updates switched off would no longer repaint, which the text and button
  // checks above would not notice.
  QVERIFY(f.updatesEnabled());

  // Starting over shows the connection page again with its buttons.
  f.BitBtnReStart->click();
  QCOMPARE(f.CurrentPage(), f.TabSheetConnection);
  QCOMPARE(f.LabelPageControl->text(), QStringLiteral("Verbinden"));
  QCOMPARE(ButtonStates(f), QStringLiteral("Cancel:ve ReStart:-ed Next:ved Close:-e [Wei&ter]"));
  QCOMPARE(QApplication::focusWidget(), f.BitBtnNext);
}

// The lower limit from its accepted side: 135 passes here, while the "firmware 134" row is
// refused.
void ConnectionTest::firmware_135_is_accepted() {
  plu::sim::Scenario scenario;
  scenario.stationFirmware = 135;
  // 0x0106 stands for V1.06, newer than the V1.05 on offer.
  scenario.handheldVersion = 0x0106; // the run then ends quickly, on its own message
  WizardRig rig(scenario);
  QVERIFY(rig.Show());
  TMainForm& f = rig.Form();
  rig.Start();
  QCOMPARE(f.CurrentPage(), f.TabSheetUpdate);
  QCOMPARE(f.LabelPageControl->text(), QStringLiteral("Aktualisierung"));
  // "Next:v-d" is shown and default but disabled, so Enter cannot trigger it during the run.
  QCOMPARE(ButtonStates(f), QStringLiteral("Cancel:v- ReStart:-e Next:v-d Close:-e [Wei&ter]"));
  QVERIFY(!f.LabelUpdate->isVisibleTo(&f));
  QVERIFY(!f.ProgressBarUpdate->isVisibleTo(&f));
  // Ends the run before the rig is torn down. It proves that the update page was left, not which
  // page followed.
  QVERIFY(rig.WaitForResult());
}

// The expected first write is stored | 8: 1 gives 9, 0x0C (binary 1100) already contains the 8,
// and the full value shows that the upper bits survive too.
void ConnectionTest::auto_inform_bit_3_is_added_data() {
  QTest::addColumn<uint>("stored");
  QTest::addColumn<uint>("written");
  QTest::newRow("1 -> 9") << 1u << 9u;
  QTest::newRow("bit 3 already set") << 0x0Cu << 0x0Cu;
  QTest::newRow("all bits") << 0xFFFFFFFFu << 0xFFFFFFFFu;
}

void ConnectionTest::auto_inform_bit_3_is_added() {
  QFETCH(uint, stored);
  QFETCH(uint, written);
  WizardRig rig(plu::test::WithHandheld(0x0106));
  rig.Station().SetAutoInformFlags(stored);
  QVERIFY(rig.Show());
  rig.Start();
  // The second write belongs to the run, so the list is complete only once the result is there.
  QVERIFY(rig.WaitForResult());
  // The wizard keeps the other bits; the run then sets bit 3 alone.
  QCOMPARE(rig.AutoInformWrites(), (std::vector<uint32_t>{written, 8u}));
  // The run's plain 8 replaces the wizard's value: a stored 1 goes to 9 and then to 8, and is not
  // restored.
  QCOMPARE(rig.Station().AutoInformFlags(), 8u);
}

void ConnectionTest::handheld_in_bootloader_counts_as_present() {
  plu::sim::Scenario scenario;
  scenario.handheld = plu::sim::HandheldPresence::Bootloader;
  WizardRig rig(scenario);
  QVERIFY(rig.Show());
  rig.Start();
  QCOMPARE(rig.Form().CurrentPage(), rig.Form().TabSheetUpdate);
  QVERIFY(rig.WaitForResult());
  QCOMPARE(rig.Form().CurrentPage(), rig.Form().TabSheetSuccess);
  // The probe asked test mode first, then boot mode.
  const std::vector<Frame> requests = rig.Requests();
  std::vector<std::vector<uint8_t>> relayed;
  for (const Frame& f : requests)
    if (f.header == 0x41) relayed.push_back(f.payload);
  // Guards the two index accesses below. More messages may follow, since the run also talks to the
  // handheld.
  QVERIFY(relayed.size() >= 2);
  // The last byte is the XOR of those before it: D2 ^ 00 ^ 00 = D2 here, and D1 ^ D0 = 01 in the
  // next message.
  QCOMPARE(relayed[0], (std::vector<uint8_t>{0xD2, 0x00, 0x00, 0xD2}));
  QCOMPARE(relayed[1], (std::vector<uint8_t>{0xD1, 0xD0, 0x01}));
}

void ConnectionTest::unopenable_first_station_is_passed_over() {
  // Two stations are found; the first cannot be opened (another program holds it), so the
  // attempt goes on with the second one alone.
  plu::sim::Scenario scenario;
  // Unlike the "two stations" row, where both can be opened and the attempt is refused.
  scenario.stations = 2;
  scenario.handheldVersion = 0x0106; // the run then ends quickly, on its own message
  WizardRig rig(scenario);
  rig.Station(0).SetOpenFail(true);
  rig.Station(0).SetAutoInformFlags(1);
  // Both stations start at 1, so the value at the end shows which one was written to.
  rig.Station(1).SetAutoInformFlags(1);
  QVERIFY(rig.Show());
  TMainForm& f = rig.Form();
  rig.Start();
  QCOMPARE(f.CurrentPage(), f.TabSheetUpdate);
  QVERIFY(rig.WaitForResult());
  // This failure comes from the run and not from the connection checks, as the version numbers in
  // its message show.
  QCOMPARE(f.CurrentPage(), f.TabSheetFail);
  QCOMPARE(f.LabelFail->text(),
           QStringLiteral("Die Aktualisierung konnte nicht begonnen werden, da die Software in der pocketLOK "
                          "neuer (V1.06) ist als die verfügbare (V1.05) Software!"));
  QCOMPARE(rig.Station(0).AutoInformFlags(), 1u); // never spoken to
  QCOMPARE(rig.Station(1).AutoInformFlags(), 8u);
}

void ConnectionTest::close_guard_during_update() {
  WizardRig rig;
  QVERIFY(rig.Show());
  TMainForm& f = rig.Form();
  rig.Start();
  QCOMPARE(f.CurrentPage(), f.TabSheetUpdate);
  // Keys reach no button while the run cannot be stopped (no events have been served yet, so the
  // run is still waiting for its first status line).
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &f, Qt::Key_Escape);
  // With no focused widget the key goes to the window itself, so the test also covers keys that no
  // button receives.
  QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &f, Qt::Key_Return);
  QVERIFY(f.isVisible());
  QCOMPARE(f.CurrentPage(), f.TabSheetUpdate);

  // Must exist before close(), which does not return until the message box has been answered.
  MessageBoxWatcher watcher;
  // close() returns false when the window refuses the close event.
  QVERIFY(!f.close());
  QCOMPARE(watcher.seen, 1);
  QCOMPARE(watcher.title, QStringLiteral("Information"));
  QCOMPARE(watcher.text,
           QStringLiteral("Im Moment läuft die Aktualisierung!\rDas Abbrechen ist daher derzeit nicht möglich!"));
  QCOMPARE(watcher.icon, QMessageBox::Information);
  QCOMPARE(watcher.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  QVERIFY(f.isVisible());

  QVERIFY(rig.WaitForResult());
  QCOMPARE(f.CurrentPage(), f.TabSheetSuccess);
  // The window must be active again, as focusWidget() is null while no window of the program is
  // active.
  QApplication::setActiveWindow(&f);
  QVERIFY(QTest::qWaitForWindowActive(&f));
  // On the success page Esc reaches the close button and the window closes without a question.
  QCOMPARE(ButtonStates(f), QStringLiteral("Cancel:-e ReStart:ve Next:-ed Close:ved [Wei&ter]"));
  QCOMPARE(QApplication::focusWidget(), f.BitBtnClose);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  QVERIFY(!f.isVisible());
  // The watcher ran on through the update and the final close, so a count still at 1 rules out a
  // second question.
  QCOMPARE(watcher.seen, 1);
}

void ConnectionTest::start_over_after_failure_uses_a_new_attempt() {
  plu::sim::Scenario scenario;
  scenario.handheld = plu::sim::HandheldPresence::None;
  WizardRig rig(scenario);
  QVERIFY(rig.Show());
  TMainForm& f = rig.Form();
  rig.Start();
  QCOMPARE(f.LabelFail->text(), kNoHandheld);
  // The failed probe leaves bit 3 set on the station.
  QCOMPARE(rig.Station().AutoInformFlags(), 8u);

  // The handheld is attached to the same station while the window stays open, so success requires
  // the second attempt to probe again.
  rig.Station().SetHandheld(std::make_shared<plu::sim::VirtualHandheld>());
  f.BitBtnReStart->click();
  // Restart merely returns to the connection page; this click begins the new attempt.
  f.BitBtnNext->click();
  QCOMPARE(f.CurrentPage(), f.TabSheetUpdate);
  QVERIFY(rig.WaitForResult());
  QCOMPARE(f.CurrentPage(), f.TabSheetSuccess);
  QCOMPARE(f.LabelPageControl->text(), QStringLiteral("Erfolgreich"));
  // Read through the station, because that is where the new handheld was attached.
  QCOMPARE(rig.Station().Handheld()->Version(), 0x0105);
}

void ConnectionTest::restart_after_success() {
  WizardRig rig;
  QVERIFY(rig.Show());
  TMainForm& f = rig.Form();
  rig.Start();
  QVERIFY(rig.WaitForResult());
  QCOMPARE(f.CurrentPage(), f.TabSheetSuccess);
  f.BitBtnReStart->click();
  QCOMPARE(f.CurrentPage(), f.TabSheetConnection);
  // Next and Close both carry the default flag; Close keeps its own from the success page although
  // it is hidden.
  QCOMPARE(ButtonStates(f), QStringLiteral("Cancel:ve ReStart:-e Next:ved Close:-ed [Wei&ter]"));
  // The handheld now carries the version the program offers: a second run writes the table only.
  QSignalSpy status(&f, &TMainForm::StatusTextChanged);
  f.BitBtnNext->click();
  QVERIFY(rig.WaitForResult());
  QCOMPARE(f.CurrentPage(), f.TabSheetSuccess);
  // The spy was created after the first run, so this is the last status line of the second one.
  QCOMPARE(status.last().at(0).toString(), QStringLiteral("Aktualisieren der Resourcen..."));
  // Enter reaches the focused default button, "Schließen".
  QApplication::setActiveWindow(&f);
  QVERIFY(QTest::qWaitForWindowActive(&f));
  // The key below is sent to whatever has the focus, so this check ensures that it is the close
  // button.
  QCOMPARE(QApplication::focusWidget(), f.BitBtnClose);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QVERIFY(!f.isVisible());
}

QTEST_MAIN(ConnectionTest)
#include "tst_connection.moc"
