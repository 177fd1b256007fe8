// update: the pocketLOK handheld behind the station, with the wizard's checks, rules, order
// and messages.
#include <chrono>
#include <iostream>
#include <sstream>
#include <thread>

#include "cli/Commands.h"
#include "cli/Interrupt.h"
#include "cli/OnePathPlatform.h"
#include "cli/Progress.h"
#include "cli/Session.h"
#include "device/RHN_ConfigCode.h"
#include "i18n/Translate.h"
#include "firmware/Containers.h"
#include "update/HandheldUpdate.h"
#include "update/StationConnection.h"
#include "update/VersionRules.h"

namespace plu::cli {

namespace {

// The run's own sentence when the handheld already has the version (the exit status 5 says
// "nothing to do" for scripts).
const char kUpToDatePrefix[] = "Die installierte Software ist bereits auf dem aktuellsten Stand (";
// How long a handheld may take to start its application after leaving the bootloader.
constexpr auto kReadBackWait = std::chrono::milliseconds(5000);
constexpr auto kReadBackPause = std::chrono::milliseconds(250);

// What the run writes, in the user's language.
std::string WhatIsWritten(bool firmware, bool table, const std::string& tableName) {
  if (firmware && table) return plu::FormatText(plu::LocalizeTool("firmware and language table %s"), {tableName});
  if (firmware) return plu::LocalizeTool("firmware");
  if (table) return plu::FormatText(plu::LocalizeTool("language table %s"), {tableName});
  return plu::LocalizeTool("nothing");
}

class ToolObserver : public plu::UpdateObserver {
public:
  explicit ToolObserver(Context& context) : fContext(context), fProgress(context.io.err, context.io.errIsTerminal) {
    ConfigureProgress(fProgress, context);
  }

  void Status(const std::string& Text) override {
    fStatuses.Push(Text);
    if (!fContext.cl.json && !fContext.cl.quiet) fContext.io.out << plu::Localize(Text) << '\n' << std::flush;
  }
  void StartProgress() override {
    // TRANSLATORS: the label and the unit of the update's progress bar.
    fProgress.Begin(plu::LocalizeTool("update"), plu::LocalizeTool("segments"));
  }
  void Progress(int32_t Position, int32_t Max) override { fProgress.Update(Position, Max); }
  bool Interrupted() override { return InterruptShield::Received() != 0; }

  bool Confirm(const plu::UpdatePreview& Preview) override {
    fPreview = Preview;
    fConfirmed = true;
    // A signal before this point cancels while nothing has changed on the handheld.
    if (InterruptShield::Received() != 0) return false;
    if (!fContext.cl.json && !fContext.cl.quiet) fContext.io.out << PreviewText(Preview) << std::flush;
    // Asked only of a person at a terminal; a script says so with --yes or by its stdin.
    if (fContext.cl.yes || !fContext.io.inIsTerminal) return true;
    fContext.io.err << plu::LocalizeTool("Do not unplug the station or the pocketLOK until plutool has finished.")
                    << '\n'
                    // TRANSLATORS: y is the answer yes; use the letter translated as "y".
                    << plu::LocalizeTool("Write to the pocketLOK now? [y/N] ") << std::flush;
    std::string answer;
    const bool answered = InterruptShield::ReadLine(answer);
    if (InterruptShield::Received() != 0) fContext.io.err << '\n' << std::flush;
    return answered && IsYesAnswer(answer);
  }

  void EndProgress(bool complete) { fProgress.End(complete); }
  const Json& Statuses() const { return fStatuses; }
  bool Confirmed() const { return fConfirmed; }
  const plu::UpdatePreview& Preview() const { return fPreview; }

private:
  static std::string PreviewText(const plu::UpdatePreview& p) {
    const std::string handheld = p.HandheldInBootloader ? plu::LocalizeTool("in its bootloader, version unknown")
                                                        : plu::FormatSoftwareVersion(p.HandheldVersion);
    return FormatTable({{plu::LocalizeTool("Handheld:"), handheld},
                        {plu::LocalizeTool("Available:"), plu::FormatSoftwareVersion(p.AvailableVersion)},
                        {plu::LocalizeTool("To write:"),
                         plu::FormatText(plu::LocalizeToolPlural("%s, %d segment", "%s, %d segments", p.Segments),
                                         {WhatIsWritten(p.WritesFirmware, p.WritesTable, p.LanguageSet),
                                          std::to_string(p.Segments)})}});
  }

  Context& fContext;
  ProgressDisplay fProgress;
  Json fStatuses = Json::Array();
  bool fConfirmed = false;
  plu::UpdatePreview fPreview;
};

Json PreviewJson(const plu::UpdatePreview& p) {
  Json j = Json::Object();
  j.Set("handheldInBootloader", p.HandheldInBootloader)
      .Set("handheldVersion", p.HandheldInBootloader ? Json() : Json(p.HandheldVersion))
      .Set("handheldVersionText", p.HandheldInBootloader ? Json() : Json(plu::FormatSoftwareVersion(p.HandheldVersion)))
      .Set("availableVersion", p.AvailableVersion)
      .Set("availableVersionText", plu::FormatSoftwareVersion(p.AvailableVersion))
      .Set("writesFirmware", p.WritesFirmware)
      .Set("writesTable", p.WritesTable)
      .Set("languageTable", p.WritesTable ? Json(p.LanguageSet) : Json())
      .Set("segments", p.Segments);
  return j;
}

// The line beneath a failed run's German sentence: why its last exchange failed, and what the
// system said about a report the link lost. Empty when the failure was no exchange's.
std::string FailureDetail(plu::ExchangeFault fault, TUSB& usb) {
  std::string why;
  switch (fault) {
  case plu::ExchangeFault::None: return "";
  case plu::ExchangeFault::NotSent: why = T_("the request could not be handed to the station"); break;
  case plu::ExchangeFault::NoAnswer: why = T_("no answer came within the time-out"); break;
  case plu::ExchangeFault::StationRefused: why = T_("the station refused the request"); break;
  case plu::ExchangeFault::HandheldRefused: why = T_("the pocketLOK refused the request"); break;
  case plu::ExchangeFault::Gone: why = T_("the station went away (unplugged or restarted)"); break;
  }
  if (auto ep = usb.EndPointList().FindByParams(1, dWrite))
    if (auto loss = ep->LastLoss()) why = plu::FormatText(T_("%s; a report was lost: %s"), {why, loss->Text()});
  return plu::FormatText(T_("detail: %s"), {why});
}

// The failure of the connection checks: the wizard's sentence, then its line about a station
// that would not open, or how to build a program that may write to real hardware.
int FailConnection(Context& context, const plu::StationConnection& connection, StationSession& survey) {
  std::string message = connection.Error;
  if (!connection.Advice.empty()) message += "\n" + connection.Advice;
  if (!connection.Hint.empty()) message += "\n" + connection.Hint;
  switch (connection.Failure) {
  case plu::ConnectionFailure::NoStation: {
    const bool permission = connection.OpenFailure && IsPermissionError(*connection.OpenFailure);
    return context.Fail(permission ? kExitPermission : kExitStation, message);
  }
  case plu::ConnectionFailure::SeveralStations: {
    NoStation several;
    ChooseStation(survey.Survey(), context.cl, several);
    if (const auto list = several.message.find('\n'); list != std::string::npos)
      message += several.message.substr(list);
    return context.Fail(kExitStation, message);
  }
  default: return context.Fail(kExitFailed, message);
  }
}

// After the bootloader was left the handheld must answer in its application, with the version
// that was written (or its own, when only the table was). Nothing is written here.
std::string ReadBack(TDevice& device, const plu::UpdatePreview& preview, uint16_t& version) {
  const auto deadline = std::chrono::steady_clock::now() + kReadBackWait;
  for (;;) {
    if (device.PLU_EnterTestMode()) {
      uint8_t xbus = 0, xbusSub = 0;
      const bool read = device.PLU_GetVersionInfo(xbus, xbusSub, version);
      device.PLU_ExitTestMode();
      if (!read) return T_("the pocketLOK did not tell its version after the update");
      const bool known = preview.WritesFirmware || !preview.HandheldInBootloader;
      const uint16_t expected = preview.WritesFirmware ? preview.AvailableVersion : preview.HandheldVersion;
      if (known && version != expected)
        return plu::FormatText(T_("the pocketLOK reports %s after the update instead of %s; run plutool update again"),
                               {plu::FormatSoftwareVersion(version), plu::FormatSoftwareVersion(expected)});
      return "";
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return T_(
          "the pocketLOK does not answer in its application after the update: it may still be in its "
          "bootloader; unplug it, plug it in again and run plutool update again");
    std::this_thread::sleep_for(kReadBackPause);
  }
}

int Report(Context& context, plu::HandheldUpdate& run, plu::UpdateOutcome outcome, ToolObserver& observer,
           TDevice& device, TUSB& usb) {
  Json doc = Json::Object();
  doc.Set("statuses", observer.Statuses());
  if (observer.Confirmed()) doc.Set("preview", PreviewJson(observer.Preview()));
  if (outcome == plu::UpdateOutcome::Success) {
    const auto& p = observer.Preview();
    uint16_t version = 0;
    const std::string readBack = ReadBack(device, p, version);
    doc.Set("segmentsWritten", run.SegmentsWritten());
    if (!readBack.empty()) return context.Emit(kExitFailed, std::move(doc), "", readBack);
    doc.Set("handheldVersionAfter", version).Set("handheldVersionAfterText", plu::FormatSoftwareVersion(version));
    return context.Succeed(
        std::move(doc), plu::FormatText(plu::LocalizeToolPlural("The pocketLOK was updated: %s written (%d segment); "
                                                                "it now runs %s.",
                                                                "The pocketLOK was updated: %s written (%d segments); "
                                                                "it now runs %s.",
                                                                static_cast<uint64_t>(run.SegmentsWritten())),
                                        {WhatIsWritten(p.WritesFirmware, p.WritesTable, p.LanguageSet),
                                         std::to_string(run.SegmentsWritten()), plu::FormatSoftwareVersion(version)}) +
                            "\n");
  }
  if (outcome == plu::UpdateOutcome::Cancelled) {
    const int signal = InterruptShield::Received();
    // The signal's name stands first when one stopped the run.
    const char* message =
        run.HandheldChanged()
            ? (signal != 0 ? T_("%s: the update was stopped; the pocketLOK stays in its bootloader until an update "
                                "runs to its end: run plutool update again")
                           : T_("the update was stopped; the pocketLOK stays in its bootloader until an update runs to "
                                "its end: run plutool update again"))
            : (signal != 0 ? T_("%s: the update was cancelled; nothing was written to the pocketLOK")
                           : T_("the update was cancelled; nothing was written to the pocketLOK"));
    return context.Emit(signal != 0 ? kExitInterrupted : kExitFailed, std::move(doc), "",
                        plu::FormatText(message, {signal != 0 ? InterruptShield::SignalName(signal) : ""}));
  }
  const bool upToDate = run.ErrorMessage().rfind(kUpToDatePrefix, 0) == 0;
  std::string error = run.ErrorMessage();
  if (const std::string detail = FailureDetail(run.FailureFault(), usb); !detail.empty()) error += "\n" + detail;
  return context.Emit(upToDate ? kExitNothingToDo : kExitFailed, std::move(doc), "", error);
}

int RunWithStation(Context& context, StationSession& survey) {
  TracingHidUsb usb(context.platform, context.ui, context.trace);
  ConfigureStationUsb(usb);
  // The wizard's checks, in the wizard's order and with its sentences.
  plu::UpdateOptions chosen;
  chosen.UpdateSameVersion = context.cl.sameVersion;
  chosen.FirmwareOnly = context.cl.firmwareOnly;
  if (!context.cl.languageTable.empty()) chosen.LanguageSet = plu::FindLanguageSet(context.cl.languageTable)->Name;
  plu::StationConnection connection = plu::ConnectStation(usb, nullptr, chosen);
  if (!connection.Ready()) return FailConnection(context, connection, survey);

  TStringContainer firmware;
  TBinaryContainer resource;
  plu::UpdateRunOptions options;
  options.Options = chosen;
  ToolObserver observer(context);
  plu::HandheldUpdate run(*connection.Device, firmware, resource, options, observer);
  const plu::UpdateOutcome outcome = run.Execute();
  observer.EndProgress(outcome == plu::UpdateOutcome::Success);
  return Report(context, run, outcome, observer, *connection.Device, usb);
}

} // namespace

int RunUpdate(Context& context) {
  // A signal stops the run between two segments, so that the handheld's bootloader is left
  // properly instead of the program dying in the middle of a segment.
  InterruptShield shield;
  StationSession survey(context);
  if (!context.cl.serialGiven && !context.cl.wait) return RunWithStation(context, survey);
  // The station chosen by its serial text (or waited for) is the only one the checks see.
  if (const int code = survey.Choose(); code != kExitOk) return code;
  OnePathPlatform chosen(context.platform, survey.Chosen().path);
  Context narrowed{context.cl, context.io, chosen, context.ui, context.trace, context.realHardware};
  StationSession narrowedSurvey(narrowed);
  return RunWithStation(narrowed, narrowedSurvey);
}

} // namespace plu::cli
