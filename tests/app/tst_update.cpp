// Update runs against the virtual station and handheld: what gets written for each version and
// option, the handheld's flash afterwards, status lines, progress, and every failure of a run.
#include <QtTest>
#include <algorithm>
#include <set>

#include "app/core/UpdateThread.h"
#include "firmware/HandheldImage.h"
#include "tests/app/WizardRig.h"
#include "tests/support/UpdateTexts.h"

using plu::test::ButtonStates;
using plu::test::Frame;
using plu::test::SettingsSandbox;
using plu::test::WizardRig;

namespace {

// Listed in the order a run emits them: start, prepare, plan, then one closing text, kStatusAll
// when firmware is written or kStatusTable when the table goes out alone.
const QString kStatusStart = QString::fromUtf8(plu::test::kStatusInit);
const QString kStatusPrepare = QString::fromUtf8(plu::test::kStatusPrepare);
const QString kStatusPlan = QString::fromUtf8(plu::test::kStatusPlan);
const QString kStatusAll = QString::fromUtf8(plu::test::kStatusWriteAll);
const QString kStatusTable = QString::fromUtf8(plu::test::kStatusWriteTable);

// Collects the segment numbers in ascending order. The tests take this list as the exact set of
// segments a run must write with contents.
std::vector<int> NonEmptySegments(const THandheldImage& image) {
  std::vector<int> out;
  for (int s = 0; s < plu::kUpdateSegments; ++s)
    if (!SegmentEmpty(image, s)) out.push_back(s);
  return out;
}

// Takes the first argument of every recorded emission, oldest first, so the spied signal must
// carry its text as argument 0.
QStringList Texts(const QSignalSpy& spy) {
  QStringList out;
  for (const auto& args : spy) out << args.at(0).toString();
  return out;
}

// Bit flags, combined with |: SameVersion | FirmwareOnly is 3. A combination is a plain int, which
// is why options are passed as int.
enum Option { None = 0, SameVersion = 1, FirmwareOnly = 2 };

// Sets both boxes each time, so None clears whatever an earlier state left checked. Call it before
// Start.
void SetOptions(TMainForm& f, int options) {
  f.CheckBoxUpdateSameVersion->setChecked(options & SameVersion);
  f.CheckBoxFirmwareOnly->setChecked(options & FirmwareOnly);
}

// One failing run. run_failures applies scenario before the rig exists, arrange on the finished
// rig before the window shows, and check once the failure page is verified. Those three may be
// empty; message is called in every case and must be set.
struct RunFailure {
  const char* name;
  std::function<void(plu::sim::Scenario&)> scenario;
  std::function<void(WizardRig&)> arrange;
  int options;
  // The expected message; may depend on what the handheld saw.
  std::function<QString(WizardRig&)> message;
  std::function<void(WizardRig&)> check; // further checks, QVERIFY style
};

QString Fixed(const char* text) { return QString::fromUtf8(text); }

// "Fehler beim Schreiben von Segment n!" counts the segments handled before the failing one;
// the handheld accepted those and the two initialising writes.
QString SegmentMessage(WizardRig& rig) {
  // The two initialising writes, segments 0 and 216, are taken off. With 40 accepted writes the
  // message names 38. This holds only for runs that got past both of them; a refused write is not
  // in the list.
  const int written = static_cast<int>(rig.Handheld().WrittenSegments().size()) - 2;
  return QStringLiteral("Fehler beim Schreiben von Segment %1!").arg(written);
}

// The table is a function-local static, built once, so the index stored in a test row and the
// reference taken in run_failures stay valid for the whole program.
const std::vector<RunFailure>& RunFailures() {
  using plu::sim::Scenario;
  static const std::vector<RunFailure> cases = {
      {"handheld newer", [](Scenario& s) { s.handheldVersion = 0x0106; }, nullptr, None,
       [](WizardRig&) {
         return Fixed(
             "Die Aktualisierung konnte nicht begonnen werden, da die Software in der pocketLOK neuer "
             "(V1.06) ist als die verfügbare (V1.05) Software!");
       },
       [](WizardRig& rig) { QVERIFY(!rig.Handheld().InTestMode()); }},
      {"handheld much newer", [](Scenario& s) { s.handheldVersion = 0x1A3F; }, nullptr, SameVersion | FirmwareOnly,
       [](WizardRig&) {
         // The version is shown in hex, high byte without a leading zero and low byte with two
         // digits: 0x1A3F gives V1A.3F, 0x0106 gives V1.06. Neither option lets a run downgrade
         // the handheld.
         return Fixed(
             "Die Aktualisierung konnte nicht begonnen werden, da die Software in der pocketLOK neuer "
             "(V1A.3F) ist als die verfügbare (V1.05) Software!");
       },
       nullptr},
      {"same version, firmware only", [](Scenario& s) { s.handheldVersion = 0x0105; }, nullptr, FirmwareOnly,
       [](WizardRig&) {
         // The equal version rules out the firmware and FirmwareOnly rules out the table, so
         // nothing is left to write and the run ends as a failure.
         return Fixed(
             "Die installierte Software ist bereits auf dem aktuellsten Stand (V1.05). Eine Aktualisierung "
             "ist daher nicht notwendig!");
       },
       [](WizardRig& rig) {
         QVERIFY(!rig.Handheld().InTestMode());
         QCOMPARE(rig.CountXBus(0xD1, 0x09), 0); // no reset
       }},
      {"version not answered", nullptr, [](WizardRig& rig) { rig.DropHandheldAnswers(0x0B); }, None,
       [](WizardRig&) {
         return Fixed(
             "Die Aktualisierung konnte nicht begonnen werden, da die Version nicht ausgelesen werden "
             "konnte!");
       },
       [](WizardRig& rig) { QVERIFY(rig.Handheld().InTestMode()); }},
      {"boot mode not answered", nullptr, [](WizardRig& rig) { rig.DropHandheldAnswers(0xD0); }, None,
       [](WizardRig&) { return Fixed("Der BootModus konnte nicht initialisiert werden!"); },
       [](WizardRig& rig) {
         QCOMPARE(rig.CountXBus(0xD1, 0xD0), 2); // asked twice after the reset
         QCOMPARE(rig.CountXBus(0xD1, 0xD4), 0); // the bootloader is not left
       }},
      {"boot mode not confirmed", nullptr, [](WizardRig& rig) { rig.DropHandheldAnswers(0xD0, 2); }, None,
       [](WizardRig&) { return Fixed("Der BootModus konnte nicht initialisiert werden!"); },
       [](WizardRig& rig) {
         QCOMPARE(rig.CountXBus(0xD1, 0xD0), 2);
         QCOMPARE(rig.CountXBus(0xD1, 0xD4), 0);
         // Not even the erased segments 0 and 216 may go out before the boot mode is confirmed.
         QVERIFY(rig.Handheld().WrittenSegments().empty());
       }},
      {"handheld gone after the probe", nullptr,
       [](WizardRig& rig) {
         // The counter is shared because the filter outlives this function and a std::function may
         // be copied; every copy must count on in the same place.
         auto answers = std::make_shared<int>(0);
         rig.DropReplies(0, [answers](const Frame& f) {
           const bool answer = f.header == 0x41 && f.payload.size() >= 3;
           // The counter moves only for frames that match. The first answer, the one to the
           // wizard's probe, passes; the second and all later ones are dropped.
           return answer && ++*answers >= 2;
         });
       },
       None,
       [](WizardRig&) {
         return Fixed(
             "Die Aktualisierung konnte nicht begonnen werden, da die pocketLOK nicht antwortet oder nicht "
             "angeschlossen ist!");
       },
       nullptr},
      {"auto-inform flags not answered to the run", nullptr,
       [](WizardRig& rig) {
         auto reads = std::make_shared<int>(0);
         // The first 0x51 reply goes to the wizard and passes. From the second on they are
         // dropped, so the failure falls into the run itself.
         rig.DropReplies(0, [reads](const Frame& f) { return f.header == 0x51 && ++*reads >= 2; });
       },
       None, [](WizardRig&) { return Fixed("Die AutoInformFlags konnten nicht gesetzt werden!"); },
       [](WizardRig& rig) {
         int relayed = 0;
         for (const Frame& f : rig.Requests()) relayed += f.header == 0x41;
         QCOMPARE(relayed, 1); // the wizard's probe alone
       }},
      {"reset vectors refused",
       [](Scenario& s) {
         // Segment 0 is the first write of a run that includes the firmware, so this fault hits
         // the initialising write and not the later one with contents.
         s.handheldFaults.refuseSegment = 0;
         s.handheldFaults.refuseSegmentAlways = true;
       },
       nullptr, None, [](WizardRig&) { return Fixed("Fehler beim Initialisieren der Reset-Vektor Tabelle!"); },
       [](WizardRig& rig) {
         QCOMPARE(rig.Handheld().RefusedSegmentWrites(), 1); // not repeated
         // Although the update failed, the run still asks the handheld once to leave its
         // bootloader.
         QCOMPARE(rig.CountXBus(0xD1, 0xD4), 1);
       }},
      {"resource table refused",
       [](Scenario& s) {
         // Segment 216 is the second initialising write, so segment 0 has already been accepted
         // when this one fails.
         s.handheldFaults.refuseSegment = 216;
         s.handheldFaults.refuseSegmentAlways = true;
       },
       nullptr, None, [](WizardRig&) { return Fixed("Fehler beim Initialisieren der Ressourcen Tabelle!"); },
       [](WizardRig& rig) {
         QCOMPARE(rig.Handheld().WrittenSegments(), std::vector<int>{0});
         QCOMPARE(rig.CountXBus(0xD1, 0xD4), 1);
       }},
      {"segment refused twice",
       [](Scenario& s) {
         s.handheldFaults.refuseSegment = 100;
         s.handheldFaults.refuseSegmentAlways = true;
       },
       nullptr, None, SegmentMessage,
       [](WizardRig& rig) {
         // The first attempt and one repeat. The initialising writes above get no such second try.
         QCOMPARE(rig.Handheld().RefusedSegmentWrites(), 2);
         QCOMPARE(rig.CountXBus(0xD1, 0xD4), 1);
         // The run broke off: segment 0 still holds its erased state.
         const std::vector<uint8_t> flash = rig.Handheld().Flash();
         // Segment 0 is the first 128 bytes. Its contents are due as the very last write, so a run
         // that breaks off earlier leaves only the 0xFF bytes of the initialising write.
         QVERIFY(std::all_of(flash.begin(), flash.begin() + 128, [](uint8_t b) { return b == 0xFF; }));
       }},
      {"segment refused twice and the bootloader not left",
       [](Scenario& s) {
         // Two faults in one run: the segment's failure comes first and must stay on the page, not
         // be replaced by the message about leaving the bootloader.
         s.handheldFaults.refuseSegment = 100;
         s.handheldFaults.refuseSegmentAlways = true;
         s.handheldFaults.exitBootFails = true;
       },
       nullptr, None, SegmentMessage, nullptr},
      {"bootloader not left", [](Scenario& s) { s.handheldFaults.exitBootFails = true; }, nullptr, None,
       [](WizardRig&) {
         // Here every segment was accepted, yet the run counts as failed because the handheld
         // stays in its bootloader.
         return Fixed("Fehler beim Beenden des Programmierroutine. Bitte stecken Sie pocketLOK ab und wieder an!");
       },
       nullptr},
      {"station unplugged while writing", [](Scenario& s) { s.stationFaults.unplugAfter = 100; }, nullptr, None,
       SegmentMessage, nullptr},
  };
  return cases;
}

} // namespace

// Each test builds its own WizardRig, starts a run through the window and then compares the pages,
// the signals and the virtual handheld's memory with what the shipped image demands.
class UpdateTest : public QObject {
  Q_OBJECT

private slots:
  // QTest calls init and cleanup around every test and every data row, so settings saved by one
  // run cannot reach the next. The rig is local to the test and is gone before cleanup drops the
  // sandbox.
  void init() { fSettings = std::make_unique<SettingsSandbox>(); }
  void cleanup() { fSettings.reset(); }

  void full_update_writes_the_composed_image();
  void what_is_written_data();
  void what_is_written();
  void segment_refused_once_is_repeated();
  void run_failures_data();
  void run_failures();
  void window_destroyed_during_a_run();

private:
  std::unique_ptr<SettingsSandbox> fSettings;
};

void UpdateTest::full_update_writes_the_composed_image() {
  WizardRig rig(plu::test::WithHandheld(0x0104));
  QVERIFY(rig.Show());
  TMainForm& f = rig.Form();
  // A spy records only what is emitted after it is built, so all three must exist before Start.
  QSignalSpy status(&f, &TMainForm::StatusTextChanged);
  QSignalSpy progress(&f, &TMainForm::ProgressChanged);
  QSignalSpy pages(&f, &TMainForm::PageShown);
  rig.Start();
  QVERIFY(rig.WaitForResult());
  QCOMPARE(f.CurrentPage(), f.TabSheetSuccess);
  QCOMPARE(f.LabelPageControl->text(), QStringLiteral("Erfolgreich"));
  QCOMPARE(Texts(pages), (QStringList{"Verbinden", "Aktualisierung", "Erfolgreich"}));
  QCOMPARE(ButtonStates(f), QStringLiteral("Cancel:-e ReStart:ve Next:-ed Close:ved [Wei&ter]"));

  // The handheld's flash holds firmware and table; the rest stays erased.
  const THandheldImage expected = plu::ShippedHandheldImage(true, true);
  const std::vector<uint8_t> flash = rig.Handheld().Flash();
  QVERIFY(std::equal(expected.begin(), expected.begin() + plu::kFirmwareAreaSize, flash.begin()));
  QCOMPARE(rig.Handheld().Version(), 0x0105);
  QVERIFY(!rig.Handheld().InTestMode());

  // Segment 0 and 216 go out erased first and with their contents last; every other
  // non-empty segment once.
  const std::vector<int> segments = NonEmptySegments(expected);
  // As an example, non-empty segments 0, 5 and 216 must give the writes 0, 216, 5, 216, 0: three
  // segments plus two initialising writes.
  const std::vector<int> written = rig.Handheld().WrittenSegments();
  QCOMPARE(written.size(), segments.size() + 2);
  QCOMPARE(written[0], 0);
  QCOMPARE(written[1], 216);
  QCOMPARE(written[written.size() - 2], 216);
  QCOMPARE(written.back(), 0);
  // Compared as multisets because the order of the middle segments is left open, while a segment
  // written twice or left out still fails.
  QCOMPARE(std::multiset<int>(written.begin() + 2, written.end()),
           std::multiset<int>(segments.begin(), segments.end()));

  QCOMPARE(Texts(status), (QStringList{kStatusStart, kStatusPrepare, kStatusPlan, kStatusAll}));
  QCOMPARE(f.LabelUpdateInfo->text(), kStatusAll);
  QVERIFY(f.LabelUpdate->isVisibleTo(f.TabSheetUpdate));
  QVERIFY(f.ProgressBarUpdate->isVisibleTo(f.TabSheetUpdate));

  // Progress: 0 when the bar appears, then one step per segment, without a final 100 %.
  const int n = static_cast<int>(segments.size());
  QList<int> expectedProgress{0};
  // For n = 4 this expects five values: the opening 0, then ProgressPercent(0, 4) to
  // ProgressPercent(3, 4). A step is expected even when its percentage equals the one before.
  for (int i = 0; i < n; ++i) expectedProgress << plu::ProgressPercent(i, n);
  QList<int> seen;
  for (const auto& args : progress) seen << args.at(0).toInt();
  QCOMPARE(seen, expectedProgress);
  QCOMPARE(f.ProgressBarUpdate->value(), plu::ProgressPercent(n - 1, n));
}

// The rows follow two rules: firmware is written unless the handheld already has 0x0105 and
// SameVersion is off; the table is written unless FirmwareOnly is on. The one combination that
// leaves nothing to write is among the run failures.
void UpdateTest::what_is_written_data() {
  QTest::addColumn<int>("handheld"); // version, or 0 for a handheld waiting in its bootloader
  QTest::addColumn<int>("options");
  QTest::addColumn<bool>("firmware");
  QTest::addColumn<bool>("table");
  QTest::addColumn<QString>("status");
  // int() is needed because QTest wants the streamed value to have exactly the column's type, and
  // a lone Option is a type of its own.
  QTest::newRow("older, firmware only") << 0x0104 << int(FirmwareOnly) << true << false << kStatusAll;
  QTest::newRow("same, no option") << 0x0105 << int(None) << false << true << kStatusTable;
  QTest::newRow("same, same version") << 0x0105 << int(SameVersion) << true << true << kStatusAll;
  QTest::newRow("same, same version and firmware only")
      << 0x0105 << int(SameVersion | FirmwareOnly) << true << false << kStatusAll;
  QTest::newRow("bootloader, no option") << 0 << int(None) << true << true << kStatusAll;
  QTest::newRow("bootloader, firmware only") << 0 << int(FirmwareOnly) << true << false << kStatusAll;
}

void UpdateTest::what_is_written() {
  QFETCH(int, handheld);
  QFETCH(int, options);
  QFETCH(bool, firmware);
  QFETCH(bool, table);
  QFETCH(QString, status);
  plu::sim::Scenario scenario;
  // 0 serves as a marker here and is never passed on as a version.
  if (handheld == 0)
    scenario.handheld = plu::sim::HandheldPresence::Bootloader;
  else
    scenario.handheldVersion = static_cast<uint16_t>(handheld);
  WizardRig rig(scenario);
  QVERIFY(rig.Show());
  TMainForm& f = rig.Form();
  SetOptions(f, options);
  QSignalSpy statusSpy(&f, &TMainForm::StatusTextChanged);
  // Taken before Start, as the reference for the segments the run must leave alone.
  const std::vector<uint8_t> before = rig.Handheld().Flash();
  rig.Start();
  QVERIFY(rig.WaitForResult());
  QCOMPARE(f.CurrentPage(), f.TabSheetSuccess);
  QCOMPARE(Texts(statusSpy).last(), status);

  const THandheldImage expected = plu::ShippedHandheldImage(firmware, table);
  const std::vector<int> segments = NonEmptySegments(expected);
  // One entry per part, in the order the run sends them. With the table alone this is just 216,
  // and the run must both begin and end with that segment.
  std::vector<int> initialising;
  if (firmware) initialising.push_back(0);
  if (table) initialising.push_back(216);
  const std::vector<int> written = rig.Handheld().WrittenSegments();
  QCOMPARE(written.size(), initialising.size() + segments.size());
  QCOMPARE(std::vector<int>(written.begin(), written.begin() + initialising.size()), initialising);
  QCOMPARE(std::multiset<int>(written.begin() + initialising.size(), written.end()),
           std::multiset<int>(segments.begin(), segments.end()));
  // The tables' segments close the run: 216, then 0.
  std::vector<int> tail(written.end() - initialising.size(), written.end());
  // Reversed only now, since the check of the first writes needed the original order: 0, 216
  // becomes 216, 0.
  std::reverse(initialising.begin(), initialising.end());
  QCOMPARE(tail, initialising);

  // Written segments hold the composed image; the others keep what the handheld had.
  const std::vector<uint8_t> flash = rig.Handheld().Flash();
  for (int s = 0; s < 256; ++s) {
    // Gives the start of segment s in either container, which is why the parameter is auto.
    // Segment 216 begins at byte 27648.
    const auto at = [s](auto& bytes) { return bytes.begin() + s * 128; };
    const bool isWritten = std::find(segments.begin(), segments.end(), s) != segments.end();
    if (isWritten)
      QVERIFY2(std::equal(at(expected), at(expected) + 128, at(flash)), qPrintable(QString::number(s)));
    else
      QVERIFY2(std::equal(at(before), at(before) + 128, at(flash)), qPrintable(QString::number(s)));
  }
}

void UpdateTest::segment_refused_once_is_repeated() {
  plu::sim::Scenario scenario;
  scenario.handheldFaults.refuseSegment = 100;
  // The fault hits segment 100 a single time, so the repeat is accepted and the run must end as a
  // success with a complete image.
  scenario.handheldFaults.refuseSegmentAlways = false;
  WizardRig rig(scenario);
  QVERIFY(rig.Show());
  rig.Start();
  QVERIFY(rig.WaitForResult());
  QCOMPARE(rig.Form().CurrentPage(), rig.Form().TabSheetSuccess);
  QCOMPARE(rig.Handheld().RefusedSegmentWrites(), 1);
  const THandheldImage expected = plu::ShippedHandheldImage(true, true);
  const std::vector<uint8_t> flash = rig.Handheld().Flash();
  QVERIFY(std::equal(expected.begin(), expected.begin() + plu::kFirmwareAreaSize, flash.begin()));
}

void UpdateTest::run_failures_data() {
  QTest::addColumn<int>("index");
  // Only the index travels through the data table; run_failures looks the case up again, so both
  // must use the same list.
  for (std::size_t i = 0; i < RunFailures().size(); ++i) QTest::newRow(RunFailures()[i].name) << int(i);
}

void UpdateTest::run_failures() {
  QFETCH(int, index);
  const RunFailure& c = RunFailures()[index];
  plu::sim::Scenario scenario;
  // An empty std::function throws when called, hence the tests before scenario, arrange and check.
  if (c.scenario) c.scenario(scenario);
  WizardRig rig(scenario);
  // Must come before Show, so that the filters already see the replies to the wizard's own probe;
  // the cases that count replies rely on it.
  if (c.arrange) c.arrange(rig);
  QVERIFY(rig.Show());
  TMainForm& f = rig.Form();
  SetOptions(f, c.options);
  rig.Start();
  // The update page must be up first: this shows that the failure comes from the run and not from
  // the connection step.
  QCOMPARE(f.CurrentPage(), f.TabSheetUpdate);
  QVERIFY(rig.WaitForResult());
  QCOMPARE(f.CurrentPage(), f.TabSheetFail);
  QCOMPARE(f.LabelPageControl->text(), QStringLiteral("Fehler"));
  // The message is worked out only after the run, because SegmentMessage reads how many writes the
  // handheld accepted.
  QCOMPARE(f.LabelFail->text(), c.message(rig));
  QCOMPARE(ButtonStates(f), QStringLiteral("Cancel:ve ReStart:ved Next:-ed Close:-e [Wei&ter]"));
  QCOMPARE(QApplication::focusWidget(), f.BitBtnReStart);
  // A QVERIFY that fails inside check returns from the lambda alone, so check stays the last step.
  if (c.check) c.check(rig);
}

void UpdateTest::window_destroyed_during_a_run() {
  // The program may be told to end while a run goes on: the window waits for the run to end
  // and then goes; the handheld ends up fully written.
  WizardRig rig(plu::test::WithHandheld(0x0104));
  QVERIFY(rig.Show());
  TMainForm& f = rig.Form();
  QSignalSpy status(&f, &TMainForm::StatusTextChanged);
  rig.Start();
  QCOMPARE(f.CurrentPage(), f.TabSheetUpdate);
  // Waits up to 30 seconds for a status text, so the run is really under way when the window is
  // destroyed.
  QVERIFY(status.wait(30000));
  // Other work keeps the event queue busy meanwhile, so the worker ends, and deletes itself,
  // while the closing window is still serving events for it.
  QObject busy;
  bool keepBusy = true;
  // Each call queues the next one, so the event queue never runs empty. The lambda holds
  // references to busy, keepBusy and itself, so all three must outlive the last queued call.
  std::function<void()> again = [&] {
    if (keepBusy) QMetaObject::invokeMethod(&busy, again, Qt::QueuedConnection);
  };
  again();
  // Destroys the window and returns only when the run has ended. The reference f is dangling from
  // here on; the rig's handheld can still be read.
  rig.form.reset();
  keepBusy = false;
  // Delivers the call that is still queued. With keepBusy off it queues no further one, and
  // nothing is left pointing at the locals.
  QCoreApplication::processEvents();
  // init supplied a fresh sandbox, so this value can come only from the run above: it was saved
  // even though the window was closing.
  QCOMPARE(SettingsSandbox::Value("Usage"), QStringLiteral("1"));
  const THandheldImage expected = plu::ShippedHandheldImage(true, true);
  const std::vector<uint8_t> flash = rig.Handheld().Flash();
  QVERIFY(std::equal(expected.begin(), expected.begin() + plu::kFirmwareAreaSize, flash.begin()));
  QVERIFY(!rig.Handheld().InTestMode());
}

QTEST_MAIN(UpdateTest)
#include "tst_update.moc"
