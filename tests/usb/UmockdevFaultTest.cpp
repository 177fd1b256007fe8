// Faults of the Linux layer under umockdev: a process out of descriptors, a write the kernel
// holds, a device-notice socket that breaks, and a user-interface thread that refuses a notice.
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>

#include <future>

#include "DescriptorFamine.h"
#include "UmockdevTest.h"
#include "usb/linux/LinuxHid.h"

namespace {

using namespace plu::umockdevtest;

bool Exchange(THidUsb& usb, uint8_t request) {
  uint8_t reply[64] = {};
  uint16_t size = 0;
  return usb.WriteAndRead(1, &request, 1, 1, reply, 64, size, 5000) && size == 64 && reply[0] == (request ^ 0xFF);
}

TEST_F(UmockdevTest, WritesGoOnWhenTheProcessHasNoDescriptorLeft) {
  ASSERT_TRUE(usb->Open(kPath));
  auto writer = usb->EndPointList().FindByParams(1, dWrite);
  {
    plu::test::DescriptorFamine famine(0);
    for (uint8_t i = 1; i <= 3; ++i) ASSERT_TRUE(Exchange(*usb, i));
  }
  EXPECT_TRUE(Eventually([&] { return writer->CompletePackageCount() == 3u; })); // counted after the reply may be in
  EXPECT_EQ(writer->LostPackageCount(), 0u);
  std::lock_guard l(station.m);
  ASSERT_EQ(station.written.size(), 3u);
  EXPECT_EQ(station.written[2][1], 3);
}

// What a descriptor refers to; empty once it is closed.
std::string Target(int fd) {
  char link[256] = {};
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(name.c_str(), link, sizeof link - 1);
  return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

TEST_F(UmockdevTest, CloseReturnsWhileTheKernelStillHoldsAWrite) {
  station.echo = false;
  std::atomic<int> writeFd{-1};
  plu::LinuxHidSystem system;
  system.OpenNode = [&](const char* path, int flags) {
    int fd = ::open(path, flags);
    if ((flags & O_ACCMODE) == O_WRONLY) writeFd = fd;
    return fd;
  };
  auto platform = plu::MakeLinuxHidPlatform(system);
  THidUsb slow(*platform, ui);
  ASSERT_TRUE(slow.Open(kPath));
  const std::string node = Target(writeFd);
  ASSERT_FALSE(node.empty());
  station.Hold();
  const uint8_t request = 0x42;
  ASSERT_TRUE(slow.Write(1, &request, 1, false));
  ASSERT_TRUE(station.WaitForHeldWrite(10s));
  auto closing = std::async(std::launch::async, [&] { slow.Close(); });
  struct Releaser {
    FakeStation& s;
    ~Releaser() { s.Release(); }
  } releaser{station};
  // The write is still held here: Close must not wait for it.
  ASSERT_EQ(closing.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(slow.Connected());
  EXPECT_EQ(Target(writeFd), node); // the node stays open while the kernel holds the write
  station.Release();
  // When the kernel lets go, the writer ends and closes the node.
  EXPECT_TRUE(Eventually([&] { return Target(writeFd) != node; }));
  std::lock_guard l(station.m);
  ASSERT_EQ(station.written.size(), 1u);
  EXPECT_EQ(station.written[0][1], 0x42);
}

TEST_F(UmockdevTest, ABrokenNoticeSocketIsMadeAnewAndNoticesGoOn) {
  std::atomic<int> broken{-1};
  std::atomic<int> errors{0};
  std::atomic<bool> pollingAnew{false};
  plu::LinuxHidSystem system;
  system.PollNotices = [&](pollfd* fds, unsigned long count, int timeout) {
    int first = -1;
    broken.compare_exchange_strong(first, fds[0].fd); // the first socket breaks for good
    if (fds[0].fd == broken.load()) {
      ++errors;
      fds[0].revents = POLLERR | POLLHUP;
      fds[1].revents = 0;
      return 1;
    }
    pollingAnew = true;
    return ::poll(fds, count, timeout);
  };
  auto watching = plu::MakeLinuxHidPlatform(system);
  THidUsb watcher(*watching, ui);
  ASSERT_TRUE(watcher.NoticesRegistered());
  int arrivals = 0;
  watcher.SetOnArrival([&](TUSB*) { ++arrivals; });
  ASSERT_TRUE(Eventually([&] { return pollingAnew.load(); }));
  EXPECT_EQ(errors.load(), 1); // no spinning on the broken socket
  umockdev_testbed_uevent(bed, hidraw.c_str(), "add");
  EXPECT_TRUE(ui.RunUntil([&] { return arrivals == 1; }, 10s));
}

TEST_F(UmockdevTest, ANoticeSocketThatKeepsBreakingEndsTheWatch) {
  std::atomic<int> errors{0};
  std::atomic<pid_t> watch{0};
  plu::LinuxHidSystem system;
  system.PollNotices = [&](pollfd* fds, unsigned long, int) {
    watch = static_cast<pid_t>(::syscall(SYS_gettid));
    ++errors;
    fds[0].revents = POLLERR;
    fds[1].revents = 0;
    return 1;
  };
  auto watching = plu::MakeLinuxHidPlatform(system);
  THidUsb watcher(*watching, ui);
  ASSERT_TRUE(watcher.NoticesRegistered());
  ASSERT_TRUE(Eventually([&] { return watch.load() != 0; }));
  const std::string task = "/proc/self/task/" + std::to_string(watch.load());
  EXPECT_TRUE(Eventually([&] { return ::access(task.c_str(), F_OK) != 0; })); // the watching thread ended
  EXPECT_EQ(errors.load(), 4);                                                // the first socket and three fresh ones
}

// Hands every posted call on, except the first, which it cannot take.
class RefusingUi : public plu::UiThread {
public:
  explicit RefusingUi(plu::TestUiLoop& inner) : inner_(inner) {}
  bool IsUiThread() const override { return inner_.IsUiThread(); }
  void Post(std::function<void()> fn) override {
    if (refuse_.fetch_sub(1) > 0) throw std::bad_alloc();
    inner_.Post(std::move(fn));
  }

private:
  plu::TestUiLoop& inner_;
  std::atomic<int> refuse_{1};
};

TEST_F(UmockdevTest, ANoticeTheUserInterfaceCannotTakeIsDroppedAndTheWatchGoesOn) {
  RefusingUi refusing(ui);
  auto watching = plu::MakeLinuxHidPlatform();
  THidUsb watcher(*watching, refusing);
  int arrivals = 0, removals = 0;
  watcher.SetOnArrival([&](TUSB*) { ++arrivals; });
  watcher.SetOnRemoval([&](TUSB*) { ++removals; });
  umockdev_testbed_uevent(bed, hidraw.c_str(), "add"); // refused
  umockdev_testbed_uevent(bed, hidraw.c_str(), "remove");
  EXPECT_TRUE(ui.RunUntil([&] { return removals == 1; }, 10s));
  EXPECT_EQ(arrivals, 0);
}

} // namespace

// A read of the node that fails: only the errors of an unplugged device end the reader; any
// other is counted with its cause, and the report still waiting in the node is read next.
struct ReadFaultCase {
  const char* name;
  int error;
  bool readerGoesOn;
};

class UmockdevReadFaultTest : public UmockdevTest, public ::testing::WithParamInterface<ReadFaultCase> {};

TEST_P(UmockdevReadFaultTest, OnlyAnUnpluggedDeviceEndsTheReader) {
  const ReadFaultCase& c = GetParam();
  std::atomic<int> failures{1};
  plu::LinuxHidSystem system;
  system.ReadNode = [&](int fd, void* buffer, unsigned long size) -> long {
    if (failures.fetch_sub(1) > 0) {
      errno = c.error;
      return -1;
    }
    return ::read(fd, buffer, size);
  };
  auto platform = plu::MakeLinuxHidPlatform(system);
  THidUsb faulty(*platform, ui);
  ASSERT_TRUE(faulty.Open(kPath));
  auto reader = faulty.EndPointList().FindByParams(1, dRead);
  const uint8_t request = 0x21;
  ASSERT_TRUE(faulty.Write(1, &request, 1, false));
  ASSERT_TRUE(Eventually([&] { return reader->LostPackageCount() >= 1u; }));
  uint8_t reply[64] = {};
  uint16_t size = 0;
  // The echo is in the node already; the reader that goes on takes it.
  EXPECT_EQ(faulty.Read(1, reply, 64, size, c.readerGoesOn ? 5000 : 200), c.readerGoesOn);
  if (c.readerGoesOn) { EXPECT_EQ(reply[0], request ^ 0xFF); }
  EXPECT_EQ(reader->LostPackageCount(), 1u);
  ASSERT_TRUE(reader->LastLoss().has_value());
  EXPECT_EQ(reader->LastLoss()->System, plu::SystemError("read", c.error));
  if (c.readerGoesOn) { EXPECT_TRUE(Exchange(faulty, 0x22)); }
}

INSTANTIATE_TEST_SUITE_P(Errors, UmockdevReadFaultTest,
                         ::testing::Values(ReadFaultCase{"Protocol", EPROTO, true},
                                           ReadFaultCase{"OutOfMemory", ENOMEM, true},
                                           ReadFaultCase{"Unplugged", EIO, false}),
                         [](const auto& info) { return std::string(info.param.name); });
