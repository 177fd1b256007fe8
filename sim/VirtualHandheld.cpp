#include "sim/VirtualHandheld.h"

#include <algorithm>

#include "sim/XBus.h"

namespace plu::sim {

namespace {
// The older firmware a handheld in its application starts with spans its first 16 KiB.
constexpr std::size_t kOldFirmwareSize = 0x4000;
} // namespace

VirtualHandheld::VirtualHandheld(State state, uint16_t version) : state_(state), flash_(kFlashSize, 0xFF) {
  if (state == State::Application) {
    for (std::size_t i = 0; i < kOldFirmwareSize; ++i) flash_[i] = static_cast<uint8_t>(i * 31 + 7);
    flash_[kVersionAddress] = static_cast<uint8_t>(version >> 8);
    flash_[kVersionAddress + 1] = static_cast<uint8_t>(version & 0xFF);
  }
}

std::optional<VirtualHandheld::Answer> VirtualHandheld::Reply(std::initializer_list<uint8_t> data) const {
  Answer answer;
  answer.message = xbus::MakeMessage(data);
  answer.delay = std::chrono::milliseconds(std::max(0, faults_.lateAnswerMs));
  return answer;
}

std::optional<VirtualHandheld::Answer> VirtualHandheld::HandleMessage(std::span<const uint8_t> message) {
  std::lock_guard lock(mutex_);
  if (faults_.noAnswer) return std::nullopt;
  // A garbled message, or one of another group, is not taken: the handheld waits for the next one.
  if (!xbus::IsWellFormed(message) || message.size() < 3) return std::nullopt;
  if (waitingAfterReset_) {
    // After a reset the bootloader waits for the host to hold it there. A message that is not
    // the bootloader's own means nobody did: a valid firmware has started and takes it.
    waitingAfterReset_ = false;
    if (!IsBootloaderCommand(message[1]) && SegmentZeroHoldsData()) state_ = State::Application;
  }
  return state_ == State::Application ? HandleApplication(message) : HandleBootloader(message);
}

bool VirtualHandheld::IsBootloaderCommand(uint8_t command) {
  return command == xbus::kCmdReset || (command >= xbus::kCmdEnterBootMode && command <= xbus::kCmdExitBootMode);
}

std::optional<VirtualHandheld::Answer> VirtualHandheld::Reset() {
  if (faults_.refuseReset) return std::nullopt; // neither answered nor carried out
  // The answer leaves before the reset; afterwards the bootloader waits for the host.
  auto answer = Reply({xbus::kCmdReset});
  testMode_ = false;
  state_ = State::Bootloader;
  waitingAfterReset_ = true;
  blockOpen_ = false;
  received_.clear();
  return answer;
}

std::optional<VirtualHandheld::Answer> VirtualHandheld::HandleApplication(std::span<const uint8_t> message) {
  const uint8_t header = message[0];
  const uint8_t command = message[1];
  if (header == 0xD2 && command == xbus::kCmdEnterTestMode && message[2] == 0x00) {
    testMode_ = true;
    return Reply({xbus::kCmdEnterTestMode, 0x00});
  }
  if (header == 0xD2 && command == xbus::kCmdExitTestMode && message[2] == 0x00) {
    testMode_ = false;
    return Reply({xbus::kCmdExitTestMode, 0x00});
  }
  if (header == 0xD1 && command == xbus::kCmdVersion) {
    const uint8_t high = flash_[kVersionAddress];
    const uint8_t low = flash_[kVersionAddress + 1];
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
    if (blockOpen_) received_.insert(received_.end(), message.begin() + 2, message.begin() + 1 + n);
    return std::nullopt;
  }
  if (header == 0xD1 && command == xbus::kCmdEnterBootMode) {
    blockOpen_ = false;
    received_.clear();
    return Reply({xbus::kCmdEnterBootMode});
  }
  if (header == 0xD1 && command == xbus::kCmdInitData) {
    blockOpen_ = true;
    received_.clear();
    return Reply({xbus::kCmdInitData});
  }
  if (header == 0xD3 && command == xbus::kCmdWriteData) {
    const uint8_t segment = message[2];
    const uint8_t checkSum = message[3];
    const bool complete = blockOpen_ && received_.size() == kSegmentSize;
    std::array<uint8_t, kSegmentSize> plain{};
    if (complete) plain = xbus::DecodeSegment(std::span<const uint8_t, kSegmentSize>(received_.data(), kSegmentSize));
    bool accept = complete && xbus::SegmentCheckSum(plain) == checkSum;
    if (accept && faults_.refuseSegment == segment && (faults_.refuseSegmentAlways || !refusedOnce_)) {
      refusedOnce_ = true;
      accept = false;
    }
    blockOpen_ = false;
    received_.clear();
    if (!accept) {
      ++refused_;
      return Reply({kRefusalByte, segment});
    }
    std::copy(plain.begin(), plain.end(), flash_.begin() + static_cast<std::ptrdiff_t>(segment) * kSegmentSize);
    written_.push_back(segment);
    return Reply({xbus::kCmdWriteData, segment});
  }
  if (header == 0xD1 && command == xbus::kCmdExitBootMode) {
    if (faults_.exitBootFails) return std::nullopt;
    auto answer = Reply({xbus::kCmdExitBootMode});
    blockOpen_ = false;
    received_.clear();
    // Without a reset vector table in segment 0 there is nothing to start.
    if (SegmentZeroHoldsData()) state_ = State::Application;
    return answer;
  }
  if (header == 0xD1 && command == xbus::kCmdReset) return Reset();
  return std::nullopt; // test mode and version belong to the application
}

bool VirtualHandheld::SegmentZeroHoldsData() const {
  return std::any_of(flash_.begin(), flash_.begin() + kSegmentSize, [](uint8_t b) { return b != 0xFF; });
}

VirtualHandheld::State VirtualHandheld::CurrentState() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool VirtualHandheld::InTestMode() const {
  std::lock_guard lock(mutex_);
  return testMode_;
}

uint16_t VirtualHandheld::Version() const {
  std::lock_guard lock(mutex_);
  return static_cast<uint16_t>(flash_[kVersionAddress] << 8 | flash_[kVersionAddress + 1]);
}

std::vector<uint8_t> VirtualHandheld::Flash() const {
  std::lock_guard lock(mutex_);
  return flash_;
}

std::vector<int> VirtualHandheld::WrittenSegments() const {
  std::lock_guard lock(mutex_);
  return written_;
}

int VirtualHandheld::RefusedSegmentWrites() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

HandheldFaults VirtualHandheld::Faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

void VirtualHandheld::SetFaults(const HandheldFaults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
  refusedOnce_ = false;
}

} // namespace plu::sim
