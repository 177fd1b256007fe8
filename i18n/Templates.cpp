// The sentences of the update run, the connection checks and the stand-in rule (update/), as the
// catalogues know them: a composed message appears here as its template, so that the
// translation can place the numbers and names where its language wants them. The texts are
// those of update/ byte for byte; tests/i18n checks that each one the run can show is found.
#include <span>

#include "i18n/Catalogues.h"
#include "i18n/Translate.h"

namespace plu::i18n {
namespace {

// TRANSLATORS: these are the texts of the update's progress and failure messages. %x, %d and
// %s are filled in by the program; keep each of them (a translation may reorder them with
// %1$x, %2$x, ...).
const char* const kTemplates[] = {
    // The run's status lines.
    N_("Initialisierung des Programmiervorgangs (Bitte warten...)"),
    N_("Vorbereiten der Daten..."),
    N_("Berechnen des Schreibpuffers"),
    N_("Aktualisieren der Firmware und der Resourcen..."),
    N_("Aktualisieren der Resourcen..."),
    // The run's failures.
    N_("Die AutoInformFlags konnten nicht gesetzt werden!"),
    N_("Die Aktualisierung konnte nicht begonnen werden, da die Version nicht ausgelesen werden konnte!"),
    N_("Die Aktualisierung konnte nicht begonnen werden, da die Software in der pocketLOK neuer (V%x.%x%x) ist als "
       "die verfügbare (V%x.%x%x) Software!"),
    N_("Die installierte Software ist bereits auf dem aktuellsten Stand (V%x.%x%x). Eine Aktualisierung ist daher "
       "nicht notwendig!"),
    N_("Die pocketLOK konnte nicht zurückgesetzt werden!"),
    N_("Der BootModus konnte nicht initialisiert werden!"),
    N_("Die Aktualisierung konnte nicht begonnen werden, da die pocketLOK nicht antwortet oder nicht angeschlossen "
       "ist!"),
    N_("Fehler beim Initialisieren der Reset-Vektor Tabelle!"),
    N_("Fehler beim Berechnen der Firmware"),
    N_("Fehler beim Initialisieren der Ressourcen Tabelle!"),
    N_("Die Aktualisierung konnte nicht durchgeführt werden, da keine Aktualisierung notwendig ist!"),
    N_("Fehler beim Schreiben von Segment %d!"),
    N_("Fehler beim Beenden des Programmierroutine. Bitte stecken Sie pocketLOK ab und wieder an!"),
    N_("Unerwarteter Fehler: %s"),
    N_("Die Sprachtabelle %s ist in diesem Programm nicht enthalten!"),
    // The connection checks.
    N_("Es wurde keine railHUBneo gefunden"),
    N_("Es darf nur EINE railHUBneo angeschlossen sein!"),
    N_("Die Firmware der Zentrale ist nicht auf dem aktuellsten Stand! Aktualisieren Sie zuerst die Firmware der "
       "Zentrale!"),
    N_("Die AutoInformFlags konnten nicht ausgelesen werden!"),
    N_("Es wurde keine pocketLOK gefunden!"),
    // A station node that would not open: the node, the cause, and for missing access the rule.
    N_("%s: kein Zugriff (%s). Abhilfe: die udev-Regel %s mit \"udevadm control --reload-rules\" und \"udevadm "
       "trigger\" laden oder die railHUBneo ab- und wieder anstecken."),
    N_("%s: von einem anderen Programm belegt (%s). Abhilfe: das andere Programm beenden oder die railHUBneo ab- "
       "und wieder anstecken."),
    N_("%s: nicht zu öffnen (%s). Abhilfe: die railHUBneo ab- und wieder anstecken."),
    // In the browser, the rule's file is followed by its line and the snap note.
    N_("%s (unter Linux, mit der Zeile %s; ein Browser aus einem Snap-Paket erreicht keine USB-HID-Geräte)"),
    // The same on Windows, where another program may hold the station for itself alone.
    N_("%s: kein Zugriff (%s). Abhilfe: das Programm beenden, das die railHUBneo für sich allein geöffnet hat, oder "
       "die railHUBneo ab- und wieder anstecken."),
    // TRANSLATORS: a system error without a name, in the parentheses of the texts about a station
    // that would not open ("kein Zugriff (Fehler 5)").
    N_("Fehler %d"),
    // The firmware's Intel HEX text that would not build an image (%s: eight hexadecimal digits).
    N_("Die Adresse 0x%s liegt ausserhalb des Flashbereichs"),
    N_("Allgemeine Zugriffsverletzung"),
    // The stand-in rule.
    N_("Dieses Programm enthält keine Firmware des Herstellers! Erstellen Sie das Programm mit den Dateien des "
       "Herstellers neu!"),
    N_("Legen Sie Firmware.hex und die sechs Sprachtabellen (<NAME>.bin) des Herstellers in einen Ordner und "
       "konfigurieren Sie den Build mit: cmake -DPLU_VENDOR_DATA_DIR=<Ordner>"),
    N_("Nur Testdaten: kann keine echte pocketLOK aktualisieren!"),
    N_("Die Aktualisierung wurde nicht begonnen, um die pocketLOK zu schützen. Ein erneuter Start hilft nicht, "
       "solange das Programm keine Firmware des Herstellers enthält."),
    N_("Um den Assistenten zu beenden, drücken Sie bitte den Schalter \"Abbrechen\"."),
};

} // namespace

std::span<const char* const> UpdateMessageTemplates() { return kTemplates; }

} // namespace plu::i18n
