/*
 * Plays the station's side of the report link: it unpacks output reports, acts on them against a
 * simulated memory, settings and mode, and frames the input reports that answer. OnOutputReport
 * does the work under fMutex, where the handlers only queue replies through Send; the queue leaves
 * after that lock is released. Identification, reset and start work in both modes, and other
 * requests go to the bootloader or application part by fMode. X-Bus and wireless requests are
 * relayed to handheld objects. A separate thread can add periodic reports, and fSendMutex keeps
 * its deliveries from mixing with a batch of replies. The remaining methods let a host program
 * inspect the state, change it and set faults.
 */
#include "sim/VirtualStation.h"

#include <algorithm>
#include <utility>

#include "sim/LittleEndian.h"
#include "sim/StationWire.h"
#include "sim/VirtualHandheld.h"
#include "sim/WirelessHandheld.h"
#include "sim/XBus.h"
#include "common/ThreadName.h"

namespace plu::sim {

namespace {

// An unrelated report the program never waits for, sent between system-state reports.
constexpr uint8_t kSpontaneousOtherHeader = 0x61;

// Each UTF-16 unit goes out low byte first, so "A" becomes 0x41 0x00; two zero bytes end the text.
void PutText(std::vector<uint8_t>& out, const std::u16string& text) {
  for (char16_t c : text) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}
template <std::size_t N> std::vector<uint8_t> Bytes(const std::array<uint8_t, N>& a) {
  return std::vector<uint8_t>(a.begin(), a.end());
}

// A finished frame and how long its delivery is to be put off. The delay is handed on with the
// report, not waited for here.
struct Outgoing {
  std::vector<uint8_t> report;
  std::chrono::milliseconds delay;
};

// Reports built while the station's state is locked; they leave once it is released.
thread_local std::vector<Outgoing>* tPending = nullptr;

// One input report. The length byte tells the whole payload; a payload longer than a report
// holds goes out with the bytes that fit.
std::vector<uint8_t> Frame(uint8_t header, std::span<const uint8_t> payload) {
  std::vector<uint8_t> report(wire::kReportLength, 0);
  // The length counts the framing bytes too, and is capped because its field is a single byte.
  const std::size_t length = std::min<std::size_t>(payload.size() + wire::kFramingBytes, 0xFF);
  report[wire::kLengthOffset] = static_cast<uint8_t>(length);
  report[wire::kHeaderOffset] = header;
  std::copy_n(payload.begin(), std::min(payload.size(), wire::kMaxPayload), report.begin() + wire::kPayloadOffset);
  return report;
}

} // namespace

// The report lengths use the constant Frame builds with, so announced and real sizes agree. These
// texts are separate from the ones the identification reply carries: SetTexts does not change
// them.
plu::vhid::DeviceInfo VirtualStation::DefaultInfo() {
  plu::vhid::DeviceInfo info;
  info.vendorId = 0x16D0;
  info.productId = 0x04D3;
  info.inputReportLength = wire::kReportLength;
  info.outputReportLength = wire::kReportLength;
  info.manufacturer = u"Virtuell";
  info.product = u"railHUBneo";
  info.serialNumber = u"00012345";
  return info;
}

// The sectors adjoin without gaps: 0x1000 to 0x1FFF, 0x2000 to 0x3FFF, 0x4000 to 0x7FFF, then the
// EEPROM from 0x8000 to 0x83FF.
VirtualStation::VirtualStation(StationMode mode, uint32_t firmwareVersion)
    : fMode(mode), fFirmwareVersion(firmwareVersion), fManufacturer(u"Virtuell"), fDescription(u"railHUBneo") {
  // Three flash sectors and the EEPROM right behind them, so that one image covers all.
  const Sector layout[] = {
      {1, 1, 0x1000, 0x1000, true},
      {2, 2, 0x2000, 0x2000, true},
      {3, 3, 0x4000, 0x4000, true},
      {wire::kEEPromSectorIndex, 0, 0x8000, 0x400, false},
  };
  for (const auto& s : layout) fMemory.push_back({s, std::vector<uint8_t>(s.size, 0xFF)});
  // The application the station runs: something in its first sector.
  for (std::size_t i = 0; i < 0x200; ++i) fMemory[0].bytes[i] = static_cast<uint8_t>(i ^ 0x5C);
  // These records are kept as raw bytes in reply order, so the application handlers send and
  // replace them without conversion.
  fSettings = {1, 1, 0, 0, 3, 0, 10, 16, 0, 0, 0, 0, 0, 0, 0, 0};
  fSecurity = {0x50, 0x00, 0x3C, 0x00, 0xB8, 0x0B, 0, 0x11};
  fDccSettings = {20, 6, 5, 1, 2, 3, 0xE8, 0x03, 0xD0, 0x07, 0xFA, 0x00};
  fSystemState = {0x2C, 0x01, 0x28, 0x01, 0xE1, 0x00, 0x01, 0x00, 0x03, 0xC8, 0xB4, 0x0B, 0x00, 0x00};
  fRailCom = {1, 0, 0x03, 0x00, 25, 40};
  fWirelessModuleName = "Funkmodul";
}

// The spontaneous thread uses this object's members, so it has to be joined before they are
// destroyed.
VirtualStation::~VirtualStation() {
  std::lock_guard control(fTimerControl);
  StopSpontaneous();
}

// Each delivery works on a copy of the sink taken earlier, so the old sink may still get a report
// that was under way during the change. With an empty sink, reports go through SendInputReport.
void VirtualStation::SetReportSink(ReportSink sink) {
  std::lock_guard lock(fMutex);
  fSink = std::move(sink);
}

// Works only inside HandleLocked as called from OnOutputReport, because tPending is null at other
// times. Frame copies the payload, so callers may pass temporaries and local arrays.
void VirtualStation::Send(uint8_t header, std::span<const uint8_t> payload, std::chrono::milliseconds delay) {
  tPending->push_back({Frame(header, payload), delay});
}

void VirtualStation::OnOutputReport(std::span<const uint8_t> report) {
  std::vector<Outgoing> pending;
  bool unplug = false;
  bool hold = false;
  ReportSink sink;
  HoldRelease release;
  {
    std::lock_guard lock(fMutex);
    if (fUnplugged) return;
    ++fOutputReports;
    // With unplugAfter at 3, two reports are served and the third pulls the plug without being
    // handled. Zero or less turns this off.
    if (fFaults.unplugAfter > 0 && fOutputReports >= fFaults.unplugAfter) {
      fUnplugged = true;
      unplug = true;
    } else if (!fFaults.silent && report.size() >= 3 && report[0] == 0 && report[1] >= 2) {
      // Byte 0 is the report ID, byte 1 the length, byte 2 the header, and the payload starts at
      // byte 3. The length counts itself and the header, hence the 2 taken off. It is cut to what
      // arrived: a 10-byte report claiming 200 gives length 9 and the 7 payload bytes 3 to 9.
      const std::size_t length = std::min<std::size_t>(report[1], report.size() - 1);
      const auto payload = report.subspan(3, length >= 2 ? length - 2 : 0);
      tPending = &pending;
      HandleLocked(report[2], payload);
      tPending = nullptr;
      // Only the first matching request is held, until SetFaults changes holdAnswerTo. The request
      // has already been carried out here; just its replies wait.
      hold = !fHeld && report[2] == fFaults.holdAnswerTo;
      fHeld = fHeld || hold;
    }
    // Both callbacks are copied under the lock so that they can run without it; they may then call
    // the station's locking accessors.
    sink = fSink;
    release = fHoldRelease;
  }
  if (unplug) {
    if (Attached()) Unplug();
    return;
  }
  if (hold) Hold(release);
  // Taken after the hold, so spontaneous reports can still pass while replies are held back. It
  // keeps all replies to one request together and in the order they were queued.
  std::lock_guard order(fSendMutex);
  for (auto& out : pending) {
    if (sink)
      sink(std::move(out.report), out.delay);
    else
      SendInputReport(out.report, out.delay);
  }
}

// Waits on the delivery thread, with no lock held: the station's other threads go on, and the
// bus counts the time as its own (a report being taken), not as the station's delay.
void VirtualStation::Hold(const HoldRelease& release) {
  // An empty release function means waiting the full kHoldLimit; otherwise it is polled about once
  // a millisecond.
  const auto end = std::chrono::steady_clock::now() + kHoldLimit;
  while (!(release && release()) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The caller holds fMutex and has pointed tPending at its queue. Handlers must therefore not call
// the public accessors, which take the same lock.
void VirtualStation::HandleLocked(uint8_t header, std::span<const uint8_t> payload) {
  // Identification, reset and start are served in either mode; the rest by the mode's own part.
  switch (header) {
  case wire::kIdentify: return SendIdentification();
  case wire::kReset: return ResetRequest(payload);
  case wire::kStartApplication: return StartRequest();
  default: break;
  }
  if (fMode == StationMode::Bootloader) return HandleBootloader(header, payload);
  if (fMode == StationMode::Program) return HandleApplication(header, payload);
}

void VirtualStation::ResetRequest(std::span<const uint8_t> payload) {
  // A reset always ends in the bootloader, which then waits for the host. It takes a plain
  // reset or the confirmation that also clears the firmware-valid state, nothing else.
  uint8_t result = wire::kRefused;
  if (payload.size() == 1 && (payload[0] == wire::kPlainReset || payload[0] == wire::kResetConfirmation)) {
    // After a plain reset the firmware stays as valid as it was and can be started again. After
    // the confirmed one, StartRequest refuses until programming is finished or SetFirmwareValid
    // sets the flag.
    if (payload[0] == wire::kResetConfirmation) fFirmwareValid = false;
    fMode = StationMode::Bootloader;
    result = wire::kDone;
  }
  const uint8_t reply[] = {result};
  Send(wire::kReset, reply);
}

void VirtualStation::StartRequest() {
  // A running application answers that it runs; the bootloader starts only a valid one.
  uint8_t result = wire::kDone;
  // The valid flag is consulted only in the bootloader. A refused start leaves the station there,
  // and the new mode applies from the next request on.
  if (fMode == StationMode::Bootloader) {
    result = fFirmwareValid ? wire::kDone : wire::kRefused;
    if (fFirmwareValid) fMode = StationMode::Program;
  }
  const uint8_t reply[] = {result};
  Send(wire::kStartApplication, reply);
}

void VirtualStation::SendIdentification() {
  std::vector<uint8_t> reply;
  reply.push_back(static_cast<uint8_t>(fMode));
  reply.push_back(fFirmwareValid ? 1 : 0);
  le::Put32(reply, fBootloaderVersion);
  le::Put32(reply, fFirmwareVersion);
  // Both texts with their terminators share the 52 bytes behind the versions.
  constexpr std::size_t kTextUnits = wire::kIdentifyTextsRoom / 2 - 2;
  // The 52 bytes hold 26 units, 24 without the two terminators. The manufacturer gets at most 12,
  // and the description whatever is left: behind the 8 units of "Virtuell" it may take 16.
  std::u16string manufacturer = fManufacturer.substr(0, kTextUnits / 2);
  std::u16string description = fDescription.substr(0, kTextUnits - manufacturer.size());
  PutText(reply, manufacturer);
  PutText(reply, description);
  Send(wire::kIdentify, reply);
}

// Finds the sector that holds the whole range, or null; a range across two adjoining sectors does
// not count. The checks subtract instead of adding address and count, which could wrap at 32 bits.
// For 0x1FFF a count of 1 fits the first sector, since 0x1000 - 0xFFF leaves 1, and a count of 2
// finds nothing. Call it with fMutex held.
const VirtualStation::MemorySector* VirtualStation::FindSector(uint32_t address, uint32_t count) const {
  for (const auto& s : fMemory) {
    const auto& l = s.layout;
    if (address >= l.address && address - l.address < l.size && count <= l.size - (address - l.address)) return &s;
  }
  return nullptr;
}

VirtualStation::MemorySector* VirtualStation::FindSector(uint32_t address, uint32_t count) {
  // as_const selects the const overload; without it this would call itself. Casting the const away
  // is allowed because the object is not const here.
  return const_cast<MemorySector*>(std::as_const(*this).FindSector(address, count));
}

std::array<uint8_t, wire::kSectorInfoSize> VirtualStation::DescribeSector(uint8_t index) const {
  std::array<uint8_t, wire::kSectorInfoSize> info{};
  info[0] = index;
  for (const auto& s : fMemory) {
    if (s.layout.index != index) continue;
    uint8_t flags = wire::kSectorValid | wire::kSectorReadable | wire::kSectorWriteable;
    if (s.layout.flash) flags |= wire::kSectorEraseable;
    // Worked out from the contents at each request, so it also holds for an untouched EEPROM or a
    // sector loaded with nothing but 0xFF.
    if (std::all_of(s.bytes.begin(), s.bytes.end(), [](uint8_t b) { return b == 0xFF; })) flags |= wire::kSectorErased;
    info[1] = flags;
    le::Set32(info, 2, s.layout.number);
    le::Set32(info, 6, s.layout.address);
    le::Set32(info, 10, s.layout.size);
    break;
  }
  return info; // an unknown index is described as not valid
}

// The EEPROM is left out, so data there alone never makes an application valid.
bool VirtualStation::FlashHoldsData() const {
  for (const auto& s : fMemory)
    if (s.layout.flash && std::any_of(s.bytes.begin(), s.bytes.end(), [](uint8_t b) { return b != 0xFF; })) return true;
  return false;
}

void VirtualStation::HandleBootloader(uint8_t header, std::span<const uint8_t> payload) {
  switch (header) {
  case wire::kDescribeSector:
    // A payload of the wrong size gets no answer at all, whereas an unknown index gets a
    // description that lacks the valid flag.
    if (payload.size() == 1) Send(header, DescribeSector(payload[0]));
    return;
  case wire::kEraseSector:
    if (payload.size() == 1) EraseSectorRequest(payload[0]);
    return;
  case wire::kReadMemory: return ReadMemoryRequest(payload);
  case wire::kWriteMemory: return WriteMemoryRequest(payload);
  case wire::kFinishProgramming: return FinishRequest();
  default: return; // the bootloader knows no other request
  }
}

void VirtualStation::EraseSectorRequest(uint8_t index) {
  // Inverting every bit always gives a different value: a refused index 2 is answered with 0xFD.
  // The EEPROM is refused like an unknown index.
  uint8_t result = static_cast<uint8_t>(index ^ 0xFF); // anything but the index: refused
  for (auto& s : fMemory) {
    if (s.layout.index == index && s.layout.flash) {
      std::fill(s.bytes.begin(), s.bytes.end(), wire::kErased);
      // The application is being replaced: only finishing the programming makes it valid again.
      fFirmwareValid = false;
      result = index;
    }
  }
  const uint8_t reply[] = {result};
  // The sector is already erased at this point; eraseMs only puts off the reply, and a negative
  // value counts as 0.
  Send(wire::kEraseSector, reply, std::chrono::milliseconds(std::max(0, fFaults.eraseMs)));
}

void VirtualStation::ReadMemoryRequest(std::span<const uint8_t> payload) {
  // A request too short to hold count and address goes unanswered; a bad count or address gets the
  // empty reply instead.
  if (payload.size() < wire::kMemoryRequestSize) return;
  const uint32_t count = payload[0];
  const uint32_t address = le::Get32(payload, 2);
  std::vector<uint8_t> data; // an empty reply refuses the read
  if (count >= 1 && count <= wire::kMaxChunk) {
    // Asking for a single byte lets a read that crosses the sector's end be shortened rather than
    // refused: 2 bytes from 0x1FFF return 1.
    if (const auto* s = FindSector(address, 1)) {
      const uint32_t offset = address - s->layout.address;
      const uint32_t n = std::min(count, s->layout.size - offset); // a read stops at its sector's end
      data.assign(s->bytes.begin() + offset, s->bytes.begin() + offset + n);
    }
  }
  Send(wire::kReadMemory, data);
}

// Unlike a read, a write is answered even when the request is too short: refused, with 0 bytes
// written.
void VirtualStation::WriteMemoryRequest(std::span<const uint8_t> payload) {
  uint8_t written = 0;
  if (payload.size() >= wire::kMemoryRequestSize) {
    const uint32_t count = payload[0];
    const uint32_t address = le::Get32(payload, 2);
    // All announced bytes must be present, even if the sector's end means that only some are
    // stored.
    if (count >= 1 && count <= wire::kMaxChunk && payload.size() >= wire::kMemoryDataOffset + count) {
      if (auto* s = FindSector(address, 1)) {
        const uint32_t offset = address - s->layout.address;
        const uint32_t n = std::min(count, s->layout.size - offset); // a write stops at its sector's end
        for (uint32_t i = 0; i < n; ++i) {
          // Flash cells can only lose bits until the sector is erased again.
          const uint8_t value = payload[wire::kMemoryDataOffset + i];
          uint8_t& cell = s->bytes[offset + i];
          // Writing 0x3C over 0xF0 in flash leaves 0x30, while over an erased 0xFF it is stored as
          // given. The EEPROM simply takes the new value.
          cell = s->layout.flash ? static_cast<uint8_t>(cell & value) : value;
        }
        // Any accepted flash write ends validity, even one that changes no cell. EEPROM writes
        // leave it alone.
        if (s->layout.flash) fFirmwareValid = false;
        written = static_cast<uint8_t>(n);
      }
    }
  }
  // The second byte tells the host about a shortened write, which still counts as done.
  const uint8_t reply[] = {written > 0 ? wire::kDone : wire::kRefused, written};
  Send(wire::kWriteMemory, reply);
}

void VirtualStation::FinishRequest() {
  // The application is valid when there is one: an erased flash holds nothing to start.
  ++fFinishCount;
  // The reply is the same either way; that an empty flash left the firmware invalid shows only in
  // the identification or in a refused start.
  fFirmwareValid = FlashHoldsData();
  const uint8_t reply[] = {wire::kDone};
  Send(wire::kFinishProgramming, reply);
}

// Serves a running application. Requests that set a value are not answered, and one with the wrong
// payload size changes nothing; the host has to read back to know.
void VirtualStation::HandleApplication(uint8_t header, std::span<const uint8_t> payload) {
  auto read4 = [&](uint32_t& target) {
    if (payload.size() == 4) target = le::Get32(payload, 0);
  };
  auto write4 = [&](uint32_t value) {
    std::vector<uint8_t> reply;
    le::Put32(reply, value);
    Send(header, reply);
  };
  // A record is replaced whole or not at all, so a short payload cannot leave a mix of old and new
  // bytes.
  auto store = [&](auto& record) {
    if (payload.size() == record.size()) std::copy(payload.begin(), payload.end(), record.begin());
  };
  switch (header) {
  case wire::kSetAutoInformFlags: return read4(fAutoInformFlags);
  case wire::kGetAutoInformFlags:
    // The count starts at 1 for the first read, so a fault value of 2 drops only the second read
    // and 0 drops none.
    if (++fFlagsReads == fFaults.refuseFlagsRead) return; // the refused read goes unanswered
    return write4(fAutoInformFlags);
  case wire::kReadSerialNumber: return write4(fSerialNumber);
  case wire::kWriteSerialNumber: return read4(fSerialNumber);
  case wire::kReadSettings: return Send(header, Bytes(fSettings));
  case wire::kWriteSettings: return store(fSettings);
  case wire::kReadSecurity: return Send(header, Bytes(fSecurity));
  case wire::kWriteSecurity: return store(fSecurity);
  case wire::kReadDCCSettings: return Send(header, Bytes(fDccSettings));
  case wire::kWriteDCCSettings: return store(fDccSettings);
  case wire::kWirelessModuleVersion: return Send(header, WirelessModuleRecord());
  case wire::kRMBusGetData: {
    if (payload.size() != 1) return;
    fRmBusRequests.push_back(payload[0]);
    // The feedback group's state comes back as a report of its own.
    const uint8_t reply[] = {payload[0], 0x00, 0x00};
    return Send(header, reply);
  }
  case wire::kRMBusProgramModule:
    if (payload.size() == 1) fProgrammedModules.push_back(payload[0]);
    return;
  // Sent under the same header as the periodic reports of SpontaneousLoop, so the host cannot tell
  // by the header which of them is its answer.
  case wire::kSystemStateRequest: return Send(wire::kSystemStateReply, Bytes(fSystemState));
  case wire::kRailComRequest: return Send(wire::kRailComReply, Bytes(fRailCom));
  case wire::kNetworkChildrenRequest: return Send(wire::kNetworkChildrenReply, NetworkChildrenRecord());
  case wire::kXBusRelay: return HandleXBus(payload);
  case wire::kWirelessRequest: return HandleWireless(payload);
  default: return; // unknown requests go unanswered
  }
}

std::vector<uint8_t> VirtualStation::WirelessModuleRecord() const {
  // Version, then the name, cut to leave its terminator inside the record.
  std::vector<uint8_t> record(wire::kWirelessModuleVersionSize, 0);
  le::Set16(record, 0, fWirelessModuleVersion);
  // The record is zeroed beforehand and the copy stops one byte short of the name's room, so a
  // terminator always remains.
  std::copy_n(fWirelessModuleName.begin(), std::min(fWirelessModuleName.size(), wire::kWirelessModuleNameSize - 1),
              record.begin() + 2);
  return record;
}

// Byte 0 is the count and the addresses follow in two bytes each, the first at offset 1, the
// second at 3. Handhelds set to be unreachable are listed as well.
std::vector<uint8_t> VirtualStation::NetworkChildrenRecord() const {
  std::vector<uint8_t> record(wire::kNetworkChildrenSize, 0);
  std::size_t count = 0;
  for (const auto& entry : fWireless) {
    if (count == wire::kMaxNetworkChildren) break;
    le::Set16(record, 1 + 2 * count, entry.first);
    ++count;
  }
  record[0] = static_cast<uint8_t>(count);
  return record;
}

void VirtualStation::HandleXBus(std::span<const uint8_t> message) {
  // The message is dropped before the handheld sees it, so there is neither acknowledgement nor
  // answer.
  if (fFaults.noAck) return;
  const auto ackDelay = std::chrono::milliseconds(std::max(0, fFaults.lateAckMs));
  // A garbled message, like the wrong-acknowledgement fault, is refused and not passed on;
  // a whole one of any group is passed on, the handheld decides what it takes.
  if (fFaults.wrongAck || !xbus::IsWhole(message)) return Send(wire::kXBusRelay, wire::kRelayRefused, ackDelay);

  const bool handheldGroup = (message[0] & xbus::kGroupMask) == xbus::kHandheldGroup;
  // Zero stands for a message whose command the piece counting below should ignore: another
  // group's, or one too short to carry a command.
  const uint8_t command = handheldGroup && message.size() >= 3 ? message[1] : 0;
  // Counting restarts with each block, so refusePiece means a position within a block. At 3,
  // pieces 1 and 2 pass and the third is dropped; a resend without a new start counts as the
  // fourth and passes. With refusePieceAlways the third piece of every block is dropped, otherwise
  // only the first such piece.
  if (command == xbus::kCmdInitData && message[0] == 0xD1) fPiecesSinceInit = 0;
  if (command == xbus::kCmdSendData) {
    ++fPiecesSinceInit;
    if (fFaults.refusePiece > 0 && fPiecesSinceInit == fFaults.refusePiece &&
        (fFaults.refusePieceAlways || !fPieceRefusedOnce)) {
      fPieceRefusedOnce = true;
      return; // neither acknowledged nor passed on
    }
  }
  // Queued before the handheld is asked, so the acknowledgement comes ahead of its answer.
  Send(wire::kXBusRelay, wire::kRelayAccepted, ackDelay);
  if (!fHandheld) return;
  // The answer's delay is never shorter than the acknowledgement's: with 50 ms and 20 ms, both get
  // 50. The handheld takes its own lock while fMutex is held, so the order is station first, then
  // handheld.
  if (auto answer = fHandheld->HandleMessage(message))
    Send(wire::kXBusRelay, answer->message, std::max(ackDelay, answer->delay));
}

void VirtualStation::HandleWireless(std::span<const uint8_t> payload) {
  if (payload.size() < wire::kWirelessRouting) return;
  const uint16_t address = le::Get16(payload, 0);
  const uint8_t wirelessHeader = payload[2];
  auto found = fWireless.find(address);
  const bool reachable = found != fWireless.end() && !found->second->Faults().notReachable;
  const uint8_t accepted[] = {payload[0], payload[1], wirelessHeader,
                              reachable ? wire::kWirelessReachable : wire::kWirelessUnreachable};
  // Goes out for unreachable handhelds too, with the last byte saying so, and then nothing
  // follows. A reachable one brings the finished report next, even if it has no answer, and the
  // answer last.
  Send(wire::kWirelessAccepted, accepted);
  if (!reachable) return;
  auto answer = found->second->HandleRequest(wirelessHeader, payload.subspan(wire::kWirelessRouting));
  const uint8_t finished[] = {wire::kWirelessExchangeFinished};
  Send(wire::kWirelessFinished, finished);
  if (!answer) return;
  std::vector<uint8_t> reply = {payload[0], payload[1], wirelessHeader};
  // The address and header are repeated in front so the host can match the answer to its request;
  // data beyond kMaxWirelessData is cut off.
  reply.insert(reply.end(), answer->begin(), answer->begin() + std::min(answer->size(), wire::kMaxWirelessData));
  Send(wire::kWirelessAnswer, reply);
}

// ---- Spontaneous reports ---------------------------------------------------------------

void VirtualStation::RestartSpontaneous(int periodMs) {
  // Held across stopping and starting, so two callers cannot both replace the thread; assigning
  // over one that is still joinable would end the process.
  std::lock_guard control(fTimerControl);
  StopSpontaneous();
  if (periodMs <= 0) return;
  {
    std::lock_guard lock(fSpontaneousMutex);
    // The last stop left this set; without clearing it the new loop would return at its first
    // wait.
    fSpontaneousStop = false;
  }
  fSpontaneous = std::thread([this, periodMs] { SpontaneousLoop(periodMs); });
}

// Needs fTimerControl held, and does nothing when there is no thread. A loop that ended by itself
// after an unplug is still joinable and is collected here.
void VirtualStation::StopSpontaneous() {
  if (!fSpontaneous.joinable()) return;
  {
    std::lock_guard lock(fSpontaneousMutex);
    // Changed under the mutex the loop waits with, so the wake-up cannot slip in between its check
    // and its sleep.
    fSpontaneousStop = true;
  }
  fSpontaneousWake.notify_all();
  // The caller must not hold fMutex or fSendMutex, which the loop may need before it sees the
  // flag, and must not be the spontaneous thread itself.
  fSpontaneous.join();
}

void VirtualStation::SpontaneousLoop(int periodMs) {
  NameThisThread("plu-vst-spont");
  // The two kinds take turns, so each comes every second period: at 100 ms the system state goes
  // out at about 100 and 300, the other report at about 200 and 400.
  bool systemState = true;
  for (;;) {
    {
      std::unique_lock lock(fSpontaneousMutex);
      // True means a stop was asked for, false that the period has passed. The wait comes first,
      // so no report leaves right after the start.
      if (fSpontaneousWake.wait_for(lock, std::chrono::milliseconds(periodMs), [this] { return fSpontaneousStop; }))
        return;
    }
    std::vector<uint8_t> report;
    ReportSink sink;
    {
      std::lock_guard lock(fMutex);
      if (fUnplugged) return;
      if (systemState) {
        // Built with Frame directly, since Send has no queue on this thread.
        report = Frame(wire::kSystemStateReply, fSystemState);
      } else {
        const uint8_t other[] = {0x01, 0x00};
        report = Frame(kSpontaneousOtherHeader, other);
      }
      sink = fSink;
    }
    systemState = !systemState;
    std::lock_guard order(fSendMutex);
    if (sink)
      sink(std::move(report), {});
    else
      SendInputReport(report);
  }
}

// ---- State access --------------------------------------------------------------------

using Bytes16 = std::array<uint8_t, wire::kSettingsSize>;
using Bytes8 = std::array<uint8_t, wire::kSecuritySize>;
using Bytes12 = std::array<uint8_t, wire::kDCCSettingsSize>;
using Bytes14 = std::array<uint8_t, wire::kSystemStateSize>;
using Bytes6 = std::array<uint8_t, wire::kRailComSize>;

// Returns a copy taken under the lock. The array types need the aliases above because the comma in
// their template arguments would split them into two macro arguments.
#define PLU_SIM_GETTER(Type, Name, field) \
  Type VirtualStation::Name() const {     \
    std::lock_guard lock(fMutex);         \
    return field;                         \
  }
// Replaces the value directly, without the checks a host request goes through and without sending
// a report.
#define PLU_SIM_SETTER(Type, Name, field) \
  void VirtualStation::Name(Type value) { \
    std::lock_guard lock(fMutex);         \
    field = value;                        \
  }

// The getter for the handheld copies only the pointer, so the caller shares the live object with
// the station.
PLU_SIM_GETTER(StationMode, Mode, fMode)
PLU_SIM_SETTER(StationMode, SetMode, fMode)
PLU_SIM_GETTER(bool, FirmwareValid, fFirmwareValid)
PLU_SIM_SETTER(bool, SetFirmwareValid, fFirmwareValid)
PLU_SIM_GETTER(uint32_t, FirmwareVersion, fFirmwareVersion)
PLU_SIM_GETTER(uint32_t, BootloaderVersion, fBootloaderVersion)
PLU_SIM_SETTER(uint32_t, SetBootloaderVersion, fBootloaderVersion)
PLU_SIM_GETTER(int, FinishCount, fFinishCount)
PLU_SIM_GETTER(uint32_t, AutoInformFlags, fAutoInformFlags)
PLU_SIM_SETTER(uint32_t, SetAutoInformFlags, fAutoInformFlags)
PLU_SIM_GETTER(uint32_t, SerialNumber, fSerialNumber)
PLU_SIM_SETTER(uint32_t, SetSerialNumber, fSerialNumber)
PLU_SIM_GETTER(Bytes16, Settings, fSettings)
PLU_SIM_SETTER(const Bytes16&, SetSettings, fSettings)
PLU_SIM_GETTER(Bytes8, Security, fSecurity)
PLU_SIM_SETTER(const Bytes8&, SetSecurity, fSecurity)
PLU_SIM_GETTER(Bytes12, DCCSettings, fDccSettings)
PLU_SIM_SETTER(const Bytes12&, SetDCCSettings, fDccSettings)
PLU_SIM_GETTER(Bytes14, SystemState, fSystemState)
PLU_SIM_SETTER(const Bytes14&, SetSystemState, fSystemState)
PLU_SIM_GETTER(Bytes6, RailCom, fRailCom)
PLU_SIM_SETTER(const Bytes6&, SetRailCom, fRailCom)
PLU_SIM_GETTER(uint16_t, WirelessModuleVersion, fWirelessModuleVersion)
PLU_SIM_GETTER(std::vector<uint8_t>, RMBusRequests, fRmBusRequests)
PLU_SIM_GETTER(std::vector<uint8_t>, ProgrammedModules, fProgrammedModules)
PLU_SIM_GETTER(std::shared_ptr<VirtualHandheld>, Handheld, fHandheld)
PLU_SIM_SETTER(std::shared_ptr<VirtualHandheld>, SetHandheld, fHandheld)
PLU_SIM_GETTER(int, OutputReportsReceived, fOutputReports)
#undef PLU_SIM_GETTER
#undef PLU_SIM_SETTER

void VirtualStation::SetTexts(std::u16string manufacturer, std::u16string description) {
  // Kept at full length; SendIdentification cuts them when it builds the reply.
  std::lock_guard lock(fMutex);
  fManufacturer = std::move(manufacturer);
  fDescription = std::move(description);
}

void VirtualStation::SetWirelessModule(uint16_t version, std::string name) {
  std::lock_guard lock(fMutex);
  fWirelessModuleVersion = version;
  fWirelessModuleName = std::move(name);
}

std::vector<VirtualStation::Sector> VirtualStation::Sectors() const {
  std::lock_guard lock(fMutex);
  std::vector<Sector> sectors;
  for (const auto& s : fMemory) sectors.push_back(s.layout);
  return sectors;
}

// Looks up each byte by itself, so the range may cross sectors, unlike a host's read. Addresses
// outside every sector read as 0xFF.
std::vector<uint8_t> VirtualStation::ReadMemory(uint32_t address, uint32_t count) const {
  std::lock_guard lock(fMutex);
  std::vector<uint8_t> bytes(count, 0xFF);
  for (uint32_t i = 0; i < count; ++i)
    if (const auto* s = FindSector(address + i, 1)) bytes[i] = s->bytes[address + i - s->layout.address];
  return bytes;
}

// Spans from the lowest flash address to the highest end, 0x1000 to 0x8000 here, which gives a
// size of 0x7000. The sums use 64 bits so a sector ending at the top of the address space does not
// wrap. Needs fMutex held, which lets ProgramFlash use it under its own lock.
VirtualStation::FlashRange VirtualStation::ProgramFlashRangeLocked() const {
  uint64_t first = UINT64_MAX;
  uint64_t end = 0;
  for (const auto& s : fMemory) {
    if (!s.layout.flash) continue;
    first = std::min<uint64_t>(first, s.layout.address);
    end = std::max<uint64_t>(end, uint64_t{s.layout.address} + s.layout.size);
  }
  if (end == 0) return {};
  return {static_cast<uint32_t>(first), static_cast<uint32_t>(end - first)};
}

VirtualStation::FlashRange VirtualStation::ProgramFlashRange() const {
  std::lock_guard lock(fMutex);
  return ProgramFlashRangeLocked();
}

std::vector<uint8_t> VirtualStation::ProgramFlash() const {
  std::lock_guard lock(fMutex);
  const FlashRange range = ProgramFlashRangeLocked();
  // Starts out erased, so any gap between flash sectors would read as erased flash. Index 0 is the
  // range's first address, which puts the sector at 0x4000 at offset 0x3000.
  std::vector<uint8_t> bytes(range.size, wire::kErased);
  for (const auto& s : fMemory)
    if (s.layout.flash) std::copy(s.bytes.begin(), s.bytes.end(), bytes.begin() + (s.layout.address - range.address));
  return bytes;
}

// Bypasses the rule that flash only loses bits and leaves the firmware-valid flag as it was, so
// changed contents can sit under a valid application. False means no sector holds the address.
bool VirtualStation::CorruptMemory(uint32_t address, uint8_t value) {
  std::lock_guard lock(fMutex);
  auto* s = FindSector(address, 1);
  if (!s) return false;
  s->bytes[address - s->layout.address] = value;
  return true;
}

// Overwrites cells directly like CorruptMemory, also without touching the valid flag. Bytes that
// fall outside every sector are skipped.
void VirtualStation::LoadMemory(uint32_t address, std::span<const uint8_t> bytes) {
  std::lock_guard lock(fMutex);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (auto* s = FindSector(static_cast<uint32_t>(address + i), 1))
      s->bytes[address + i - s->layout.address] = bytes[i];
}

void VirtualStation::AddWirelessHandheld(std::shared_ptr<WirelessHandheld> handheld) {
  if (!handheld) return;
  std::lock_guard lock(fMutex);
  // std::move is only a cast here; the pointer is moved by the assignment, after the address has
  // been read. A handheld with the same address is replaced.
  fWireless[handheld->NetworkAddress()] = std::move(handheld);
}

StationFaults VirtualStation::Faults() const {
  std::lock_guard lock(fMutex);
  return fFaults;
}

// The function is called repeatedly and without the station's lock. A hold already running keeps
// the copy it started with.
void VirtualStation::SetHoldRelease(HoldRelease release) {
  std::lock_guard lock(fMutex);
  fHoldRelease = std::move(release);
}

void VirtualStation::SetFaults(const StationFaults& faults) {
  int period = 0;
  bool restart = false;
  {
    std::lock_guard lock(fMutex);
    // The comparisons must come before fFaults is overwritten. Each count or once-only mark is
    // reset only when its own fault changes, so altering another fault does not rearm it. The
    // count of output reports is never reset: unplugAfter set to 5 after five reports acts on the
    // next one.
    restart = faults.spontaneousMs != fFaults.spontaneousMs;
    if (faults.refusePiece != fFaults.refusePiece || faults.refusePieceAlways != fFaults.refusePieceAlways)
      fPieceRefusedOnce = false;
    if (faults.refuseFlagsRead != fFaults.refuseFlagsRead) fFlagsReads = 0;
    if (faults.holdAnswerTo != fFaults.holdAnswerTo) fHeld = false;
    fFaults = faults;
    period = faults.spontaneousMs;
  }
  // Done after fMutex is released, because restarting joins a thread that may be waiting for that
  // lock.
  if (restart) RestartSpontaneous(period);
}

} // namespace plu::sim
