#pragma once
// Catches what the process writes to stderr while it lives (file descriptor 2).
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <QTemporaryFile>

namespace plu::test {

class StderrCapture {
public:
  StderrCapture() {
    fFile.open();
    std::fflush(stderr);
    fSaved = ::dup(2);
    ::dup2(fFile.handle(), 2);
  }
  ~StderrCapture() { Restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Everything written so far; stderr goes back to where it went before.
  std::string Text() {
    Restore();
    std::ifstream in(fFile.fileName().toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

private:
  void Restore() {
    if (fSaved < 0) return;
    std::fflush(stderr);
    ::dup2(fSaved, 2);
    ::close(fSaved);
    fSaved = -1;
  }
  QTemporaryFile fFile;
  int fSaved = -1;
};

} // namespace plu::test
