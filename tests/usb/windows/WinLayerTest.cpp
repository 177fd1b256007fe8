// The Windows layer against stand-in system libraries (FakeHid.cpp, FakeSetupApi.cpp) and
// named pipes in the place of the device: the binding, enumeration and path matching, the
// cause of a refused open, and the overlapped transfers with their cancel and unplug.
// Every test runs in a process of its own: the binding is the process's.
#include <windows.h>
// After windows.h:
#include <dbt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "i18n/Translate.h"
#include "tests/support/ProcEntries.h"
#include "tests/support/TestUiLoop.h"
#include "update/StationConnection.h"
#include "usb/USB.h"
#include "usb/win/WinHid.h"
#include "usb/win/WinHidLibrary.h"

namespace plu::test {
namespace {

using namespace std::chrono_literals;

constexpr auto kGenerous = 10s; // only a hang ever comes near it

const std::string kGuidTail = "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const std::string kStation = R"(\\?\hid#vid_16d0&pid_04d3#7&1d2b3c4&0&0000)" + kGuidTail;

// A stand-in library is given by its full path: a bare name is looked for in the system
// folder only.
std::string BesideTheProgram(const char* name) {
  char program[MAX_PATH] = {};
  const DWORD n = ::GetModuleFileNameA(nullptr, program, MAX_PATH);
  std::string folder(program, n);
  return folder.substr(0, folder.find_last_of("\\/") + 1) + name;
}

WinHidSystem FakeSystem(const char* hid = PLU_FAKE_HID) {
  WinHidSystem system;
  system.SetupApiLibrary = BesideTheProgram(PLU_FAKE_SETUPAPI);
  system.HidLibrary = BesideTheProgram(hid);
  return system;
}

// An entry point of a stand-in library that only the tests call.
template <typename Fn> Fn FakeEntry(const char* library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleA(library), name)));
}

void SetFakePaths(const std::vector<std::string>& paths) {
  std::string all;
  for (const auto& p : paths) all += (all.empty() ? "" : "|") + p;
  ::SetEnvironmentVariableA("PLU_FAKE_HID_PATHS", all.c_str());
}

// Waits, with a generous limit, until pred holds.
template <typename Pred> bool Eventually(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + kGenerous;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// ---- Binding ----

TEST(WinBindingTest, ALibraryLackingOneEntryPointBindsNothing) {
  auto platform = MakeWinHidPlatform(FakeSystem(PLU_FAKE_HID_LACKING));
  EXPECT_FALSE(platform->BindLibrary());
  EXPECT_FALSE(platform->LibraryBound());
  EXPECT_FALSE(winhid::LibrariesBound());
  // The other 40 names were found and are null all the same.
  for (const char* name : winhid::HidEntryPointNames()) EXPECT_EQ(winhid::BoundAddress(name), nullptr) << name;
  for (const char* name : winhid::SetupApiEntryPointNames()) EXPECT_EQ(winhid::BoundAddress(name), nullptr) << name;
  // Both libraries were given back.
  EXPECT_EQ(::GetModuleHandleA(PLU_FAKE_HID_LACKING), nullptr);
  EXPECT_EQ(::GetModuleHandleA(PLU_FAKE_SETUPAPI), nullptr);
}

TEST(WinBindingTest, WithoutTheLibrariesNothingIsFoundOrOpened) {
  SetFakePaths({kStation});
  std::atomic<int> opens{0};
  WinHidSystem system = FakeSystem("plu-no-such-library.dll");
  system.OpenFile = [&](const std::wstring&, uint32_t, uint32_t) -> void* {
    ++opens;
    return INVALID_HANDLE_VALUE;
  };
  auto platform = MakeWinHidPlatform(system);
  TestUiLoop ui;
  THidUsb usb(*platform, ui);
  usb.SetVendorID(0x16D0);
  usb.SetProductID(0x04D3);
  EXPECT_FALSE(platform->LibraryBound());
  EXPECT_FALSE(usb.NoticesRegistered());
  int32_t index = 0;
  std::string path;
  EXPECT_FALSE(usb.GetDeviceList(index, path));
  EXPECT_FALSE(usb.Open(kStation));
  EXPECT_FALSE(usb.Connected());
  EXPECT_EQ(opens.load(), 0);
  EXPECT_EQ(::GetModuleHandleA(PLU_FAKE_SETUPAPI), nullptr);
}

TEST(WinBindingTest, EveryEntryPointIsBoundByTheFirstComponentAndTheLibraryLoadedOnce) {
  auto platform = MakeWinHidPlatform(FakeSystem());
  TestUiLoop ui;
  {
    THidUsb first(*platform, ui);
    THidUsb second(*platform, ui);
    ASSERT_TRUE(platform->LibraryBound());
    for (const char* name : winhid::HidEntryPointNames()) EXPECT_NE(winhid::BoundAddress(name), nullptr) << name;
    for (const char* name : winhid::SetupApiEntryPointNames()) EXPECT_NE(winhid::BoundAddress(name), nullptr) << name;
  }
  // Closing the components leaves the binding in place.
  EXPECT_TRUE(platform->LibraryBound());
  // One release frees the library: it was loaded once.
  winhid::ReleaseLibraries();
  EXPECT_EQ(::GetModuleHandleA(PLU_FAKE_HID), nullptr);
  EXPECT_EQ(winhid::BoundAddress("HidD_GetHidGuid"), nullptr);
  winhid::ReleaseLibraries(); // not bound: changes nothing
  EXPECT_FALSE(winhid::LibrariesBound());
}

TEST(WinBindingTest, TheSystemsLibrariesHaveEveryEntryPoint) {
  auto platform = MakeSystemHidPlatform();
  EXPECT_TRUE(platform->BindLibrary());
  EXPECT_EQ(winhid::BoundHidLibrary(), "HID.dll");
  using GetHidGuid = void(WINAPI*)(GUID*);
  auto getHidGuid = reinterpret_cast<GetHidGuid>(reinterpret_cast<void (*)()>(winhid::BoundAddress("HidD_GetHidGuid")));
  ASSERT_NE(getHidGuid, nullptr);
  GUID guid{};
  getHidGuid(&guid);
  HidGuid ours;
  HidPlatform::GetHidGuid(ours);
  EXPECT_EQ(std::memcmp(&guid, &ours, sizeof guid), 0);
}

TEST(WinBindingTest, NoticesComeFromAThreadThatEndsWithTheRegistration) {
  auto platform = MakeSystemHidPlatform();
  ASSERT_TRUE(platform->BindLibrary());
  TestUiLoop ui;
  auto handler = [](bool, const std::string&) {};
  // The system's own helpers for notices start with the first registration and stay.
  ASSERT_NE(platform->RegisterNotices(ui, handler), nullptr);
  const int threads = CountThreads();
  for (int i = 0; i < 3; ++i) {
    auto registration = platform->RegisterNotices(ui, handler);
    ASSERT_NE(registration, nullptr);
    EXPECT_GT(CountThreads(), threads);
  }
  EXPECT_EQ(CountThreads(), threads);
}

// ---- Enumeration ----

TEST(WinEnumerationTest, OnlyTheStationsOwnInterfacesMatch) {
  const std::string second = R"(\\?\hid#vid_16d0&pid_04d3#9&ffff&0&0001)" + kGuidTail;
  SetFakePaths({
      R"(\\?\hid#vid_046d&pid_c52b&mi_00#8&1&0&0000)" + kGuidTail, // a mouse
      kStation,
      R"(\\?\hid#vid_16d0&pid_04d3&mi_00#8&2&0&0000)" + kGuidTail, // interface of a composite device
      R"(\\?\hid#vid_16d0&pid_04d3&col01#8&3&0&0000)" + kGuidTail, // one collection of several
      R"(\\?\HID#VID_16D0&PID_04D3#7&4&0&0000)" + kGuidTail,       // upper case
      R"(\\?\hid#vid_16d0&pid_04d4#7&5&0&0000)" + kGuidTail,       // another product
      second,
  });
  auto platform = MakeWinHidPlatform(FakeSystem());
  TestUiLoop ui;
  THidUsb usb(*platform, ui);
  usb.SetVendorID(0x16D0);
  usb.SetProductID(0x04D3);
  std::vector<std::pair<int32_t, std::string>> found;
  int32_t index = 0;
  std::string path;
  while (usb.GetDeviceList(index, path)) found.emplace_back(index++, path);
  EXPECT_EQ(found, (std::vector<std::pair<int32_t, std::string>>{{1, kStation}, {6, second}}));
  // Every set asked for was given back.
  using OpenSets = LONG (*)();
  auto openSets = reinterpret_cast<OpenSets>(
      reinterpret_cast<void (*)()>(::GetProcAddress(::GetModuleHandleA(PLU_FAKE_SETUPAPI), "FakeOpenSets")));
  ASSERT_NE(openSets, nullptr);
  EXPECT_EQ(openSets(), 0);
  // Windows has no device nodes: the path names the station.
  EXPECT_EQ(platform->NodeOfPath(kStation), kStation);
}

// ---- Opening ----

struct RefusalCase {
  const char* label;
  DWORD error;
  HidOpenCause cause;
  const char* name;
  const char* advice; // after the path
};

class WinOpenFailureTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(WinOpenFailureTest, ARefusedOpenNamesTheCauseAndTheFix) {
  const RefusalCase& c = GetParam();
  WinHidSystem system = FakeSystem();
  system.OpenFile = [&](const std::wstring&, uint32_t, uint32_t) -> void* {
    ::SetLastError(c.error);
    return INVALID_HANDLE_VALUE;
  };
  auto platform = MakeWinHidPlatform(system);
  TestUiLoop ui;
  THidUsb usb(*platform, ui);
  EXPECT_FALSE(usb.Open(kStation));
  EXPECT_FALSE(usb.Connected());
  ASSERT_TRUE(usb.LastOpenFailure().has_value());
  const HidOpenFailure f = *usb.LastOpenFailure(); // a copy: the component hands out its own
  EXPECT_EQ(f.Node, kStation);
  EXPECT_EQ(f.Cause, c.cause);
  EXPECT_EQ(f.Error, static_cast<int>(c.error));
  EXPECT_EQ(f.ErrorName, c.name);
  EXPECT_EQ(OpenFailureAdvice(f), kStation + c.advice);
  // The failure page shows it in the user's language, a bare error number too.
  plu::SetLanguage("en");
  const std::string shown = plu::Localize(OpenFailureAdvice(f));
  plu::SetLanguage("C");
  EXPECT_EQ(shown.find("Abhilfe"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Fehler"), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, WinOpenFailureTest,
    ::testing::Values(
        RefusalCase{"SharingViolation", ERROR_SHARING_VIOLATION, HidOpenCause::Busy, "ERROR_SHARING_VIOLATION",
                    ": von einem anderen Programm belegt (ERROR_SHARING_VIOLATION). Abhilfe: das andere Programm "
                    "beenden oder die railHUBneo ab- und wieder anstecken."},
        RefusalCase{"AccessDenied", ERROR_ACCESS_DENIED, HidOpenCause::Permission, "ERROR_ACCESS_DENIED",
                    ": kein Zugriff (ERROR_ACCESS_DENIED). Abhilfe: das Programm beenden, das die railHUBneo für sich "
                    "allein geöffnet hat, oder die railHUBneo ab- und wieder anstecken."},
        RefusalCase{"DeviceNotConnected", ERROR_DEVICE_NOT_CONNECTED, HidOpenCause::Gone, "ERROR_DEVICE_NOT_CONNECTED",
                    ": nicht zu öffnen (ERROR_DEVICE_NOT_CONNECTED). Abhilfe: die railHUBneo ab- und wieder "
                    "anstecken."},
        RefusalCase{"FileNotFound", ERROR_FILE_NOT_FOUND, HidOpenCause::Gone, "ERROR_FILE_NOT_FOUND",
                    ": nicht zu öffnen (ERROR_FILE_NOT_FOUND). Abhilfe: die railHUBneo ab- und wieder anstecken."},
        RefusalCase{"Unknown", 1234, HidOpenCause::Other, "",
                    ": nicht zu öffnen (Fehler 1234). Abhilfe: die railHUBneo ab- und wieder anstecken."}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.label); });

// ---- Transfers ----

// One overlapped transfer of the device's end, waited for with a generous limit.
class DeviceTransfer {
public:
  DeviceTransfer(HANDLE pipe, std::vector<uint8_t> bytes, bool receive)
      : pipe_(pipe), bytes_(std::move(bytes)), event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    ov_.hEvent = event_;
    const BOOL started = receive ? ::ReadFile(pipe_, bytes_.data(), static_cast<DWORD>(bytes_.size()), nullptr, &ov_)
                                 : ::WriteFile(pipe_, bytes_.data(), static_cast<DWORD>(bytes_.size()), nullptr, &ov_);
    ok_ = started || ::GetLastError() == ERROR_IO_PENDING;
  }
  ~DeviceTransfer() {
    if (ok_ && !done_) {
      ::CancelIoEx(pipe_, &ov_);
      DWORD n = 0;
      ::GetOverlappedResult(pipe_, &ov_, &n, TRUE);
    }
    ::CloseHandle(event_);
  }
  // The bytes moved; empty when the transfer failed or did not end in time.
  std::vector<uint8_t> Finish() {
    if (!ok_ || ::WaitForSingleObject(event_, 10000) != WAIT_OBJECT_0) return {};
    done_ = true;
    DWORD n = 0;
    if (!::GetOverlappedResult(pipe_, &ov_, &n, FALSE)) return {};
    bytes_.resize(n);
    return bytes_;
  }

private:
  HANDLE pipe_;
  std::vector<uint8_t> bytes_;
  HANDLE event_;
  OVERLAPPED ov_{};
  bool ok_ = false;
  bool done_ = false;
};

// The device end of two named pipes: input reports go out on one, output reports come in
// on the other. The component's read and write handles are the pipes' client ends, opened
// as CreateFileW would open the device.
class PipeStation {
public:
  explicit PipeStation(DWORD outBuffer = 4096) {
    static std::atomic<int> serial{0};
    const std::wstring base =
        L"\\\\.\\pipe\\plu-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(serial++);
    inName_ = base + L"-in";
    outName_ = base + L"-out";
    input_ = ::CreateNamedPipeW(inName_.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                                PIPE_TYPE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    output_ =
        ::CreateNamedPipeW(outName_.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, outBuffer, outBuffer, 0, nullptr);
  }
  ~PipeStation() { Unplug(); }
  bool Made() const { return input_ != INVALID_HANDLE_VALUE && output_ != INVALID_HANDLE_VALUE; }

  WinHidSystem System() {
    WinHidSystem system = FakeSystem();
    system.OpenFile = [this](const std::wstring&, uint32_t access, uint32_t flags) -> void* {
      ++opens;
      // The control handle only reaches the stand-in hid.dll; the component closes it.
      if (access == (GENERIC_READ | GENERIC_WRITE)) return ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
      if (access == GENERIC_READ) {
        HANDLE h = ::CreateFileW(inName_.c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                 flags, nullptr);
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (h != INVALID_HANDLE_VALUE) ::SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
        if (goneBeforeReading) Cut(input_);
        readHandle = h;
        return h;
      }
      return ::CreateFileW(outName_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    };
    return system;
  }

  // One output report as the device receives it; started before the report is sent, where
  // the order matters.
  std::unique_ptr<DeviceTransfer> StartReceiving() {
    return std::make_unique<DeviceTransfer>(output_, std::vector<uint8_t>(4096), true);
  }
  std::vector<uint8_t> ReceiveReport() { return StartReceiving()->Finish(); }
  bool SendReport(const std::vector<uint8_t>& report) {
    return DeviceTransfer(input_, report, false).Finish().size() == report.size();
  }
  // The station goes: both pipes are cut under the component, as a device that is pulled
  // out ends the transfers pending on it.
  void Unplug() {
    Cut(input_);
    Cut(output_);
  }

  std::atomic<int> opens{0};
  std::atomic<HANDLE> readHandle{INVALID_HANDLE_VALUE}; // the component's reading handle
  // The station goes right after its read handle was opened: the first read is refused.
  bool goneBeforeReading = false;

private:
  static void Cut(HANDLE& h) {
    if (h == INVALID_HANDLE_VALUE) return;
    ::DisconnectNamedPipe(h);
    ::CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }

  std::wstring inName_, outName_;
  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE output_ = INVALID_HANDLE_VALUE;
};

class WinTransferTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(station.Made());
    platform = MakeWinHidPlatform(station.System());
    usb = std::make_unique<THidUsb>(*platform, ui);
    usb->SetSyncDataReceived(false);
    ASSERT_TRUE(usb->Open(kStation));
    ASSERT_EQ(station.opens.load(), 3);
    reader = usb->EndPointList().FindByParams(1, dRead);
    writer = usb->EndPointList().FindByParams(1, dWrite);
    ASSERT_TRUE(reader && writer);
  }
  void TearDown() override { usb.reset(); }

  PipeStation station;
  std::unique_ptr<HidPlatform> platform;
  TestUiLoop ui;
  std::unique_ptr<THidUsb> usb;
  std::shared_ptr<TEndPoint> reader, writer;
};

TEST_F(WinTransferTest, ReportsTravelWholeBehindReportIdZero) {
  EXPECT_EQ(usb->Capabilities().InputReportByteLength, 65);
  EXPECT_EQ(usb->ProductStr(), "railHUBneo");
  EXPECT_EQ(usb->SerialNumberStr().size(), 80u); // a text without its NUL stops at 80 units

  const uint8_t request[] = {0x21, 0x22, 0x23};
  ASSERT_TRUE(usb->Write(1, request, sizeof request, false));
  std::vector<uint8_t> expected(65, 0);
  expected[1] = 0x21, expected[2] = 0x22, expected[3] = 0x23;
  EXPECT_EQ(station.ReceiveReport(), expected);

  std::vector<uint8_t> reply(65);
  for (size_t i = 1; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(station.SendReport(reply));
  uint8_t buffer[64] = {};
  uint16_t size = 0;
  ASSERT_TRUE(usb->Read(1, buffer, sizeof buffer, size, 10000));
  ASSERT_EQ(size, 64);
  EXPECT_TRUE(std::equal(buffer, buffer + 64, reply.begin() + 1));
  EXPECT_TRUE(Eventually([&] { return writer->CompletePackageCount() == 1; }));
  EXPECT_EQ(reader->CompletePackageCount(), 1u);
}

TEST_F(WinTransferTest, ClosingCancelsThePendingRead) {
  usb->Close();
  // The one read that was pending ended by the stop, counted as lost; nothing completed.
  EXPECT_EQ(reader->CompletePackageCount(), 0u);
  EXPECT_EQ(reader->LostPackageCount(), 1u);
  EXPECT_FALSE(usb->Connected());
}

TEST_F(WinTransferTest, AnUnplugEndsThePendingReadOnceAndTheReaderThenRests) {
  station.Unplug();
  if (!Eventually([&] { return reader->LostPackageCount() >= 1; }))
    GTEST_SKIP() << "wine does not end a pending pipe read when the other end goes; the refused read is "
                    "covered by ARefusedReadWaitsForTheStopWithoutSpinning";
  uint8_t buffer[64];
  uint16_t size = 0;
  EXPECT_FALSE(usb->Read(1, buffer, sizeof buffer, size, 50));
  EXPECT_FALSE(usb->Read(1, buffer, sizeof buffer, size, 50));
  // A reader that went on asking a dead handle would count a lost read each time.
  EXPECT_EQ(reader->LostPackageCount(), 1u);
  usb->Close();
  EXPECT_EQ(reader->LostPackageCount(), 2u); // the stop ends the wait that followed
  EXPECT_EQ(reader->CompletePackageCount(), 0u);
}

TEST(WinRefusedReadTest, ARefusedReadWaitsForTheStopWithoutSpinning) {
  PipeStation station;
  ASSERT_TRUE(station.Made());
  station.goneBeforeReading = true;
  auto platform = MakeWinHidPlatform(station.System());
  TestUiLoop ui;
  THidUsb usb(*platform, ui);
  ASSERT_TRUE(usb.Open(kStation));
  auto reader = usb.EndPointList().FindByParams(1, dRead);
  uint8_t buffer[64];
  uint16_t size = 0;
  ASSERT_TRUE(Eventually([&] { return reader->LostPackageCount() >= 1; }));
  EXPECT_FALSE(usb.Read(1, buffer, sizeof buffer, size, 100));
  // The refused read is counted once, with the system's cause, and not repeated: a device
  // that went gives no report again.
  EXPECT_EQ(reader->LostPackageCount(), 1u);
  ASSERT_TRUE(reader->LastLoss().has_value());
  EXPECT_EQ(reader->LastLoss()->System.Call, "ReadFile");
  EXPECT_NE(reader->LastLoss()->System.Error, 0);
  usb.Close();
  EXPECT_EQ(reader->LostPackageCount(), 2u); // the stop ends the wait that followed
  EXPECT_EQ(reader->CompletePackageCount(), 0u);
}

TEST_F(WinTransferTest, AReportToAnUnpluggedStationIsLostAndTheNextGoesTheSameWay) {
  station.Unplug();
  const uint8_t request[] = {0x01};
  ASSERT_TRUE(usb->Write(1, request, sizeof request, false)); // queued: its fate is counted, not told
  ASSERT_TRUE(usb->Write(1, request, sizeof request, false));
  EXPECT_TRUE(Eventually([&] { return writer->LostPackageCount() == 2; }));
  EXPECT_EQ(writer->CompletePackageCount(), 0u);
  usb->Close();
}

TEST(WinPendingWriteTest, AWriteNobodyTakesIsGivenUpAndTheNextReportGoesOut) {
  // A pipe without a buffer holds a write until the device reads it.
  PipeStation station(0);
  ASSERT_TRUE(station.Made());
  auto platform = MakeWinHidPlatform(station.System());
  TestUiLoop ui;
  THidUsb usb(*platform, ui);
  ASSERT_TRUE(usb.Open(kStation));
  auto writer = usb.EndPointList().FindByParams(1, dWrite);
  const uint8_t first[] = {0x01};
  ASSERT_TRUE(usb.Write(1, first, sizeof first, false));
  ASSERT_TRUE(Eventually([&] { return writer->LostPackageCount() + writer->CompletePackageCount() == 1; }));
  if (writer->CompletePackageCount() == 1)
    GTEST_SKIP() << "this system's pipes take a write without a reader: no write stays pending to give up";
  EXPECT_EQ(writer->LostPackageCount(), 1u);
  // The given-up write was cancelled: the device, reading now, sees only the next report.
  auto receiving = station.StartReceiving();
  const uint8_t second[] = {0x02};
  ASSERT_TRUE(usb.Write(1, second, sizeof second, false));
  const std::vector<uint8_t> received = receiving->Finish();
  ASSERT_EQ(received.size(), 65u);
  EXPECT_EQ(received[1], 0x02);
}

// ---- Read failures ----

// A read completion that fails once with a cause that does not mean the device went: the
// report is lost, counted with the system's words and number, and the next one comes through.
TEST(WinReadFailureTest, ATransientReadFailureLosesOneReportAndTheNextArrives) {
  PipeStation station;
  ASSERT_TRUE(station.Made());
  WinHidSystem system = station.System();
  std::atomic<int> failures{1};
  system.OverlappedResult = [&](void* file, void* record, unsigned long* n, int wait) -> int {
    if (file == station.readHandle.load() && failures.fetch_sub(1) > 0) {
      ::SetLastError(ERROR_GEN_FAILURE);
      return FALSE;
    }
    return ::GetOverlappedResult(file, static_cast<OVERLAPPED*>(record), n, wait);
  };
  auto platform = MakeWinHidPlatform(system);
  TestUiLoop ui;
  THidUsb usb(*platform, ui);
  ASSERT_TRUE(usb.Open(kStation));
  auto reader = usb.EndPointList().FindByParams(1, dRead);
  std::vector<uint8_t> first(65, 0x11), second(65, 0x22);
  first[0] = second[0] = 0;
  ASSERT_TRUE(station.SendReport(first));
  ASSERT_TRUE(Eventually([&] { return reader->LostPackageCount() == 1; }));
  ASSERT_TRUE(reader->LastLoss().has_value());
  const TTransferLoss loss = *reader->LastLoss();
  EXPECT_EQ(loss.System.Call, "GetOverlappedResult");
  EXPECT_EQ(loss.System.Error, static_cast<int>(ERROR_GEN_FAILURE));
  EXPECT_EQ(loss.Text(), "GetOverlappedResult: " + loss.System.Text + " (error 31)");
  EXPECT_NE(loss.System.Text, "unknown error");
  EXPECT_FALSE(loss.System.Text.empty());

  ASSERT_TRUE(station.SendReport(second));
  uint8_t buffer[64] = {};
  uint16_t size = 0;
  ASSERT_TRUE(usb.Read(1, buffer, sizeof buffer, size, 10000));
  EXPECT_EQ(size, 64);
  EXPECT_EQ(buffer[0], 0x22);
  EXPECT_EQ(reader->LostPackageCount(), 1u);
}

// A wait for a read that the system cannot do ends the reader with that cause, rather than
// asking again and again.
TEST(WinReadFailureTest, AFailedWaitEndsTheReaderWithItsCause) {
  PipeStation station;
  ASSERT_TRUE(station.Made());
  WinHidSystem system = station.System();
  system.WaitTransfer = [](unsigned long count, void* const* handles, unsigned long ms) -> unsigned long {
    if (ms == INFINITE) {
      ::SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    return ::WaitForMultipleObjects(count, handles, FALSE, ms);
  };
  auto platform = MakeWinHidPlatform(system);
  TestUiLoop ui;
  THidUsb usb(*platform, ui);
  ASSERT_TRUE(usb.Open(kStation));
  auto reader = usb.EndPointList().FindByParams(1, dRead);
  ASSERT_TRUE(Eventually([&] { return reader->LostPackageCount() >= 1; }));
  uint8_t buffer[64];
  uint16_t size = 0;
  EXPECT_FALSE(usb.Read(1, buffer, sizeof buffer, size, 200));
  EXPECT_EQ(reader->LostPackageCount(), 1u);
  ASSERT_TRUE(reader->LastLoss().has_value());
  EXPECT_EQ(reader->LastLoss()->System.Call, "WaitForMultipleObjects");
  EXPECT_EQ(reader->LastLoss()->System.Error, static_cast<int>(ERROR_INVALID_HANDLE));
}

// ---- Cancelled transfers ----

struct CancelCase {
  const char* label;
  int endsAfterMs; // when the driver ends the cancelled read; -1: never
  uint32_t abandoned;
};

class WinCancelTest : public ::testing::TestWithParam<CancelCase> {};

// Close cancels the pending read. The read's buffer is the system's until the cancel ended:
// a driver that ends it late is waited for; one that never ends it is waited for no longer
// than the cancel limit, and the buffer is then left to it.
TEST_P(WinCancelTest, CloseWaitsForACancelledReadNoLongerThanTheLimit) {
  const CancelCase& c = GetParam();
  PipeStation station;
  ASSERT_TRUE(station.Made());
  WinHidSystem system = station.System();
  std::thread driver;
  std::atomic<int> cancels{0};
  system.CancelTransfer = [&](void* file, void* record) -> int {
    ++cancels;
    if (c.endsAfterMs >= 0)
      driver = std::thread([file, record, ms = c.endsAfterMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        ::CancelIoEx(file, static_cast<OVERLAPPED*>(record));
      });
    return TRUE;
  };
  auto platform = MakeWinHidPlatform(system);
  TestUiLoop ui;
  THidUsb usb(*platform, ui);
  ASSERT_TRUE(usb.Open(kStation));
  auto reader = usb.EndPointList().FindByParams(1, dRead);
  const uint32_t abandonedBefore = WinAbandonedTransfers();
  const auto start = std::chrono::steady_clock::now();
  usb.Close();
  const auto took = std::chrono::steady_clock::now() - start;
  if (driver.joinable()) driver.join();
  EXPECT_EQ(cancels.load(), 1);
  EXPECT_EQ(WinAbandonedTransfers() - abandonedBefore, c.abandoned);
  EXPECT_LT(took, kGenerous);
  EXPECT_EQ(reader->LostPackageCount(), 1u);
  EXPECT_FALSE(usb.Connected());
}

INSTANTIATE_TEST_SUITE_P(Drivers, WinCancelTest,
                         ::testing::Values(CancelCase{"EndsAtOnce", 0, 0}, CancelCase{"EndsLate", 400, 0},
                                           CancelCase{"NeverEnds", -1, 1}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) {
                           return std::string(info.param.label);
                         });

// A write the device does not take is given up after 50 ms and cancelled; when the driver
// never ends that cancel, the report is lost with the reason, and the next one still goes.
TEST(WinCancelWriteTest, AWriteWhoseCancelNeverEndsIsLostWithTheReasonAndTheNextGoes) {
  PipeStation station(0); // holds a write until the device reads it
  ASSERT_TRUE(station.Made());
  WinHidSystem system = station.System();
  std::atomic<bool> stuck{true};
  system.CancelTransfer = [&](void* file, void* record) -> int {
    return stuck.exchange(false) ? TRUE : ::CancelIoEx(file, static_cast<OVERLAPPED*>(record));
  };
  auto platform = MakeWinHidPlatform(system);
  TestUiLoop ui;
  THidUsb usb(*platform, ui);
  ASSERT_TRUE(usb.Open(kStation));
  auto writer = usb.EndPointList().FindByParams(1, dWrite);
  const uint8_t first[] = {0x01};
  ASSERT_TRUE(usb.Write(1, first, sizeof first, false));
  ASSERT_TRUE(Eventually([&] { return writer->LostPackageCount() + writer->CompletePackageCount() == 1; }));
  if (writer->CompletePackageCount() == 1)
    GTEST_SKIP() << "this system's pipes take a write without a reader: no write stays pending to give up";
  ASSERT_TRUE(writer->LastLoss().has_value());
  EXPECT_EQ(writer->LastLoss()->Text(),
            "CancelIoEx: the system did not end the cancelled transfer within 2000 ms; its buffer is left to it");
  EXPECT_EQ(WinAbandonedTransfers(), 1u);
  // The abandoned write still holds the pipe; the device takes it, then the next report.
  const std::vector<uint8_t> abandoned = station.ReceiveReport();
  ASSERT_EQ(abandoned.size(), 65u);
  EXPECT_EQ(abandoned[1], 0x01);
  auto receiving = station.StartReceiving();
  const uint8_t second[] = {0x02};
  ASSERT_TRUE(usb.Write(1, second, sizeof second, false));
  const std::vector<uint8_t> next = receiving->Finish();
  ASSERT_EQ(next.size(), 65u);
  EXPECT_EQ(next[1], 0x02);
}

// ---- Opening ----

// The component's handles are opened by the real CreateFileW, sharing the device for reading
// and writing: a file stands in for the device (the stand-in hid.dll answers for any handle).
TEST(WinRealOpenTest, TheDeviceIsOpenedSharedForReadingAndWriting) {
  char folder[MAX_PATH] = {}, file[MAX_PATH] = {};
  ASSERT_NE(::GetTempPathA(MAX_PATH, folder), 0u);
  ASSERT_NE(::GetTempFileNameA(folder, "plu", 0, file), 0u);
  struct Remove {
    const char* f;
    ~Remove() { ::DeleteFileA(f); }
  } remove{file};
  auto platform = MakeWinHidPlatform(FakeSystem());
  TestUiLoop ui;
  THidUsb usb(*platform, ui);
  ASSERT_TRUE(usb.Open(file));
  EXPECT_EQ(usb.EndPointList().Count(), 2);
  for (const auto& ep : {usb.EndPointList().Get(0), usb.EndPointList().Get(1)}) EXPECT_NE(ep->Pipe(), nullptr);
  // Another program may open the device as the component does ...
  HANDLE shared = ::CreateFileA(file, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(shared, INVALID_HANDLE_VALUE);
  if (shared != INVALID_HANDLE_VALUE) ::CloseHandle(shared);
  // ... but not for itself alone while the component holds it.
  HANDLE exclusive = ::CreateFileA(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(exclusive, INVALID_HANDLE_VALUE);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (exclusive != INVALID_HANDLE_VALUE) ::CloseHandle(exclusive);
  usb.Close();
  // Every handle was let go.
  exclusive = ::CreateFileA(file, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(exclusive, INVALID_HANDLE_VALUE);
  if (exclusive != INVALID_HANDLE_VALUE) ::CloseHandle(exclusive);
  // A path that is not there fails the open with its cause.
  EXPECT_FALSE(usb.Open(std::string(file) + ".gone"));
  ASSERT_TRUE(usb.LastOpenFailure().has_value());
  EXPECT_EQ(usb.LastOpenFailure()->ErrorName, "ERROR_FILE_NOT_FOUND");
}

TEST(WinPreparsedDataTest, EveryPreparsedDataIsGivenBack) {
  PipeStation station;
  ASSERT_TRUE(station.Made());
  auto platform = MakeWinHidPlatform(station.System());
  TestUiLoop ui;
  THidUsb usb(*platform, ui);
  auto asked = FakeEntry<LONG (*)()>(PLU_FAKE_HID, "FakePreparsedAsked");
  auto held = FakeEntry<LONG (*)()>(PLU_FAKE_HID, "FakePreparsedHeld");
  ASSERT_TRUE(asked && held);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(usb.Open(kStation));
    EXPECT_EQ(held(), 0);
    usb.Close();
  }
  EXPECT_EQ(asked(), 3);
  EXPECT_EQ(held(), 0);
}

TEST(WinInputBufferTest, TheReadingHandleKeepsAsManyReportsAsTheControlHandle) {
  PipeStation station;
  ASSERT_TRUE(station.Made());
  auto platform = MakeWinHidPlatform(station.System());
  TestUiLoop ui;
  THidUsb usb(*platform, ui);
  ASSERT_TRUE(usb.Open(kStation));
  auto buffersOf = FakeEntry<ULONG (*)(HANDLE)>(PLU_FAKE_HID, "FakeInputBuffersOf");
  ASSERT_NE(buffersOf, nullptr);
  EXPECT_EQ(buffersOf(station.readHandle.load()), 512u);
}

// Where an open fails, the process holds as many handles as before it.
enum class OpenFault { ControlRefused, ReadingHandleRefusesBuffers, ControlRefusesBuffers };

struct HandleCase {
  const char* label;
  OpenFault fault;
};

class WinFailedOpenHandleTest : public ::testing::TestWithParam<HandleCase> {};

TEST_P(WinFailedOpenHandleTest, AFailedOpenLeavesNoHandleBehind) {
  WinHidSystem system = FakeSystem();
  // Any kernel handle does for the stand-in hid.dll; a read on it is refused at once.
  auto open = [](const std::wstring&, uint32_t, uint32_t) -> void* {
    return ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  };
  const OpenFault fault = GetParam().fault;
  auto refuse = [] { return FakeEntry<void (*)(HANDLE)>(PLU_FAKE_HID, "FakeRefuseInputBuffers"); };
  system.OpenFile = [&](const std::wstring& path, uint32_t access, uint32_t flags) -> void* {
    const bool control = access == (GENERIC_READ | GENERIC_WRITE);
    if (fault == OpenFault::ControlRefused && control) {
      ::SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    HANDLE h = open(path, access, flags);
    if ((fault == OpenFault::ControlRefusesBuffers && control) ||
        (fault == OpenFault::ReadingHandleRefusesBuffers && access == GENERIC_READ))
      refuse()(h);
    return h;
  };
  auto platform = MakeWinHidPlatform(system);
  TestUiLoop ui;
  THidUsb usb(*platform, ui);
  EXPECT_FALSE(usb.Open(kStation)); // the first failure loads and starts what stays for good
  const int handles = CountHandles();
  const int threads = CountThreads();
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(usb.Open(kStation));
    EXPECT_FALSE(usb.Connected());
    EXPECT_EQ(usb.EndPointList().Count(), 0);
  }
  EXPECT_EQ(CountHandles(), handles);
  EXPECT_EQ(CountThreads(), threads);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WinFailedOpenHandleTest,
    ::testing::Values(HandleCase{"ControlRefused", OpenFault::ControlRefused},
                      HandleCase{"ControlRefusesBuffers", OpenFault::ControlRefusesBuffers},
                      HandleCase{"ReadingHandleRefusesBuffers", OpenFault::ReadingHandleRefusesBuffers}),
    [](const ::testing::TestParamInfo<HandleCase>& info) { return std::string(info.param.label); });

// ---- The notice window ----

// A device-interface notice as the system sends it: header, class, then the path.
std::vector<uint8_t> Broadcast(const std::wstring& path, DWORD type = DBT_DEVTYP_DEVICEINTERFACE) {
  const size_t offset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name);
  std::vector<uint8_t> bytes(offset + (path.size() + 1) * sizeof(wchar_t), 0);
  auto* notice = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(bytes.data());
  notice->dbcc_size = static_cast<DWORD>(bytes.size());
  notice->dbcc_devicetype = type;
  std::memcpy(bytes.data() + offset, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
  return bytes;
}

// WM_DEVICECHANGE reaches the handler as arrival and removal of the path; other codes and
// other device types do not. The window cannot be closed by a message another program could
// send it: only the registration's end closes it.
TEST(WinNoticeWindowTest, NoticesReachTheHandlerAndOnlyTheRegistrationClosesTheWindow) {
  auto platform = MakeSystemHidPlatform();
  ASSERT_TRUE(platform->BindLibrary());
  TestUiLoop ui;
  std::vector<std::pair<bool, std::string>> heard;
  auto registration =
      platform->RegisterNotices(ui, [&](bool arrival, const std::string& path) { heard.emplace_back(arrival, path); });
  ASSERT_NE(registration, nullptr);
  HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, WinNoticeWindowClass().c_str(), nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_NE(WinNoticeWindowClass().find(std::to_wstring(::GetCurrentProcessId())), std::wstring::npos);

  // What another program that found the window could post to it.
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  ::PostMessageW(window, WM_QUIT, 0, 0);
  const std::wstring path = L"\\\\?\\hid#vid_16d0&pid_04d3#7&1d2b3c4&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  auto arrival = Broadcast(path);
  auto other = Broadcast(path, DBT_DEVTYP_HANDLE);
  auto truncated = Broadcast(path);
  reinterpret_cast<DEV_BROADCAST_HDR*>(truncated.data())->dbch_size = 8;
  ::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(arrival.data()));
  ::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(other.data()));
  ::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(truncated.data()));
  ::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  ::SendMessageW(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(arrival.data()));
  ASSERT_TRUE(ui.RunUntil([&] { return heard.size() >= 2; }, kGenerous));
  ui.ProcessEventsFor(100ms);
  const std::string utf8 = R"(\\?\hid#vid_16d0&pid_04d3#7&1d2b3c4&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})";
  EXPECT_EQ(heard, (std::vector<std::pair<bool, std::string>>{{true, utf8}, {false, utf8}}));
  EXPECT_TRUE(::IsWindow(window));

  registration.reset();
  EXPECT_FALSE(::IsWindow(window));
}

} // namespace
} // namespace plu::test
