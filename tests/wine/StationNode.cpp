/*
 * Puts a fake USB HID device into umockdev's test bed and joins its hidraw node to a virtual
 * station. A report written to the node reaches OnWrite, which logs it and passes it to the
 * station. What the station sends comes through its report sink to Deliver, which queues it and
 * writes the same bytes to the node's pty, and OnRead hands it out as one whole report. Unplug
 * ends both directions for good. Separate locks guard the station pointer, the log of writes, and
 * the input queue with the pty's master side.
 */
#include "tests/wine/StationNode.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "sim/VirtualHandheld.h"

namespace plu::winetest {

namespace {

// Vendor-defined, 64 data bytes each way, no report IDs: hidraw leaves the ID byte out.
const uint8_t kDescriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00,
                               0x75, 0x08, 0x95, 0x40, 0x81, 0x02, 0x09, 0x03, 0x95, 0x40, 0x91, 0x02, 0xC0};
// OnWrite recognises a report without its ID byte by this length, so it has to agree with the data
// size in the descriptor.
constexpr std::size_t kReportData = 64;
// Windows names a device with one interface without an interface part ("&mi_00"); wine adds
// one whenever the physical path ends in "/input<n>", as the kernel's do. Left off here, so
// that wine gives the path Windows gives the station.
const char kPhys[] = "usb-0000:00:14.0-1";
const char kName[] = "railHUBneo";

// Takes over a GLib string: copies it, then frees it. Null becomes an empty string.
std::string Owned(gchar* s) {
  std::string r = s ? s : "";
  g_free(s);
  return r;
}

// The ioctl argument is a pointer in the caller's process, so it is resolved to `size` bytes there
// before anything is copied; if that fails, the caller gets EFAULT. `result` is what the caller's
// ioctl() returns.
void Reply(UMockdevIoctlClient* client, const void* data, std::size_t size, long result) {
  GError* error = nullptr;
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  UMockdevIoctlData* out = umockdev_ioctl_data_resolve(arg, 0, size, &error);
  if (out == nullptr) {
    g_clear_error(&error);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  umockdev_ioctl_data_update(out, 0, static_cast<guint8*>(const_cast<void*>(data)), static_cast<gint>(size));
  umockdev_ioctl_client_complete(client, result, 0);
}

// HIDIOCGRAWNAME, -PHYS and -UNIQ: the text cut to the caller's buffer, with its zero.
void ReplyText(UMockdevIoctlClient* client, std::size_t room, const std::string& text) {
  // Without this, room - 1 would wrap round to a huge length.
  if (room == 0) {
    umockdev_ioctl_client_complete(client, 0, 0);
    return;
  }
  // The result counts the zero but not the padding: "0010" with room 8 fills 8 bytes and returns
  // 5; with room 3 it gives "00" and returns 3.
  std::string buffer = text.substr(0, room - 1);
  const long length = static_cast<long>(buffer.size() + 1);
  buffer.resize(room, '\0');
  Reply(client, buffer.data(), room, length);
}

} // namespace

StationNode::StationNode(UMockdevTestbed* bed, int index, std::shared_ptr<sim::VirtualStation> station)
    : fBed(bed), fStation(std::move(station)) {
  char serial[16];
  std::snprintf(serial, sizeof serial, "%04d", 10 + index);
  fSerial = serial;
  fNode = "/dev/hidraw" + std::to_string(index);
  AddParents(index);
  // The handler before the node: wine opens the node as soon as its add event arrives.
  GError* error = nullptr;
  fHandler = umockdev_ioctl_base_new();
  g_signal_connect(fHandler, "handle-ioctl", G_CALLBACK(OnIoctl), this);
  g_signal_connect(fHandler, "handle-write", G_CALLBACK(OnWrite), this);
  g_signal_connect(fHandler, "handle-read", G_CALLBACK(OnRead), this);
  // On failure the node stays unplugged, and Unplug later does nothing.
  if (!umockdev_testbed_attach_ioctl(fBed, fNode.c_str(), fHandler, &error)) {
    std::fprintf(stderr, "%s: %s\n", fNode.c_str(), error ? error->message : "cannot attach");
    g_clear_error(&error);
    return;
  }
  // The sink is in place before the node exists, so an answer to the first write has somewhere to
  // go.
  Attach(fStation);
  if (AddNode(index)) OpenNodeSides();
  fPlugged = fMaster >= 0 && fDrain >= 0;
}

void StationNode::Attach(std::shared_ptr<sim::VirtualStation> station) {
  station->SetReportSink([this](std::vector<uint8_t> report, std::chrono::milliseconds) {
    if (report.size() > 1) Deliver(Bytes(report.begin() + 1, report.end())); // the device sends no ID byte
  });
  std::lock_guard l(fStationLock);
  // The constructor attaches the station already held; clearing its sink here would undo the one
  // just set.
  if (fStation != station) fStation->SetReportSink(nullptr);
  fStation = std::move(station);
}

StationNode::~StationNode() {
  // The sink holds a bare `this`, so it is cut before the members it uses go away.
  fStation->SetReportSink(nullptr);
  Unplug();
  if (fDrain >= 0) ::close(fDrain);
  if (fHandler) g_object_unref(fHandler);
}

void StationNode::AddParents(int index) {
  const std::string n = std::to_string(index + 1);
  // Each device needs the path returned for its parent, hence the order. The first nullptr ends
  // the attributes, the second the properties. Index 0 gives 1-1, then 1-1:1.0, then
  // 0003:16D0:04D3.0001.
  fUsb = Owned(umockdev_testbed_add_device(
      fBed, "usb", ("1-" + n).c_str(), nullptr, "idVendor", "16d0", "idProduct", "04d3", "manufacturer", "Müller",
      "product", kName, "serial", fSerial.c_str(), "bNumInterfaces", " 1", nullptr, "DEVTYPE", "usb_device", nullptr));
  fInterface =
      Owned(umockdev_testbed_add_device(fBed, "usb", ("1-" + n + ":1.0").c_str(), fUsb.c_str(), "bInterfaceNumber",
                                        "00", nullptr, "DEVTYPE", "usb_interface", nullptr));
  char hidName[32];
  std::snprintf(hidName, sizeof hidName, "0003:16D0:04D3.%04X", static_cast<unsigned>(index + 1));
  fHid = Owned(umockdev_testbed_add_device(fBed, "hid", hidName, fInterface.c_str(), nullptr, "HID_ID",
                                           "0003:000016D0:000004D3", "HID_NAME", kName, "HID_PHYS", kPhys, "HID_UNIQ",
                                           fSerial.c_str(), nullptr));
  // Set as binary because the descriptor contains zero bytes, which would end a text attribute
  // early.
  umockdev_testbed_set_attribute_binary(fBed, fHid.c_str(), "report_descriptor", const_cast<guint8*>(kDescriptor),
                                        sizeof kDescriptor);
}

// Adding the node sends its add event.
bool StationNode::AddNode(int index) {
  // Only a description with an "N:" line creates the node under /dev.
  const std::string node = fNode.substr(5);
  // Kept with its leading "/sys" for Unplug; the "P:" line below takes it without those four
  // characters.
  fHidraw = fHid + "/hidraw/" + node;
  // Wine takes the manufacturer's text from the node's own attribute.
  const std::string text = "P: " + fHidraw.substr(4) + "\nN: " + node + "\nA: manufacturer=Müller" +
                           "\nE: SUBSYSTEM=hidraw\nE: DEVNAME=" + fNode +
                           "\nE: MAJOR=240\nE: MINOR=" + std::to_string(index) + "\n";
  GError* error = nullptr;
  if (umockdev_testbed_add_from_string(fBed, text.c_str(), &error)) return true;
  std::fprintf(stderr, "%s: %s\n", fNode.c_str(), error ? error->message : "cannot add");
  g_clear_error(&error);
  return false;
}

void StationNode::OpenNodeSides() {
  const int master = umockdev_testbed_get_dev_fd(fBed, fNode.c_str());
  if (master < 0) return;
  // Raw mode, because a terminal's line handling would hold back, echo or translate bytes of a
  // binary report.
  termios t{};
  tcgetattr(master, &t);
  cfmakeraw(&t);
  tcsetattr(master, TCSANOW, &t);
  const char* side = ptsname(master);
  std::lock_guard l(fInputLock);
  fMaster = master;
  // Non-blocking, so that draining under fInputLock can't hang.
  if (side != nullptr) fDrain = ::open(side, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

std::vector<Bytes> StationNode::Written() const {
  std::lock_guard l(fWrittenLock);
  return fWritten;
}

std::size_t StationNode::WrittenCount() const {
  std::lock_guard l(fWrittenLock);
  return fWritten.size();
}

void StationNode::Unplug() {
  // The flag is raised before the node goes, so reads and writes already fail while the removal
  // runs. A second call returns here.
  if (!fPlugged || fUnplugged.exchange(true)) return;
  umockdev_testbed_uevent(fBed, fHidraw.c_str(), "remove");
  umockdev_testbed_remove_device(fBed, fHidraw.c_str());
  {
    std::lock_guard l(fInputLock);
    fInput.clear();
    ::close(fMaster); // a reader's poll() now sees the node hang up
    fMaster = -1;
  }
  // The parents stay: events about them would reach wine's monitor unfiltered here (a kernel
  // filters them out), and wine's bus takes no device after them.
}

void StationNode::Deliver(const Bytes& data) {
  // Held over both the pty write and the queueing: a reader woken by poll() waits in ServeRead
  // until the report is queued.
  std::lock_guard l(fInputLock);
  if (fMaster < 0) return;
  if (::write(fMaster, data.data(), data.size()) != static_cast<ssize_t>(data.size())) return;
  fInput.push_back(data);
}

gboolean StationNode::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  auto* node = static_cast<StationNode*>(self);
  const gulong request = umockdev_ioctl_client_get_request(client);
  if (_IOC_TYPE(request) != 'H') {
    umockdev_ioctl_client_complete(client, -1, ENOTTY); // wine also asks the node as if it were evdev
    return TRUE;
  }
  // The text ioctls carry the caller's buffer length in the request code itself, so the cases
  // below compare the number alone.
  const std::size_t room = _IOC_SIZE(request);
  switch (_IOC_NR(request)) {
  case _IOC_NR(HIDIOCGRDESCSIZE): {
    const int size = sizeof kDescriptor;
    Reply(client, &size, sizeof size, 0);
    return TRUE;
  }
  case _IOC_NR(HIDIOCGRDESC): {
    hidraw_report_descriptor descriptor{};
    descriptor.size = sizeof kDescriptor;
    std::copy(std::begin(kDescriptor), std::end(kDescriptor), descriptor.value);
    Reply(client, &descriptor, sizeof descriptor, 0);
    return TRUE;
  }
  case _IOC_NR(HIDIOCGRAWINFO): {
    // These values repeat the IDs in AddParents and have to change together with them.
    hidraw_devinfo info{};
    info.bustype = 3; // BUS_USB
    info.vendor = 0x16D0;
    info.product = 0x04D3;
    Reply(client, &info, sizeof info, 0);
    return TRUE;
  }
  case 0x04: ReplyText(client, room, kName); return TRUE;                   // HIDIOCGRAWNAME
  case 0x05: ReplyText(client, room, kPhys); return TRUE;                   // HIDIOCGRAWPHYS
  case 0x08: ReplyText(client, room, node->fSerial); return TRUE;           // HIDIOCGRAWUNIQ
  default: umockdev_ioctl_client_complete(client, -1, ENOTTY); return TRUE; // no feature reports
  }
}

gboolean StationNode::OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  auto* node = static_cast<StationNode*>(self);
  if (node->fUnplugged) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
  }
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  // Copied before completion, since the argument belongs to the client's request.
  Bytes report(arg->data, arg->data + arg->data_len);
  umockdev_ioctl_client_complete(client, static_cast<long>(arg->data_len), 0);
  if (report.size() == kReportData) report.insert(report.begin(), 0); // as hidraw: the number 0 first
  {
    std::lock_guard l(node->fWrittenLock);
    node->fWritten.push_back(report);
  }
  // The copied pointer keeps the station alive if Attach swaps it meanwhile, and no lock is held
  // while the station runs.
  std::shared_ptr<sim::VirtualStation> station;
  {
    std::lock_guard l(node->fStationLock);
    station = node->fStation;
  }
  station->OnOutputReport(report);
  return TRUE;
}

gboolean StationNode::OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  auto* node = static_cast<StationNode*>(self);
  if (node->fUnplugged) {
    umockdev_ioctl_client_complete(client, -1, EIO);
    return TRUE;
  }
  return node->ServeRead(client);
}

bool StationNode::ServeRead(UMockdevIoctlClient* client) {
  std::lock_guard l(fInputLock);
  if (fInput.empty()) return false; // the pty's own read: nothing there, as an empty hidraw
  Bytes report = std::move(fInput.front());
  fInput.pop_front();
  // Drained before the reader is released, so its next poll() reports only what is still queued.
  // With two 64-byte reports waiting, 64 of the 128 bytes stay in the pty.
  Bytes drained(report.size());
  [[maybe_unused]] const ssize_t n = ::read(fDrain, drained.data(), drained.size());
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  // A shorter buffer gets the start of the report and the rest is lost: 32 bytes asked of 64
  // return 32, and the next read begins with the next report.
  const std::size_t size = std::min<std::size_t>(report.size(), arg->data_len);
  umockdev_ioctl_data_update(arg, 0, report.data(), static_cast<gint>(size));
  umockdev_ioctl_client_complete(client, static_cast<long>(size), 0);
  return true;
}

std::shared_ptr<sim::VirtualStation> PlugFreshStation(UMockdevTestbed* bed, std::unique_ptr<StationNode>& node) {
  auto station = std::make_shared<sim::VirtualStation>();
  station->SetHandheld(std::make_shared<sim::VirtualHandheld>(sim::VirtualHandheld::State::Application, 0x0104));
  // A node that was unplugged is not revived by Attach, so callers check Plugged() afterwards.
  if (!node)
    node = std::make_unique<StationNode>(bed, 0, station);
  else
    node->Attach(station);
  return station;
}

} // namespace plu::winetest
