#pragma once
// Writes every report that crosses the virtual link as one JSON line:
//   {"ms":12.345,"dir":"out","hex":"0003..."}
// and what the link noted between them (a report it lost, and why) as
//   {"ms":12.345,"note":"write: No such device (error 19)"}
// Reports arrive from the link's threads; one lock keeps the lines whole, in the order
// they were handed in, and their times non-decreasing.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace plu::sim {

class TranscriptWriter {
public:
  using Clock = std::chrono::steady_clock;

  // Times are counted from `start`.
  explicit TranscriptWriter(Clock::time_point start);
  ~TranscriptWriter();
  TranscriptWriter(const TranscriptWriter&) = delete;
  TranscriptWriter& operator=(const TranscriptWriter&) = delete;

  // Opens (truncates) the file; false with a message in `error` when that fails.
  bool Open(const std::string& fileName, std::string& error);
  bool IsOpen() const;

  // One report, report ID byte first. Safe from any thread.
  void Record(bool out, std::span<const uint8_t> report);

  // One note between the reports. Safe from any thread.
  void Note(std::string_view text);

  // Writes what is buffered to the file. Safe from any thread.
  void Flush();
  void Close();

  // The line for one report (without the newline); exposed for its own sake.
  static std::string FormatLine(double ms, bool out, std::span<const uint8_t> report);
  static std::string FormatNote(double ms, std::string_view text);

private:
  void Append(const std::string& line); // under fLock
  double Elapsed() const;

  Clock::time_point fStart;
  mutable std::mutex fLock;
  std::FILE* fFile = nullptr;
  std::string fBuffer;
};

} // namespace plu::sim
