/*
 * Checks the line encoding, the splitting of text into lines, and the two containers that hold
 * firmware lines and binary tables. Both containers are filled from an embedded resource or from a
 * file, and the tests require a failed load to leave content, version and file name as they were.
 * Encoded and plain storage are told apart by comparing HeldLines, the stored form, with GetLine,
 * the decoded form. The design-time tests replace the process's designer hooks with recording
 * ones, so that message boxes and file dialogs become lists to compare. There, the outcome of a
 * setter depends on whether the container is designing, loading or neither.
 */
#include "firmware/Containers.h"

#include <gtest/gtest.h>

#include <sstream>

#include "TestSupport.h"
#include "firmware/DesignHooks.h"
#include "firmware/Random.h"
#include "firmware/Resources.h"

namespace {

using plutest::TempDir;

// Goes through GetLine, so the result is plain text whether the container holds its lines encoded
// or not.
std::vector<std::string> PlainLines(const TStringContainer& c) {
  std::vector<std::string> lines;
  for (int32_t i = 0; i < c.LineCount(); ++i) lines.push_back(c.GetLine(i));
  return lines;
}

// The counter is an int because an 8-bit one would wrap before reaching 256 and the loop would not
// end. The result includes a zero byte and the values above 0x7F.
std::string AllBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// Records what the containers show through the designer hooks.
class DesignHooksSpy : public ::testing::Test {
protected:
  void SetUp() override {
    plu::DesignHooks hooks;
    hooks.ErrorBox = [this](const std::string& text) { fShown.push_back(text); };
    // The answer is looked up when the dialog is asked for, not when the hook is installed, so a
    // test may change fDialogAnswer between two calls.
    hooks.OpenFileDialog = [this](const std::string& title) -> std::optional<std::string> {
      fDialogTitles.push_back(title);
      return fDialogAnswer;
    };
    fOld = plu::SetDesignHooks(hooks);
  }
  // The installed lambdas hold this fixture's address. Without putting the old hooks back, a later
  // test could call into a destroyed fixture.
  void TearDown() override { plu::SetDesignHooks(fOld); }

  std::vector<std::string> fShown;
  std::vector<std::string> fDialogTitles;
  // An empty optional stands for a cancelled dialog.
  std::optional<std::string> fDialogAnswer;
  plu::DesignHooks fOld;
};

} // namespace

// ---- encoded lines ----

TEST(LineCoding, RoundTripsAnyEightBitText) {
  // Encoding draws random fillers; a fixed seed makes a failing run repeatable.
  plu::Random().Seed(3);
  for (const std::string& plain :
       {std::string(), std::string("A"), std::string(":10000000C9400000C9400000C9400000C94000002A"), AllBytes()}) {
    const std::string encoded = EncodeLine(plain);
    // Each character becomes a pair, a filler followed by the masked character, so the length
    // doubles and an empty line stays empty.
    EXPECT_EQ(encoded.size(), plain.size() * 2);
    EXPECT_EQ(DecodeLine(encoded), plain);
    // Fillers sit at the even positions and must be printable and not a space, hence 0x21 to 0x7E.
    for (size_t i = 0; i < encoded.size(); i += 2) {
      EXPECT_GE(static_cast<uint8_t>(encoded[i]), 0x21) << "filler at " << i;
      EXPECT_LE(static_cast<uint8_t>(encoded[i]), 0x7E) << "filler at " << i;
    }
  }
}

TEST(LineCoding, EncodedFormHidesTheTextAndVaries) {
  plu::Random().Seed(4);
  const std::string plain = ":10000000C9400000C9400000C9400000C94000002A";
  // Both calls draw from the same generator, which has moved on by the second call, so equal text
  // gets different fillers.
  const std::string a = EncodeLine(plain), b = EncodeLine(plain);
  EXPECT_NE(a, b); // random fillers
  EXPECT_EQ(a.find("C940"), std::string::npos);
  std::string odd;
  // Collects the second character of each pair. Without this check, plain text merely interleaved
  // with fillers would pass the search above.
  for (size_t i = 1; i < a.size(); i += 2) odd += a[i];
  EXPECT_NE(odd, plain); // the characters themselves are masked
}

TEST(LineCoding, DecodeDropsUnpairedLastCharacter) {
  // "AB" encodes to four characters; the added "x" is a fifth without a partner, so decoding
  // yields only the two full pairs.
  EXPECT_EQ(DecodeLine(EncodeLine("AB") + "x"), "AB");
  EXPECT_EQ(DecodeLine("x"), "");
  EXPECT_EQ(DecodeLine(""), "");
}

// ---- TStringContainer ----

TEST(StringContainer, StartsEmptyAndSecure) {
  TStringContainer c;
  EXPECT_TRUE(c.Secure());
  EXPECT_EQ(c.LineCount(), 0);
  EXPECT_EQ(c.ID(), 0);
  EXPECT_EQ(c.ModuleType(), 0);
  EXPECT_EQ(c.HardwareVersion(), 0);
  EXPECT_EQ(c.SoftwareVersion(), 0);
  EXPECT_EQ(c.FileName(), "");
  EXPECT_FALSE(c.UpdateOnOpen());
  EXPECT_EQ(c.DoOpenFile(), OpenFileNow);
  EXPECT_EQ(c.DoUpdateFile(), UpdateFileNow);
}

TEST(StringContainer, SecureHoldsEncodedLinesAndGivesPlainOnes) {
  TStringContainer c;
  c.AddLine(":0400000011223344AA");
  c.AddLine("");
  ASSERT_EQ(c.LineCount(), 2);
  EXPECT_EQ(c.GetLine(0), ":0400000011223344AA");
  EXPECT_EQ(c.GetLine(1), "");
  // The line has 19 characters, so its encoded form has 38.
  EXPECT_EQ(c.HeldLines()[0].size(), 38u);
  EXPECT_NE(c.HeldLines()[0].substr(0, 1), ":");
  EXPECT_EQ(c.HeldLines()[1], "");
}

TEST(StringContainer, SwitchingSecureConvertsHeldLines) {
  TStringContainer c;
  const std::vector<std::string> plain = {"first", ":10000000", AllBytes()};
  for (const auto& l : plain) c.AddLine(l);
  // Switching off decodes the lines already held; lines added from now on are stored as they come.
  c.SetSecure(false);
  EXPECT_EQ(c.HeldLines(), plain);
  EXPECT_EQ(PlainLines(c), plain);
  c.AddLine("plain added");
  EXPECT_EQ(c.HeldLines().back(), "plain added");
  c.SetSecure(true);
  // "first" has 5 characters and is held as 10 again, which shows that the existing lines were
  // converted and not just the flag changed.
  EXPECT_EQ(c.HeldLines()[0].size(), 10u);
  auto expected = plain;
  expected.push_back("plain added");
  EXPECT_EQ(PlainLines(c), expected);
  // A second encoding would make "first" 20 characters long, and the single decode in GetLine
  // would then return 10 characters of encoded text.
  c.SetSecure(true); // same value: nothing converted twice
  EXPECT_EQ(PlainLines(c), expected);
}

TEST(StringContainer, GetLineOutsideTheListThrows) {
  TStringContainer c;
  EXPECT_THROW(c.GetLine(0), plu::EListError);
  c.AddLine("x");
  // With one line held, 0 is the only valid index; -1 and 1 are its nearest neighbours on both
  // sides.
  EXPECT_THROW(c.GetLine(-1), plu::EListError);
  EXPECT_THROW(c.GetLine(1), plu::EListError);
  EXPECT_EQ(c.GetLine(0), "x");
  c.ClearLines();
  EXPECT_EQ(c.LineCount(), 0);
}

TEST(StringContainer, ReloadResReplacesLinesAndVersionCaseInsensitive) {
  const auto expected = plutest::CrLfLines(plutest::ReadText(std::string(PLU_TEST_DATA_DIR) + "/Firmware.hex"));
  for (const char* name : {"Firmware", "FIRMWARE", "firmware"}) {
    TStringContainer c;
    // An old line and an old version are put in first, so that the checks can tell replacing from
    // appending.
    c.AddLine("old");
    c.SetSoftwareVersion(258);
    EXPECT_TRUE(c.ReloadRes(name, 261));
    EXPECT_EQ(c.SoftwareVersion(), 261);
    EXPECT_EQ(PlainLines(c), expected);
    EXPECT_EQ(c.HeldLines()[0].size(), expected[0].size() * 2);
    // A resource is not a file, so its name does not end up in FileName.
    EXPECT_EQ(c.FileName(), "");
  }
}

TEST(StringContainer, ReloadResWithoutSecureHoldsPlainLines) {
  TStringContainer c;
  c.SetSecure(false);
  c.ReloadRes("Firmware", 0x0105);
  EXPECT_EQ(c.HeldLines().front().substr(0, 3), ":10");
  // The last held line is the end record itself: the line break closing the resource text adds no
  // empty line after it.
  EXPECT_EQ(c.HeldLines().back(), ":00000001FF");
}

TEST(StringContainer, MissingResourceThrowsAndChangesNothing) {
  TStringContainer c;
  c.AddLine("kept");
  c.SetSoftwareVersion(258);
  try {
    // The lookup has to fail before the lines are cleared or the version is set, otherwise the two
    // checks after the catch would find 261 or an empty list.
    c.ReloadRes("NoSuchResource", 261);
    FAIL() << "no exception";
  } catch (const plu::EResNotFound& e) { EXPECT_STREQ(e.what(), "Die Ressource NoSuchResource wurde nicht gefunden!"); }
  EXPECT_EQ(c.SoftwareVersion(), 258);
  EXPECT_EQ(PlainLines(c), std::vector<std::string>{"kept"});
}

TEST(TextLines, LineBreaksAndByteOrderMarks) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  // CR LF counts as one break, a lone CR or LF as one each. A break at the very end adds no
  // further line, so "\r\n" alone is one empty line and "" is none. A byte order mark is dropped,
  // and UTF-16 of either byte order comes out as UTF-8: FC becomes C3 BC. The explicit lengths 12
  // and 8 keep the zero bytes, at which a plain literal would be cut.
  const std::vector<Case> cases = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"\xEF\xBB\xBFgr\xC3\xBC\xC3\x9F\r\nx", {"gr\xC3\xBC\xC3\x9F", "x"}},
      {std::string("\xFF\xFEg\0\xFC\0\r\0\n\0x\0", 12), {"g\xC3\xBC", "x"}},
      {std::string("\xFE\xFF\0g\0\xFC\0\n", 8), {"g\xC3\xBC"}},
      {"caf\xE9\n", {"caf\xE9"}}, // 8-bit text is kept as it is
  };
  for (const auto& c : cases) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(plu::TextLines(bytes), c.lines) << "input of " << c.bytes.size() << " bytes";
  }
}

TEST(StringContainer, ReloadReadsFileLines) {
  TempDir dir;
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // Each case starts from a container holding "old", so the empty file also proves that a
  // successful load of nothing clears the list.
  const std::vector<Case> cases = {
      {"", {}},
      {":1\r\n:2\n:3", {":1", ":2", ":3"}},
      {"one\n", {"one"}},
      {"\n\n", {"", ""}},
  };
  for (const auto& tc : cases) {
    const auto path = (dir / "lines.txt").string();
    plutest::WriteText(path, tc.text);
    TStringContainer c;
    c.AddLine("old");
    ASSERT_TRUE(c.Reload(path, 0x0102));
    EXPECT_EQ(c.FileName(), path);
    EXPECT_EQ(c.SoftwareVersion(), 0x0102);
    EXPECT_EQ(PlainLines(c), tc.lines);
  }
}

TEST(StringContainer, ReloadOfMissingFileChangesNothing) {
  TempDir dir;
  const auto path = (dir / "real.txt").string();
  plutest::WriteText(path, "a\nb\n");
  TStringContainer c;
  ASSERT_TRUE(c.Reload(path, 7));
  // Failure is reported by the return value here, whereas a missing resource throws.
  EXPECT_FALSE(c.Reload((dir / "missing.txt").string(), 9));
  EXPECT_FALSE(c.Reload(dir.Path().string(), 9)); // a folder is no file
  EXPECT_FALSE(c.Reload("", 9));
  EXPECT_EQ(c.FileName(), path);
  EXPECT_EQ(c.SoftwareVersion(), 7);
  EXPECT_EQ(PlainLines(c), (std::vector<std::string>{"a", "b"}));
}

// ---- TBinaryContainer ----

TEST(BinaryContainer, ReloadResCopiesTheTable) {
  TBinaryContainer c;
  EXPECT_EQ(c.DataSize(), 0u);
  EXPECT_EQ(c.Data(), nullptr);
  EXPECT_TRUE(c.ReloadRes("ned_esp_por_eng", 261));
  EXPECT_EQ(c.SoftwareVersion(), 261);
  const auto file = plutest::ReadBytes(std::string(PLU_TEST_DATA_DIR) + "/NED_ESP_POR_ENG.bin");
  ASSERT_EQ(c.DataSize(), file.size());
  EXPECT_TRUE(std::equal(file.begin(), file.end(), c.Data()));
  // The name is only the beginning of an existing one: the match ignores case but must cover the
  // whole name. The table and version loaded before stay in place.
  EXPECT_THROW(c.ReloadRes("NED_ESP_POR", 1), plu::EResNotFound);
  EXPECT_EQ(c.DataSize(), 4096u);
  EXPECT_EQ(c.SoftwareVersion(), 261);
}

TEST(BinaryContainer, GetDataNeverCopiesMoreThanHeld) {
  TempDir dir;
  plutest::WriteText(dir / "five.bin", "ABCDE");
  TBinaryContainer c;
  ASSERT_TRUE(c.Reload((dir / "five.bin").string(), 1));
  struct Case {
    uint32_t asked;
    std::string expected; // then '#' guards
  };
  // The count asked for is an upper limit. Of five bytes held, asking for 8 copies 5 and leaves
  // three guards, asking for 3 copies 3 and leaves five; the rest of the buffer is not padded.
  for (const Case& tc : {Case{8, "ABCDE###"}, Case{3, "ABC#####"}, Case{5, "ABCDE###"}, Case{0, "########"}}) {
    std::string buf(8, '#');
    c.GetData(reinterpret_cast<uint8_t*>(buf.data()), tc.asked);
    EXPECT_EQ(buf, tc.expected) << tc.asked;
  }
  // A container that was never filled has a null Data pointer, and the copy must cope with that.
  TBinaryContainer empty;
  std::string buf(4, '#');
  empty.GetData(reinterpret_cast<uint8_t*>(buf.data()), 4);
  EXPECT_EQ(buf, "####");
}

TEST(BinaryContainer, DataToStreamWritesTheBlock) {
  TempDir dir;
  // The block starts with a zero byte, so the length 7 is given; the stream must write by size and
  // not stop at a zero.
  const std::string bytes("\x00\x01\xFFLPLR", 7);
  plutest::WriteText(dir / "b.bin", bytes);
  TBinaryContainer c;
  ASSERT_TRUE(c.Reload((dir / "b.bin").string(), 1));
  std::ostringstream out;
  c.DataToStream(out);
  EXPECT_EQ(out.str(), bytes);
  TBinaryContainer empty;
  std::ostringstream none;
  empty.DataToStream(none);
  EXPECT_EQ(none.str(), "");
}

TEST(BinaryContainer, ReloadFileCases) {
  TempDir dir;
  plutest::WriteText(dir / "data.bin", "12345");
  plutest::WriteText(dir / "zero.bin", "");
  TBinaryContainer c;
  ASSERT_TRUE(c.Reload((dir / "data.bin").string(), 3));
  EXPECT_EQ(c.DataSize(), 5u);
  EXPECT_EQ(c.FileName(), (dir / "data.bin").string());

  EXPECT_FALSE(c.Reload((dir / "missing.bin").string(), 4));
  EXPECT_EQ(c.DataSize(), 5u);
  EXPECT_EQ(c.SoftwareVersion(), 3);
  EXPECT_EQ(c.FileName(), (dir / "data.bin").string());

  // An empty file is a successful load, unlike a missing one: it drops the five bytes, sets the
  // new version and leaves Data null.
  EXPECT_TRUE(c.Reload((dir / "zero.bin").string(), 5));
  EXPECT_EQ(c.DataSize(), 0u);
  EXPECT_EQ(c.Data(), nullptr);
  EXPECT_EQ(c.SoftwareVersion(), 5);
}

// ---- setters and designer reactions ----

using ContainerDesign = DesignHooksSpy;

TEST_F(ContainerDesign, AtRunTimeGuardedSettersChangeNothingAndShowNothing) {
  TempDir dir;
  plutest::WriteText(dir / "x.txt", "x\n");
  // An answer is ready, so a dialog opened by mistake would load this file and show up in the
  // recorded titles and in FileName.
  fDialogAnswer = (dir / "x.txt").string();
  TStringContainer s;
  s.AddLine("a");
  TBinaryContainer b;
  s.SetFileName("y");
  s.SetLineCount(99);
  s.SetDoOpenFile(OpenFileNow);
  s.SetDoUpdateFile(UpdateFileNow);
  b.SetFileName("y");
  b.SetDataSize(99);
  b.SetDoOpenFile(OpenFileNow);
  b.SetDoUpdateFile(UpdateFileNow);
  EXPECT_EQ(s.FileName(), "");
  EXPECT_EQ(s.LineCount(), 1);
  EXPECT_EQ(b.FileName(), "");
  EXPECT_EQ(b.DataSize(), 0u);
  EXPECT_TRUE(fShown.empty());
  EXPECT_TRUE(fDialogTitles.empty());
}

TEST_F(ContainerDesign, InDesignModeGuardedSettersAreRefusedWithMessages) {
  TStringContainer s;
  s.SetDesigning(true);
  TBinaryContainer b;
  b.SetDesigning(true);
  s.SetFileName("a.hex");
  s.SetLineCount(5);
  b.SetDataSize(5);
  s.SetDoUpdateFile(UpdateFileNow); // no FileName: no such file
  EXPECT_EQ(s.FileName(), "");
  EXPECT_EQ(s.LineCount(), 0);
  // Messages appear in the order of the calls. The two identical texts come from the line count of
  // one container and the data size of the other.
  EXPECT_EQ(fShown, (std::vector<std::string>{"Wählen Sie DoOpenFile mit einem Doppelklick aus um eine Datei zu laden!",
                                              "Dies ist eine Nur-Lese Eigenschaft!",
                                              "Dies ist eine Nur-Lese Eigenschaft!", "Datei wurde nicht gefunden!"}));
}

TEST_F(ContainerDesign, DoOpenFileLoadsTheChosenFileKeepingTheVersion) {
  TempDir dir;
  plutest::WriteText(dir / "fw.hex", ":1\r\n:2\r\n");
  TStringContainer s;
  s.SetDesigning(true);
  s.SetSoftwareVersion(258);
  fDialogAnswer = std::nullopt; // cancelled
  s.SetDoOpenFile(OpenFileNow);
  EXPECT_EQ(s.FileName(), "");
  fDialogAnswer = (dir / "fw.hex").string();
  s.SetDoOpenFile(OpenFileNow);
  // The cancelled dialog counts too: its title is recorded although nothing was loaded.
  EXPECT_EQ(fDialogTitles, (std::vector<std::string>{"Datei öffnen", "Datei öffnen"}));
  EXPECT_EQ(s.FileName(), (dir / "fw.hex").string());
  EXPECT_EQ(PlainLines(s), (std::vector<std::string>{":1", ":2"}));
  // Choosing a file supplies no version, so the one set beforehand is kept.
  EXPECT_EQ(s.SoftwareVersion(), 258);

  // The file is rewritten under the same name, so the new line can only appear if the update reads
  // it again through the stored FileName.
  plutest::WriteText(dir / "fw.hex", ":3\n");
  s.SetDoUpdateFile(UpdateFileNow);
  EXPECT_EQ(PlainLines(s), std::vector<std::string>{":3"});
  EXPECT_TRUE(fShown.empty());
}

TEST_F(ContainerDesign, WhileTheDesignIsReadSettersOnlyStore) {
  TStringContainer s;
  s.SetDesigning(true);
  // While loading, a file name that design mode would refuse is accepted, the line count is
  // ignored since the lines themselves define it, and the two file actions neither open a dialog
  // nor read a file.
  s.BeginLoading();
  s.SetFileName("C:/design/fw.hex");
  s.SetLineCount(1730);
  s.SetDoOpenFile(OpenFileNow);
  s.SetDoUpdateFile(UpdateFileNow);
  // Leaves the loading state without Loaded, the call that can trigger a refresh from FileName.
  s.CancelLoading();
  EXPECT_EQ(s.FileName(), "C:/design/fw.hex");
  EXPECT_EQ(s.LineCount(), 0);
  EXPECT_TRUE(fShown.empty());
  EXPECT_TRUE(fDialogTitles.empty());
}

TEST_F(ContainerDesign, LoadedRefreshesFromFileOnlyInDesignModeWithUpdateOnOpen) {
  TempDir dir;
  plutest::WriteText(dir / "t.bin", "LPLR");
  for (bool designing : {false, true}) {
    TBinaryContainer b;
    b.SetDesigning(designing);
    b.BeginLoading();
    // Must come between BeginLoading and Loaded; outside loading the setter would not store the
    // name, and Loaded would have no file to read.
    b.SetFileName((dir / "t.bin").string());
    b.SetUpdateOnOpen(true);
    b.Loaded();
    EXPECT_FALSE(b.Loading());
    // Only the designing pass reads the four bytes of "LPLR"; at run time the container stays
    // empty despite UpdateOnOpen.
    EXPECT_EQ(b.DataSize(), designing ? 4u : 0u);
  }
}
