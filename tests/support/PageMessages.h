#pragma once
// The texts a run puts on the wizard's pages, each with the control that shows it, in the
// language chosen now (i18n/Translate.h), filled with their longest values: the failure
// messages, the stand-in lines, why a station would not open, the status lines and the
// languages of each table. For the tests that measure every text against its control.
#include <string>
#include <utility>
#include <vector>

#include "app/core/WizardTexts.h"
#include "i18n/Translate.h"
#include "update/LanguageSets.h"
#include "update/StandInData.h"

namespace plu::test {

struct PageMessage {
  const char* Control; // the control's name in the stored design
  std::string Text;
};

inline std::vector<PageMessage> LongestPageMessages() {
  const auto message = [](const char* german, const std::vector<std::string>& args = {}) {
    return FormatText(Localize(german), args);
  };
  std::vector<PageMessage> all;
  for (const char* status : {"Initialisierung des Programmiervorgangs (Bitte warten...)", "Vorbereiten der Daten...",
                             "Berechnen des Schreibpuffers", "Aktualisieren der Firmware und der Resourcen...",
                             "Aktualisieren der Resourcen..."})
    all.push_back({"LabelUpdateInfo", message(status)});
  const std::vector<std::pair<const char*, std::vector<std::string>>> failures = {
      {"Die AutoInformFlags konnten nicht gesetzt werden!", {}},
      {"Die Aktualisierung konnte nicht begonnen werden, da die Version nicht ausgelesen werden konnte!", {}},
      {"Die Aktualisierung konnte nicht begonnen werden, da die Software in der pocketLOK neuer (V%x.%x%x) ist als "
       "die verfügbare (V%x.%x%x) Software!",
       {"1A", "3", "F", "1", "0", "5"}},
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
      // The firmware's HEX text that would not build an image.
      {"Die Adresse 0x%s liegt ausserhalb des Flashbereichs", {"FFFFF800"}},
      {"Allgemeine Zugriffsverletzung", {}},
  };
  for (const auto& [german, args] : failures) all.push_back({"LabelFail", message(german, args)});
  all.push_back({"LabelFail", Localize(StandInRefusalText())});
  all.push_back({"LabelFailAdvice", Localize(StandInFailAdvice())});
  all.push_back({"LabelFailInfo", Localize(StandInFailInfo())});
  all.push_back({"LabelStandIn", message("Nur Testdaten: kann keine echte pocketLOK aktualisieren!")});
  // Why a station would not open, with a long node name and the rule's installed path.
  const std::string node = "/dev/hidraw15";
  const std::string rule = "/usr/lib/udev/rules.d/70-pl-update.rules";
  all.push_back({"LabelFailCause", message("%s: kein Zugriff (%s). Abhilfe: die udev-Regel %s mit \"udevadm control "
                                           "--reload-rules\" und \"udevadm trigger\" laden oder die railHUBneo ab- "
                                           "und wieder anstecken.",
                                           {node, "EACCES", rule})});
  all.push_back({"LabelFailCause", message("%s: von einem anderen Programm belegt (%s). Abhilfe: das andere Programm "
                                           "beenden oder die railHUBneo ab- und wieder anstecken.",
                                           {node, "EBUSY"})});
  all.push_back(
      {"LabelFailCause",
       message("%s: nicht zu öffnen (%s). Abhilfe: die railHUBneo ab- und wieder anstecken.", {node, "ENXIO"})});
  // The same on Windows, with a bare error number.
  all.push_back(
      {"LabelFailCause", Localize(node + ": kein Zugriff (Fehler 1234). Abhilfe: das Programm beenden, das die "
                                         "railHUBneo für sich allein geöffnet hat, oder die railHUBneo ab- "
                                         "und wieder anstecken.")});
  // The languages the handheld speaks after the run, for each of the six tables.
  for (const LanguageSet& set : LanguageSets()) {
    const std::string words = LanguageSetWords(set, [](Language l) { return Localize(LanguageNameGerman(l)); });
    all.push_back({"LabelSuccessLanguages", FormatText(WizardText(TextId::SuccessLanguages), {words})});
  }
  return all;
}

} // namespace plu::test
