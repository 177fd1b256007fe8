/*
 * Turns a transcript into reports by matching each line against one pattern, and picks headers and
 * payloads out of them.
 */
#include "tests/support/Transcript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "tests/support/ChildProcess.h"

namespace plu::test {

// The length byte counts two bytes besides the payload: a length of 5 gives three bytes from index
// 3 on, fewer if the report ends sooner.
std::vector<uint8_t> Report::Payload() const {
  if (bytes.size() < 3 || bytes[1] < 2) return {};
  const std::size_t n = std::min<std::size_t>(bytes[1] - 2u, bytes.size() - 3);
  return {bytes.begin() + 3, bytes.begin() + 3 + static_cast<std::ptrdiff_t>(n)};
}

std::vector<Report> ReadTranscript(const std::string& fileName) {
  static const std::regex kLine(R"re(^\{"ms":([0-9]+(\.[0-9]+)?),"dir":"(out|in)","hex":"([0-9a-f]*)"\}$)re");
  std::vector<Report> reports;
  int lineNumber = 0;
  for (const auto& line : ReadLines(fileName)) {
    ++lineNumber;
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, kLine)) << "line " << lineNumber << ": " << line;
    // EXPECT_TRUE only records the failure, so a line that did not match has to be skipped here.
    if (m.empty()) continue;
    Report r;
    r.ms = std::stod(m[1].str());
    r.out = m[3].str() == "out";
    r.hex = m[4].str();
    for (std::size_t i = 0; i + 1 < r.hex.size(); i += 2)
      r.bytes.push_back(static_cast<uint8_t>(std::stoi(r.hex.substr(i, 2), nullptr, 16)));
    reports.push_back(std::move(r));
  }
  return reports;
}

std::vector<uint8_t> SentHeaders(const std::vector<Report>& reports) {
  std::vector<uint8_t> headers;
  for (const auto& r : reports)
    if (r.out) headers.push_back(r.Header());
  return headers;
}

} // namespace plu::test
