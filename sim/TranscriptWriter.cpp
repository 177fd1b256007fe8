#include "sim/TranscriptWriter.h"

#include <cerrno>
#include <cstring>

namespace plu::sim {

namespace {
constexpr std::size_t kFlushThreshold = 64 * 1024;
}

TranscriptWriter::TranscriptWriter(Clock::time_point start) : fStart(start) {}

TranscriptWriter::~TranscriptWriter() { Close(); }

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
    line += kDigits[b >> 4];
    line += kDigits[b & 0x0F];
  }
  line += "\"}";
  return line;
}

void TranscriptWriter::Record(bool out, std::span<const uint8_t> report) {
  std::lock_guard<std::mutex> guard(fLock);
  if (fFile == nullptr) return;
  // The time is taken under the lock from a steady clock, so the lines' times never go backwards.
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - fStart).count();
  fBuffer += FormatLine(ms, out, report);
  fBuffer += '\n';
  if (fBuffer.size() >= kFlushThreshold) {
    std::fwrite(fBuffer.data(), 1, fBuffer.size(), fFile);
    fBuffer.clear();
  }
}

void TranscriptWriter::Flush() {
  std::lock_guard<std::mutex> guard(fLock);
  if (fFile == nullptr) return;
  std::fwrite(fBuffer.data(), 1, fBuffer.size(), fFile);
  fBuffer.clear();
  std::fflush(fFile);
}

void TranscriptWriter::Close() {
  Flush();
  std::lock_guard<std::mutex> guard(fLock);
  if (fFile != nullptr) {
    std::fclose(fFile);
    fFile = nullptr;
  }
}

} // namespace plu::sim
