#pragma once
// The update run's status lines and the station's refusal, as the user reads them in the
// window, from plutool and in the virtual edition's report.
namespace plu::test {

inline constexpr char kStatusInit[] = "Initialisierung des Programmiervorgangs (Bitte warten...)";
inline constexpr char kStatusPrepare[] = "Vorbereiten der Daten...";
inline constexpr char kStatusPlan[] = "Berechnen des Schreibpuffers";
inline constexpr char kStatusWriteAll[] = "Aktualisieren der Firmware und der Resourcen...";
inline constexpr char kStatusWriteTable[] = "Aktualisieren der Resourcen...";
inline constexpr char kStationFirmwareOutdated[] =
    "Die Firmware der Zentrale ist nicht auf dem aktuellsten Stand! Aktualisieren Sie zuerst die Firmware der "
    "Zentrale!";

} // namespace plu::test
