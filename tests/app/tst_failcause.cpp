// Why a station that was found could not be opened: the failure page keeps its sentence and
// shows the node, the cause and the fix below it, the same goes to stderr; nothing more when
// no station was found or a later attempt fails otherwise. The refusal of stand-in data fits
// the failure label.
#include <QtTest>
#include <cerrno>

#include "tests/app/StderrCapture.h"
#include "tests/app/WizardRig.h"
#include "update/StandInData.h"

using plu::test::SettingsSandbox;
using plu::test::StderrCapture;
using plu::test::WizardRig;

class FailCauseTest : public QObject {
  Q_OBJECT

private slots:
  void refused_open_is_named_with_its_cause_and_fix();
  void no_station_at_all_gives_no_cause();
  void stand_in_refusal_fits_the_failure_label();

private:
  SettingsSandbox fSettings;
};

namespace {

const QString kNoStation = QStringLiteral("Es wurde keine railHUBneo gefunden");
const char kAdvice[] =
    "/virtual/hid1: kein Zugriff (EACCES). Abhilfe: die udev-Regel " PLU_EXPECTED_UDEV_RULE
    " mit "
    "\"udevadm control --reload-rules\" und \"udevadm trigger\" laden oder die railHUBneo ab- und wieder anstecken.";

} // namespace

void FailCauseTest::refused_open_is_named_with_its_cause_and_fix() {
  WizardRig rig(plu::test::WithHandheld(0x0106));
  rig.Station(0).SetOpenFail(EACCES);
  QVERIFY(rig.Show());
  TMainForm& f = rig.Form();
  StderrCapture err;
  rig.Start();
  const std::string console = err.Text();
  QCOMPARE(f.CurrentPage(), f.TabSheetFail);
  QCOMPARE(f.LabelFail->text(), kNoStation);
  QCOMPARE(f.LabelFailCause->text(), QString::fromUtf8(kAdvice));
  QVERIFY(f.LabelFailCause->isVisibleTo(&f));
  // The whole line is readable: it fits its box and keeps clear of the sentence above and the
  // text below.
  const QRect box = f.LabelFailCause->geometry();
  QVERIFY2(f.LabelFailCause->heightForWidth(box.width()) <= box.height(), kAdvice);
  QVERIFY(box.bottom() < f.LabelFailInfo->geometry().top());
  QVERIFY(box.top() >= f.LabelFail->y() + f.LabelFail->heightForWidth(f.LabelFail->width()));
  QCOMPARE(f.LabelFailCause->palette().color(QPalette::WindowText), QColor(0xFF, 0x00, 0x00));
  QCOMPARE(console, "Es wurde keine railHUBneo gefunden\n" + std::string(kAdvice) + "\n");

  // The station opens now; the run fails for another reason and the cause is gone.
  rig.Station(0).SetOpenFail(0);
  f.BitBtnReStart->click();
  f.BitBtnNext->click();
  QVERIFY(rig.WaitForResult());
  QCOMPARE(f.CurrentPage(), f.TabSheetFail);
  QVERIFY(f.LabelFail->text().contains(QStringLiteral("(V1.06)")));
  QVERIFY(!f.LabelFailCause->isVisibleTo(&f));
}

void FailCauseTest::no_station_at_all_gives_no_cause() {
  WizardRig rig(plu::test::WithStations(0));
  QVERIFY(rig.Show());
  TMainForm& f = rig.Form();
  StderrCapture err;
  rig.Start();
  QCOMPARE(err.Text(), std::string());
  QCOMPARE(f.LabelFail->text(), kNoStation);
  QVERIFY(!f.LabelFailCause->isVisibleTo(&f));
}

void FailCauseTest::stand_in_refusal_fits_the_failure_label() {
  WizardRig rig(plu::test::WithStations(0));
  TMainForm& f = rig.Form();
  f.LabelFail->setText(QString::fromStdString(plu::StandInRefusalText()));
  QVERIFY(f.LabelFail->heightForWidth(241) <= 49);
}

QTEST_MAIN(FailCauseTest)
#include "tst_failcause.moc"
