#pragma once
// An output stream buffer that plutool's threads write while the test reads it: for runs of
// plutool in-process (plu::cli::Run) that a test watches as they go. OnLine, when set, sees
// each whole line on the writing thread, as it is written.
#include <functional>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

namespace plu::cli_test {

class SharedText : public std::streambuf {
public:
  std::string Text() {
    std::lock_guard lock(fLock);
    return fText;
  }

  std::function<void(const std::string& line)> OnLine; // set before the run starts

protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char one = traits_type::to_char_type(c);
    Append(&one, 1);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    Append(s, static_cast<std::size_t>(n));
    return n;
  }

private:
  void Append(const char* s, std::size_t n) {
    std::vector<std::string> lines;
    {
      std::lock_guard lock(fLock);
      fText.append(s, n);
      for (std::size_t i = 0; i < n; ++i) {
        if (s[i] != '\n') {
          fLine += s[i];
          continue;
        }
        lines.push_back(fLine);
        fLine.clear();
      }
    }
    if (OnLine)
      for (const auto& line : lines) OnLine(line);
  }

  std::mutex fLock;
  std::string fText;
  std::string fLine; // the line begun
};

} // namespace plu::cli_test
