/*
 * Keeps the wizard's wording in one compile-time table and serves it by identifier in the current
 * language. WizardText translates the whole table into a static cache on its first call and again
 * once the language differs, all under one lock, then picks the string by position.
 * WizardTextTable bypasses that cache and gives out the German source entries. Because lookup goes
 * by position, the enum and the table must keep the same order, which the two static assertions
 * enforce at compile time.
 */
#include "app/core/WizardTexts.h"

#include <array>
#include <cstddef>
#include <mutex>

#include "i18n/Translate.h"

namespace plu {
namespace {

// "&" marks a button's mnemonic. The close guard's two sentences are divided by a single CR.
constexpr WizardTextEntry kTexts[] = {
    {TextId::ApplicationTitle, N_("PocketLok Aktualisierungsprogramm")},
    {TextId::CaptionPrefix, N_("pocketLOK Aktualisierungsprogramm V")},
    {TextId::VirtualCaptionSuffix, N_(" (virtuelle Zentrale)")},
    {TextId::PageIntroduction, N_("Einleitung")},
    {TextId::PageConnection, N_("Verbinden")},
    {TextId::PageUpdate, N_("Aktualisierung")},
    {TextId::PageSuccess, N_("Erfolgreich")},
    {TextId::PageFail, N_("Fehler")},
    {TextId::IntroductionWelcome, N_("Willkommen! Dieser Assistent hilft Ihnen beim Aktualisieren Ihrer pocketLOK. "
                                     "Betätigen Sie bitte den Schalter 'Starten'.")},
    {TextId::OptionUpdateSameVersion, N_("Gleiche Version ebenfalls aktualisieren")},
    {TextId::OptionFirmwareOnly, N_("Nur Firmware aktualisieren")},
    {TextId::LanguageSetLabel, N_("Sprachen der pocketLOK:")},
    {TextId::IntroductionFooter,
     N_("Um den Assistenten zu starten betätigen Sie bitte den Schalter \"Starten\". Wenn Sie den Assistenten "
        "nicht starten wollen, so können Sie diesen Assistenten mit dem Schalter \"Abbrechen\" beenden!")},
    {TextId::ConnectionHeading, N_("Gehen Sie bitte wie folgt vor:")},
    {TextId::ConnectionStep1,
     N_("1. Verbinden Sie die railHUBneo über das USB-Kabel mit dem PC und schließen Sie die railHUBneo an das "
        "Netzteil (Trafo) an.")},
    {TextId::ConnectionStep2, N_("2. Schließen Sie eine pocketLOK an der Rückmelder-Buchse an.")},
    {TextId::ConnectionStep3, N_("3. Betätigen Sie den Schalter \"Weiter\".")},
    {TextId::ConnectionFooter, N_("Bitte folgen Sie den obigen Anweisungen!")},
    {TextId::UpdateExplanation,
     N_("Im Moment wird die pocketLOK aktualisiert. Im unteren Balken können Sie den Fortschritt beobachten. "
        "Bitte warten Sie, bis die Aktualisierung abgeschlossen wurde.   ")},
    {TextId::UpdateProgress, N_("Fortschritt")},
    {TextId::UpdateInfoPlaceholder, "LabelUpdateInfo"},
    {TextId::UpdateFooter, N_("Das Abbrechen dieses Vorgangs ist nicht möglich.")},
    {TextId::SuccessText,
     N_("Gratulation! Sie haben die Aktualisierung der pocketLOK erfolgreich abgeschlossen. Um den Assistenten "
        "zu beenden, betätigen Sie bitte den Schalter \"Schließen\".   ")},
    {TextId::SuccessFooter,
     N_("Um den Assistenten zu beenden, drücken Sie bitte den Schalter \"Schließen\". Wenn Sie die "
        "Aktualisierung erneut durchführen wollen, so betätigen Sie bitte den Schalter \"Erneut starten\"!")},
    {TextId::SuccessLanguages, N_("Die pocketLOK wurde mit den Sprachen %s aktualisiert.")},
    {TextId::FailExplanation,
     N_("Die Aktualisierung konnte leider nicht erfolgreich abgeschlossen werden! Wir empfehlen Ihnen, die "
        "Aktualisierung erneut zu starten. Drücken Sie dazu bitte den Schalter \"Erneut starten\"!")},
    {TextId::FailPlaceholder, "LabelFail"},
    {TextId::FailFooter,
     N_("Um den Assistenten trotzdem zu beenden, drücken Sie bitte den Schalter \"Abbrechen\". Um die "
        "Aktualisierung erneut durchführen, so betätigen Sie bitten den Schalter \"Erneut starten\"!")},
    {TextId::ButtonCancel, N_("Abbrechen")},
    {TextId::ButtonReStart, N_("Erneu&t starten")},
    {TextId::ButtonStart, N_("&Starten")},
    {TextId::ButtonNext, N_("Wei&ter")},
    {TextId::ButtonClose, N_("&Schließen")},
    {TextId::CloseGuardTitle, N_("Information")},
    {TextId::CloseGuardText, N_("Im Moment läuft die Aktualisierung!\rDas Abbrechen ist daher derzeit nicht möglich!")},
    {TextId::UnexpectedError, N_("Unerwarteter Fehler: ")},
    {TextId::UnknownCause, N_("unbekannte Ursache")},
    {TextId::None, ""},
};

constexpr std::size_t kTextCount = sizeof kTexts / sizeof kTexts[0];
// TextId::None must stay the last enumerator: its value plus one is the number of identifiers,
// here 37 + 1 = 38. A text added to the enum but not to the table, or the reverse, stops the build
// here.
static_assert(kTextCount == static_cast<std::size_t>(TextId::None) + 1, "one entry per text");

// The count alone would accept two swapped entries, so each entry's identifier is compared with
// its position. PageFail, for example, has the value 7 and must stand in kTexts[7].
constexpr bool InOrder() {
  for (std::size_t i = 0; i < kTextCount; ++i)
    if (static_cast<std::size_t>(kTexts[i].Id) != i) return false;
  return true;
}
static_assert(InOrder(), "the table is ordered by identifier");

} // namespace

// The returned reference points into the static cache, so it stays valid after the call. A later
// language change assigns new text to the same string; a caller that needs the old wording must
// copy it.
const std::string& WizardText(TextId id) {
  // In the language chosen at start (i18n/Translate.h); worked out again only when it changes.
  static std::mutex lock;
  static std::string language;
  static std::array<std::string, kTextCount> strings;
  std::lock_guard guard(lock);
  // The test for an empty language makes the first call fill the cache whatever CurrentLanguage()
  // returns; after that only a change of language does.
  if (language.empty() || language != CurrentLanguage()) {
    language = CurrentLanguage();
    // Entries written without N_, such as the label placeholders, pass through Localize like the
    // rest.
    for (std::size_t i = 0; i < kTextCount; ++i) strings[i] = Localize(kTexts[i].Text);
  }
  const auto index = static_cast<std::size_t>(id);
  // An identifier outside the enum's range gets the last slot, the one of TextId::None, instead of
  // reading past the array.
  return strings[index < kTextCount ? index : kTextCount - 1];
}

const WizardTextEntry* WizardTextTable(int& count) {
  count = static_cast<int>(kTextCount);
  // The table is constant data with static storage, so the pointer never expires and reading it
  // needs no lock.
  return kTexts;
}

} // namespace plu
