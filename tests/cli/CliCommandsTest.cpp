// plutool's station commands run whole against the virtual station: what a person reads,
// what a script parses, the exit status, and what went over the wire.
#include <signal.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "Transcript.h"

namespace plu::cli_test {
namespace {

using nlohmann::json;

// Joins argument lists in the order given, so a fixed command line can be combined with the
// options of a test case. An empty part adds nothing, which is how a case without extra options is
// written.
std::vector<std::string> Args(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Parsing is told not to throw and returns a discarded value for bad input. The expectation
// records the tool's output but does not stop the test; a later at() on the discarded value
// throws, which GoogleTest reports as a failure too.
json ParseOut(const ProcessResult& r) {
  json doc = json::parse(r.out, nullptr, false);
  EXPECT_FALSE(doc.is_discarded()) << r.Describe();
  return doc;
}

// ---- list ------------------------------------------------------------------------------------

struct ListCase {
  // Becomes the last part of the test's name, so it may hold just letters and digits and has to
  // differ from the other cases.
  const char* name;
  // Options added after the command "list", which also shows that plutool accepts options behind
  // the command word.
  std::vector<std::string> scenario;
  uint32_t firmware;
  const char* mode;
  bool valid;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in messages
// instead of the raw bytes of the struct.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ListCommand : public ::testing::TestWithParam<ListCase> {};

// Runs the same scenario twice. The JSON run is compared with the case's values, and it supplies
// the serial number from which the expected text table is then built, so the two forms of output
// must agree with each other.
TEST_P(ListCommand, ShowsTheStationInTextAndJson) {
  const ListCase& c = GetParam();
  const auto j = RunTool(Args({{"--virtual", "--json", "list"}, c.scenario}));
  ASSERT_EQ(j.exitCode, 0) << j.Describe();
  const json doc = ParseOut(j);
  ASSERT_EQ(doc.at("ok"), true);
  // An assertion rather than an expectation, because the next line takes the first element and
  // would throw on an empty list.
  ASSERT_EQ(doc.at("stations").size(), 1u);
  const json& s = doc.at("stations").at(0);
  EXPECT_EQ(s.at("node"), "/virtual/hid1");
  EXPECT_EQ(s.at("product"), "railHUBneo");
  EXPECT_EQ(s.at("manufacturer"), "Virtuell");
  EXPECT_EQ(s.at("firmwareVersion"), c.firmware);
  EXPECT_EQ(s.at("bootloaderVersion"), 5);
  EXPECT_EQ(s.at("mode"), c.mode);
  EXPECT_EQ(s.at("firmwareValid"), c.valid);

  const auto t = RunTool(Args({{"--virtual", "list"}, c.scenario}));
  ASSERT_EQ(t.exitCode, 0) << t.Describe();
  const std::string serial = s.at("serial");
  const std::string firmware = std::to_string(c.firmware);
  const std::string mode = c.mode;
  // Columns two spaces apart, as wide as their widest cell.
  auto pad = [](std::string cell, std::size_t width) { return cell + std::string(width - cell.size() + 2, ' '); };
  // The constants are the lengths of the headings SERIAL, FIRMWARE and MODE; a heading sets the
  // width when it is longer than the value. With mode "bootloader" the column is 10 wide, so
  // "MODE" is followed by 10 - 4 + 2 = 8 spaces. A width below the cell's length would wrap around
  // in pad, which the maximum rules out.
  const std::size_t serialWidth = std::max<std::size_t>(serial.size(), 6);
  const std::size_t firmwareWidth = std::max<std::size_t>(firmware.size(), 8);
  const std::size_t modeWidth = std::max<std::size_t>(mode.size(), 4);
  const std::vector<std::string> expected = {
      pad("NODE", 13) + pad("PRODUCT", 10) + pad("SERIAL", serialWidth) + pad("FIRMWARE", firmwareWidth) +
          pad("MODE", modeWidth) + "VALID",
      pad("/virtual/hid1", 13) + pad("railHUBneo", 10) + pad(serial, serialWidth) + pad(firmware, firmwareWidth) +
          pad(mode, modeWidth) + (c.valid ? "yes" : "no"),
  };
  EXPECT_EQ(t.OutLines(), expected);
  // A successful run in text form leaves stderr empty, so a script may treat output there as a
  // sign of trouble.
  EXPECT_EQ(t.err, "");
}

// Validity and mode are separate facts: in the third case the station reports its firmware as
// invalid and is still shown in mode "program".
const ListCase kListCases[] = {
    {"Application", {}, 135, "program", true},
    {"Bootloader", {"--station-mode", "bootloader", "--station-firmware", "200"}, 200, "bootloader", true},
    {"InvalidFirmware", {"--station-firmware-invalid", "--station-firmware", "134"}, 134, "program", false},
};
INSTANTIATE_TEST_SUITE_P(Stations, ListCommand, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ListCommandCount, ListsEveryStationAndNoneIsExitThree) {
  const auto two = RunTool({"--virtual", "--stations", "2", "--json", "list"});
  ASSERT_EQ(two.exitCode, 0) << two.Describe();
  const json doc = ParseOut(two);
  ASSERT_EQ(doc.at("stations").size(), 2u);
  EXPECT_EQ(doc.at("stations").at(0).at("node"), "/virtual/hid1");
  EXPECT_EQ(doc.at("stations").at(1).at("node"), "/virtual/hid2");
  // The serial numbers must differ, since --serial is the way to pick one of several stations.
  EXPECT_NE(doc.at("stations").at(0).at("serial"), doc.at("stations").at(1).at("serial"));

  const auto none = RunTool({"--virtual", "--stations", "0", "list"});
  EXPECT_EQ(none.exitCode, 3) << none.Describe();
  // In text form the failure goes to stderr and stdout stays empty. With --json the same failure
  // is a document on stdout, and it still carries "stations" as an empty array, so a reader need
  // not test for the key.
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "plutool: Es wurde keine railHUBneo gefunden\n");

  const auto noneJson = RunTool({"--virtual", "--stations", "0", "--json", "list"});
  EXPECT_EQ(noneJson.exitCode, 3) << noneJson.Describe();
  const json failed = ParseOut(noneJson);
  EXPECT_EQ(failed.at("ok"), false);
  EXPECT_EQ(failed.at("exitCode"), 3);
  EXPECT_EQ(failed.at("error"), "Es wurde keine railHUBneo gefunden");
  EXPECT_EQ(failed.at("stations"), json::array());
}

// ---- info ------------------------------------------------------------------------------------

TEST(InfoCommand, ApplicationModeShowsRecordsStatesModuleAndNetwork) {
  // One address is given in hexadecimal and one in decimal; 17 is 0x11, and both are expected back
  // as plain numbers.
  const auto r = RunTool({"--virtual", "--wireless-handheld", "0x0010", "--wireless-handheld", "17", "--json", "info"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const json doc = ParseOut(r);
  // The object is compared as a whole, so an extra key fails the test just as a missing one does.
  EXPECT_EQ(doc.at("identification"), json({{"manufacturer", "Virtuell"},
                                            {"description", "railHUBneo"},
                                            {"mode", "program"},
                                            {"firmwareValid", true},
                                            {"firmwareVersion", 135},
                                            {"bootloaderVersion", 5}}));
  const json& s = doc.at("settings");
  EXPECT_EQ(s.at("AutoInformFlags"), 0);
  EXPECT_EQ(s.at("SerialNumber"), 0x12345);
  EXPECT_EQ(s.at("Security.MaxWorkingTemperature"), 80);
  EXPECT_EQ(s.at("Security.HighCurrentLimit"), 3000);
  EXPECT_EQ(s.at("Security.Code"), 17);
  EXPECT_EQ(s.at("Settings.DefaultSpeedSteps"), "28");
  EXPECT_EQ(s.at("Settings.EnableRailCom"), true);
  EXPECT_EQ(s.at("Settings.KeyStopMode"), "track-power-toggle");
  EXPECT_EQ(s.at("Settings.ProgrammingType"), "both");
  EXPECT_EQ(s.at("Settings.WirelessLostTime"), 10);
  EXPECT_EQ(s.at("Settings.ChannelCount"), 16);
  EXPECT_EQ(s.at("DCCSettings.ExternalSCDLimit"), 1000);
  EXPECT_EQ(s.at("DCCSettings.ProgrammingSCDLimit"), 250);
  // The count guards the settings not named above: adding or losing one shows up here, and in the
  // row count of the settings command as well.
  EXPECT_EQ(s.size(), 24u);
  EXPECT_EQ(doc.at("systemState").at("Current"), 300);
  EXPECT_EQ(doc.at("systemState").at("Temperature"), 225);
  EXPECT_EQ(doc.at("systemState").at("ActiveChannel"), 11);
  EXPECT_EQ(doc.at("railCom"), json({{"State", 1}, {"Address", 3}, {"Temperature", 25}, {"Speed", 40}}));
  // The station's 66-byte record does not fit one report: the version and the name, which
  // ends inside the first report, are shown from what did arrive.
  EXPECT_EQ(doc.at("wirelessModule"), json({{"version", 0x0102}, {"name", "Funkmodul"}, {"nameCut", false}}));
  EXPECT_EQ(doc.at("wirelessHandhelds"), json({0x10, 0x11}));
  // The sector table belongs to the bootloader, so the key is absent in application mode and not
  // present with an empty list.
  EXPECT_FALSE(doc.contains("sectors"));
}

TEST(InfoCommand, BootloaderModeShowsTheSectorTable) {
  const auto r = RunTool({"--virtual", "--station-mode", "bootloader", "info"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const std::string table =
      "Sector table:\n"
      "  SECTOR  ADDRESS     SIZE        ERASED  ERASEABLE  WRITEABLE  READABLE\n"
      "  1       0x00001000  0x00001000  no      yes        yes        yes\n"
      "  2       0x00002000  0x00002000  yes     yes        yes        yes\n"
      "  3       0x00004000  0x00004000  yes     yes        yes        yes\n"
      "  EEProm  0x00008000  0x00000400  yes     no         yes        yes\n";
  // Searched for as one block, so the spacing of the columns and the order of the rows are part of
  // the check. Each sector begins where the one before it ends: 0x1000 + 0x1000 = 0x2000, 0x2000 +
  // 0x2000 = 0x4000, 0x4000 + 0x4000 = 0x8000.
  EXPECT_NE(r.out.find(table), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Mode                bootloader\n"), std::string::npos) << r.out;

  const auto j = RunTool({"--virtual", "--station-mode", "bootloader", "--json", "info"});
  const json doc = ParseOut(j);
  ASSERT_EQ(doc.at("sectors").size(), 4u);
  // The EEPROM is the fourth entry of the array but carries index 255 and number 0. A reader has
  // to recognise it by "eeprom" and must not use "index" as a position in the list.
  EXPECT_EQ(doc.at("sectors").at(3), json({{"index", 255},
                                           {"number", 0},
                                           {"eeprom", true},
                                           {"address", 0x8000},
                                           {"size", 0x400},
                                           {"erased", true},
                                           {"eraseable", false},
                                           {"writeable", true},
                                           {"readable", true}}));
  EXPECT_FALSE(doc.contains("settings"));
}

// ---- settings and set ------------------------------------------------------------------------

TEST(SettingsCommand, ListsNamesValuesAndRanges) {
  const auto r = RunTool({"--virtual", "settings"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  const auto lines = r.OutLines();
  ASSERT_EQ(lines.size(), 25u) << r.out;
  EXPECT_EQ(lines[0], "NAME                                   VALUE               VALUES");
  EXPECT_EQ(lines[1], "AutoInformFlags                        0x00000000 (none)   0 to 0xFFFFFFFF");
  // The serial number appears with the others but is marked read-only instead of showing a range;
  // set refuses it, and the completion test uses this mark to skip it.
  EXPECT_EQ(lines[2], "SerialNumber                           0x00012345          (read-only)");
  EXPECT_EQ(lines[8], "Settings.DefaultSpeedSteps             28                  14, 28 or 128");
  EXPECT_EQ(lines[13],
            "Settings.WirelessLostMode              track-power-off     track-power-off, emergency-stop or nothing");
  EXPECT_EQ(lines[24], "DCCSettings.ProgrammingSCDLimit        250                 0 to 65535");
}

TEST(SetCommand, WritesTheRecordWithItsOtherBytesAndConfirmsByReadingBack) {
  TempDir dir;
  // The arguments mix the ways of naming a setting: with its group or without it, and in other
  // letter case. They mix the ways of writing values too: off for false, and hexadecimal numbers,
  // where 0x0BB9 is 3001.
  const auto r = RunTool({"--virtual", "--transcript", dir.File("t.jsonl"), "set", "enablerailcom=off",
                          "Settings.DefaultSpeedSteps=128", "WirelessLostMode=emergency-stop",
                          "HighCurrentLimit=0x0BB9", "AutoInformFlags=0x18"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  // The lines follow the order of the arguments and show the full name of each setting, however it
  // was typed. 0x18 is 8 + 16, hence bits 3 and 4 in the last line.
  EXPECT_EQ(r.OutLines(), (std::vector<std::string>{
                              "Settings.EnableRailCom: true -> false",
                              "Settings.DefaultSpeedSteps: 28 -> 128",
                              "Settings.WirelessLostMode: track-power-off -> emergency-stop",
                              "Security.HighCurrentLimit: 3000 -> 3001",
                              "AutoInformFlags: 0x00000000 (none) -> 0x00000018 (bit 3 handheld-relay, bit 4)",
                          }));

  // Sorts the recorded reports by direction and header: 0x13 carries the settings record to the
  // station and 0x12 brings it back, 0x15 is the security record and 0x50 the flags.
  const auto reports = ReadTranscript(dir.File("t.jsonl"));
  std::vector<std::vector<uint8_t>> settingsWrites, settingsReplies, securityWrites, flagWrites;
  for (const auto& rep : reports) {
    if (rep.out && rep.Header() == 0x13) settingsWrites.push_back(rep.Payload());
    if (!rep.out && rep.Header() == 0x12) settingsReplies.push_back(rep.Payload());
    if (rep.out && rep.Header() == 0x15) securityWrites.push_back(rep.Payload());
    if (rep.out && rep.Header() == 0x50) flagWrites.push_back(rep.Payload());
  }
  // Each record is written once, whole: the fields not named keep the station's values.
  const std::vector<uint8_t> settings = {2, 0, 0, 0, 3, 1, 10, 16, 0, 0, 0, 0, 0, 0, 0, 0};
  // Two of the five assignments stand in one record with a third, WirelessLostMode, yet one write
  // must carry them all. Bytes 6 and 7 keep 10 and 16, the lost time and channel count the info
  // test shows for an unchanged station.
  ASSERT_EQ(settingsWrites.size(), 1u);
  EXPECT_EQ(settingsWrites[0], settings);
  ASSERT_EQ(securityWrites.size(), 1u);
  // Numbers go low byte first: B9 0B is 0x0BB9, the new limit of 3001. The first byte 0x50 is the
  // working temperature of 80 and the last, 0x11, the code 17; neither was named on the command
  // line and both must survive the write.
  EXPECT_EQ(securityWrites[0], (std::vector<uint8_t>{0x50, 0x00, 0x3C, 0x00, 0xB9, 0x0B, 0, 0x11}));
  ASSERT_EQ(flagWrites.size(), 1u);
  // The flags travel as four bytes, lowest first, so 0x18 stands in front.
  EXPECT_EQ(flagWrites[0], (std::vector<uint8_t>{0x18, 0, 0, 0}));
  // Read before the change and read back after it.
  ASSERT_EQ(settingsReplies.size(), 2u);
  // The first reply is the record the change was built on, the second the one fetched afterwards.
  // Comparing the second with what was written proves that the station took it over.
  EXPECT_EQ(settingsReplies[1], settings);
}

TEST(SetCommand, RefusesBadAssignmentsBeforeAnythingIsSent) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The cases cover values beyond the range, words outside a fixed choice, unknown and read-only
  // names, and a wrong form. "ChannelCount" and "Settings.channelcount" count as the same setting,
  // so the pair is refused as a repetition even though the spellings differ.
  const Case cases[] = {
      {{"Code=256"}, "plutool: Security.Code takes 0 to 255, not '256'"},
      {{"EnableRailCom=maybe"}, "plutool: Settings.EnableRailCom takes true or false, not 'maybe'"},
      {{"DefaultSpeedSteps=64"}, "plutool: Settings.DefaultSpeedSteps takes 14, 28 or 128, not '64'"},
      {{"ChannelCount=-1"}, "plutool: Settings.ChannelCount takes 0 to 255, not '-1'"},
      {{"Bogus=1"}, "plutool: there is no setting 'Bogus' (plutool settings lists them)"},
      {{"SerialNumber=5"}, "plutool: SerialNumber cannot be changed"},
      {{"ChannelCount"}, "plutool: 'ChannelCount' is not of the form NAME=VALUE"},
      {{"ChannelCount=3", "Settings.channelcount=4"}, "plutool: Settings.ChannelCount is given more than once"},
      // A good assignment before a bad one is not sent either.
      {{"ChannelCount=3", "Code=x"}, "plutool: Security.Code takes 0 to 255, not 'x'"},
      {{}, "plutool: set needs at least one NAME=VALUE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // A new directory for each case, so a transcript left by an earlier case cannot be mistaken
    // for this one's.
    TempDir dir;
    const auto r = RunTool(Args({{"--virtual", "--transcript", dir.File("t.jsonl"), "set"}, c.args}));
    EXPECT_EQ(r.exitCode, 2) << r.Describe();
    EXPECT_EQ(r.ErrLines(), std::vector<std::string>{c.message});
    // An empty transcript means that no report went either way: all assignments are checked before
    // the station is asked for anything.
    EXPECT_TRUE(ReadTranscript(dir.File("t.jsonl")).empty());
  }
}

TEST(SetCommand, StationInItsBootloaderIsRefusedWithoutWriting) {
  TempDir dir;
  const auto r = RunTool(
      {"--virtual", "--station-mode", "bootloader", "--transcript", dir.File("t.jsonl"), "set", "ChannelCount=3"});
  // Status 1 and not 2: the command line is correct, and it is the station's present mode that
  // stands in the way.
  EXPECT_EQ(r.exitCode, 1) << r.Describe();
  EXPECT_EQ(r.err,
            "plutool: the station runs its bootloader: its settings can be read and written only while it "
            "runs its application\n");
  // Other reports may appear here, since the mode has to be learned from the station first. What
  // must not appear is 0x13, the write of the settings record.
  for (uint8_t header : SentHeaders(ReadTranscript(dir.File("t.jsonl")))) EXPECT_NE(header, 0x13);
}

// ---- wireless --------------------------------------------------------------------------------

TEST(WirelessCommand, ListIdentifyAndVersion) {
  const std::vector<std::string> net = {"--virtual", "--wireless-handheld", "0x0010", "--wireless-handheld", "0x0123"};
  const auto list = RunTool(Args({net, {"wireless", "list"}}));
  ASSERT_EQ(list.exitCode, 0) << list.Describe();
  EXPECT_EQ(list.out, "0x0010\n0x0123\n");

  const auto listJson = RunTool(Args({net, {"--json", "wireless", "list"}}));
  // JSON carries the addresses as numbers, while the text form prints them with 0x and four
  // digits.
  EXPECT_EQ(ParseOut(listJson).at("handhelds"), json({0x10, 0x123}));

  const auto empty = RunTool({"--virtual", "wireless", "list"});
  // An empty network is a valid answer and ends with status 0, unlike a missing station, which
  // ends with 3.
  EXPECT_EQ(empty.exitCode, 0) << empty.Describe();
  EXPECT_EQ(empty.out, "no handhelds on the station's wireless network\n");

  const auto identify = RunTool(Args({net, {"wireless", "identify", "0x123"}}));
  ASSERT_EQ(identify.exitCode, 0) << identify.Describe();
  EXPECT_EQ(identify.out, "Network address  0x0123\nMAC address      0x4223\n");

  const auto version = RunTool(Args({net, {"--json", "wireless", "version", "16"}}));
  ASSERT_EQ(version.exitCode, 0) << version.Describe();
  const json v = ParseOut(version).at("version");
  // The version is given twice, as the raw number 0x0100 and as the text built from its two bytes,
  // "V1.00".
  EXPECT_EQ(v.at("softwareVersion"), 0x0100);
  EXPECT_EQ(v.at("softwareVersionText"), "V1.00");
  EXPECT_EQ(v.at("resourceVersion"), 0x00010002);
}

TEST(WirelessCommand, UnknownHandheldAndBadAddress) {
  const auto absent = RunTool({"--virtual", "--wireless-handheld", "16", "wireless", "version", "0x11"});
  // A well-formed address that nobody answers is a failure of the operation, status 1. The calls
  // below are wrong as typed and end with 2; 0x10000 is the first number that no longer fits the
  // four digits of an address.
  EXPECT_EQ(absent.exitCode, 1) << absent.Describe();
  EXPECT_EQ(absent.err, "plutool: the wireless handheld 0x0011 did not answer\n");

  for (const auto& args : std::vector<std::vector<std::string>>{
           {"wireless", "identify", "0x10000"}, {"wireless", "identify"}, {"wireless"}, {"wireless", "scan"}}) {
    const auto r = RunTool(Args({{"--virtual"}, args}));
    EXPECT_EQ(r.exitCode, 2) << r.Describe();
  }
}

// ---- choosing a station, usage, exit status --------------------------------------------------

TEST(StationChoice, TwoStationsNeedSerialAndSerialChoosesOne) {
  const auto two = RunTool({"--virtual", "--stations", "2", "info"});
  EXPECT_EQ(two.exitCode, 3) << two.Describe();
  const auto lines = two.ErrLines();
  // Two lines of message and one line for each of the two stations; the size is asserted first
  // because the lines are then read by index.
  ASSERT_EQ(lines.size(), 4u) << two.err;
  EXPECT_EQ(lines[0], "plutool: Es darf nur EINE railHUBneo angeschlossen sein!");
  EXPECT_EQ(lines[1], "plutool: stations found (choose one with --serial SERIAL):");

  const auto listed = ParseOut(RunTool({"--virtual", "--stations", "2", "--json", "list"}));
  // Taken from the list command, so the test follows the way a person would go: list the stations,
  // copy a serial number, pass it to --serial.
  const std::string second = listed.at("stations").at(1).at("serial");
  const auto chosen = RunTool({"--virtual", "--stations", "2", "--serial", second, "--json", "info"});
  ASSERT_EQ(chosen.exitCode, 0) << chosen.Describe();
  const json doc = ParseOut(chosen);
  EXPECT_EQ(doc.at("station").at("node"), "/virtual/hid2");
  // The second virtual station counts one up from the 0x12345 of the first, which shows that the
  // settings really came from the chosen station and not just its name.
  EXPECT_EQ(doc.at("settings").at("SerialNumber"), 0x12346);

  const auto wrong = RunTool({"--virtual", "--serial", "nope", "info"});
  EXPECT_EQ(wrong.exitCode, 3) << wrong.Describe();
  EXPECT_EQ(wrong.ErrLines().front(), "plutool: no station has the serial number 'nope'; found:");
}

TEST(CommandLine, UsageErrorsHelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    // Texts that must occur somewhere in the respective stream. find() succeeds at once for an
    // empty text, so a case that gives none for a stream leaves that stream unchecked.
    std::string inStdout, inStderr;
  };
  // Options of the virtual station are refused without --virtual, and an option that does not fit
  // the command is refused as well. The dump cases show that an output file which cannot be
  // written ends the run with status 2 before a report is sent, so a long transfer is not lost at
  // its end.
  const Case cases[] = {
      {{}, 2, "", "plutool: no command given"},
      {{"frobnicate"}, 2, "", "plutool: unknown command 'frobnicate'"},
      {{"--bogus", "list"}, 2, "", "plutool: unknown option --bogus"},
      {{"list", "extra"}, 2, "", "plutool: list takes no arguments, not 'extra'"},
      {{"--firmware-only", "info"}, 2, "", "plutool: the option --firmware-only does not belong to the command info"},
      {{"station-flash"}, 2, "", "plutool: station-flash needs exactly one HEX file"},
      {{"--json=yes", "list"}, 2, "", "plutool: the option --json takes no value"},
      {{"--serial"}, 2, "", "plutool: the option --serial needs a value"},
      {{"--stations", "2", "list"}, 2, "", "plutool: unknown option --stations"},
      {{"--dump-handheld", "x", "list"}, 2, "", "belongs to the virtual station"},
      {{"--virtual", "--stations", "9", "list"}, 2, "", "plutool: --stations expects"},
      {{"--help"}, 0, "  station-flash FILE.hex  program the station's firmware", ""},
      {{"--help"}, 0, "  4  no permission to open the station's device node", ""},
      {{"--virtual", "--help"}, 0, "  --refuse-segment S[:always]", ""},
      {{"update", "--help"}, 0, "  --same-version   write the firmware also when the handheld has this version", ""},
      {{"help", "set"}, 0, "Usage: plutool set NAME=VALUE...", ""},
      {{"set", "--help"}, 0, "  3  no station found, or more than one (choose one with --serial)", ""},
      {{"help", "frobnicate"}, 2, "", "plutool: there is no command 'frobnicate'"},
      {{"check"}, 2, "", "plutool: check needs exactly one HEX file"},
      {{"station-flash", "--read", "a.hex", "b.hex"},
       2,
       "",
       "plutool: station-flash --read FILE takes no further file"},
      {{"--wait=soon", "list"}, 2, "", "plutool: --wait expects a number of seconds"},
      {{"-q", "-v", "list"}, 2, "", "plutool: --quiet and --verbose exclude each other"},
      {{"--virtual", "--transcript", "-", "list"}, 2, "", "plutool: --transcript needs a file"},
      {{"--virtual", "--dump-handheld", "/nonexistent/dir/h.bin", "update"},
       2,
       "",
       "plutool: cannot write '/nonexistent/dir/h.bin'; nothing was sent"},
      {{"--virtual", "--dump-station", "/nonexistent/dir/s.bin", "info"},
       2,
       "",
       "plutool: cannot write '/nonexistent/dir/s.bin'; nothing was sent"},
      {{"--virtual", "--help"}, 0, "  --dump-handheld FILE", ""},
      {{"--virtual", "--help"}, 0, "  --wireless-handheld ADDR", ""},
      {{"--help"}, 0, "  130  interrupted", ""},
      {{"--help"}, 0, "  5  nothing to do", ""},
      {{"--version"}, 0, "plutool 1.05\n", ""},
      {{"--virtual", "--version"}, 0, "plutool 1.05 (virtual station)\n", ""},
  };
  for (const auto& c : cases) {
    // The first case has no arguments, and front() on an empty vector is undefined, hence the
    // substitute text for the trace.
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args.front());
    const auto r = RunTool(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
    EXPECT_NE(r.out.find(c.inStdout), std::string::npos) << r.Describe();
    EXPECT_NE(r.err.find(c.inStderr), std::string::npos) << r.Describe();
  }
}

// Every kind of failure is one JSON document with the schema, the exit status as a number
// and the message, also those that end before a station is looked for.
TEST(JsonOutput, EveryFailureIsOneDocument) {
  TempDir dir;
  // A correct end record with no data in front of it: the file can be read as Intel HEX, but there
  // is nothing in it to program.
  WriteText(dir.File("bad.hex"), ":00000001FF\n");
  // Four data bytes 01 02 03 04 for address 0x1000, the start of sector 1. The checksum makes the
  // record's bytes add up to zero: 04 + 10 + 00 + 00 + 01 + 02 + 03 + 04 is 0x1E, and 0x100 - 0x1E
  // is 0xE2.
  WriteText(dir.File("other.hex"), ":0410000001020304E2\n:00000001FF\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string error; // the beginning of "error"
  };
  // The last two cases differ by one version step. A handheld at 0x0105 has the version on offer,
  // so there is nothing to do and the status is 5; at 0x0106 it is newer and the update is refused
  // with status 1.
  const Case cases[] = {
      {"UnknownOption", {"--json", "--bogus", "list"}, 2, "unknown option --bogus"},
      {"NoCommand", {"--json"}, 2, "no command given"},
      {"StrayOperand", {"--json", "list", "extra"}, 2, "list takes no arguments"},
      {"HelpUnknown", {"--json", "help", "nope"}, 2, "there is no command 'nope'"},
      {"BadAssignment", {"--virtual", "--json", "set", "Nope=1"}, 2, "there is no setting 'Nope'"},
      {"NoStation", {"--virtual", "--stations", "0", "--json", "info"}, 3, "Es wurde keine railHUBneo gefunden"},
      {"SerialNotFound",
       {"--virtual", "--serial", "nope", "--json", "info"},
       3,
       "no station has the serial number 'nope'; found:\n  00012345"},
      {"SilentStation",
       {"--virtual", "--station-silent", "--json", "settings"},
       1,
       "the station at /virtual/hid1 does not answer"},
      {"DamagedFile",
       {"--virtual", "--json", "station-flash", dir.File("bad.hex")},
       1,
       dir.File("bad.hex") + ", the file holds no data records"},
      {"StepFailed",
       {"--virtual", "--json", "station-flash", "--verify-only", dir.File("other.hex")},
       1,
       "Unterschiedliche Daten in Sektor 1 (Adresse=0x00001000, Erwartet=0x01, Gelesen=0x5C)"},
      {"UpToDate",
       {"--virtual", "--handheld-version", "0x0105", "--firmware-only", "--json", "update"},
       5,
       "Die installierte Software ist bereits auf dem aktuellsten Stand"},
      {"HandheldNewer",
       {"--virtual", "--handheld-version", "0x0106", "--json", "update"},
       1,
       "Die Aktualisierung konnte nicht begonnen werden"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = RunTool(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.Describe();
    const json doc = ParseOut(r);
    EXPECT_EQ(doc.at("schema"), 1);
    EXPECT_EQ(doc.at("ok"), false);
    // The JSON library treats 2 and 2.0 as equal, so the comparison on the next line would not
    // notice a status written as a floating point number.
    EXPECT_TRUE(doc.at("exitCode").is_number_integer()) << r.out;
    EXPECT_EQ(doc.at("exitCode"), c.exitCode);
    // rfind with position 0 tries just the start of the text, so a result of 0 means "begins
    // with". Details after the expected part may change freely.
    EXPECT_EQ(doc.at("error").get<std::string>().rfind(c.error, 0), 0u) << r.out;
  }
}

TEST(JsonOutput, VersionAndListTellWhetherTheBuildCarriesStandIns) {
  const json version = ParseOut(RunTool({"--json", "--version"}));
  EXPECT_EQ(version.at("schema"), 1);
  // Either value is accepted. The test asks that the flag is a real boolean, which get<bool>
  // needs, and that --version as JSON, --version as text and list all tell the same.
  ASSERT_TRUE(version.at("standInData").is_boolean());
  const auto listed = RunTool({"--virtual", "--json", "list"});
  EXPECT_EQ(ParseOut(listed).at("standInData"), version.at("standInData"));
  const bool standIns = version.at("standInData").get<bool>();
  const auto text = RunTool({"--version"});
  EXPECT_EQ(text.out.find(", stand-in data: no update of real handhelds") != std::string::npos, standIns) << text.out;
}

// Looks for the word with a space, a quote or a line end on both sides, or the edge of the text.
// "Code" is thus not found inside "Security.Code", because a dot does not separate words. After a
// rejected hit the search goes on one character further.
bool HasWord(const std::string& text, const std::string& word) {
  auto apart = [](char c) { return c == ' ' || c == '"' || c == '\n'; };
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if ((at == 0 || apart(text[at - 1])) && (end == text.size() || apart(text[end]))) return true;
  }
  return false;
}

// --wait keeps looking for a station for the time given, then fails as without it.
TEST(StationChoice, WaitLooksAgainUntilItsTimeIsUp) {
  // The clock starts before the process does, so the measured time includes the program's start.
  // Just the lower limit is checked, which keeps a slow machine from failing the test.
  const auto start = std::chrono::steady_clock::now();
  const auto r = RunTool({"--virtual", "--stations", "0", "--wait=1", "info"});
  EXPECT_EQ(r.exitCode, 3) << r.Describe();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(r.ErrLines(), (std::vector<std::string>{"plutool: waiting for a station to appear ...",
                                                    "plutool: Es wurde keine railHUBneo gefunden"}));
#ifndef _WIN32 // signals are POSIX
  // Without a limit it waits until stopped, also where signals are held for a safe point.
  TempDir dir;
  // station-flash gets a valid file, since a missing operand would end it with a usage error
  // before it begins to wait.
  WriteText(dir.File("s.hex"), ":0410000001020304E2\n:00000001FF\n");
  for (const char* command : {"info", "update", "station-flash"}) {
    SCOPED_TRACE(command);
    // A value for --wait has to be attached with an equals sign. The word after a bare --wait is
    // therefore the command and not a number of seconds.
    std::vector<std::string> args = {"--virtual", "--stations", "0", "--wait", command};
    if (std::string(command) == "station-flash") args.push_back(dir.File("s.hex"));
    const auto stopped = RunToolSignalled(args, "waiting for a station", SIGINT);
    // info leaves the signal to its default action and is ended by it, so the process reports a
    // signal and no exit status. The two commands that write hold the signal back, say what
    // stopped them and exit with 130, which is 128 plus SIGINT's number 2.
    if (std::string(command) == "info") {
      EXPECT_EQ(stopped.signal, SIGINT) << stopped.Describe();
    } else {
      EXPECT_EQ(stopped.exitCode, 130) << stopped.Describe();
      EXPECT_EQ(stopped.ErrLines().back(), "plutool: SIGINT while waiting for a station");
    }
  }
#endif
  // Several stations are no reason to wait: --serial decides.
  const auto two = RunTool({"--virtual", "--stations", "2", "--wait", "info"});
  // The wait has no limit here, so a tool that kept looking in spite of two stations would not
  // return at all.
  EXPECT_EQ(two.exitCode, 3) << two.Describe();
}

// -q leaves out steps, progress and notes: only the result.
TEST(Quiet, StationFlashShowsOnlyItsResult) {
  TempDir dir;
  WriteText(dir.File("s.hex"), ":0410000001020304E2\n:00000001FF\n");
  const auto r = RunTool({"--virtual", "-q", "station-flash", dir.File("s.hex")});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  // The whole output is compared, so a single step or progress line that slips through -q fails
  // the test.
  EXPECT_EQ(r.OutLines(), (std::vector<std::string>{"The station was programmed from " + dir.File("s.hex") + ".",
                                                    "Firmware version 135, mode program"}));
  EXPECT_EQ(r.err, "");
}

// The completion offers every setting plutool can change, and every named value of each.
TEST(Completion, OffersEverySettingAndItsNamedValues) {
  // Compares the completion script with the settings table of the running tool, so a setting added
  // to plutool without touching the script is noticed. The lines are joined again with line ends,
  // which HasWord accepts as separators.
  const auto lines = ReadLines(PLU_COMPLETION_FILE);
  std::string script;
  for (const auto& line : lines) script += line + "\n";
  const auto r = RunTool({"--virtual", "settings"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  auto rows = r.OutLines();
  // Without at least one row below the heading the loop would check nothing and the test would
  // pass for no reason.
  ASSERT_GT(rows.size(), 1u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::istringstream row(rows[i]);
    std::string name;
    row >> name;
    if (rows[i].find("(read-only)") != std::string::npos) continue;
    EXPECT_TRUE(HasWord(script, name)) << name;
    // Named values ("a, b or c") appear as the completion's words.
    const auto values = rows[i].substr(rows[i].rfind("  ") + 2);
    // Ranges such as "0 to 255" have no words to offer and are skipped. What remains is a list
    // with "or", such as "14, 28 or 128".
    if (values.find(" or ") == std::string::npos || values.find(" to ") != std::string::npos) continue;
    std::string words = values;
    // Turns both separators into single spaces: "14, 28 or 128" becomes "14 28 128". The inner
    // loop ends because the space put in contains neither separator. The script must then hold
    // these words in the same order.
    for (const char* sep : {", ", " or "})
      for (std::size_t at; (at = words.find(sep)) != std::string::npos;) words.replace(at, std::strlen(sep), " ");
    EXPECT_NE(script.find("values=\"" + words + "\""), std::string::npos) << name << ": " << words;
  }
}

// ---- trace and transcript --------------------------------------------------------------------

TEST(Trace, VerboseShowsEveryRequestAndReplyOnStderr) {
  TempDir dir;
  const auto r = RunTool({"--virtual", "-v", "--transcript", dir.File("t.jsonl"), "--json", "list"});
  ASSERT_EQ(r.exitCode, 0) << r.Describe();
  // Called for its check alone: trace lines mixed into stdout would make the document unreadable.
  ParseOut(r); // stdout stays one JSON document
  const auto lines = r.ErrLines();
  ASSERT_EQ(lines.size(), 2u) << r.err;
  EXPECT_EQ(lines[0], "plutool: -> 01 identify:");
  // The start of the reply matches what list and info show: 05 is the bootloader version and 87 00
  // 00 00 the firmware version 135, low byte first. The bytes 56 00 69 00 are "Vi" in UTF-16, the
  // beginning of "Virtuell". The rest of the line is left open.
  EXPECT_EQ(lines[1].rfind("plutool: <- 01 identify: 02 01 05 00 00 00 87 00 00 00 56 00 69 00", 0), 0u) << lines[1];

  // The transcript holds the same two reports whole, report ID first.
  const auto reports = ReadTranscript(dir.File("t.jsonl"));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_TRUE(reports[0].out);
  // A report is 65 bytes long: the report ID 0 and 64 bytes of content, filled up with zeros. The
  // trace line shows no bytes behind "identify:" for this request, whereas the transcript keeps
  // the padding too.
  std::vector<uint8_t> identify(65, 0);
  identify[1] = 2;
  identify[2] = 1;
  EXPECT_EQ(reports[0].bytes, identify);
  EXPECT_FALSE(reports[1].out);
  EXPECT_EQ(reports[1].bytes.size(), 65u);
  // The reply carries the same header as the request, which is why both trace lines show 01 and
  // differ in the arrow.
  EXPECT_EQ(reports[1].Header(), 1);
}

} // namespace
} // namespace plu::cli_test
