#pragma once
// The wired handheld behind the station's feedback socket: a 32 KiB flash, an
// application that answers test mode, version query and reset, and a bootloader
// that takes new segments. It speaks X-Bus messages of its group; the station relays them.
//
// After a reset its bootloader waits for the host: a bootloader command holds it there;
// any other message means nobody did, and a firmware in its flash (a reset-vector table in
// segment 0) starts and takes that message, as a real handheld's would after its wait.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace plu::sim {

struct HandheldFaults {
  bool noAnswer = false;            // answers nothing (the station still acknowledges)
  int lateAnswerMs = 0;             // every answer leaves this much later
  int refuseSegment = -1;           // segment number whose write is refused; -1 = none
  bool refuseSegmentAlways = false; // false: only the first write of it is refused
  bool exitBootFails = false;       // no answer to leaving the bootloader; it stays there
  bool refuseReset = false;         // neither answers nor carries out a reset
};

class VirtualHandheld {
public:
  static constexpr std::size_t kFlashSize = 32768;
  static constexpr std::size_t kSegmentSize = 128;
  static constexpr uint16_t kVersionAddress = 0x0100; // high byte; low byte at 0x0101
  static constexpr uint8_t kXBusVersion = 3;
  static constexpr uint8_t kXBusSubVersion = 1;
  // Second byte of the answer that refuses a segment write (the command byte would be 0xD3).
  static constexpr uint8_t kRefusalByte = 0xE3;

  enum class State { Application, Bootloader };

  // In its application the flash holds an older firmware that carries `version`;
  // in its bootloader segment 0 is empty and the rest erased.
  explicit VirtualHandheld(State state = State::Application, uint16_t version = 0x0104);

  // One message as the station passes it on. Returns the handheld's answer, or nothing.
  struct Answer {
    std::vector<uint8_t> message;
    std::chrono::milliseconds delay{0};
  };
  std::optional<Answer> HandleMessage(std::span<const uint8_t> message);

  State CurrentState() const;
  bool InTestMode() const;
  uint16_t Version() const;                 // the version word its flash carries
  std::vector<uint8_t> Flash() const;       // all 32768 bytes
  std::vector<int> WrittenSegments() const; // accepted segment writes, in order
  int RefusedSegmentWrites() const;

  HandheldFaults Faults() const;
  void SetFaults(const HandheldFaults& faults);

private:
  std::optional<Answer> HandleApplication(std::span<const uint8_t> message);
  std::optional<Answer> HandleBootloader(std::span<const uint8_t> message);
  std::optional<Answer> Reply(std::initializer_list<uint8_t> data) const;
  std::optional<Answer> Reset();
  static bool IsBootloaderCommand(uint8_t command);
  bool SegmentZeroHoldsData() const;

  mutable std::mutex fMutex;
  State fState;
  bool fTestMode = false;
  bool fWaitingAfterReset = false; // the bootloader waits for the host after a reset
  std::vector<uint8_t> fFlash;
  std::vector<uint8_t> fReceived; // encoded bytes of the open segment
  bool fBlockOpen = false;
  std::vector<int> fWritten;
  int fRefused = 0;
  bool fRefusedOnce = false;
  HandheldFaults fFaults;
};

} // namespace plu::sim
