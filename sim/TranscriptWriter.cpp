/*
 * Writes a transcript of reports and notes as one JSON object per line, each with its time in
 * milliseconds since the start given to the constructor. Record and Note format a line and hand it
 * to Append, which collects lines in memory and writes them out in large blocks; Flush and Close
 * push out the rest. fLock guards the file and the buffer, and while no file is open Record and
 * Note do nothing.
 */
#include "sim/TranscriptWriter.h"

#include <cerrno>
#include <cstring>

namespace plu::sim {

namespace {
constexpr std::size_t kFlushThreshold = 64 * 1024;
}

TranscriptWriter::TranscriptWriter(Clock::time_point start) : fStart(start) {}

TranscriptWriter::~TranscriptWriter() { Close(); }

// On failure fFile stays null, so recording is simply off and the caller may carry on.
bool TranscriptWriter::Open(const std::string& fileName, std::string& error) {
  std::lock_guard<std::mutex> guard(fLock);
  if (fFile != nullptr) {
    std::fclose(fFile);
    fFile = nullptr;
  }
  fFile = std::fopen(fileName.c_str(), "wb");
  if (fFile == nullptr) {
    error = "cannot write the transcript '" + fileName + "': " + std::strerror(errno);
    return false;
  }
  // The extra 512 bytes hold the line that crosses the threshold, so ordinary report lines cause
  // no reallocation.
  fBuffer.reserve(kFlushThreshold + 512);
  return true;
}

bool TranscriptWriter::IsOpen() const {
  std::lock_guard<std::mutex> guard(fLock);
  return fFile != nullptr;
}

std::string TranscriptWriter::FormatLine(double ms, bool out, std::span<const uint8_t> report) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char msText[32];
  std::snprintf(msText, sizeof msText, "%.3f", ms);
  std::string line;
  line.reserve(40 + report.size() * 2);
  line += "{\"ms\":";
  line += msText;
  line += out ? ",\"dir\":\"out\",\"hex\":\"" : ",\"dir\":\"in\",\"hex\":\"";
  for (uint8_t b : report) {
    // High half first: 0xF9 becomes "f9".
    line += kDigits[b >> 4];
    line += kDigits[b & 0x0F];
  }
  line += "\"}";
  return line;
}

std::string TranscriptWriter::FormatNote(double ms, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char msText[32];
  std::snprintf(msText, sizeof msText, "%.3f", ms);
  std::string line = "{\"ms\":";
  line += msText;
  line += ",\"note\":\"";
  // The system's words may hold anything: quotes, backslashes and control bytes are escaped.
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      line += '\\';
      line += c;
    } else if (byte < 0x20) {
      line += "\\u00";
      line += kDigits[byte >> 4];
      line += kDigits[byte & 0x0F];
    } else {
      line += c;
    }
  }
  line += "\"}";
  return line;
}

double TranscriptWriter::Elapsed() const {
  return std::chrono::duration<double, std::milli>(Clock::now() - fStart).count();
}

// The caller must hold fLock and have checked that fFile is open. The block is written here
// directly because Flush would lock the same mutex again.
void TranscriptWriter::Append(const std::string& line) {
  fBuffer += line;
  fBuffer += '\n';
  if (fBuffer.size() >= kFlushThreshold) {
    std::fwrite(fBuffer.data(), 1, fBuffer.size(), fFile);
    fBuffer.clear();
  }
}

void TranscriptWriter::Record(bool out, std::span<const uint8_t> report) {
  std::lock_guard<std::mutex> guard(fLock);
  if (fFile == nullptr) return;
  // The time is taken under the lock from a steady clock, so the lines' times never go backwards.
  Append(FormatLine(Elapsed(), out, report));
}

void TranscriptWriter::Note(std::string_view text) {
  std::lock_guard<std::mutex> guard(fLock);
  if (fFile == nullptr) return;
  Append(FormatNote(Elapsed(), text));
}

void TranscriptWriter::Flush() {
  std::lock_guard<std::mutex> guard(fLock);
  if (fFile == nullptr) return;
  std::fwrite(fBuffer.data(), 1, fBuffer.size(), fFile);
  fBuffer.clear();
  std::fflush(fFile);
}

void TranscriptWriter::Close() {
  // Flush takes and releases fLock itself, so it must run before the lock below. A repeated Close,
  // such as the destructor's, finds fFile null and does nothing.
  Flush();
  std::lock_guard<std::mutex> guard(fLock);
  if (fFile != nullptr) {
    std::fclose(fFile);
    fFile = nullptr;
  }
}

} // namespace plu::sim
