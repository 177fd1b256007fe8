#include "sim/VirtualHandheld.h"

#include <algorithm>

#include "sim/XBus.h"

namespace plu::sim {

namespace {
// The older firmware a handheld in its application starts with spans its first 16 KiB.
constexpr std::size_t kOldFirmwareSize = 0x4000;
} // namespace

VirtualHandheld::VirtualHandheld(State state, uint16_t version) : fState(state), fFlash(kFlashSize, 0xFF) {
  if (state == State::Application) {
    for (std::size_t i = 0; i < kOldFirmwareSize; ++i) fFlash[i] = static_cast<uint8_t>(i * 31 + 7);
    fFlash[kVersionAddress] = static_cast<uint8_t>(version >> 8);
    fFlash[kVersionAddress + 1] = static_cast<uint8_t>(version & 0xFF);
  }
}

std::optional<VirtualHandheld::Answer> VirtualHandheld::Reply(std::initializer_list<uint8_t> data) const {
  Answer answer;
  answer.message = xbus::MakeMessage(data);
  answer.delay = std::chrono::milliseconds(std::max(0, fFaults.lateAnswerMs));
  return answer;
}

std::optional<VirtualHandheld::Answer> VirtualHandheld::HandleMessage(std::span<const uint8_t> message) {
  std::lock_guard lock(fMutex);
  if (fFaults.noAnswer) return std::nullopt;
  // A garbled message, or one of another group, is not taken: the handheld waits for the next one.
  if (!xbus::IsWellFormed(message) || message.size() < 3) return std::nullopt;
  if (fWaitingAfterReset) {
    // After a reset the bootloader waits for the host to hold it there. A message that is not
    // the bootloader's own means nobody did: a valid firmware has started and takes it.
    fWaitingAfterReset = false;
    if (!IsBootloaderCommand(message[1]) && SegmentZeroHoldsData()) fState = State::Application;
  }
  return fState == State::Application ? HandleApplication(message) : HandleBootloader(message);
}

bool VirtualHandheld::IsBootloaderCommand(uint8_t command) {
  return command == xbus::kCmdReset || (command >= xbus::kCmdEnterBootMode && command <= xbus::kCmdExitBootMode);
}

std::optional<VirtualHandheld::Answer> VirtualHandheld::Reset() {
  if (fFaults.refuseReset) return std::nullopt; // neither answered nor carried out
  // The answer leaves before the reset; afterwards the bootloader waits for the host.
  auto answer = Reply({xbus::kCmdReset});
  fTestMode = false;
  fState = State::Bootloader;
  fWaitingAfterReset = true;
  fBlockOpen = false;
  fReceived.clear();
  return answer;
}

std::optional<VirtualHandheld::Answer> VirtualHandheld::HandleApplication(std::span<const uint8_t> message) {
  const uint8_t header = message[0];
  const uint8_t command = message[1];
  if (header == 0xD2 && command == xbus::kCmdEnterTestMode && message[2] == 0x00) {
    fTestMode = true;
    return Reply({xbus::kCmdEnterTestMode, 0x00});
  }
  if (header == 0xD2 && command == xbus::kCmdExitTestMode && message[2] == 0x00) {
    fTestMode = false;
    return Reply({xbus::kCmdExitTestMode, 0x00});
  }
  if (header == 0xD1 && command == xbus::kCmdVersion) {
    const uint8_t high = fFlash[kVersionAddress];
    const uint8_t low = fFlash[kVersionAddress + 1];
    return Reply({xbus::kCmdVersion, kXBusVersion, kXBusSubVersion, high, low});
  }
  if (header == 0xD1 && command == xbus::kCmdReset) return Reset();
  return std::nullopt; // the application knows no other message
}

std::optional<VirtualHandheld::Answer> VirtualHandheld::HandleBootloader(std::span<const uint8_t> message) {
  const uint8_t header = message[0];
  const uint8_t command = message[1];
  const std::size_t n = header & 0x0F;
  if (command == xbus::kCmdSendData && n >= 1) {
    // Data pieces are only taken inside an open block and are never answered.
    if (fBlockOpen) fReceived.insert(fReceived.end(), message.begin() + 2, message.begin() + 1 + n);
    return std::nullopt;
  }
  if (header == 0xD1 && command == xbus::kCmdEnterBootMode) {
    fBlockOpen = false;
    fReceived.clear();
    return Reply({xbus::kCmdEnterBootMode});
  }
  if (header == 0xD1 && command == xbus::kCmdInitData) {
    fBlockOpen = true;
    fReceived.clear();
    return Reply({xbus::kCmdInitData});
  }
  if (header == 0xD3 && command == xbus::kCmdWriteData) {
    const uint8_t segment = message[2];
    const uint8_t checkSum = message[3];
    const bool complete = fBlockOpen && fReceived.size() == kSegmentSize;
    std::array<uint8_t, kSegmentSize> plain{};
    if (complete) plain = xbus::DecodeSegment(std::span<const uint8_t, kSegmentSize>(fReceived.data(), kSegmentSize));
    bool accept = complete && xbus::SegmentCheckSum(plain) == checkSum;
    if (accept && fFaults.refuseSegment == segment && (fFaults.refuseSegmentAlways || !fRefusedOnce)) {
      fRefusedOnce = true;
      accept = false;
    }
    fBlockOpen = false;
    fReceived.clear();
    if (!accept) {
      ++fRefused;
      return Reply({kRefusalByte, segment});
    }
    std::copy(plain.begin(), plain.end(), fFlash.begin() + static_cast<std::ptrdiff_t>(segment) * kSegmentSize);
    fWritten.push_back(segment);
    return Reply({xbus::kCmdWriteData, segment});
  }
  if (header == 0xD1 && command == xbus::kCmdExitBootMode) {
    if (fFaults.exitBootFails) return std::nullopt;
    auto answer = Reply({xbus::kCmdExitBootMode});
    fBlockOpen = false;
    fReceived.clear();
    // Without a reset vector table in segment 0 there is nothing to start.
    if (SegmentZeroHoldsData()) fState = State::Application;
    return answer;
  }
  if (header == 0xD1 && command == xbus::kCmdReset) return Reset();
  return std::nullopt; // test mode and version belong to the application
}

bool VirtualHandheld::SegmentZeroHoldsData() const {
  return std::any_of(fFlash.begin(), fFlash.begin() + kSegmentSize, [](uint8_t b) { return b != 0xFF; });
}

VirtualHandheld::State VirtualHandheld::CurrentState() const {
  std::lock_guard lock(fMutex);
  return fState;
}

bool VirtualHandheld::InTestMode() const {
  std::lock_guard lock(fMutex);
  return fTestMode;
}

uint16_t VirtualHandheld::Version() const {
  std::lock_guard lock(fMutex);
  return static_cast<uint16_t>(fFlash[kVersionAddress] << 8 | fFlash[kVersionAddress + 1]);
}

std::vector<uint8_t> VirtualHandheld::Flash() const {
  std::lock_guard lock(fMutex);
  return fFlash;
}

std::vector<int> VirtualHandheld::WrittenSegments() const {
  std::lock_guard lock(fMutex);
  return fWritten;
}

int VirtualHandheld::RefusedSegmentWrites() const {
  std::lock_guard lock(fMutex);
  return fRefused;
}

HandheldFaults VirtualHandheld::Faults() const {
  std::lock_guard lock(fMutex);
  return fFaults;
}

void VirtualHandheld::SetFaults(const HandheldFaults& faults) {
  std::lock_guard lock(fMutex);
  fFaults = faults;
  fRefusedOnce = false;
}

} // namespace plu::sim
