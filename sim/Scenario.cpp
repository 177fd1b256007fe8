#include "sim/Scenario.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "usb/VirtualHid.h"

namespace plu::sim {

namespace {

constexpr int kMaxStations = 8;

bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& value, int base = 10) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin == end) return false;
  uint64_t parsed = 0;
  auto [ptr, ec] = std::from_chars(begin, end, parsed, base);
  if (ec != std::errc() || ptr != end || parsed > max) return false;
  value = parsed;
  return true;
}

// Locale-independent: the wizard's toolkit may switch the C locale to one with a decimal comma.
bool ParseMilliseconds(const std::string& text, double& value) {
  double parsed = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(parsed) || parsed < 0 || parsed > 60000)
    return false;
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

bool Scenario::Parse(std::vector<std::string>& args, Scenario& out, std::string& error) {
  Scenario result = out;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool hasValue = false;
    if (auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    auto bad = [&](const std::string& expected) {
      error = name + " expects " + expected + ", not '" + value + "'";
      return false;
    };
    auto needValue = [&]() {
      if (hasValue) return true;
      // The next switch is not taken as the value of this one.
      if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0) {
        error = name + " needs a value";
        return false;
      }
      value = args[++i];
      return true;
    };
    auto flag = [&](bool& target) {
      if (hasValue) {
        error = name + " takes no value";
        return false;
      }
      target = true;
      return true;
    };
    uint64_t number = 0;
    double ms = 0;

    if (name == "--stations") {
      if (!needValue()) return false;
      if (!ParseUnsigned(value, kMaxStations, number)) return bad("a number of stations from 0 to 8");
      result.stations = static_cast<int>(number);
    } else if (name == "--station-firmware") {
      if (!needValue()) return false;
      if (!ParseUnsigned(value, 0xFFFFFFFFu, number)) return bad("a firmware version from 0 to 4294967295");
      result.stationFirmware = static_cast<uint32_t>(number);
    } else if (name == "--station-mode") {
      if (!needValue()) return false;
      if (value == "program") result.stationMode = StationMode::Program;
      else if (value == "bootloader") result.stationMode = StationMode::Bootloader;
      else return bad("program or bootloader");
    } else if (name == "--station-firmware-invalid") {
      if (!flag(result.stationFirmwareInvalid)) return false;
    } else if (name == "--handheld") {
      if (!needValue()) return false;
      if (value == "none") result.handheld = HandheldPresence::None;
      else if (value == "application") result.handheld = HandheldPresence::Application;
      else if (value == "bootloader") result.handheld = HandheldPresence::Bootloader;
      else return bad("none, application or bootloader");
    } else if (name == "--handheld-version") {
      if (!needValue()) return false;
      std::string digits = value;
      if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0) digits = digits.substr(2);
      if (!ParseUnsigned(digits, 0xFFFF, number, 16)) return bad("a hexadecimal version word such as 0x0104");
      result.handheldVersion = static_cast<uint16_t>(number);
    } else if (name == "--latency-ms") {
      if (!needValue()) return false;
      if (!ParseMilliseconds(value, ms)) return bad("milliseconds from 0 to 60000");
      result.latencyMs = ms;
    } else if (name == "--unplug-after") {
      if (!needValue()) return false;
      if (!ParseUnsigned(value, 1000000000, number) || number == 0) return bad("a number of reports of at least 1");
      result.stationFaults.unplugAfter = static_cast<int>(number);
    } else if (name == "--refuse-segment") {
      if (!needValue()) return false;
      if (!ParseRefusal(value, 0, 255, result.handheldFaults.refuseSegment, result.handheldFaults.refuseSegmentAlways))
        return bad("a segment number from 0 to 255, optionally followed by :always");
    } else if (name == "--refuse-piece") {
      if (!needValue()) return false;
      if (!ParseRefusal(value, 1, 255, result.stationFaults.refusePiece, result.stationFaults.refusePieceAlways))
        return bad("a data message number from 1 to 255, optionally followed by :always");
    } else if (name == "--exit-boot-fails") {
      if (!flag(result.handheldFaults.exitBootFails)) return false;
    } else if (name == "--spontaneous-ms") {
      if (!needValue()) return false;
      if (!ParseUnsigned(value, 60000, number) || number == 0) return bad("milliseconds from 1 to 60000");
      result.stationFaults.spontaneousMs = static_cast<int>(number);
    } else if (name == "--no-ack") {
      if (!flag(result.stationFaults.noAck)) return false;
    } else if (name == "--wrong-ack") {
      if (!flag(result.stationFaults.wrongAck)) return false;
    } else if (name == "--late-ack-ms") {
      if (!needValue()) return false;
      if (!ParseUnsigned(value, 60000, number)) return bad("milliseconds from 0 to 60000");
      result.stationFaults.lateAckMs = static_cast<int>(number);
    } else if (name == "--no-answer") {
      if (!flag(result.handheldFaults.noAnswer)) return false;
    } else if (name == "--late-answer-ms") {
      if (!needValue()) return false;
      if (!ParseUnsigned(value, 60000, number)) return bad("milliseconds from 0 to 60000");
      result.handheldFaults.lateAnswerMs = static_cast<int>(number);
    } else if (name == "--station-silent") {
      if (!flag(result.stationFaults.silent)) return false;
    } else {
      rest.push_back(args[i]);
    }
  }
  args = std::move(rest);
  out = result;
  return true;
}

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
         "  --no-answer                  the handheld answers nothing\n"
         "  --late-answer-ms X           the handheld answers X ms late\n"
         "  --station-silent             the station answers no request at all\n";
}

VirtualSetup::VirtualSetup(const Scenario& scenario, plu::vhid::Bus& bus) : bus_(bus) {
  const auto state = scenario.handheld == HandheldPresence::Bootloader ? VirtualHandheld::State::Bootloader
                                                                       : VirtualHandheld::State::Application;
  for (int i = 0; i < scenario.stations; ++i) {
    auto station = std::make_shared<VirtualStation>(scenario.stationMode, scenario.stationFirmware);
    station->SetFirmwareValid(!scenario.stationFirmwareInvalid);
    station->SetSerialNumber(0x00012345u + static_cast<uint32_t>(i));
    auto handheld = std::make_shared<VirtualHandheld>(state, scenario.handheldVersion);
    handheld->SetFaults(scenario.handheldFaults);
    if (scenario.handheld != HandheldPresence::None) station->SetHandheld(handheld);
    station->SetFaults(scenario.stationFaults);
    stations_.push_back(station);
    handhelds_.push_back(handheld);
  }
  if (handhelds_.empty())
    handhelds_.push_back(std::make_shared<VirtualHandheld>(state, scenario.handheldVersion));
  handheldPluggedIn_ = scenario.handheld != HandheldPresence::None && scenario.stations > 0;

  for (std::size_t i = 0; i < stations_.size(); ++i) {
    auto info = VirtualStation::DefaultInfo();
    // The USB serial text names the same number as the station's serial number, in hex.
    const uint32_t serial = 0x00012345u + static_cast<uint32_t>(i);
    for (int shift = 28; shift >= 0; shift -= 4) info.serialNumber += u"0123456789ABCDEF"[(serial >> shift) & 0xF];
    info.latency = std::chrono::microseconds(std::llround(scenario.latencyMs * 1000.0));
    bus_.Attach(stations_[i], info);
  }
}

VirtualSetup::~VirtualSetup() {
  for (auto& station : stations_) {
    auto faults = station->Faults();
    faults.spontaneousMs = 0;
    station->SetFaults(faults);
    if (station->Attached()) bus_.Detach(station->Path());
  }
}

VirtualStation& VirtualSetup::Station(int i) { return *StationPtr(i); }

std::shared_ptr<VirtualStation> VirtualSetup::StationPtr(int i) {
  if (i < 0 || i >= StationCount()) throw std::out_of_range("no virtual station with that number");
  return stations_[static_cast<std::size_t>(i)];
}

VirtualHandheld& VirtualSetup::Handheld() { return *handhelds_.front(); }

} // namespace plu::sim
