// The transcript's lines as a reader sees them: reports and notes, whole and in order, and a
// note's text escaped so that any system message stays one valid JSON string.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/TranscriptWriter.h"

namespace {

using plu::sim::TranscriptWriter;

// A note's text and the complete line it must produce, without a line end.
struct NoteCase {
  std::string text;
  std::string line;
};

TEST(TranscriptNote, EscapesWhatWouldBreakTheLine) {
  const std::vector<NoteCase> cases = {
      {"write: No such device (error 19)", R"j({"ms":1.500,"note":"write: No such device (error 19)"})j"},
      {"say \"no\"", R"j({"ms":1.500,"note":"say \"no\""})j"},
      {"C:\\dev\\hid", R"j({"ms":1.500,"note":"C:\\dev\\hid"})j"},
      {"two\nlines\t\x01", R"j({"ms":1.500,"note":"two\u000alines\u0009\u0001"})j"},
      {"Gerät", R"j({"ms":1.500,"note":"Gerät"})j"},
      {"", R"j({"ms":1.500,"note":""})j"},
  };
  for (const auto& c : cases) EXPECT_EQ(TranscriptWriter::FormatNote(1.5, c.text), c.line) << c.text;
}

// The inner scope ends the writer before the lines are read back and the path is removed.
TEST(TranscriptNote, StandsBetweenTheReportsInTheOrderHandedIn) {
  const auto path = std::filesystem::temp_directory_path() / "plu-transcript-note-test.jsonl";
  {
    TranscriptWriter writer(TranscriptWriter::Clock::now());
    std::string error;
    ASSERT_TRUE(writer.Open(path.string(), error)) << error;
    const std::vector<uint8_t> out = {0x00, 0x04, 0x41, 0xD2};
    const std::vector<uint8_t> in = {0x00, 0x03, 0x41};
    writer.Record(true, out);
    writer.Note("write: Input/output error (error 5)");
    writer.Record(false, in);
    writer.Close();
    writer.Note("after the end"); // a closed transcript takes nothing more
  }
  std::vector<std::string> lines;
  {
    std::ifstream file(path, std::ios::binary);
    // The time differs from run to run, so each line is compared from its first comma onwards.
    for (std::string line; std::getline(file, line);) lines.push_back(line.substr(line.find(',')));
  }
  std::filesystem::remove(path);
  // Comparing the whole list also shows that the note after Close left no fourth line.
  const std::vector<std::string> expected = {R"j(,"dir":"out","hex":"000441d2"})j",
                                             R"j(,"note":"write: Input/output error (error 5)"})j",
                                             R"j(,"dir":"in","hex":"000341"})j"};
  EXPECT_EQ(lines, expected);
}

} // namespace
