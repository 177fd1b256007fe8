// Recognising the data the program carries: the digest itself, the recorded digest of the
// stand-ins against the files in the tree, the embedded data against the files it was built
// from; the refusal on real hardware and the advice for a station that will not open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "firmware/Containers.h"
#include "firmware/Resources.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DataDisguises.h"
#include "tests/update/UpdateRig.h"
#include "update/Sha256.h"
#include "update/StandInData.h"
#include "update/StationConnection.h"

namespace {

// Digests the whole text in a single Add and returns it as hexadecimal text. The size is passed
// along, so a zero byte would not end the input.
std::string Sha(const std::string& text) {
  plu::Sha256 sha;
  sha.Add({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  return plu::Sha256::Hex(sha.Finish());
}

TEST(StandInDataTest, Sha256GivesTheStandardDigests) {
  EXPECT_EQ(Sha(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first block.
  EXPECT_EQ(Sha("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes are exactly 15625 blocks of 64, so the padding needs a block of its own after
  // the last full one.
  EXPECT_EQ(Sha(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Splits the text into lines and builds the image from them, as the digests and the marker are
// looked up in the image and not in the text. A line is added when its line feed arrives, so the
// text must end with one.
std::vector<uint8_t> BuiltImage(const std::vector<uint8_t>& hexText) {
  TStringContainer firmware;
  std::string line;
  for (uint8_t b : hexText) {
    if (b == '\n') {
      // Drops the carriage return of a CR LF ending, so both kinds of line ending give the
      // container the same lines.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      firmware.AddLine(line);
      line.clear();
    } else {
      line += static_cast<char>(b);
    }
  }
  return plu::BuildFirmwareImage(firmware);
}

std::string StandIn(const std::string& file) { return std::string(PLU_STANDIN_DATA_DIR) + "/" + file; }

TEST(StandInDataTest, RecordedDigestsAreThoseOfTheStandInsInTheTree) {
  // The order must be that of kStandInFirmwareDigests, since both are read with the same index.
  // The firmware digest is taken over the built image, that of a table over the bytes of its file.
  const char* firmware[] = {"Firmware.hex", "Firmware_V1.02.hex"};
  for (size_t i = 0; i < 2; ++i)
    EXPECT_EQ(plu::ContentDigest(BuiltImage(plu::test::ReadBytes(StandIn(firmware[i])))),
              plu::kStandInFirmwareDigests[i])
        << firmware[i] << " changed: record its new digest in update/StandInData.cpp";
  // Name i belongs to digest i, so a table moved in one list has to move in the other as well.
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(plu::ContentDigest(plu::test::ReadBytes(StandIn(std::string(plu::kLanguageTableNames[i]) + ".bin"))),
              plu::kStandInTableDigests[i])
        << plu::kLanguageTableNames[i] << " changed: record its new digest in update/StandInData.cpp";
}

TEST(StandInDataTest, EveryStandInCarriesTheMarkerInWhatItWrites) {
  // The test helpers have a marker of their own. If the two differed, WithoutMarker would take out
  // something other than what the program looks for.
  EXPECT_EQ(plu::test::kMarker, plu::kStandInMarker);
  // The marker may stand at any offset; std::search returns the end only when it is nowhere.
  auto holds = [](const std::vector<uint8_t>& bytes) {
    return std::search(bytes.begin(), bytes.end(), plu::kStandInMarker.begin(), plu::kStandInMarker.end()) !=
           bytes.end();
  };
  EXPECT_TRUE(holds(BuiltImage(plu::test::ReadBytes(StandIn("Firmware.hex")))));
  EXPECT_TRUE(holds(BuiltImage(plu::test::ReadBytes(StandIn("Firmware_V1.02.hex")))));
  for (const char* table : plu::kLanguageTableNames)
    EXPECT_TRUE(holds(plu::test::ReadBytes(StandIn(std::string(table) + ".bin")))) << table;
}

// The firmware is judged by the image it builds, whatever its text looks like.
TEST(StandInDataTest, FirmwareIsJudgedByItsImage) {
  const std::vector<uint8_t> image = BuiltImage(plu::test::ReadBytes(StandIn("Firmware.hex")));
  ASSERT_EQ(image.size(), plu::test::kFirmwareArea);
  // The records made below cover only the used bytes, yet each image built from them must come out
  // at the full size of the firmware area.
  const size_t used = plu::test::UsedBytes(image);
  const std::vector<uint8_t> maker = plu::test::WithoutMarker(image);
  struct Case {
    const char* name;
    std::vector<uint8_t> text;
    bool standIn;
  };
  // The first four rows change only the text, and the image stays the same. The fifth changes the
  // image at 0x2000, so its digest is no longer the recorded one and the marker has to give it
  // away. The last has neither the digest nor the marker and must pass as the maker's.
  const Case cases[] = {
      {"as generated", plu::test::ReadBytes(StandIn("Firmware.hex")), true},
      {"LF line endings", plu::test::HexOfImage(image, used, 16, "\n"), true},
      {"records of 32 bytes", plu::test::HexOfImage(image, used, 32, "\r\n"), true},
      {"records of 7 bytes, lower case", plu::test::HexOfImage(image, used, 7, "\r\n", true), true},
      {"one byte changed, marker kept", plu::test::HexOfImage(plu::test::OneByteChanged(image, 0x2000), used, 16, "\n"),
       true},
      {"the maker's shape", plu::test::HexOfImage(maker, used, 16, "\r\n"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> built = BuiltImage(c.text);
    ASSERT_EQ(built.size(), plu::test::kFirmwareArea);
    EXPECT_EQ(plu::IsStandInFirmwareImage(built), c.standIn);
  }
}

TEST(StandInDataTest, TablesAreJudgedOneByOne) {
  for (const char* name : plu::kLanguageTableNames) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> table = plu::test::ReadBytes(StandIn(std::string(name) + ".bin"));
    EXPECT_TRUE(plu::IsStandInLanguageTable(table));
    // Offset 4 is the first byte after the LPLR that opens a table. The digest no longer matches,
    // so the marker alone must decide.
    EXPECT_TRUE(plu::IsStandInLanguageTable(plu::test::OneByteChanged(table, 4)));
    EXPECT_FALSE(plu::IsStandInLanguageTable(plu::test::WithoutMarker(table)));
  }
}

// Which items count: the firmware always, the table unless only the firmware is written.
TEST(StandInDataTest, OnlyWhatARunMayWriteCounts) {
  const plu::test::TempDir dir;
  const std::vector<uint8_t> standInText = plu::test::ReadBytes(StandIn("Firmware.hex"));
  const std::vector<uint8_t> image = BuiltImage(standInText);
  const std::vector<uint8_t> makerText =
      plu::test::HexOfImage(plu::test::WithoutMarker(image), plu::test::UsedBytes(image), 16, "\r\n");
  const std::vector<uint8_t> standInTable = plu::test::ReadBytes(StandIn("NED_ESP_POR_ENG.bin"));
  // The tables are written to files because Reload fills a TBinaryContainer from a path.
  plu::test::WriteBytes(dir.Path() + "/standin.bin", standInTable);
  plu::test::WriteBytes(dir.Path() + "/maker.bin", plu::test::WithoutMarker(standInTable));
  struct Case {
    bool standInFirmware, standInTable, firmwareOnly, refused;
  };
  const Case cases[] = {
      {true, true, false, true}, {true, true, true, true},   {false, true, false, true},   {false, true, true, false},
      {true, false, true, true}, {true, false, false, true}, {false, false, false, false}, {false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "stand-in firmware " << c.standInFirmware << ", stand-in table "
                                      << c.standInTable << ", firmware only " << c.firmwareOnly);
    TStringContainer firmware;
    std::string line;
    for (uint8_t b : c.standInFirmware ? standInText : makerText) {
      // Drops the carriage returns, so the CR LF text built above gives clean lines.
      if (b == '\r') continue;
      if (b != '\n') {
        line += static_cast<char>(b);
        continue;
      }
      firmware.AddLine(line);
      line.clear();
    }
    TBinaryContainer table;
    // ASSERT, because a table that did not load would make the verdict below meaningless.
    ASSERT_TRUE(table.Reload(dir.Path() + (c.standInTable ? "/standin.bin" : "/maker.bin"), 0x0105));
    EXPECT_EQ(plu::WritesStandIn(firmware, table, c.firmwareOnly), c.refused);
  }
}

TEST(StandInDataTest, EmbeddedDataIsRecognisedAsWhatTheBuildEmbedded) {
  const bool standIns = std::string(PLU_DATA_DIR) == std::string(PLU_STANDIN_DATA_DIR);
  EXPECT_EQ(plu::CarriesStandInData(), standIns);
  EXPECT_EQ(plu::EmbeddedStandIns().size(), standIns ? 7u : 0u);
  EXPECT_EQ(plu::StandInNotice().empty(), !standIns);
}

TEST(StandInDataTest, OnlyRealHardwareIsRefused) {
  plu::test::UpdateRig rig; // virtual stations
  EXPECT_FALSE(rig.usb->RealHardware());
  // An empty optional means no refusal. Both values of the flag are tried, since on virtual
  // stations neither may lead to one.
  EXPECT_EQ(plu::StandInRefusal(*rig.usb, false), std::nullopt);
  EXPECT_EQ(plu::StandInRefusal(*rig.usb, true), std::nullopt);
  const plu::StationConnection c = plu::ConnectStation(*rig.usb, [](std::chrono::milliseconds) {});
  EXPECT_TRUE(c.Ready()) << c.Error;
}

TEST(StandInDataTest, RestartIsOfferedExceptForTheRefusal) {
  // The refusal depends on the data built into the program, which a restart does not change.
  EXPECT_FALSE(plu::RestartCanHelp(plu::StandInRefusalText()));
  EXPECT_TRUE(plu::RestartCanHelp("Es wurde keine railHUBneo gefunden"));
}

TEST(StandInDataTest, RefusalAndItsConsoleText) {
  EXPECT_EQ(plu::StandInRefusalText(),
            "Dieses Programm enthält keine Firmware des Herstellers! Erstellen Sie das Programm mit den Dateien des "
            "Herstellers neu!");
  // Filled in by hand, so the text is checked in every build, without real hardware and whatever
  // data is embedded.
  plu::StationConnection c;
  c.Failure = plu::ConnectionFailure::StandInData;
  c.Error = plu::StandInRefusalText();
  c.Hint = plu::StandInBuildHint();
  EXPECT_EQ(c.ConsoleText(), plu::StandInRefusalText() + "\n" + plu::StandInBuildHint());
  // The user copies this option into the build command, so its spelling counts and not only the
  // sense of the sentence.
  EXPECT_NE(c.ConsoleText().find("-DPLU_VENDOR_DATA_DIR=<Ordner>"), std::string::npos);
}

// What gives access to a station is the system's own: the udev rule the package installs on
// Linux; on Windows, the program that holds the station for itself.
#if defined(_WIN32)
const std::string kNoAccessFix =
    "das Programm beenden, das die railHUBneo für sich allein geöffnet hat, oder die railHUBneo ab- und wieder "
    "anstecken.";
#elif defined(__EMSCRIPTEN__)
// The page names the rule file a user writes by hand, with its line, and the browsers that cannot.
const std::string kNoAccessFix =
    "die udev-Regel /etc/udev/rules.d/70-pl-update.rules (unter Linux, mit der Zeile SUBSYSTEM==\"hidraw\", "
    "ATTRS{idVendor}==\"16d0\", ATTRS{idProduct}==\"04d3\", MODE=\"0660\", TAG+=\"uaccess\"; ein Browser aus "
    "einem Snap-Paket erreicht keine USB-HID-Geräte) mit \"udevadm control --reload-rules\" und \"udevadm trigger\" "
    "laden oder die railHUBneo ab- und wieder anstecken.";

// The line the page shows is the rule the package installs.
TEST(StandInDataTest, PageAdviceCarriesTheInstalledRuleLine) {
  std::ifstream file(PLU_UDEV_RULE_FILE);
  ASSERT_TRUE(file) << PLU_UDEV_RULE_FILE;
  std::string line, rule;
  // Keeps the last line that is neither empty nor a comment, so the rule file is expected to hold
  // a single rule.
  while (std::getline(file, line))
    if (!line.empty() && line[0] != '#') rule = line;
  // With an empty rule the search below would look for the wrong text and its failure would point
  // to the advice instead of the file.
  ASSERT_FALSE(rule.empty());
  EXPECT_NE(plu::OpenFailureAdvice({"webhid/1", plu::HidOpenCause::Permission, 0, "NotAllowedError"})
                .find("mit der Zeile " + rule + ";"),
            std::string::npos);
}
#else
// The literals around the macro join at compile time, so the build must define it as a string
// literal with the path of the rule.
const std::string kNoAccessFix = "die udev-Regel " PLU_EXPECTED_UDEV_RULE
                                 " mit \"udevadm control --reload-rules\" und "
                                 "\"udevadm trigger\" laden oder die railHUBneo ab- und wieder anstecken.";
#endif

TEST(StandInDataTest, AdviceNamesTheNodeTheCauseAndTheFix) {
  // Each failure is given by node and errno only; its other members keep their defaults. EACCES
  // and EPERM lead to the same advice under different names. 1234 stands for an error without a
  // known name and has to appear as a number.
  const std::pair<plu::HidOpenFailure, std::string> cases[] = {
      {{"/dev/hidraw3", EACCES}, "/dev/hidraw3: kein Zugriff (EACCES). Abhilfe: " + kNoAccessFix},
      {{"/dev/hidraw0", EPERM}, "/dev/hidraw0: kein Zugriff (EPERM). Abhilfe: " + kNoAccessFix},
      {{"/dev/hidraw1", EBUSY},
       "/dev/hidraw1: von einem anderen Programm belegt (EBUSY). Abhilfe: das andere Programm beenden oder die "
       "railHUBneo ab- und wieder anstecken."},
      {{"/dev/hidraw2", ENODEV},
       "/dev/hidraw2: nicht zu öffnen (ENODEV). Abhilfe: die railHUBneo ab- und wieder anstecken."},
      {{"/dev/hidraw2", 1234},
       "/dev/hidraw2: nicht zu öffnen (Fehler 1234). Abhilfe: die railHUBneo ab- und wieder "
       "anstecken."},
  };
  for (const auto& [failure, text] : cases) EXPECT_EQ(plu::OpenFailureAdvice(failure), text);
}

TEST(StandInDataTest, AdviceOnlyWhenNoFoundStationOpened) {
  struct Case {
    const char* name;
    int stations;
    int refusingFirst; // errno of the first station's open; 0 opens
    std::string advice;
  };
  // In the second row station 0 refuses but the other one opens, so the user has a working station
  // and needs no advice. In the third nothing was found, so there is no node to name.
  const Case cases[] = {
      {"the only station refuses", 1, EACCES, "/virtual/hid1: kein Zugriff (EACCES). Abhilfe: " + kNoAccessFix},
      {"a second station opens", 2, EACCES, ""},
      {"no station at all", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plu::sim::Scenario scenario;
    scenario.stations = c.stations;
    plu::test::UpdateRig rig(scenario);
    // Must come before ConnectStation, which makes the open that is to fail.
    if (c.refusingFirst) rig.Station(0).SetOpenFail(c.refusingFirst);
    const plu::StationConnection connection = plu::ConnectStation(*rig.usb, [](std::chrono::milliseconds) {});
    EXPECT_EQ(connection.Advice, c.advice);
    if (!c.advice.empty()) {
      // The error stays the general one; the reason for the failed open is found only in the
      // advice.
      EXPECT_EQ(connection.Error, "Es wurde keine railHUBneo gefunden");
      EXPECT_EQ(connection.ConsoleText(), connection.Error + "\n" + c.advice);
    } else {
      // Without advice nothing goes to the console, even in the row with no station at all.
      EXPECT_EQ(connection.ConsoleText(), "");
    }
  }
}

} // namespace
