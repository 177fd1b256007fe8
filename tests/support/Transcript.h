#pragma once
// Reading a transcript of the link that plutool and the virtual edition write: one JSON line
// per report, report ID byte first.
#include <cstdint>
#include <string>
#include <vector>

namespace plu::test {

struct Report {
  double ms = 0;
  bool out = false;
  std::vector<uint8_t> bytes; // the whole report, report ID byte first
  std::string hex;            // the same as written: two lower-case hex digits a byte
  // The station protocol's view: header and payload (as the length byte tells).
  uint8_t Header() const { return bytes.size() > 2 ? bytes[2] : 0; }
  std::vector<uint8_t> Payload() const;
};

// Every line must have the transcript's shape; a line that has not fails the calling test.
std::vector<Report> ReadTranscript(const std::string& fileName);

// Headers of the reports sent, in order.
std::vector<uint8_t> SentHeaders(const std::vector<Report>& reports);

} // namespace plu::test
