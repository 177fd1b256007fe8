// Every text of the window fits its control in every language the program speaks, with the font
// the window uses: no label clipped, no check box, button, list entry or page caption cut. The
// messages a run puts on the pages are measured in the label that shows them, filled with their
// longest values.
#include <QComboBox>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionButton>
#include <string>
#include <vector>

#include "WizardRig.h"
#include "app/core/WizardDesign.h"
#include "i18n/Translate.h"
#include "update/LanguageSets.h"
#include "update/StandInData.h"

using plu::test::WizardRig;

class TextFitTest : public QObject {
  Q_OBJECT
private slots:
  void cleanup();
  void every_text_fits_data();
  void every_text_fits();

private:
  plu::test::SettingsSandbox fSettings;
};

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A message in the chosen language, its placeholders filled with the given values.
QString Message(const char* german, const std::vector<std::string>& args = {}) {
  return Q(plu::FormatText(plu::Localize(german), args));
}

QString WithoutMnemonic(QString text) { return text.remove(QLatin1Char('&')); }

// A word-wrapped label shows the whole text inside its box.
void VerifyWrappedFits(QLabel* label, const QString& text) {
  label->setText(text);
  QVERIFY2(label->heightForWidth(label->width()) <= label->height(),
           qPrintable(label->objectName() + QStringLiteral(": ") + text));
}

void VerifyStaticLabels(TMainForm& f) {
  for (QLabel* label : f.findChildren<QLabel*>()) {
    if (label->text().isEmpty() || !label->pixmap().isNull()) continue;
    if (label->wordWrap()) {
      VerifyWrappedFits(label, label->text());
    } else {
      // One line: the text's width, and for a label that sizes itself, the page's right edge.
      const int right = label->parentWidget() == f.PanelPageControl ? label->parentWidget()->width()
                                                                    : plu::design::kClientWidth;
      const int width = label->fontMetrics().horizontalAdvance(label->text());
      QVERIFY2(label->x() + width <= right, qPrintable(label->objectName() + QStringLiteral(": ") + label->text()));
    }
  }
}

void VerifyChoices(TMainForm& f) {
  for (QCheckBox* box : {f.CheckBoxUpdateSameVersion, f.CheckBoxFirmwareOnly})
    QVERIFY2(box->sizeHint().width() <= box->width(), qPrintable(box->text()));
  // Every entry of the language list shows whole in the closed list.
  QComboBox* list = f.ComboBoxLanguageSet;
  list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  QVERIFY2(list->sizeHint().width() <= list->width(), qPrintable(list->currentText()));
  QCOMPARE(list->count(), static_cast<int>(plu::LanguageSets().size()));
}

void VerifyButtons(TMainForm& f) {
  for (QPushButton* button : {f.BitBtnCancel, f.BitBtnReStart, f.BitBtnNext, f.BitBtnClose}) {
    QStyleOptionButton option;
    option.initFrom(button);
    const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
    const int text = button->fontMetrics().horizontalAdvance(WithoutMnemonic(button->text()));
    const int room = button->width() - 2 * margin - button->iconSize().width() - 4;
    QVERIFY2(text <= room, qPrintable(button->text()));
  }
}

void VerifyCaptions(TMainForm& f) {
  const int room = plu::design::kClientWidth - plu::design::kHeaderLabelX - plu::design::kHeaderHeight;
  for (const auto& page : plu::design::Pages()) {
    const QString caption = Q(plu::WizardText(page.Caption));
    QVERIFY2(f.LabelPageControl->fontMetrics().horizontalAdvance(caption) <= room, qPrintable(caption));
  }
}

void VerifyRunMessages(TMainForm& f) {
  // The status line sizes itself from x = 136 and must stay on the page.
  for (const char* status : {"Initialisierung des Programmiervorgangs (Bitte warten...)", "Vorbereiten der Daten...",
                             "Berechnen des Schreibpuffers", "Aktualisieren der Firmware und der Resourcen...",
                             "Aktualisieren der Resourcen..."}) {
    const QString text = Message(status);
    QVERIFY2(f.LabelUpdate->x() + f.LabelUpdate->fontMetrics().horizontalAdvance(text) <= plu::design::kClientWidth,
             qPrintable(text));
  }
  const std::vector<std::string> newer = {"1A", "3", "F", "1", "0", "5"};
  const std::vector<std::pair<const char*, std::vector<std::string>>> failures = {
      {"Die AutoInformFlags konnten nicht gesetzt werden!", {}},
      {"Die Aktualisierung konnte nicht begonnen werden, da die Version nicht ausgelesen werden konnte!", {}},
      {"Die Aktualisierung konnte nicht begonnen werden, da die Software in der pocketLOK neuer (V%x.%x%x) ist als "
       "die verfügbare (V%x.%x%x) Software!",
       newer},
      {"Die installierte Software ist bereits auf dem aktuellsten Stand (V%x.%x%x). Eine Aktualisierung ist daher "
       "nicht notwendig!",
       {"1", "0", "5"}},
      {"Die pocketLOK konnte nicht zurückgesetzt werden!", {}},
      {"Der BootModus konnte nicht initialisiert werden!", {}},
      {"Die Aktualisierung konnte nicht begonnen werden, da die pocketLOK nicht antwortet oder nicht angeschlossen "
       "ist!",
       {}},
      {"Fehler beim Initialisieren der Reset-Vektor Tabelle!", {}},
      {"Fehler beim Berechnen der Firmware", {}},
      {"Fehler beim Initialisieren der Ressourcen Tabelle!", {}},
      {"Die Aktualisierung konnte nicht durchgeführt werden, da keine Aktualisierung notwendig ist!", {}},
      {"Fehler beim Schreiben von Segment %d!", {"255"}},
      {"Fehler beim Beenden des Programmierroutine. Bitte stecken Sie pocketLOK ab und wieder an!", {}},
      {"Die Sprachtabelle %s ist in diesem Programm nicht enthalten!", {"NED_ESP_POR_ENG"}},
      {"Es wurde keine railHUBneo gefunden", {}},
      {"Es darf nur EINE railHUBneo angeschlossen sein!", {}},
      {"Die Firmware der Zentrale ist nicht auf dem aktuellsten Stand! Aktualisieren Sie zuerst die Firmware der "
       "Zentrale!",
       {}},
      {"Die AutoInformFlags konnten nicht ausgelesen werden!", {}},
      {"Es wurde keine pocketLOK gefunden!", {}},
  };
  for (const auto& [german, args] : failures) VerifyWrappedFits(f.LabelFail, Message(german, args));
  VerifyWrappedFits(f.LabelFail, Q(plu::Localize(plu::StandInRefusalText())));
  VerifyWrappedFits(f.LabelFailAdvice, Q(plu::Localize(plu::StandInFailAdvice())));
  VerifyWrappedFits(f.LabelFailInfo, Q(plu::Localize(plu::StandInFailInfo())));
  VerifyWrappedFits(f.LabelStandIn, Q(plu::Localize("Nur Testdaten: Dieses Programm kann keine echte pocketLOK "
                                                    "aktualisieren!")));
  // Why a station would not open, with the longest node name and rule path of a real system.
  const std::string node = "/dev/hidraw15";
  const std::string rule = "/usr/lib/udev/rules.d/70-pl-update.rules";
  VerifyWrappedFits(f.LabelFailCause,
                    Message("%s: kein Zugriff (%s). Abhilfe: die udev-Regel %s mit \"udevadm control "
                            "--reload-rules\" und \"udevadm trigger\" laden oder die railHUBneo ab- und wieder "
                            "anstecken.",
                            {node, "EACCES", rule}));
  VerifyWrappedFits(f.LabelFailCause, Message("%s: von einem anderen Programm belegt (%s). Abhilfe: das andere "
                                              "Programm beenden oder die railHUBneo ab- und wieder anstecken.",
                                              {node, "EBUSY"}));
  VerifyWrappedFits(f.LabelFailCause,
                    Message("%s: nicht zu öffnen (%s). Abhilfe: die railHUBneo ab- und wieder anstecken.",
                            {node, "ENXIO"}));
  // The languages the handheld speaks after the run, for each of the six tables.
  for (const auto& set : plu::LanguageSets()) {
    const std::string words =
        plu::LanguageSetWords(set, [](plu::Language l) { return plu::Localize(plu::LanguageNameGerman(l)); });
    VerifyWrappedFits(f.LabelSuccessLanguages, Q(plu::FormatText(plu::WizardText(plu::TextId::SuccessLanguages),
                                                                 {words})));
  }
}

} // namespace

void TextFitTest::cleanup() { plu::SetLanguage("de"); }

void TextFitTest::every_text_fits_data() {
  QTest::addColumn<QString>("language");
  QTest::newRow("de") << QStringLiteral("de");
  for (const std::string& code : plu::CatalogueLanguages()) QTest::newRow(code.c_str()) << Q(code);
}

void TextFitTest::every_text_fits() {
  QFETCH(QString, language);
  plu::SetLanguage(language.toStdString());
  QCOMPARE(Q(plu::CurrentLanguage()), language);
  WizardRig rig(plu::test::WithStations(0));
  TMainForm& f = rig.Form();
  f.show();
  VerifyStaticLabels(f);
  VerifyChoices(f);
  VerifyButtons(f);
  VerifyCaptions(f);
  VerifyRunMessages(f);
}

QTEST_MAIN(TextFitTest)
#include "tst_textfit.moc"
