// Recognising the data the program carries: the digest itself, the recorded digest of the
// stand-ins against the files in the tree, the embedded data against the files it was built
// from; the refusal on real hardware and the advice for a station that will not open.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/update/UpdateRig.h"
#include "update/Sha256.h"
#include "update/StandInData.h"
#include "update/StationConnection.h"

namespace {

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
  EXPECT_EQ(Sha(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// The digest of the update data as files in a folder (the layout of resources/).
std::string FolderDigest(const std::string& folder) {
  std::vector<std::vector<uint8_t>> contents;
  for (int i = 0; i < plu::kUpdateDataCount; ++i) {
    const std::string name = plu::UpdateDataName(i);
    std::ifstream in(folder + "/" + (i == 0 ? name + ".hex" : name + ".bin"), std::ios::binary);
    EXPECT_TRUE(in) << name;
    contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<plu::NamedData> items;
  for (int i = 0; i < plu::kUpdateDataCount; ++i) items.push_back({plu::UpdateDataName(i), contents[i]});
  return plu::DataDigest(items);
}

TEST(StandInDataTest, RecordedDigestIsThatOfTheStandInsInTheTree) {
  EXPECT_EQ(FolderDigest(PLU_STANDIN_DATA_DIR), plu::kStandInDataDigest)
      << "the stand-ins changed: record their new digest in update/StandInData.cpp";
}

TEST(StandInDataTest, EmbeddedDataIsRecognisedAsWhatTheBuildEmbedded) {
  EXPECT_EQ(plu::EmbeddedDataDigest(), FolderDigest(PLU_DATA_DIR));
  EXPECT_EQ(plu::CarriesStandInData(), std::string(PLU_DATA_DIR) == std::string(PLU_STANDIN_DATA_DIR));
}

TEST(StandInDataTest, OnlyRealHardwareIsRefused) {
  plu::test::UpdateRig rig; // virtual stations
  EXPECT_FALSE(rig.usb->RealHardware());
  EXPECT_EQ(plu::StandInRefusal(*rig.usb), std::nullopt);
  const plu::StationConnection c = plu::ConnectStation(*rig.usb, [](std::chrono::milliseconds) {});
  EXPECT_TRUE(c.Ready()) << c.Error;
}

TEST(StandInDataTest, RefusalAndItsConsoleText) {
  EXPECT_EQ(plu::StandInRefusalText(),
            "Dieses Programm enthält keine Firmware des Herstellers! Erstellen Sie das Programm mit den Dateien des "
            "Herstellers neu!");
  plu::StationConnection c;
  c.Failure = plu::ConnectionFailure::StandInData;
  c.Error = plu::StandInRefusalText();
  c.Hint = plu::StandInBuildHint();
  EXPECT_EQ(c.ConsoleText(), plu::StandInRefusalText() + "\n" + plu::StandInBuildHint());
  EXPECT_NE(c.ConsoleText().find("-DPLU_VENDOR_DATA_DIR=<Ordner>"), std::string::npos);
}

// What gives access to a station is the system's own: the udev rule the package installs on
// Linux; on Windows, the program that holds the station for itself.
#ifdef _WIN32
const std::string kNoAccessFix =
    "das Programm beenden, das die railHUBneo für sich allein geöffnet hat, oder die railHUBneo ab- und wieder "
    "anstecken.";
#else
const std::string kNoAccessFix =
    "die udev-Regel /usr/lib/udev/rules.d/70-pl-update.rules mit \"udevadm control --reload-rules\" und "
    "\"udevadm trigger\" laden oder die railHUBneo ab- und wieder anstecken.";
#endif

TEST(StandInDataTest, AdviceNamesTheNodeTheCauseAndTheFix) {
  const std::pair<plu::HidOpenFailure, std::string> cases[] = {
      {{"/dev/hidraw3", EACCES},
       "/dev/hidraw3: kein Zugriff (EACCES). Abhilfe: " + kNoAccessFix},
      {{"/dev/hidraw0", EPERM},
       "/dev/hidraw0: kein Zugriff (EPERM). Abhilfe: " + kNoAccessFix},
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
  const Case cases[] = {
      {"the only station refuses", 1, EACCES,
       "/virtual/hid1: kein Zugriff (EACCES). Abhilfe: " + kNoAccessFix},
      {"a second station opens", 2, EACCES, ""},
      {"no station at all", 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plu::sim::Scenario scenario;
    scenario.stations = c.stations;
    plu::test::UpdateRig rig(scenario);
    if (c.refusingFirst) rig.Station(0).SetOpenFail(c.refusingFirst);
    const plu::StationConnection connection = plu::ConnectStation(*rig.usb, [](std::chrono::milliseconds) {});
    EXPECT_EQ(connection.Advice, c.advice);
    if (!c.advice.empty()) {
      EXPECT_EQ(connection.Error, "Es wurde keine railHUBneo gefunden");
      EXPECT_EQ(connection.ConsoleText(), connection.Error + "\n" + c.advice);
    } else {
      EXPECT_EQ(connection.ConsoleText(), "");
    }
  }
}

} // namespace
