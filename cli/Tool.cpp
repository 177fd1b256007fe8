/*
 * Takes one command line from its argument strings to an exit status. The arguments pass a fixed
 * row of gates (parsing, version, operands, help, output files), and a line that gets through them
 * all is given a HID platform, either the system's or one built on a simulated bus. Both kinds end
 * in the same dispatcher, through a Context that carries the platform, the event thread and the
 * optional trace. Lifetimes are nested on purpose: the transcript outlives the event thread, which
 * outlives the platform and the trace.
 */
#include "cli/Tool.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/CommandLine.h"
#include "cli/Commands.h"
#include "cli/EventThread.h"
#include "cli/Interrupt.h"
#include "cli/ReportTrace.h"
#include "cli/Session.h"
#include "firmware/HandheldImage.h"
#include "i18n/SystemLanguage.h"
#include "i18n/Translate.h"
#include "sim/Scenario.h"
#include "update/StandInData.h"
#include "update/VersionRules.h"
#include "sim/TranscriptWriter.h"
#include "sim/WirelessHandheld.h"
#include "usb/virtual/BusTimeClock.h"
#include "usb/HidPlatform.h"
#include "usb/virtual/VirtualHid.h"
#include "ProgramVersion.h"

namespace plu::cli {

namespace {

// Run answers "help" and an empty command itself, so neither gets here. CheckOperands does not
// test the name, which makes the last line the answer to one that matches nothing.
int Dispatch(Context& context) {
  const std::string& command = context.cl.command;
  if (command == "list") return RunList(context);
  if (command == "info") return RunInfo(context);
  if (command == "settings") return RunSettings(context);
  if (command == "set") return RunSet(context);
  if (command == "wireless") return RunWireless(context);
  if (command == "station-flash") return RunStationFlash(context);
  if (command == "check") return RunCheck(context);
  if (command == "update") return RunUpdate(context);
  return context.Fail(kExitUsage, plu::FormatText(T_("unknown command '%s'"), {command}));
}

// Commands that take no operands refuse stray ones before anything is opened.
bool CheckOperands(const CommandLine& cl, std::string& error) {
  const auto& c = cl.command;
  // "set" and "wireless" are not tested in this function; RunWireless checks its own operands.
  // Only the first stray word is named: "list a b" complains about 'a'.
  if ((c == "list" || c == "info" || c == "settings" || c == "update") && !cl.operands.empty()) {
    error = plu::FormatText(T_("%s takes no arguments, not '%s'"), {c, cl.operands.front()});
    return false;
  }
  if (c == "station-flash" && cl.readFile.empty() && cl.operands.size() != 1) {
    error = T_("station-flash needs exactly one HEX file");
    return false;
  }
  if (c == "station-flash" && !cl.readFile.empty() && !cl.operands.empty()) {
    error = T_("station-flash --read FILE takes no further file");
    return false;
  }
  if (c == "check" && cl.operands.size() != 1) {
    error = T_("check needs exactly one HEX file");
    return false;
  }
  // The size is tested before front() is read, so a bare "help" passes and gets the general text.
  // "help list" passes too, "help list info" does not.
  if (c == "help" && (cl.operands.size() > 1 || (cl.operands.size() == 1 && !IsCommand(cl.operands.front())))) {
    error = cl.operands.size() > 1 ? T_("help takes one command")
                                   : plu::FormatText(T_("there is no command '%s'"), {cl.operands.front()});
    return false;
  }
  return true;
}

// A usage error: the message and the hint on stderr; with --json also the failure document.
int UsageError(Io& io, bool json, const std::string& message, const std::string& command = "") {
  // A message may span several lines, and each gets the program's name in front. The JSON document
  // below takes the message whole.
  std::istringstream lines(ShownText(message));
  for (std::string line; std::getline(lines, line);) io.err << "plutool: " << line << '\n';
  io.err << plu::FormatText(plu::LocalizeTool("Try '%s --help' for more information."),
                            {command.empty() ? "plutool" : "plutool " + command})
         << '\n';
  if (json) {
    Json doc = JsonDocument(false, kExitUsage);
    doc.Set("error", message);
    io.out << doc.Dump() << std::flush;
  }
  return kExitUsage;
}

} // namespace

// Finds out by trying: the file is opened for writing and removed again if the attempt created it.
// An empty name means the option was not given and passes.
bool CanCreate(const std::string& fileName) {
  if (fileName.empty()) return true;
  std::error_code ec;
  // Must be asked before the open below, after which a new file and an old one look alike.
  const bool existed = std::filesystem::exists(fileName, ec);
  if (std::filesystem::is_directory(fileName, ec)) return false;
  // Append mode creates a missing file but leaves the content of an existing one alone; truncating
  // would empty it even if the command then failed. The temporary stream is closed at the end of
  // this statement, before the removal.
  const bool ok = static_cast<bool>(std::ofstream(fileName, std::ios::app));
  if (ok && !existed) std::filesystem::remove(fileName, ec);
  return ok;
}

namespace {

// Options whose files are checked before the station is touched.
bool CheckOutputFiles(const CommandLine& cl, std::string& error) {
  if (cl.transcriptFile == "-") {
    error = T_("--transcript needs a file: standard output carries the command's own output");
    return false;
  }
  // The transcript is not in this list because Run opens it for real right afterwards. "Nothing
  // was sent" holds because no platform exists yet when Run calls this.
  for (const auto* name : {&cl.dumpHandheldFile, &cl.scenario.dumpStationFile}) {
    if (!CanCreate(*name)) {
      error = plu::FormatText(T_("cannot write '%s'; nothing was sent"), {*name});
      return false;
    }
  }
  return true;
}

std::string VersionText(const CommandLine& cl) {
  return "plutool " + std::string(plu::kProgramVersion) + (cl.isVirtual ? " (virtual station)" : "") + "\n" +
         "handheld firmware " + plu::FormatSoftwareVersion(plu::kAvailableFirmwareVersion) +
         (plu::CarriesStandInData() ? ", stand-in data: no update of real handhelds" : ", the maker's data") + "\n";
}

std::string HelpText(const CommandLine& cl) {
  // "help info" and "info --help" both give the topic "info"; "help" and "--help" alone give an
  // empty one, which stands for the general text.
  const std::string topic = cl.command == "help" ? (cl.operands.empty() ? "" : cl.operands.front()) : cl.command;
  std::string text = CommandHelp(topic);
  if (cl.isVirtual && topic.empty())
    text +=
        "\nOptions of plutool's virtual station:\n"
        "  --dump-handheld FILE        write the handheld's flash to FILE at the end\n"
        "  --wireless-handheld ADDR    a wireless handheld at this network address (repeatable)\n"
        "\n" +
        plu::sim::Scenario::Help();
  return text;
}

bool WriteFile(const std::string& fileName, const std::vector<uint8_t>& bytes) {
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closed before the state is tested, since buffered bytes may reach the disk only now and a full
  // disk would show only here. A failed open also ends as false.
  file.close();
  return static_cast<bool>(file);
}

// The bus comes first because the clock, the setup and the platform are all built on it, and
// locals are destroyed in reverse order.
int RunVirtual(const CommandLine& cl, Io& io, plu::sim::TranscriptWriter& transcript, EventThread& ui) {
  plu::vhid::Bus bus;
  // The station's waits follow the bus's time: a busy machine cannot make it look silent.
  plu::BusTimeScope busTime(bus);
  // Here the transcript is fed at the bus, which is why the ReportTrace below gets no transcript;
  // Run's branch for real devices passes it there instead.
  if (transcript.IsOpen()) {
    bus.SetTap([&transcript](const std::string&, bool out, std::span<const uint8_t> report) {
      transcript.Record(out, report);
    });
  }
  plu::sim::VirtualSetup setup(cl.scenario, bus);
  // A held answer (--hold-answer) goes once the command has been interrupted.
  setup.SetHoldRelease([] { return InterruptShield::Received() != 0; });
  // Each station gets handheld objects of its own: two stations and two addresses make four.
  for (int i = 0; i < setup.StationCount(); ++i)
    for (uint16_t address : cl.wirelessHandhelds)
      setup.Station(i).AddWirelessHandheld(std::make_shared<plu::sim::WirelessHandheld>(address));
  auto platform = plu::vhid::MakeVirtualHidPlatform(bus);
  ReportTrace trace(cl.verbose ? &io.err : nullptr, nullptr);
  int code = kExitOk;
  {
    // The inner block ends the Context before the platform it refers to is released. The last
    // argument says that this is not real hardware.
    Context context{cl, io, *platform, ui, cl.verbose ? &trace : nullptr, false};
    code = Dispatch(context);
  }
  platform.reset();
  // A failed dump turns only a success into kExitFailed; a command that already failed keeps its
  // own status. The station's dump below is tried in either case.
  if (!cl.dumpHandheldFile.empty() && !WriteFile(cl.dumpHandheldFile, setup.Handheld().Flash())) {
    io.err << "plutool: " << plu::FormatText(plu::LocalizeTool("cannot write '%s'"), {cl.dumpHandheldFile}) << '\n';
    if (code == kExitOk) code = kExitFailed;
  }
  std::string error;
  if (!setup.WriteStationDump(error)) {
    io.err << "plutool: " << ShownText(error) << '\n';
    if (code == kExitOk) code = kExitFailed;
  }
  return code;
}

} // namespace

int Run(const std::vector<std::string>& args, Io& io) {
  // Taken before parsing, so that the transcript is given the start of the run and not the moment
  // its file is opened.
  const auto start = plu::sim::TranscriptWriter::Clock::now();
  CommandLine cl;
  std::string error;
  // The result is acted on only after the language is set, so that the hint of a usage error
  // appears in it. This reads cl.language and cl.json even when parsing failed.
  const bool parsed = ParseCommandLine(args, cl, error);
  plu::ChooseProgramLanguage(cl.language);
  if (!parsed) return UsageError(io, cl.json, error);
  if (cl.version) {
    if (!cl.json) {
      io.out << VersionText(cl);
      return kExitOk;
    }
    Json doc = JsonDocument(true, kExitOk);
    doc.Set("version", plu::kProgramVersion)
        .Set("handheldFirmware", plu::FormatSoftwareVersion(plu::kAvailableFirmwareVersion))
        .Set("standInData", plu::CarriesStandInData());
    io.out << doc.Dump();
    return kExitOk;
  }
  // With --help the operands are not checked: "list x --help" prints the help instead of an error.
  if (!cl.help && !CheckOperands(cl, error)) return UsageError(io, cl.json, error, cl.command);
  if (cl.help || cl.command == "help") {
    io.out << HelpText(cl);
    return kExitOk;
  }
  // Comes after the help, so that "--help" without a command still works.
  if (cl.command.empty()) return UsageError(io, cl.json, T_("no command given"));
  if (!CheckOutputFiles(cl, error)) return UsageError(io, cl.json, error, cl.command);

  // Declared before everything that moves reports, so that it outlives them all.
  plu::sim::TranscriptWriter transcript(start);
  if (!cl.transcriptFile.empty() && !transcript.Open(cl.transcriptFile, error))
    return UsageError(io, cl.json, error, cl.command);
  int code = kExitOk;
  {
    // This block ends the event thread, and with it the use of the transcript, before Close()
    // below.
    EventThread ui;
    if (cl.isVirtual) {
      code = RunVirtual(cl, io, transcript, ui);
    } else {
      auto platform = io.makeSystemPlatform ? io.makeSystemPlatform() : plu::MakeSystemHidPlatform();
      ReportTrace trace(cl.verbose ? &io.err : nullptr, transcript.IsOpen() ? &transcript : nullptr);
      // The trace is handed on only if it has somewhere to write, the error stream or the
      // transcript.
      const bool traced = cl.verbose || transcript.IsOpen();
      Context context{cl, io, *platform, ui, traced ? &trace : nullptr, true};
      code = Dispatch(context);
    }
  }
  transcript.Close();
  return code;
}

} // namespace plu::cli
