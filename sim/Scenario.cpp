/*
 * Turns command line switches into a Scenario and builds the virtual stations and handhelds it
 * describes. Scenario::Parse splits each argument, looks its name up in one table of switches and
 * lets that entry check the value and store it in a working copy, which replaces the caller's only
 * when the whole line was good. VirtualSetup then creates the devices from the finished Scenario,
 * attaches the stations to the bus and detaches them in its destructor. The flash dump is not part
 * of that teardown: a program calls WriteStationDump while the setup still exists.
 */
#include "sim/Scenario.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <locale>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "usb/virtual/VirtualHid.h"

namespace plu::sim {

namespace {

constexpr int kMaxStations = 8;

// Accepts the text only if all of it is digits of the base and the number is at most max.
// from_chars takes no blank, plus or minus sign for an unsigned type, so "-1" fails instead of
// wrapping round. On failure value keeps what it had.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value, int base = 10) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin == end) return false;
  uint64_t parsed = 0;
  auto [ptr, ec] = std::from_chars(begin, end, parsed, base);
  // ec catches text without digits and numbers beyond 64 bits; ptr short of end catches a tail, as
  // in "12x".
  if (ec != std::errc() || ptr != end || parsed > max) return false;
  value = parsed;
  return true;
}

// Locale-independent: the wizard's toolkit may switch the C locale to one with a decimal comma.
bool ParseMilliseconds(const std::string& text, double& value) {
  double parsed = 0;
#if defined(__cpp_lib_to_chars)
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
  const bool whole = ec == std::errc() && ptr == end;
#else
  // A library without from_chars for floating point (libc++ 13 of the WebAssembly build): a
  // stream in the classic locale, which takes the same text where it does not begin with a
  // blank or a plus sign.
  std::istringstream in(text);
  // Without this the stream would use the global C++ locale, which a program can change.
  in.imbue(std::locale::classic());
  in >> parsed;
  // The cast keeps isspace defined for bytes above 0x7F. fail() must be asked before peek(),
  // because peeking once the end has been reached sets the fail bit itself.
  const bool whole = !text.empty() && !std::isspace(static_cast<unsigned char>(text[0])) && text[0] != '+' &&
                     !in.fail() && in.peek() == std::char_traits<char>::eof();
#endif
  // from_chars also reads "inf" and "nan", hence the isfinite test. Fractions and exponents pass:
  // "1.5" gives 1.5 and "1e3" gives 1000.
  if (text.empty() || !whole || !std::isfinite(parsed) || parsed < 0 || parsed > 60000) return false;
  value = parsed;
  return true;
}

// "N" or "N:always"
bool ParseRefusal(const std::string& text, uint64_t min, uint64_t max, int& number, bool& always) {
  std::string head = text;
  always = false;
  if (auto colon = text.find(':'); colon != std::string::npos) {
    if (text.substr(colon + 1) != "always") return false;
    head = text.substr(0, colon);
    always = true;
  }
  uint64_t value = 0;
  if (!ParseUnsigned(head, max, value) || value < min) return false;
  number = static_cast<int>(value);
  return true;
}

} // namespace

namespace {

// One switch: a flag, or one that takes a value and sets it into the scenario. `set` returns
// false on a bad value; `expected` then tells what the switch takes.
struct Switch {
  const char* name;
  bool takesValue;
  const char* expected;
  std::function<bool(Scenario&, const std::string&)> set;
};

// target returns a reference to the bool to set. The expected text stays empty because this setter
// cannot fail, so no message ever quotes it.
template <typename Target> Switch Flag(const char* name, Target target) {
  return {name, false, "", [target](Scenario& s, const std::string&) {
            target(s) = true;
            return true;
          }};
}

// min and max are both inclusive and are checked before put runs. The casts to int and uint32_t in
// the table's put functions rely on max fitting the field's type.
Switch Number(const char* name, const char* expected, uint64_t min, uint64_t max,
              std::function<void(Scenario&, uint64_t)> put) {
  return {name, true, expected, [min, max, put](Scenario& s, const std::string& text) {
            uint64_t value = 0;
            if (!ParseUnsigned(text, max, value) || value < min) return false;
            put(s, value);
            return true;
          }};
}

// The words are matched exactly, including case; any other word leaves the mode as it was.
bool SetStationMode(Scenario& s, const std::string& v) {
  if (v == "program")
    s.stationMode = StationMode::Program;
  else if (v == "bootloader")
    s.stationMode = StationMode::Bootloader;
  else
    return false;
  return true;
}

bool SetHandheldPresence(Scenario& s, const std::string& v) {
  if (v == "none")
    s.handheld = HandheldPresence::None;
  else if (v == "application")
    s.handheld = HandheldPresence::Application;
  else if (v == "bootloader")
    s.handheld = HandheldPresence::Bootloader;
  else
    return false;
  return true;
}

// Hexadecimal digits, with or without "0x" in front.
template <typename Value> bool ParseHex(const std::string& text, uint64_t max, Value& value) {
  std::string digits = text;
  // from_chars in base 16 does not accept a prefix, so it is cut off first: "0x0104" becomes
  // "0104" and yields 260. "0x" alone leaves nothing and is refused.
  if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) digits = digits.substr(2);
  uint64_t number = 0;
  if (!ParseUnsigned(digits, max, number, 16)) return false;
  // The cast loses nothing as long as the caller passes a max that fits Value, as 0xFFFF does for
  // the 16-bit version word.
  value = static_cast<Value>(number);
  return true;
}

bool SetHeldAnswer(Scenario& s, const std::string& v) {
  int header = 0;
  // ParseHex has only an upper limit, so the lower one of 0x01 is tested here.
  if (!ParseHex(v, 0xFF, header) || header == 0) return false;
  s.stationFaults.holdAnswerTo = header;
  return true;
}

// The table is built on the first call and lives until the program ends, so the pointers
// FindSwitch returns into it stay valid. A new switch needs an entry here and a line in
// Scenario::Help, which is separate text.
const std::vector<Switch>& Switches() {
  static const std::vector<Switch> table = {
      Number("--stations", "a number of stations from 0 to 8", 0, kMaxStations,
             [](Scenario& s, uint64_t n) { s.stations = static_cast<int>(n); }),
      Number("--station-firmware", "a firmware version from 0 to 4294967295", 0, 0xFFFFFFFFu,
             [](Scenario& s, uint64_t n) { s.stationFirmware = static_cast<uint32_t>(n); }),
      {"--station-mode", true, "program or bootloader", SetStationMode},
      Flag("--station-firmware-invalid", [](Scenario& s) -> bool& { return s.stationFirmwareInvalid; }),
      {"--handheld", true, "none, application or bootloader", SetHandheldPresence},
      {"--handheld-version", true, "a hexadecimal version word such as 0x0104",
       [](Scenario& s, const std::string& v) { return ParseHex(v, 0xFFFF, s.handheldVersion); }},
      {"--latency-ms", true, "milliseconds from 0 to 60000",
       [](Scenario& s, const std::string& v) { return ParseMilliseconds(v, s.latencyMs); }},
      Number("--unplug-after", "a number of reports of at least 1", 1, 1000000000,
             [](Scenario& s, uint64_t n) { s.stationFaults.unplugAfter = static_cast<int>(n); }),
      {"--refuse-segment", true, "a segment number from 0 to 255, optionally followed by :always",
       [](Scenario& s, const std::string& v) {
         // Segments count from 0, so 0 is a real segment here and not a way to turn the fault off.
         return ParseRefusal(v, 0, 255, s.handheldFaults.refuseSegment, s.handheldFaults.refuseSegmentAlways);
       }},
      {"--refuse-piece", true, "a data message number from 1 to 255, optionally followed by :always",
       [](Scenario& s, const std::string& v) {
         // Data messages count from 1, so 0 is refused.
         return ParseRefusal(v, 1, 255, s.stationFaults.refusePiece, s.stationFaults.refusePieceAlways);
       }},
      Flag("--exit-boot-fails", [](Scenario& s) -> bool& { return s.handheldFaults.exitBootFails; }),
      Number("--spontaneous-ms", "milliseconds from 1 to 60000", 1, 60000,
             [](Scenario& s, uint64_t n) { s.stationFaults.spontaneousMs = static_cast<int>(n); }),
      Flag("--no-ack", [](Scenario& s) -> bool& { return s.stationFaults.noAck; }),
      Flag("--wrong-ack", [](Scenario& s) -> bool& { return s.stationFaults.wrongAck; }),
      Number("--late-ack-ms", "milliseconds from 0 to 60000", 0, 60000,
             [](Scenario& s, uint64_t n) { s.stationFaults.lateAckMs = static_cast<int>(n); }),
      Number("--erase-ms", "milliseconds from 0 to 4000", 0, 4000,
             [](Scenario& s, uint64_t n) { s.stationFaults.eraseMs = static_cast<int>(n); }),
      Flag("--no-answer", [](Scenario& s) -> bool& { return s.handheldFaults.noAnswer; }),
      Number("--late-answer-ms", "milliseconds from 0 to 60000", 0, 60000,
             [](Scenario& s, uint64_t n) { s.handheldFaults.lateAnswerMs = static_cast<int>(n); }),
      Flag("--station-silent", [](Scenario& s) -> bool& { return s.stationFaults.silent; }),
      Flag("--refuse-reset", [](Scenario& s) -> bool& { return s.handheldFaults.refuseReset; }),
      {"--hold-answer", true, "a request header from 0x01 to 0xFF such as 0xF9", SetHeldAnswer},
      Number("--refuse-flags-read", "a number of reads from 1 to 255", 1, 255,
             [](Scenario& s, uint64_t n) { s.stationFaults.refuseFlagsRead = static_cast<int>(n); }),
      {"--dump-station", true, "a file name",
       [](Scenario& s, const std::string& v) {
         // An empty name is refused because WriteStationDump reads it as no dump wanted and would
         // report success without writing.
         s.dumpStationFile = v;
         return !v.empty();
       }},
  };
  return table;
}

// Only the full name matches, with no abbreviations; null tells Parse that the argument belongs to
// someone else.
const Switch* FindSwitch(const std::string& name) {
  for (const auto& candidate : Switches())
    if (name == candidate.name) return &candidate;
  return nullptr;
}

// "--name=value" is split at the first '='; anything else is a name alone.
void SplitArgument(const std::string& arg, std::string& name, std::optional<std::string>& value) {
  name = arg;
  value.reset();
  // Only arguments that begin with "--" are split, so a file name such as "a=b" stays whole.
  // "--dump-station=a=b" gives the value "a=b". "--stations=" gives an empty value, which differs
  // from no value: ApplySwitch then refuses it and does not reach for the next argument.
  if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
    name = arg.substr(0, eq);
    value = arg.substr(eq + 1);
  }
}

// Applies one switch whose value, when it takes one and has none yet, is the next argument.
bool ApplySwitch(const Switch& sw, std::optional<std::string> value, const std::vector<std::string>& args,
                 std::size_t& i, Scenario& scenario, std::string& error) {
  const std::string name = sw.name;
  if (!sw.takesValue) {
    // "--no-ack=1" ends here. In "--no-ack 1" the 1 is not looked at and Parse handles it as an
    // argument of its own.
    if (value) {
      error = name + " takes no value";
      return false;
    }
    return sw.set(scenario, {});
  }
  if (!value) {
    // The next switch is not taken as the value of this one.
    if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
      // A value that really begins with "--" can still be given in the "--name=value" form. One
      // with a single dash, such as "-5", is taken as the value and left to the switch's own
      // check.
      error = name + " needs a value";
      return false;
    }
    // i is the caller's loop index; moving it on keeps Parse from seeing the value again as an
    // argument.
    value = args[++i];
  }
  if (sw.set(scenario, *value)) return true;
  // For "--stations 9" this reads: --stations expects a number of stations from 0 to 8, not '9'.
  error = name + " expects " + sw.expected + ", not '" + *value + "'";
  return false;
}

} // namespace

// On failure neither args nor out has changed, because both are replaced only after the loop. When
// a switch that takes a value is repeated, the last one wins.
bool Scenario::Parse(std::vector<std::string>& args, Scenario& out, std::string& error) {
  // Starting from out instead of a fresh Scenario lets the caller preset values that the switches
  // then override.
  Scenario result = out;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name;
    std::optional<std::string> value;
    SplitArgument(args[i], name, value);
    const Switch* sw = FindSwitch(name);
    if (!sw) {
      // The argument goes on unsplit and in its old order, for the program's own parser. The value
      // of an unknown switch is not recognised as such and is examined as the next argument.
      rest.push_back(args[i]);
      continue;
    }
    if (!ApplySwitch(*sw, std::move(value), args, i, result, error)) return false;
  }
  args = std::move(rest);
  out = result;
  return true;
}

// The defaults quoted here repeat the member initialisers of Scenario, and the ranges repeat those
// in Switches(); a change to either must be made here too. The dump size follows from its range:
// 0x7FFF - 0x1000 + 1 = 0x7000 = 28672 bytes.
std::string Scenario::Help() {
  return "Virtual stations and handheld:\n"
         "  --stations N                 stations plugged in, 0 to 8 (default 1)\n"
         "  --station-firmware N         station firmware version (default 135)\n"
         "  --station-mode MODE          program or bootloader (default program)\n"
         "  --station-firmware-invalid   the station reports its firmware as not valid\n"
         "  --handheld STATE             none, application or bootloader (default application)\n"
         "  --handheld-version 0xHHHH    version of the firmware in the handheld (default 0x0104)\n"
         "  --latency-ms X               delay of every report in each direction (default 0)\n"
         "Faults:\n"
         "  --unplug-after N             the station is unplugged when it has received N reports\n"
         "  --refuse-segment S[:always]  the handheld refuses the first (or every) write of segment S\n"
         "  --refuse-piece N[:always]    the station does not acknowledge the N-th data message of a\n"
         "                               segment, the first time (or every time)\n"
         "  --exit-boot-fails            the handheld does not answer leaving its bootloader\n"
         "  --spontaneous-ms X           the station sends an unrelated report every X ms\n"
         "  --no-ack                     the station acknowledges no handheld message\n"
         "  --wrong-ack                  the station acknowledges handheld messages with 00 01\n"
         "  --late-ack-ms X              the station acknowledges X ms late\n"
         "  --erase-ms X                 the station takes X ms to erase a sector\n"
         "  --no-answer                  the handheld answers nothing\n"
         "  --late-answer-ms X           the handheld answers X ms late\n"
         "  --station-silent             the station answers no request at all\n"
         "  --refuse-reset               the handheld neither answers nor carries out a reset\n"
         "  --refuse-flags-read N        the station does not answer its N-th auto-inform flags read\n"
         "                               (1: the wizard's, 2: the update run's)\n"
         "  --hold-answer 0xHH           the station holds its first answer to the request with that\n"
         "                               header until the program is interrupted (plutool: by a\n"
         "                               signal or a console's control event), at most 60 s\n"
         "Results:\n"
         "  --dump-station FILE          writes the first station's program flash (0x1000 to 0x7FFF,\n"
         "                               28672 bytes) to FILE when the program ends\n";
}

// All stations are configured in the first loop and attached in the second, so none is on the bus
// before its faults, serial number and handheld are set.
VirtualSetup::VirtualSetup(const Scenario& scenario, plu::vhid::Bus& bus)
    : fBus(bus), fDumpStationFile(scenario.dumpStationFile) {
  // HandheldPresence::None also ends up as Application; that handheld exists but is connected to
  // no station.
  const auto state = scenario.handheld == HandheldPresence::Bootloader ? VirtualHandheld::State::Bootloader
                                                                       : VirtualHandheld::State::Application;
  for (int i = 0; i < scenario.stations; ++i) {
    auto station = std::make_shared<VirtualStation>(scenario.stationMode, scenario.stationFirmware);
    station->SetFirmwareValid(!scenario.stationFirmwareInvalid);
    station->SetSerialNumber(0x00012345u + static_cast<uint32_t>(i));
    auto handheld = std::make_shared<VirtualHandheld>(state, scenario.handheldVersion);
    handheld->SetFaults(scenario.handheldFaults);
    // The handheld is created either way, so fStations and fHandhelds keep matching indices.
    if (scenario.handheld != HandheldPresence::None) station->SetHandheld(handheld);
    station->SetFaults(scenario.stationFaults);
    fStations.push_back(station);
    fHandhelds.push_back(handheld);
  }
  // Handheld() returns the first entry, so one must exist even with 0 stations.
  if (fHandhelds.empty()) fHandhelds.push_back(std::make_shared<VirtualHandheld>(state, scenario.handheldVersion));
  fHandheldPluggedIn = scenario.handheld != HandheldPresence::None && scenario.stations > 0;

  for (std::size_t i = 0; i < fStations.size(); ++i) {
    auto info = VirtualStation::DefaultInfo();
    // The USB serial text names the same number as the station's serial number, in hex.
    const uint32_t serial = 0x00012345u + static_cast<uint32_t>(i);
    // Takes four bits at a time from the top, which gives eight digits with leading zeros: the
    // first station gets "00012345", the third "00012347".
    for (int shift = 28; shift >= 0; shift -= 4) info.serialNumber += u"0123456789ABCDEF"[(serial >> shift) & 0xF];
    // Rounded to whole microseconds, so 1.5 ms becomes 1500 and anything below half a microsecond
    // becomes 0.
    info.latency = std::chrono::microseconds(std::llround(scenario.latencyMs * 1000.0));
    fBus.Attach(fStations[i], info);
  }
}

VirtualSetup::~VirtualSetup() {
  for (auto& station : fStations) {
    // A copy is changed and put back so that the station's other faults stay as they are; only the
    // unrelated periodic reports are switched off before unplugging.
    auto faults = station->Faults();
    faults.spontaneousMs = 0;
    station->SetFaults(faults);
    // A station may have left the bus earlier, for instance through --unplug-after, and is not
    // detached a second time.
    if (station->Attached()) fBus.Detach(station->Path());
  }
}

VirtualStation& VirtualSetup::Station(int i) { return *StationPtr(i); }

// Numbers run from 0 to StationCount() - 1; with no stations every number throws. The returned
// pointer shares ownership, so the station object can outlive this setup, though the destructor
// still unplugs it.
std::shared_ptr<VirtualStation> VirtualSetup::StationPtr(int i) {
  if (i < 0 || i >= StationCount()) throw std::out_of_range("no virtual station with that number");
  return fStations[static_cast<std::size_t>(i)];
}

VirtualHandheld& VirtualSetup::Handheld() { return *fHandhelds.front(); }

// Reaches every station, since fStations is filled only in the constructor.
void VirtualSetup::SetHoldRelease(const VirtualStation::HoldRelease& release) {
  for (auto& station : fStations) station->SetHoldRelease(release);
}

bool VirtualSetup::WriteStationDump(std::string& error) const {
  if (fDumpStationFile.empty()) return true;
  if (fStations.empty()) {
    error = "no virtual station whose flash could go to '" + fDumpStationFile + "'";
    return false;
  }
  const std::vector<uint8_t> flash = fStations.front()->ProgramFlash();
  // Binary mode keeps 0x0A bytes from being expanded to two bytes on Windows, which would change
  // the dump's size.
  std::ofstream file(fDumpStationFile, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
  // Closed before the test because buffered data may reach the disk only now. A failed open, write
  // or close all leave the stream in a failed state, so the one check below covers them.
  file.close();
  if (!file) {
    error = "cannot write '" + fDumpStationFile + "'";
    return false;
  }
  return true;
}

} // namespace plu::sim
