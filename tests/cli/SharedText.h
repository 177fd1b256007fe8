#pragma once
// An output stream buffer that plutool's threads write while the test reads it: for runs of
// plutool in-process (plu::cli::Run) that a test watches as they go.
#include <mutex>
#include <streambuf>
#include <string>

namespace plu::cli_test {

class SharedText : public std::streambuf {
public:
  std::string Text() {
    std::lock_guard lock(fLock);
    return fText;
  }

protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    std::lock_guard lock(fLock);
    fText += traits_type::to_char_type(c);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard lock(fLock);
    fText.append(s, static_cast<std::size_t>(n));
    return n;
  }

private:
  std::mutex fLock;
  std::string fText;
};

} // namespace plu::cli_test
