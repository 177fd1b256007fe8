#include "cli/Tool.h"

#include <fstream>
#include <iostream>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/EventThread.h"
#include "cli/ReportTrace.h"
#include "cli/Session.h"
#include "firmware/HandheldImage.h"
#include "sim/Scenario.h"
#include "update/StandInData.h"
#include "update/VersionRules.h"
#include "sim/TranscriptWriter.h"
#include "sim/WirelessHandheld.h"
#include "usb/HidPlatform.h"
#include "usb/VirtualHid.h"

#ifndef PLU_VERSION
#define PLU_VERSION "unknown"
#endif

namespace plu::cli {

namespace {

int Dispatch(Context& context) {
  const std::string& command = context.cl.command;
  if (command == "list") return RunList(context);
  if (command == "info") return RunInfo(context);
  if (command == "settings") return RunSettings(context);
  if (command == "set") return RunSet(context);
  if (command == "wireless") return RunWireless(context);
  if (command == "station-flash") return RunStationFlash(context);
  if (command == "update") return RunUpdate(context);
  return context.Fail(kExitUsage, "unknown command '" + command + "'");
}

// Commands that take no operands refuse stray ones before anything is opened.
bool CheckOperands(const CommandLine& cl, std::string& error) {
  const auto& c = cl.command;
  if ((c == "list" || c == "info" || c == "settings" || c == "update") && !cl.operands.empty()) {
    error = c + " takes no arguments, not '" + cl.operands.front() + "'";
    return false;
  }
  if (c == "station-flash" && cl.operands.size() != 1) {
    error = "station-flash needs exactly one HEX file";
    return false;
  }
  return true;
}

bool WriteFile(const std::string& fileName, const std::vector<uint8_t>& bytes) {
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  file.close();
  return static_cast<bool>(file);
}

int RunVirtual(const CommandLine& cl, Io& io, plu::sim::TranscriptWriter& transcript, EventThread& ui) {
  plu::vhid::Bus bus;
  if (transcript.IsOpen()) {
    bus.SetTap([&transcript](const std::string&, bool out, std::span<const uint8_t> report) {
      transcript.Record(out, report);
    });
  }
  plu::sim::VirtualSetup setup(cl.scenario, bus);
  for (int i = 0; i < setup.StationCount(); ++i)
    for (uint16_t address : cl.wirelessHandhelds)
      setup.Station(i).AddWirelessHandheld(std::make_shared<plu::sim::WirelessHandheld>(address));
  auto platform = plu::vhid::MakeVirtualHidPlatform(bus);
  ReportTrace trace(cl.verbose ? &io.err : nullptr, nullptr);
  int code = kExitOk;
  {
    Context context{cl, io, *platform, ui, cl.verbose ? &trace : nullptr, false};
    code = Dispatch(context);
  }
  platform.reset();
  if (!cl.dumpHandheldFile.empty() && !WriteFile(cl.dumpHandheldFile, setup.Handheld().Flash())) {
    io.err << "plutool: cannot write '" << cl.dumpHandheldFile << "'\n";
    if (code == kExitOk) code = kExitFailed;
  }
  std::string error;
  if (!setup.WriteStationDump(error)) {
    io.err << "plutool: " << error << '\n';
    if (code == kExitOk) code = kExitFailed;
  }
  return code;
}

} // namespace

int Run(const std::vector<std::string>& args, Io& io) {
  const auto start = plu::sim::TranscriptWriter::Clock::now();
  CommandLine cl;
  std::string error;
  if (!ParseCommandLine(args, cl, error)) {
    io.err << "plutool: " << error << "\nTry 'plutool --help' for more information.\n";
    return kExitUsage;
  }
  if (cl.version) {
    io.out << "plutool " << PLU_VERSION << (cl.isVirtual ? " (virtual station)" : "") << '\n'
           << "handheld firmware " << plu::FormatSoftwareVersion(plu::kAvailableFirmwareVersion)
           << (plu::CarriesStandInData() ? ", stand-in data: no update of real handhelds" : ", the maker's data")
           << '\n';
    return kExitOk;
  }
  if (cl.help || cl.command == "help") {
    std::string topic = cl.command == "help" ? (cl.operands.empty() ? "" : cl.operands.front()) : cl.command;
    io.out << CommandHelp(topic);
    if (cl.isVirtual && topic.empty()) io.out << '\n' << plu::sim::Scenario::Help();
    return kExitOk;
  }
  if (cl.command.empty()) {
    io.err << "plutool: no command given\nTry 'plutool --help' for more information.\n";
    return kExitUsage;
  }
  if (!CheckOperands(cl, error)) {
    io.err << "plutool: " << error << "\nTry 'plutool " << cl.command << " --help' for more information.\n";
    return kExitUsage;
  }

  // Declared before everything that moves reports, so that it outlives them all.
  plu::sim::TranscriptWriter transcript(start);
  if (!cl.transcriptFile.empty() && !transcript.Open(cl.transcriptFile, error)) {
    io.err << "plutool: " << error << '\n';
    return kExitUsage;
  }
  int code = kExitOk;
  {
    EventThread ui;
    if (cl.isVirtual) {
      code = RunVirtual(cl, io, transcript, ui);
    } else {
      auto platform = io.makeSystemPlatform ? io.makeSystemPlatform() : plu::MakeSystemHidPlatform();
      ReportTrace trace(cl.verbose ? &io.err : nullptr, transcript.IsOpen() ? &transcript : nullptr);
      const bool traced = cl.verbose || transcript.IsOpen();
      Context context{cl, io, *platform, ui, traced ? &trace : nullptr, true};
      code = Dispatch(context);
    }
  }
  transcript.Close();
  return code;
}

} // namespace plu::cli
