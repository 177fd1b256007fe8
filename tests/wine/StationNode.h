#pragma once
// A railHUBneo plugged into umockdev's test bed the way wine's HID stack finds it: the USB
// device with its interface, the hid device and its hidraw node, with the attributes and
// ioctls wine reads, and the virtual station behind the node answering every report.
#include <umockdev.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/VirtualStation.h"

namespace plu::winetest {

using Bytes = std::vector<uint8_t>;

// Keep a node until the wine server is gone, unplugged or not: wine's bus may still read a
// removed node, and a read that no handler answers blocks the bus for every later device.
// (Wine's bus takes no further node after one was removed here: tests share one node and
// put a fresh station behind it; the unplug comes last.)
class StationNode {
public:
  // Plugs in station number `index`: node /dev/hidraw<index>, serial "00<10+index>".
  StationNode(UMockdevTestbed* bed, int index, std::shared_ptr<sim::VirtualStation> station);
  ~StationNode();
  StationNode(const StationNode&) = delete;
  StationNode& operator=(const StationNode&) = delete;

  bool Plugged() const { return fPlugged && !fUnplugged; }
  // Puts another station behind the node, as if a fresh one were plugged in.
  void Attach(std::shared_ptr<sim::VirtualStation> station);
  const std::string& Serial() const { return fSerial; }
  // The reports written to the node, report ID byte first.
  std::vector<Bytes> Written() const;
  std::size_t WrittenCount() const;
  // What pulling the cable looks like from user space: the remove event, the node gone, and
  // reads and writes on a still open node failing as hidraw's do.
  void Unplug();

private:
  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
  static gboolean OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
  static gboolean OnRead(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
  void AddParents(int index);
  bool AddNode(int index);
  void OpenNodeSides();
  void Deliver(const Bytes& data);
  bool ServeRead(UMockdevIoctlClient* client);

  UMockdevTestbed* fBed;
  UMockdevIoctlBase* fHandler = nullptr;
  std::mutex fStationLock;
  std::shared_ptr<sim::VirtualStation> fStation;
  std::string fSerial, fNode, fUsb, fInterface, fHid, fHidraw;
  std::atomic<bool> fUnplugged{false};
  bool fPlugged = false;

  mutable std::mutex fWrittenLock;
  std::vector<Bytes> fWritten;

  // Input: every report is queued and its bytes put into the node's pty, so that poll() sees
  // it; a read takes one whole report from the queue and drains the same bytes from the pty.
  // The pty alone would hand two quick reports to one read as one.
  std::mutex fInputLock;
  std::deque<Bytes> fInput;
  int fMaster = -1; // the pty's side the station writes to
  int fDrain = -1;  // our own open of the node's side, to drain what a read took
};

// The tests share one node (plugged in by the first test); each puts a fresh station behind it,
// with a handheld at version 1.04 in its application.
std::shared_ptr<sim::VirtualStation> PlugFreshStation(UMockdevTestbed* bed, std::unique_ptr<StationNode>& node);

} // namespace plu::winetest
