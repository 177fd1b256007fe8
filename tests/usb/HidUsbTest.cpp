/*
 * Drives THidUsb against a station on a virtual bus, from opening through exchanges, handlers and
 * counters to unplugging and closing. A test opens the component at the fixture's path, lets the
 * device record, echo, hang, fail or unplug itself, and compares what both ends saw. Output passes
 * through the write endpoint to the device; input passes through the read endpoint's queue to a
 * Read or to the OnDataReceived handler. Much of this happens on other threads, so results are
 * polled with Eventually, while device notices and synchronised handlers need the test to run the
 * ui loop. Handlers and device switches must be set before the traffic they are meant to affect.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "VirtualFixture.h"

namespace plu::test {
namespace {

class HidUsbTest : public StationFixture<> {
protected:
  // The station starts without echo and the component closed. A test that needs a reply sets echo_
  // itself, and each test opens when it is ready, so handlers can be installed first.
  void SetUp() override { AttachStation(false); }
  bool OpenStation() { return usb.Open(path); }
};

// Builds an expected report: head at the front, zeros up to length. Report({0, 0xC3}) is 65 bytes:
// the report id 00, then C3, then 63 zeros. The head must not be longer than length, because the
// copy does not check.
Bytes Report(std::initializer_list<uint8_t> head, size_t length = 65) {
  Bytes r(length, 0);
  std::copy(head.begin(), head.end(), r.begin());
  return r;
}

// A report on the wire is one report id byte plus 64 bytes of data, whatever size the caller
// passes. Three bytes go out as 00 05 41 99 and 61 zeros; a null buffer counts as empty even with
// size 5; of 100 bytes the last 36 are cut off.
TEST_F(HidUsbTest, WriteSendsOneWholeReportWithReportIdZeroAndPadding) {
  ASSERT_TRUE(OpenStation());
  Bytes big(100);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i + 1);
  const uint8_t three[3] = {0x05, 0x41, 0x99};
  struct Case {
    const uint8_t* buffer;
    uint16_t size;
    Bytes expected;
  };
  Bytes cut(65);
  // big holds i + 1 at index i, and the report id moves the data up by one, so report byte i is
  // big[i - 1], which is i again.
  for (size_t i = 1; i < 65; ++i) cut[i] = static_cast<uint8_t>(i); // the first 64 bytes only
  const Case cases[] = {
      {three, 3, Report({0x00, 0x05, 0x41, 0x99})},
      {three, 0, Report({})},
      {nullptr, 5, Report({})},
      {big.data(), 100, cut},
      {big.data(), 64, cut},
  };
  for (const auto& c : cases) ASSERT_TRUE(usb.Write(1, c.buffer, c.size, false));
  // These writes do not wait for delivery, so the comparison starts only once all five reports are
  // in. Their order must be the order of the calls.
  ASSERT_TRUE(Eventually([&] { return device->Count() == std::size(cases); }));
  auto got = device->Reports();
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(got[i], cases[i].expected) << "case " << i;
}

TEST_F(HidUsbTest, ReadDropsTheReportIdAndConsumesWholeReports) {
  ASSERT_TRUE(OpenStation());
  Bytes first(65), second(65);
  for (size_t i = 0; i < 65; ++i) {
    first[i] = static_cast<uint8_t>(i);
    // The second report runs from 200 down to 136 and the first from 0 to 64, so they share no
    // value and a mix-up of the two would show.
    second[i] = static_cast<uint8_t>(200 - i);
  }
  first[0] = second[0] = 0;
  device->SendInputReport(first);
  device->SendInputReport(second);
  uint8_t buf[64] = {};
  uint16_t size = 0;
  ASSERT_TRUE(usb.Read(1, buf, 64, size, 2000));
  ASSERT_EQ(size, 64);
  EXPECT_TRUE(std::equal(buf, buf + 64, first.begin() + 1));
  // A smaller buffer takes the front of the next report; the rest of it is gone.
  ASSERT_TRUE(usb.Read(1, buf, 10, size, 2000));
  ASSERT_EQ(size, 10);
  EXPECT_TRUE(std::equal(buf, buf + 10, second.begin() + 1));
  // Only two reports were sent. If the 54 bytes left over from the short read had been kept, this
  // read would return them instead of timing out.
  EXPECT_FALSE(usb.Read(1, buf, 64, size, 20));
  EXPECT_EQ(size, 10); // left as it was
}

TEST_F(HidUsbTest, OnlyEndpointAddressOneIsServed) {
  ASSERT_TRUE(OpenStation());
  uint8_t buf[64] = {1};
  // A marker value: a refused Read must leave the caller's size untouched.
  uint16_t size = 77;
  for (uint8_t adress : {0, 2}) {
    EXPECT_FALSE(usb.Write(adress, buf, 1, false));
    EXPECT_FALSE(usb.Read(adress, buf, 64, size, 10));
  }
  EXPECT_EQ(size, 77);
  // Gives a report that was wrongly accepted time to reach the device; without the pause a count
  // of 0 would prove little.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(device->Count(), 0u);
}

TEST_F(HidUsbTest, ReadTimesOutWhenNothingArrives) {
  ASSERT_TRUE(OpenStation());
  uint8_t buf[64];
  uint16_t size = 0;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(usb.Read(1, buf, 64, size, 100));
  // The bound lies 5 ms under the requested 100 ms, to allow for the clocks' granularity.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 95ms);
}

TEST_F(HidUsbTest, OpenCreatesTheTwoEndpointsOnceAndRaisesOnConnected) {
  int connected = 0;
  usb.SetOnConnected([&](TUSB* s) {
    EXPECT_EQ(s, &usb);
    ++connected;
  });
  ASSERT_TRUE(OpenStation());
  // A second Open on an open component succeeds without doing anything, which is why the handler
  // count and the endpoint count below stay at 1 and 2.
  ASSERT_TRUE(OpenStation()); // already open: nothing added
  EXPECT_EQ(connected, 1);
  EXPECT_TRUE(usb.Connected());
  EXPECT_EQ(usb.DeviceName(), path);
  ASSERT_EQ(usb.EndPointList().Count(), 2);
  // The read endpoint comes first in the list and the write endpoint second. Get answers null
  // outside 0 to 1, and FindByParams does so for an address that is not served.
  EXPECT_EQ(usb.EndPointList().Get(0), ReadEp());
  EXPECT_EQ(usb.EndPointList().Get(1), WriteEp());
  EXPECT_EQ(ReadEp()->PacketSize(), 65);
  EXPECT_EQ(usb.EndPointList().FindByParams(2, dRead), nullptr);
  EXPECT_EQ(usb.EndPointList().Get(-1), nullptr);
  EXPECT_EQ(usb.EndPointList().Get(2), nullptr);
  EXPECT_EQ(usb.Capabilities().InputReportByteLength, 65);
  EXPECT_EQ(usb.Capabilities().OutputReportByteLength, 65);
}

// The path has the right vendor and product section but names a device that is not on the bus. One
// counter serves both handlers, so a connect followed by a matching disconnect would be noticed
// too.
TEST_F(HidUsbTest, FailedOpenLeavesNothingAndRaisesNothing) {
  int events = 0;
  usb.SetOnConnected([&](TUSB*) { ++events; });
  usb.SetOnDisconnected([&](TUSB*) { ++events; });
  EXPECT_FALSE(usb.Open("/virtual/hid99#vid_16d0&pid_04d3#99"));
  EXPECT_FALSE(usb.Connected());
  EXPECT_EQ(usb.DeviceName(), "");
  EXPECT_EQ(usb.EndPointList().Count(), 0);
  EXPECT_EQ(events, 0);
}

// Closing a component that was never opened and closing it twice both stay silent. The handler
// runs after the state has been cleared, so it cannot learn from DeviceName which device was lost.
TEST_F(HidUsbTest, CloseRaisesOnDisconnectedOnceWithTheNameAlreadyEmpty) {
  int disconnected = 0;
  usb.SetOnDisconnected([&](TUSB*) {
    ++disconnected;
    EXPECT_EQ(usb.DeviceName(), "");
    EXPECT_FALSE(usb.Connected());
  });
  usb.Close();
  EXPECT_EQ(disconnected, 0);
  ASSERT_TRUE(OpenStation());
  usb.Close();
  usb.Close();
  EXPECT_EQ(disconnected, 1);
  EXPECT_EQ(usb.EndPointList().Count(), 0);
}

// While the component is open the setters do nothing and report no error; the old ids stay in
// force. The section text uses lower-case hex with four digits per id.
TEST_F(HidUsbTest, VendorAndProductIdChangeOnlyWhileClosed) {
  ASSERT_TRUE(OpenStation());
  usb.SetVendorID(0x1234);
  usb.SetProductID(0x5678);
  EXPECT_EQ(usb.VendorID(), 0x16D0);
  EXPECT_EQ(usb.ProductID(), 0x04D3);
  usb.Close();
  usb.SetVendorID(0x1234);
  usb.SetProductID(0x5678);
  EXPECT_EQ(usb.VIDPID(), "vid_1234&pid_5678");
}

// The section has to stand between two # signs and match in letter case. An &mi_00 before the
// second # makes it another section, and the bare section without # signs does not match either.
TEST_F(HidUsbTest, PathsMatchOnlyTheWholeVendorAndProductSection) {
  EXPECT_EQ(usb.VIDPID(), "vid_16d0&pid_04d3");
  const std::pair<const char*, bool> cases[] = {
      {"\\\\?\\hid#vid_16d0&pid_04d3#7&1234&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}", true},
      {"/dev/hidraw0#vid_16d0&pid_04d3#0003:16D0:04D3.0001", true},
      {"\\\\?\\hid#vid_16d0&pid_04d3&mi_00#7&1234", false},
      {"\\\\?\\HID#VID_16D0&PID_04D3#7&1234", false},
      {"\\\\?\\hid#vid_16d0&pid_04d4#7&1234", false},
      {"vid_16d0&pid_04d3", false},
  };
  for (auto [p, match] : cases) EXPECT_EQ(usb.MatchesVIDPID(p), match) << p;
}

TEST_F(HidUsbTest, GetDeviceListSkipsOtherDevicesAndLeavesTheIndexOnTheMatch) {
  auto other = std::make_shared<RecordingDevice>();
  auto composite = std::make_shared<RecordingDevice>();
  vhid::DeviceInfo otherInfo = StationInfo();
  otherInfo.productId = 0x1111;
  vhid::DeviceInfo compositeInfo = StationInfo();
  compositeInfo.interfaceNumber = 0;
  // The station is taken off and attached again after the other two, so it comes third: index 0
  // has another product id, index 1 has an interface number in its path, index 2 matches.
  bus.Detach(path);
  bus.Attach(other, otherInfo);
  bus.Attach(composite, compositeInfo);
  path = bus.Attach(device, StationInfo());
  int32_t index = 0;
  std::string name;
  ASSERT_TRUE(usb.GetDeviceList(index, name));
  EXPECT_EQ(index, 2);
  EXPECT_EQ(name, path);
  EXPECT_NE(composite->Path().find("#vid_16d0&pid_04d3&mi_00#"), std::string::npos);
  ASSERT_TRUE(usb.GetDeviceList(index, name)); // same index, same answer
  EXPECT_EQ(index, 2);
  // A caller lists all matches by adding one to the index after each hit. Here that leads past the
  // last device, so the search ends with false; a negative index is refused as well.
  ++index;
  EXPECT_FALSE(usb.GetDeviceList(index, name));
  index = -1;
  EXPECT_FALSE(usb.GetDeviceList(index, name));
}

// A hanging write is dropped, not repeated: a and b are each given up after 50 ms and count as
// lost, and the device later records c alone. The byte counter counts the whole report, 65 bytes
// for the single data byte.
TEST_F(HidUsbTest, WriteGivenUpAfterFiftyMillisecondsIsCountedAndDropped) {
  ASSERT_TRUE(OpenStation());
  device->SetWriteHang(true);
  const uint8_t a = 0xA1, b = 0xB2, c = 0xC3;
  ASSERT_TRUE(usb.Write(1, &a, 1, false)); // returns at once, nothing went out
  ASSERT_TRUE(usb.Write(1, &b, 1, false));
  auto ep = WriteEp();
  ASSERT_TRUE(Eventually([&] { return ep->LostPackageCount() == 2; }));
  EXPECT_FALSE(ep->Packages().Available());
  device->SetWriteHang(false);
  // Hanging is switched off only after both losses were counted; otherwise a or b could still get
  // through and the counts below would differ.
  ASSERT_TRUE(usb.Write(1, &c, 1, true)); // waits for the queue to drain
  ASSERT_TRUE(Eventually([&] { return device->Count() == 1; }));
  EXPECT_EQ(device->Reports()[0], Report({0, 0xC3}));
  EXPECT_EQ(ep->CompletePackageCount(), 1u);
  EXPECT_EQ(ep->CompleteByteCount(), 65u);
  EXPECT_EQ(ep->LostPackageCount(), 2u);
}

TEST_F(HidUsbTest, CountersGrowPerReportAndStartAgainAtOpen) {
  device->echo_ = true;
  ASSERT_TRUE(OpenStation());
  const uint8_t req[2] = {0x04, 0x01};
  uint8_t buf[64];
  uint16_t size = 0;
  ASSERT_TRUE(usb.WriteAndRead(1, req, 2, 1, buf, 64, size, 2000));
  EXPECT_EQ(size, 64);
  // The device echoes with the first data byte inverted, 0x04 becoming 0xFB, and the next byte
  // unchanged, so a reply can be told from the request.
  EXPECT_EQ(buf[0], 0x04 ^ 0xFF);
  EXPECT_EQ(buf[1], 0x01);
  // The write endpoint may count its transfer a moment after the reply is in.
  ASSERT_TRUE(Eventually([&] { return usb.CompletePackageCount() == 2; }));
  // The component's totals cover both endpoints: one report written and one read make 2 packages
  // and 2 x 65 = 130 bytes.
  EXPECT_EQ(usb.CompleteByteCount(), 130u);
  usb.Close();
  ASSERT_TRUE(OpenStation());
  EXPECT_EQ(usb.CompletePackageCount(), 0u);
  EXPECT_EQ(usb.CompleteByteCount(), 0u);
}

TEST_F(HidUsbTest, DirectReadRoutesReportsToTheReaderInsteadOfTheHandler) {
  ASSERT_TRUE(OpenStation());
  // Nothing runs the ui loop in this test, so the handler has to be called directly on the
  // component's own thread. That is why handled needs the mutex.
  usb.SetSyncDataReceived(false);
  std::mutex m;
  std::vector<Bytes> handled;
  usb.SetOnDataReceived([&](TUSB* s, TEndPoint* ep) {
    uint8_t buf[64];
    uint16_t size = 0;
    // The time limit of 0 takes what is already queued without waiting, so the handler does not
    // hold up the thread that calls it.
    if (s->Read(ep->Adress(), buf, 64, size, 0)) {
      std::lock_guard l(m);
      handled.emplace_back(buf, buf + size);
    }
  });
  auto ep = ReadEp();
  // Must come before the report is sent, or the handler could take it before the Read below does.
  ep->DirectRead(true);
  device->SendInputReport(Report({0, 0x11}));
  uint8_t buf[64];
  uint16_t size = 0;
  ASSERT_TRUE(usb.Read(1, buf, 64, size, 2000));
  EXPECT_EQ(buf[0], 0x11);
  ep->DirectRead(false);
  device->SendInputReport(Report({0, 0x22}));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard l(m);
    return handled.size() == 1;
  }));
  std::lock_guard l(m);
  // The handler saw exactly one report and it is the second, so 0x11 went to the reader alone.
  EXPECT_EQ(handled[0][0], 0x22);
}

TEST_F(HidUsbTest, SynchronisedHandlerRunsOnTheUserInterfaceThread) {
  ASSERT_TRUE(OpenStation());
  std::thread::id ranOn;
  int calls = 0;
  usb.SetOnDataReceived([&](TUSB* s, TEndPoint* ep) {
    ranOn = std::this_thread::get_id();
    ++calls;
    // Empties the queue; a handler that leaves reports in it is called again.
    s->Purge(ep->Adress());
  });
  device->SendInputReport(Report({0, 0x33}));
  // The synchronised call is posted to the user-interface thread, here the test's own, and runs
  // inside this loop. For the same reason calls and ranOn need no lock.
  ASSERT_TRUE(ui.RunUntil([&] { return calls == 1; }, 5s));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(ReadEp()->Packages().Count(), 0);
}

TEST_F(HidUsbTest, WithoutHandlerReportsStayQueuedEvenWhenDropIsOn) {
  usb.SetDropReceivedPackages(true);
  ASSERT_TRUE(OpenStation());
  auto ep = ReadEp();
  device->SendInputReport(Report({0, 1}));
  device->SendInputReport(Report({0, 2}));
  ASSERT_TRUE(Eventually([&] { return ep->Packages().Count() == 2; }));
  // HasPackages returns the list index of an endpoint of that direction with reports waiting, or
  // -1 if there is none. The read endpoint has index 0, so 0 means yes here.
  EXPECT_EQ(usb.EndPointList().HasPackages(dRead), 0);
  EXPECT_EQ(usb.EndPointList().HasPackages(dWrite), -1);
  std::this_thread::sleep_for(50ms); // the dispatch thread looks every 10 ms
  EXPECT_EQ(ep->Packages().Count(), 2);
  usb.Purge(2); // no such read endpoint: nothing happens
  EXPECT_EQ(ep->Packages().Count(), 2);
  usb.Purge(1);
  EXPECT_EQ(usb.EndPointList().HasPackages(dRead), -1);
}

TEST_F(HidUsbTest, RemovalOfTheOpenDeviceEndsAnExchangeWithFalse) {
  ASSERT_TRUE(OpenStation());
  int removals = 0, disconnects = 0;
  usb.SetOnRemoval([&](TUSB*) { ++removals; });
  usb.SetOnDisconnected([&](TUSB*) { ++disconnects; });
  // Keeps the read endpoint beyond the Close that the removal causes, so that its state and
  // counters can still be examined afterwards.
  auto held = ReadEp();
  std::atomic<bool> started{false};
  auto exchange = std::async(std::launch::async, [&] {
    const uint8_t req[2] = {4, 1};
    uint8_t buf[64];
    uint16_t size = 0;
    started = true;
    // The limit of 30 s is longer than the 10 s the test waits for the result, so only the removal
    // can end the exchange in time.
    return usb.WriteAndRead(1, req, 2, 1, buf, 64, size, 30000);
  });
  // Once the request has arrived, and with echo off, the exchange is left waiting for a reply that
  // will not come.
  ASSERT_TRUE(Eventually([&] { return device->Count() == 1; }));
  device->Unplug();
  // The removal notice is handled on the user-interface thread, so the component closes only while
  // this loop runs.
  ASSERT_TRUE(ui.RunUntil([&] { return !usb.Connected(); }, 5s));
  ASSERT_EQ(exchange.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(exchange.get());
  EXPECT_EQ(removals, 1);
  EXPECT_EQ(disconnects, 1);
  // The endpoint the caller kept is dead but safe.
  EXPECT_FALSE(held->Alive());
  // The pending read failed with the removal. Whether the reader tried once more (refused, then
  // ended by the stop) depends on whether Close's stop came first, so one or two are lost.
  EXPECT_GE(held->LostPackageCount(), 1u);
  EXPECT_LE(held->LostPackageCount(), 2u);
  held->DirectRead(true);
  EXPECT_EQ(held->Packages().Count(), 0);
  uint8_t buf[64];
  uint16_t size = 0;
  EXPECT_FALSE(usb.Read(1, buf, 64, size, 10));
}

// Arrival and removal are announced for devices with foreign ids too; only the removal of the
// device that is open closes the connection.
TEST_F(HidUsbTest, NoticesOfOtherDevicesLeaveTheConnectionOpen) {
  ASSERT_TRUE(OpenStation());
  int arrivals = 0, removals = 0;
  usb.SetOnArrival([&](TUSB*) { ++arrivals; });
  usb.SetOnRemoval([&](TUSB*) { ++removals; });
  auto other = std::make_shared<RecordingDevice>();
  vhid::DeviceInfo info = StationInfo();
  info.vendorId = 0x046D;
  std::string otherPath = bus.Attach(other, info);
  ui.ProcessEvents();
  EXPECT_EQ(arrivals, 1);
  bus.Detach(otherPath);
  ui.ProcessEvents();
  EXPECT_EQ(removals, 1);
  EXPECT_TRUE(usb.Connected());
}

// Unlike the search by vendor and product section, this comparison ignores letter case, but it
// still needs the whole path: one extra character makes it fail.
TEST_F(HidUsbTest, IsOwnDeviceIgnoresLetterCase) {
  ASSERT_TRUE(OpenStation());
  std::string upper = path;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(usb.IsOwnDevice(upper));
  EXPECT_FALSE(usb.IsOwnDevice(upper + "x"));
}

// The texts are empty before Open and after Close. HidHandle delivers them as UTF-16, and the
// umlauts check the conversion to the component's narrow strings.
TEST_F(HidUsbTest, IdentificationTextsOnlyWhileConnected) {
  EXPECT_EQ(usb.ManufacturerStr(), "");
  ASSERT_TRUE(OpenStation());
  EXPECT_EQ(usb.ManufacturerStr(), "Müller & Söhne");
  EXPECT_EQ(usb.ProductStr(), "railHUBneo");
  EXPECT_EQ(usb.SerialNumberStr(), "0001");
  usb.Close();
  EXPECT_EQ(usb.SerialNumberStr(), "");
}

// Both stations have the same vendor and product id, so the serial number alone decides. An
// unknown number opens nothing, not even one of the stations present.
TEST_F(HidUsbTest, OpenWithSerialNumberPicksThatStation) {
  auto second = std::make_shared<RecordingDevice>();
  vhid::DeviceInfo info = StationInfo();
  info.serialNumber = u"0002";
  std::string secondPath = bus.Attach(second, info);
  EXPECT_TRUE(usb.OpenWithSerialNumber("0002"));
  EXPECT_EQ(usb.DeviceName(), secondPath);
  usb.Close();
  EXPECT_FALSE(usb.OpenWithSerialNumber("0003"));
  EXPECT_FALSE(usb.Connected());
}

TEST_F(HidUsbTest, ReadFailureIsCountedOnceWithoutSpinning) {
  ASSERT_TRUE(OpenStation());
  auto ep = ReadEp();
  device->SetReadFail(true);
  ASSERT_TRUE(Eventually([&] { return ep->LostPackageCount() == 1; }));
  // A reader that tried again in a tight loop would push the count up within this pause. It has to
  // stay at 1 until Close.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(ep->LostPackageCount(), 1u);
  usb.Close();
  EXPECT_EQ(ep->LostPackageCount(), 2u); // the refused read ended by the stop
}

TEST_F(HidUsbTest, TapSeesTheReportsOfBothDirections) {
  std::mutex m;
  std::vector<std::pair<bool, Bytes>> seen;
  bus.SetTap([&](const std::string& p, bool out, std::span<const uint8_t> r) {
    // The path is compared before the lock is taken; the lock guards only seen, which the test
    // reads later on its own thread.
    EXPECT_EQ(p, path);
    std::lock_guard l(m);
    seen.emplace_back(out, Bytes(r.begin(), r.end()));
  });
  device->echo_ = true;
  ASSERT_TRUE(OpenStation());
  const uint8_t req[1] = {0x42};
  uint8_t buf[64];
  uint16_t size = 0;
  ASSERT_TRUE(usb.WriteAndRead(1, req, 1, 1, buf, 64, size, 2000));
  std::lock_guard l(m);
  // The tap gets whole reports including the report id, the request first with out set, then the
  // reply, whose first data byte is 0x42 ^ 0xFF = 0xBD.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].first);
  EXPECT_EQ(seen[0].second, Report({0, 0x42}));
  EXPECT_FALSE(seen[1].first);
  EXPECT_EQ(seen[1].second, Report({0, 0x42 ^ 0xFF}));
}

// The device leaves the bus while it handles its second report, inside a call from the link. The
// results of the two writes are not checked, because what matters is that the component ends up
// closed and refuses the next write.
TEST_F(HidUsbTest, DeviceMayUnplugItselfFromItsReportHandler) {
  device->unplugAfter_ = 2;
  ASSERT_TRUE(OpenStation());
  const uint8_t x = 1;
  usb.Write(1, &x, 1, false);
  usb.Write(1, &x, 1, false);
  ASSERT_TRUE(ui.RunUntil([&] { return !usb.Connected(); }, 5s));
  EXPECT_FALSE(device->Attached());
  EXPECT_EQ(device->Path(), "");
  EXPECT_FALSE(usb.Write(1, &x, 1, false));
}

// A read is pending for as long as the component is open. Close ends it without a report, and that
// counts as one lost transfer even though nothing failed.
TEST_F(HidUsbTest, StoppingAWaitingReadEndpointCountsOneLostTransfer) {
  ASSERT_TRUE(OpenStation());
  auto ep = ReadEp();
  usb.Close();
  EXPECT_EQ(ep->LostPackageCount(), 1u);
  EXPECT_EQ(ep->CompletePackageCount(), 0u);
}

TEST_F(HidUsbTest, WaitingWriteEndsWithFalseWhenTheComponentCloses) {
  ASSERT_TRUE(OpenStation());
  device->SetWriteHang(true);
  const uint8_t x = 1;
  // The backlog is worth 2 s, so the queue cannot drain before Close and the waiting write cannot
  // return true. If Close comes before that write has begun, the answer is false as well.
  for (int i = 0; i < 40; ++i) usb.Write(1, &x, 1, false); // 40 x 50 ms of hanging writes
  auto waiting = std::async(std::launch::async, [&] { return usb.Write(1, &x, 1, true); });
  usb.Close();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
}

TEST_F(HidUsbTest, WaitingWriteIsTrueOnceTheQueueDrained) {
  ASSERT_TRUE(OpenStation());
  const uint8_t x = 0x5A;
  ASSERT_TRUE(usb.Write(1, &x, 1, true));
  EXPECT_EQ(WriteEp()->Packages().Count(), 0);
  // An empty queue says that the endpoint is done; the device's own record is still polled for.
  ASSERT_TRUE(Eventually([&] { return device->Count() == 1; }));
}

TEST_F(HidUsbTest, AHandlerThatLeavesTheQueueIsCalledAgain) {
  ASSERT_TRUE(OpenStation());
  usb.SetSyncDataReceived(false);
  std::atomic<int> calls{0};
  usb.SetOnDataReceived([&](TUSB* s, TEndPoint* ep) {
    // The first two calls leave the report in the queue, so the handler is called again. The third
    // removes it, and the count must then stay at 3.
    if (++calls == 3) s->Purge(ep->Adress());
  });
  device->SendInputReport(Report({0, 9}));
  ASSERT_TRUE(Eventually([&] { return calls.load() >= 3; }));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(calls.load(), 3);
  EXPECT_EQ(ReadEp()->Packages().Count(), 0);
}

TEST_F(HidUsbTest, CloseOnTheUserInterfaceThreadDoesNotWaitForAPendingSynchronisedCall) {
  ASSERT_TRUE(OpenStation());
  int calls = 0;
  usb.SetOnDataReceived([&](TUSB* s, TEndPoint* ep) {
    ++calls;
    s->Purge(ep->Adress());
  });
  device->SendInputReport(Report({0, 7}));
  ASSERT_TRUE(Eventually([&] { return usb.EndPointList().HasPackages(dRead) == 0; }));
  std::this_thread::sleep_for(20ms); // let the dispatch thread post its call (either way is fine)
  usb.Close();                       // must not wait for the user-interface thread, which is us
  // Runs whatever the dispatch thread had posted. A call left over from before the Close must find
  // itself cancelled and not reach the handler.
  ui.ProcessEvents();
  EXPECT_EQ(calls, 0); // the call that never began was called off
}

TEST_F(HidUsbTest, OpenCloseCyclesLeaveNoThreadOrDescriptorBehind) {
  // Both numbers are taken while the component is closed, so they are the level each closed state
  // has to return to. The exchange in each round makes sure both endpoints have really worked
  // before they are torn down.
  const int threads = CountThreads();
  const int fds = CountHandles();
  device->echo_ = true;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(OpenStation());
    const uint8_t req = static_cast<uint8_t>(i);
    uint8_t buf[64];
    uint16_t size = 0;
    ASSERT_TRUE(usb.WriteAndRead(1, &req, 1, 1, buf, 64, size, 2000));
    usb.Close();
  }
  EXPECT_EQ(CountThreads(), threads);
  EXPECT_EQ(CountHandles(), fds);
}

TEST_F(HidUsbTest, AnOnConnectedHandlerThatClosesLeavesTheComponentClosedWithNoThreadRunning) {
  const int threads = CountThreads();
  int disconnected = 0;
  usb.SetOnDisconnected([&](TUSB* s) {
    ++disconnected;
    EXPECT_FALSE(s->Connected());
  });
  usb.SetOnConnected([&](TUSB* s) { s->Close(); });
  // Open reports the state after the handler has run: the handler closed the connection, so the
  // answer is false although opening itself had worked.
  EXPECT_FALSE(OpenStation()); // not connected afterwards
  EXPECT_FALSE(usb.Connected());
  EXPECT_EQ(usb.DeviceName(), "");
  EXPECT_EQ(usb.EndPointList().Count(), 0);
  EXPECT_EQ(disconnected, 1);
  ASSERT_EQ(CountThreads(), threads);
  // The component opens again as usual, with a handler on the dispatch thread.
  usb.SetOnConnected(nullptr);
  usb.SetSyncDataReceived(false);
  std::atomic<int> handled{0};
  usb.SetOnDataReceived([&](TUSB* s, TEndPoint* ep) {
    s->Purge(ep->Adress());
    ++handled;
  });
  ASSERT_TRUE(OpenStation());
  EXPECT_EQ(usb.EndPointList().Count(), 2);
  device->SendInputReport(Report({0, 0x44}));
  ASSERT_TRUE(Eventually([&] { return handled.load() == 1; }));
  // Close runs on another thread so that a hang while it ends the dispatch thread shows as a
  // failed assertion.
  auto closing = std::async(std::launch::async, [&] { usb.Close(); });
  ASSERT_EQ(closing.wait_for(10s), std::future_status::ready);
  // One from the Close inside OnConnected, one from this Close.
  EXPECT_EQ(disconnected, 2);
  EXPECT_EQ(CountThreads(), threads);
}

TEST_F(HidUsbTest, AnOnDisconnectedHandlerThatOpensAgainLeavesTheComponentConnected) {
  device->echo_ = true;
  ASSERT_TRUE(OpenStation());
  int reopened = 0;
  usb.SetOnDisconnected([&](TUSB* s) {
    // Opens again on the first call only; otherwise the final Close would be undone as well and
    // the component would stay connected.
    if (reopened++ == 0) { EXPECT_TRUE(s->Open(path)); }
  });
  usb.Close();
  EXPECT_EQ(reopened, 1);
  EXPECT_TRUE(usb.Connected());
  EXPECT_EQ(usb.DeviceName(), path);
  EXPECT_EQ(usb.EndPointList().Count(), 2);
  const uint8_t req = 0x31;
  uint8_t buf[64];
  uint16_t size = 0;
  ASSERT_TRUE(usb.WriteAndRead(1, &req, 1, 1, buf, 64, size, 2000));
  EXPECT_EQ(buf[0], 0x31 ^ 0xFF);
  usb.Close();
  EXPECT_EQ(reopened, 2);
  EXPECT_FALSE(usb.Connected());
  EXPECT_EQ(usb.EndPointList().Count(), 0);
}

// A direction that is neither read nor write gets null even while the component is open, whereas
// the same address with dRead gets an endpoint.
TEST_F(HidUsbTest, OpenPipeWithAnUnknownDirectionAsksNothing) {
  ASSERT_TRUE(OpenStation());
  EXPECT_EQ(usb.OpenPipe(1, static_cast<TDirection>(2), tmInterrupt), nullptr);
  EXPECT_NE(usb.OpenPipe(1, dRead, tmInterrupt), nullptr);
}

} // namespace
} // namespace plu::test
