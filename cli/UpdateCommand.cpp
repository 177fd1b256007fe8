// update: the pocketLOK handheld behind the station, with the wizard's checks, rules, order
// and messages.
#include <csignal>
#include <iostream>
#include <sstream>

#include "cli/Commands.h"
#include "cli/OnePathPlatform.h"
#include "cli/Progress.h"
#include "cli/Session.h"
#include "device/RHN_ConfigCode.h"
#include "firmware/Containers.h"
#include "update/HandheldUpdate.h"
#include "update/StationConnection.h"
#include "update/VersionRules.h"

namespace plu::cli {

namespace {

// Ctrl-C during a run stops it between two segments, so that the handheld's bootloader is
// left properly instead of the program dying in the middle of a segment.
volatile std::sig_atomic_t gInterrupted = 0;
extern "C" void OnInterrupt(int) { gInterrupted = 1; }

class InterruptGuard {
public:
  InterruptGuard() {
    gInterrupted = 0;
    fPrevious = std::signal(SIGINT, OnInterrupt);
  }
  ~InterruptGuard() { std::signal(SIGINT, fPrevious); }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
  void (*fPrevious)(int) = SIG_DFL;
};

std::string WhatIsWritten(bool firmware, bool table) {
  if (firmware && table) return "firmware and language table";
  if (firmware) return "firmware";
  if (table) return "language table";
  return "nothing";
}

class ToolObserver : public plu::UpdateObserver {
public:
  explicit ToolObserver(Context& context) : fContext(context), fProgress(context.io.err, context.io.errIsTerminal) {}

  void Status(const std::string& Text) override {
    fStatuses.Push(Text);
    if (!fContext.cl.json) fContext.io.out << Text << '\n' << std::flush;
  }
  void StartProgress() override { fProgress.Begin("update", "segments"); }
  void Progress(int32_t Position, int32_t Max) override { fProgress.Update(Position, Max); }
  bool Interrupted() override { return gInterrupted != 0; }

  bool Confirm(const plu::UpdatePreview& Preview) override {
    fPreview = Preview;
    fConfirmed = true;
    if (!fContext.cl.json) {
      std::ostringstream text;
      if (Preview.HandheldInBootloader)
        text << "Handheld:   in its bootloader, version unknown\n";
      else
        text << "Handheld:   " << plu::FormatSoftwareVersion(Preview.HandheldVersion) << '\n';
      text << "Available:  " << plu::FormatSoftwareVersion(Preview.AvailableVersion) << '\n'
           << "To write:   " << WhatIsWritten(Preview.WritesFirmware, Preview.WritesTable) << ", " << Preview.Segments
           << " segments\n";
      fContext.io.out << text.str() << std::flush;
    }
    // Asked only of a person at a terminal; a script says so with --yes or by its stdin.
    if (fContext.cl.yes || !fContext.io.inIsTerminal) return true;
    fContext.io.err << "Write to the pocketLOK now? [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(fContext.io.in, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes";
  }

  void EndProgress(bool complete) { fProgress.End(complete); }
  const Json& Statuses() const { return fStatuses; }
  bool Confirmed() const { return fConfirmed; }
  const plu::UpdatePreview& Preview() const { return fPreview; }

private:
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
      .Set("segments", p.Segments);
  return j;
}

int RunWithStation(Context& context, StationSession& survey) {
  TracingHidUsb usb(context.platform, context.ui, context.trace);
  usb.SetVendorID(0x16D0);
  usb.SetProductID(0x04D3);
  usb.SetSyncDataReceived(false);
  usb.SetDropReceivedPackages(false);

  // The wizard's checks, in the wizard's order and with its sentences.
  plu::StationConnection connection = plu::ConnectStation(usb);
  if (!connection.Ready()) {
    // The wizard's sentence, then its line about a station that would not open, or how to
    // build a program that may write to real hardware.
    std::string message = connection.Error;
    if (!connection.Advice.empty()) message += "\n" + connection.Advice;
    if (!connection.Hint.empty()) message += "\n" + connection.Hint;
    switch (connection.Failure) {
    case plu::ConnectionFailure::NoStation: {
      const bool permission = connection.OpenFailure && IsPermissionError(*connection.OpenFailure);
      return context.Fail(permission ? kExitPermission : kExitStation, message);
    }
    case plu::ConnectionFailure::SeveralStations:
      message += "\nstations found (choose one with --serial SERIAL):";
      for (const auto& f : survey.Survey())
        if (f.opened) message += "\n  " + f.serial + " at " + f.node;
      return context.Fail(kExitStation, message);
    default: return context.Fail(kExitFailed, message);
    }
  }

  TStringContainer firmware;
  TBinaryContainer resource;
  plu::UpdateRunOptions options;
  options.Options.UpdateSameVersion = context.cl.sameVersion;
  options.Options.FirmwareOnly = context.cl.firmwareOnly;
  ToolObserver observer(context);
  plu::HandheldUpdate run(*connection.Device, firmware, resource, options, observer);
  plu::UpdateOutcome outcome;
  {
    InterruptGuard guard;
    outcome = run.Execute();
  }
  observer.EndProgress(outcome == plu::UpdateOutcome::Success);

  Json doc = Json::Object();
  doc.Set("statuses", observer.Statuses());
  if (observer.Confirmed()) doc.Set("preview", PreviewJson(observer.Preview()));
  if (outcome == plu::UpdateOutcome::Success) {
    const auto& p = observer.Preview();
    doc.Set("segmentsWritten", run.SegmentsWritten());
    return context.Succeed(
        std::move(doc), "The pocketLOK was updated: " + WhatIsWritten(p.WritesFirmware, p.WritesTable) + " written (" +
                            std::to_string(run.SegmentsWritten()) + " segments).\n");
  }
  if (outcome == plu::UpdateOutcome::Cancelled) {
    const std::string message = run.HandheldChanged()
                                    ? "the update was stopped; the pocketLOK stays in its bootloader until an "
                                      "update runs to its end"
                                    : "the update was cancelled; nothing was written to the pocketLOK";
    return context.Emit(kExitFailed, std::move(doc), "", message);
  }
  return context.Emit(kExitFailed, std::move(doc), "", run.ErrorMessage());
}

} // namespace

int RunUpdate(Context& context) {
  StationSession survey(context);
  if (!context.cl.serialGiven) return RunWithStation(context, survey);

  // The station chosen by its serial text is the only one the checks see.
  std::string path;
  std::string found;
  for (const auto& f : survey.Survey()) {
    if (!f.opened) continue;
    found += "\n  " + f.serial + " at " + f.node;
    if (f.serial == context.cl.serial) path = f.path;
  }
  if (path.empty())
    return context.Fail(kExitStation, "no station has the serial number '" + context.cl.serial + "'; found:" + found);
  OnePathPlatform chosen(context.platform, path);
  Context narrowed{context.cl, context.io, chosen, context.ui, context.trace, context.realHardware};
  StationSession narrowedSurvey(narrowed);
  return RunWithStation(narrowed, narrowedSurvey);
}

} // namespace plu::cli
