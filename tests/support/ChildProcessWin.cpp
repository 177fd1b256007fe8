// Child processes on Windows: CreateProcessW with the standard streams on pipes.
#include <windows.h>

#include <stdexcept>
#include <thread>

#include "common/Utf16.h"
#include "tests/support/ChildProcess.h"

namespace plu::test {

namespace {

// One argument as the C runtime's command-line parser reads it back.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The inherited environment with the extra entries added or replaced, as one block.
std::wstring EnvironmentBlock(const std::vector<std::string>& extraEnv) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) entries.emplace_back(e);
    ::FreeEnvironmentStringsW(block);
  }
  for (const auto& x : extraEnv) {
    const std::wstring entry = Utf8ToWide(x);
    const std::wstring name = entry.substr(0, entry.find(L'='));
    std::erase_if(
        entries, [&](const std::wstring& e) { return _wcsicmp(e.substr(0, e.find(L'=')).c_str(), name.c_str()) == 0; });
    entries.push_back(entry);
  }
  std::wstring out;
  for (const auto& e : entries) out += e + L'\0';
  return out + L'\0';
}

struct Pipe {
  HANDLE read = nullptr, write = nullptr;
  // The child's end is inherited, ours is not.
  explicit Pipe(bool childReads) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    if (!::CreatePipe(&read, &write, &sa, 0)) throw std::runtime_error("CreatePipe");
    ::SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
  }
  ~Pipe() {
    Close(read);
    Close(write);
  }
  static void Close(HANDLE& h) {
    if (h) ::CloseHandle(h);
    h = nullptr;
  }
};

void Drain(HANDLE from, std::string& into) {
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(from, buffer, sizeof buffer, &n, nullptr) && n > 0) into.append(buffer, n);
}

} // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& extraEnv, const std::string& input,
                         std::chrono::seconds limit) {
  std::wstring commandLine = Quoted(Utf8ToWide(program));
  for (const auto& a : args) commandLine += L" " + Quoted(Utf8ToWide(a));
  // The programs speak the user's language: unless a test names one, the child gets the C locale
  // and its German texts, whatever the interface language of the machine.
  std::vector<std::string> extra = {"LC_ALL=C.UTF-8", "LANGUAGE="};
  extra.insert(extra.end(), extraEnv.begin(), extraEnv.end());
  std::wstring environment = EnvironmentBlock(extra);
  Pipe in(true), out(false), err(false);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in.read;
  si.hStdOutput = out.write;
  si.hStdError = err.write;
  PROCESS_INFORMATION pi{};
  ProcessResult result;
  const std::wstring exe = Utf8ToWide(program);
  if (!::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), nullptr, &si, &pi)) {
    result.err = "cannot start " + program + ": error " + std::to_string(::GetLastError());
    return result;
  }
  Pipe::Close(in.read);
  Pipe::Close(out.write);
  Pipe::Close(err.write);
  std::thread outReader(Drain, out.read, std::ref(result.out));
  std::thread errReader(Drain, err.read, std::ref(result.err));
  // The input is small; a child that does not read it makes the write fail, which is ignored.
  DWORD written = 0;
  if (!input.empty()) ::WriteFile(in.write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  Pipe::Close(in.write);
  const DWORD ms = static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(limit).count());
  if (::WaitForSingleObject(pi.hProcess, ms) == WAIT_TIMEOUT) {
    result.timedOut = true;
    ::TerminateProcess(pi.hProcess, 1);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
  }
  outReader.join();
  errReader.join();
  DWORD code = 0;
  if (!result.timedOut && ::GetExitCodeProcess(pi.hProcess, &code)) result.exitCode = static_cast<int>(code);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return result;
}

} // namespace plu::test
