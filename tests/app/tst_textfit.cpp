// Every text of the Qt window fits its control in every language the program speaks, with the
// font the window uses: no label clipped, no check box, button, list entry or page caption cut.
// The messages a run puts on the pages are measured in the label that shows them, filled with
// their longest values.
#include <QComboBox>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionButton>
#include <string>
#include <vector>

#include "WizardRig.h"
#include "app/Application.h"
#include "app/core/WizardDesign.h"
#include "i18n/Translate.h"
#include "update/LanguageSets.h"
#include "tests/support/PageMessages.h"

using plu::test::WizardRig;

class TextFitTest : public QObject {
  Q_OBJECT
private slots:
  void cleanup();
  void every_text_fits_data();
  void every_text_fits();
  void qt_texts_follow_the_language();

private:
  plu::test::SettingsSandbox fSettings;
};

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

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
      const int right =
          label->parentWidget() == f.PanelPageControl ? label->parentWidget()->width() : plu::design::kClientWidth;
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
  // An entry begins with a capital in every language, though a language's name may not.
  for (int i = 0; i < list->count(); ++i) QVERIFY2(list->itemText(i).at(0).isUpper(), qPrintable(list->itemText(i)));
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
  for (const plu::test::PageMessage& m : plu::test::LongestPageMessages()) {
    auto* label = f.findChild<QLabel*>(QString::fromLatin1(m.Control));
    QVERIFY2(label, m.Control);
    if (label->wordWrap()) {
      VerifyWrappedFits(label, Q(m.Text));
    } else {
      // A label that sizes itself must stay on the page.
      const int width = label->fontMetrics().horizontalAdvance(Q(m.Text));
      QVERIFY2(label->x() + width <= plu::design::kClientWidth, qPrintable(Q(m.Text)));
    }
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

void TextFitTest::qt_texts_follow_the_language() {
  // The standard buttons of the close guard's message box come from Qt's own translation.
  plu::SetLanguage("nl");
  QVERIFY2(plu::InstallQtTranslation(*qApp), "Qt's Dutch translation is missing (qt6-translations-l10n)");
  QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuleren"));
}

QTEST_MAIN(TextFitTest)
#include "tst_textfit.moc"
