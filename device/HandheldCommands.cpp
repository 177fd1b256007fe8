// TDevice: handheld update commands, X-Bus messages relayed by the station (header 0x41).
#include <algorithm>
#include <array>
#include <cstring>

#include "device/RHN_ConfigCode.h"
#include "usb/USB.h"

using namespace plu::station;

namespace {
constexpr uint16_t kAnswerRoom = kReportSize;

// The answer test: at least 3 bytes, group 0xD, and byte 1 repeating the command byte.
bool IsAnswerTo(const uint8_t* answer, int32_t size, uint8_t command) {
  // The size test comes first, so a failed exchange (-1) is rejected before its bytes are looked
  // at.
  return size >= 3 && (answer[0] & kXBusGroupMask) == kXBusGroup && answer[1] == command;
}
} // namespace

// Relays one message in two stages: the station first acknowledges the request, then the
// handheld's answer arrives as a separate report. The caller must supply as many bytes as the
// header announces; PLU_SendArray checks that.
int32_t TDevice::PLU_SendBuffer(const uint8_t* SendBuffer, uint8_t* ReceiveBuffer, uint16_t ReceiveBufferSize) {
  if (SendBuffer == nullptr) return -1;
  const uint8_t dataCount = SendBuffer[0] & 0x0F;
  uint8_t message[kXBusMaxData + 2] = {};
  uint8_t check = 0;
  // Header 0xD2 announces two data bytes, so indexes 0 to 2 are copied and the XOR of all three
  // goes to index 3, four bytes in total.
  for (uint8_t i = 0; i <= dataCount; ++i) {
    message[i] = SendBuffer[i];
    check ^= SendBuffer[i];
  }
  message[dataCount + 1] = check;

  uint8_t ack[kReportSize] = {};
  uint16_t length = 0;
  if (!Transfer(kHdrXBusRelay, message, static_cast<uint16_t>(dataCount + 2), ack, sizeof ack, &length,
                kTimeoutRelayAck))
    return -1;
  // Only an acknowledgement of exactly two zero bytes means the station took the message.
  if (length != 2 || ack[0] != 0 || ack[1] != 0) {
    fLastFault = plu::ExchangeFault::StationRefused;
    return -1;
  }
  if (ReceiveBuffer == nullptr || ReceiveBufferSize == 0) return 0;

  length = 0;
  // Write header 0 sends nothing and only waits for the next relay report. The returned length may
  // exceed ReceiveBufferSize, because it counts the payload and not the bytes copied.
  if (!TransferEx(0, kHdrXBusRelay, nullptr, 0, ReceiveBuffer, ReceiveBufferSize, &length, kTimeoutRelayAnswer))
    return -1;
  return length;
}

int32_t TDevice::PLU_SendArray(std::span<const uint8_t> Data, uint8_t* ReceiveBuffer, uint16_t ReceiveBufferSize) {
  // The header's low four bits decide how many data bytes go out; never read past Data.
  if (Data.empty() || Data.size() < static_cast<size_t>((Data[0] & 0x0F) + 1)) return -1;
  return PLU_SendBuffer(Data.data(), ReceiveBuffer, ReceiveBufferSize);
}

bool TDevice::XBusCommand(std::span<const uint8_t> Message, uint8_t AnswerCommand, uint8_t* Answer, uint16_t AnswerRoom,
                          int32_t* AnswerSize) {
  uint8_t local[kAnswerRoom] = {};
  // An answer is needed for the yes test even if the caller wants none; without a buffer
  // PLU_SendBuffer would return 0 before reading it.
  if (Answer == nullptr || AnswerRoom == 0) {
    Answer = local;
    AnswerRoom = sizeof local;
  }
  const int32_t size = PLU_SendArray(Message, Answer, AnswerRoom);
  if (AnswerSize != nullptr) *AnswerSize = size;
  // The size is capped at the buffer's room so that the test relies only on bytes that were
  // copied.
  if (IsAnswerTo(Answer, std::min<int32_t>(size, AnswerRoom), AnswerCommand)) return true;
  if (size >= 0) fLastFault = plu::ExchangeFault::HandheldRefused; // an answer, but not the yes
  return false;
}

bool TDevice::PLU_EnterTestMode() {
  static constexpr uint8_t kMsg[] = {0xD2, kXBusCmdEnterTestMode, 0x00};
  return XBusCommand(kMsg, kXBusCmdEnterTestMode);
}

bool TDevice::PLU_ExitTestMode() {
  static constexpr uint8_t kMsg[] = {0xD2, kXBusCmdExitTestMode, 0x00};
  return XBusCommand(kMsg, kXBusCmdExitTestMode);
}

bool TDevice::PLU_GetVersionInfo(uint8_t& XBusVersion, uint8_t& XBusSubVersion, uint16_t& SoftwareVersion) {
  static constexpr uint8_t kMsg[] = {0xD1, kXBusCmdVersion};
  XBusVersion = 0;
  XBusSubVersion = 0;
  SoftwareVersion = 0;
  uint8_t answer[kAnswerRoom] = {};
  int32_t size = -1;
  // Six bytes are needed: header, command, two X-Bus version bytes and the two software version
  // bytes.
  if (!XBusCommand(kMsg, kXBusCmdVersion, answer, sizeof answer, &size) || size < 6) return false;
  XBusVersion = answer[2];
  XBusSubVersion = answer[3];
  // High byte first, unlike the little-endian station payloads: 0x01, 0x23 gives 0x0123.
  SoftwareVersion = static_cast<uint16_t>(answer[4] * 256 + answer[5]);
  return true;
}

// Without Wait the result is true whatever the reset exchange returned. With Wait, version
// requests are repeated until the handheld answers one.
bool TDevice::PLU_ResetCPU(bool Wait) {
  static constexpr uint8_t kReset[] = {0xD1, kXBusCmdResetCPU};
  static constexpr uint8_t kVersion[] = {0xD1, kXBusCmdVersion};
  uint8_t answer[kAnswerRoom] = {};
  PLU_SendArray(kReset, answer, sizeof answer); // the outcome does not matter
  if (!Wait) return true;

  const uint32_t start = Now();
  // The unsigned difference survives a wrap of the clock: from 0xFFFFFFF0 to 0x10 is 32 ms.
  while (static_cast<uint32_t>(Now() - start) < kTimeoutHandheldResetWait) {
    if (XBusCommand(kVersion, kXBusCmdVersion)) return true;
    if (fUSB == nullptr || !fUSB->Connected()) return false; // removed: no answer can come
  }
  return false;
}

bool TDevice::PLU_EnterBootMode() {
  static constexpr uint8_t kMsg[] = {0xD1, kXBusCmdEnterBootMode};
  return XBusCommand(kMsg, kXBusCmdEnterBootMode);
}

bool TDevice::PLU_InitData() {
  static constexpr uint8_t kMsg[] = {0xD1, kXBusCmdInitData};
  return XBusCommand(kMsg, kXBusCmdInitData);
}

// Sends at most kMaxSendDataBytes and returns how many bytes it took, so a caller with more data
// must loop.
int32_t TDevice::PLU_SendData(const uint8_t* Data, int32_t DataSize) {
  int32_t n = std::clamp<int32_t>(DataSize, 0, kMaxSendDataBytes);
  if (Data == nullptr && n > 0) return -1;
  uint8_t message[kXBusMaxData + 1] = {};
  // The low four bits count the command byte too: four data bytes give a count of 5.
  message[0] = static_cast<uint8_t>(kXBusGroup | (n + 1));
  message[1] = kXBusCmdSendData;
  if (n > 0) std::memcpy(message + 2, Data, static_cast<size_t>(n));
  // No handheld answer is requested here, so success means only that the station accepted the
  // message.
  return PLU_SendBuffer(message, nullptr, 0) == 0 ? n : -1;
}

bool TDevice::PLU_WriteData(uint8_t Segment, uint8_t CheckSum) {
  const uint8_t message[] = {0xD3, kXBusCmdWriteData, Segment, CheckSum};
  return XBusCommand(message, kXBusCmdWriteData);
}

// Runs one block in fixed order: PLU_InitData opens it, PLU_SendData carries the pieces, and
// PLU_WriteData closes it with segment and checksum. Data must hold kSegmentSize bytes.
int32_t TDevice::PLU_WriteBlock(uint8_t Segment, const uint8_t* Data) {
  if (Data == nullptr) return kWriteBlockOpenCloseFailed;
  if (!PLU_InitData()) return kWriteBlockOpenCloseFailed;

  std::array<uint8_t, kSegmentSize> encoded{};
  uint8_t checkSum = 0;
  for (uint16_t i = 0; i < kSegmentSize; ++i) {
    checkSum ^= Data[i];
    // Each byte after the first is sent as the inverted XOR with its plain predecessor: 0x12, 0x34
    // goes out as 0x12, 0xD9. The checksum covers the plain bytes, not the encoded ones.
    encoded[i] = i == 0 ? Data[0] : static_cast<uint8_t>(~(Data[i - 1] ^ Data[i]));
  }

  int32_t sent = 0;
  while (sent < static_cast<int32_t>(kSegmentSize)) {
    const int32_t n = PLU_SendData(encoded.data() + sent, static_cast<int32_t>(kSegmentSize) - sent);
    // Stopping on 0 as well as -1 keeps the loop from running forever without progress.
    if (n <= 0) return kWriteBlockPieceRefused;
    sent += n;
  }
  return PLU_WriteData(Segment, checkSum) ? kWriteBlockOk : kWriteBlockOpenCloseFailed;
}

bool TDevice::PLU_ExitBootMode() {
  static constexpr uint8_t kMsg[] = {0xD1, kXBusCmdExitBootMode};
  return XBusCommand(kMsg, kXBusCmdExitBootMode);
}
