// The exit status both editions return, as the window's pages set it: driven through the
// wizard against virtual stations and closed the way a user closes it.
#include <QtTest>

#include "app/ExitStatus.h"
#include "tests/app/WizardRig.h"

using plu::test::WizardRig;

class ExitStatusTest : public QObject {
  Q_OBJECT

private slots:
  void ClosedBeforeAnyAttempt();
  void ClosedOnTheResultPage_data();
  void ClosedOnTheResultPage();
  void ClosedAfterRestartKeepsTheLastResult();
  void SuccessAfterAFailure();

private:
  // Lives as long as the test object, so a single sandbox spans all slots and data rows; it is not
  // renewed per test.
  plu::test::SettingsSandbox fSettings;
};

namespace {

// Starts the run and waits for its result page.
void RunAttempt(WizardRig& rig) {
  // A fresh wizard needs one click to leave the introduction and a second to start. After a
  // restart the form already stands on the connection page, so only the second click is made.
  if (rig.Form().CurrentPage() == rig.Form().TabSheetIntroduction) rig.Form().BitBtnNext->click();
  rig.Form().BitBtnNext->click();
  // QVERIFY returns from this helper only: a timeout is recorded as a failure, but the calling
  // test carries on.
  QVERIFY(rig.WaitForResult());
}

} // namespace

void ExitStatusTest::ClosedBeforeAnyAttempt() {
  WizardRig rig;
  // Declared after the rig, so it is destroyed first, while the form it was given still exists.
  const plu::ExitStatusWatch status(rig.Form());
  QVERIFY(rig.Show());
  rig.Form().BitBtnNext->click(); // on to the connection page, no attempt yet
  rig.Form().BitBtnCancel->click();
  QVERIFY(!rig.Form().isVisible());
  QCOMPARE(status.Status(), 0);
}

void ExitStatusTest::ClosedOnTheResultPage_data() {
  QTest::addColumn<int>("stations");
  QTest::addColumn<QString>("page");
  QTest::addColumn<int>("status");
  // Exactly one station succeeds; none and two both end on the error page with status 1.
  QTest::newRow("success, Schließen") << 1 << "Erfolgreich" << 0;
  QTest::newRow("no station, Abbrechen") << 0 << "Fehler" << 1;
  QTest::newRow("two stations, Abbrechen") << 2 << "Fehler" << 1;
}

void ExitStatusTest::ClosedOnTheResultPage() {
  QFETCH(int, stations);
  QFETCH(QString, page);
  QFETCH(int, status);
  WizardRig rig(plu::test::WithStations(stations));
  const plu::ExitStatusWatch watch(rig.Form());
  QVERIFY(rig.Show());
  RunAttempt(rig);
  TMainForm& f = rig.Form();
  QCOMPARE(TMainForm::PageCaption(f.CurrentPage()), page);
  // The button the page offers for leaving.
  (f.BitBtnClose->isVisible() ? f.BitBtnClose : f.BitBtnCancel)->click();
  QVERIFY(!f.isVisible());
  QCOMPARE(watch.Status(), status);
}

void ExitStatusTest::ClosedAfterRestartKeepsTheLastResult() {
  WizardRig rig(plu::test::WithStations(0));
  const plu::ExitStatusWatch status(rig.Form());
  QVERIFY(rig.Show());
  RunAttempt(rig);
  rig.Form().BitBtnReStart->click();
  QCOMPARE(TMainForm::PageCaption(rig.Form().CurrentPage()), QStringLiteral("Verbinden"));
  rig.Form().BitBtnCancel->click();
  QVERIFY(!rig.Form().isVisible());
  // Closing from this same page gives 0 when no run was made; here the failed run still counts.
  QCOMPARE(status.Status(), 1);
}

void ExitStatusTest::SuccessAfterAFailure() {
  WizardRig rig(plu::test::WithStations(2));
  const plu::ExitStatusWatch status(rig.Form());
  QVERIFY(rig.Show());
  RunAttempt(rig);
  // Read while the window is still open: the result sets the status, not the closing.
  QCOMPARE(status.Status(), 1);
  // Two stations minus one leaves the single station a successful run needs.
  rig.Station(1).Unplug();
  rig.Form().BitBtnReStart->click();
  RunAttempt(rig);
  QCOMPARE(TMainForm::PageCaption(rig.Form().CurrentPage()), QStringLiteral("Erfolgreich"));
  rig.Form().BitBtnClose->click();
  QCOMPARE(status.Status(), 0);
}

QTEST_MAIN(ExitStatusTest)
#include "tst_exit_status.moc"
