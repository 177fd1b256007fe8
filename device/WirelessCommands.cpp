// TDevice: commands of a wireless handheld's application (PLP_) and bootloader (PLPBL_).
#include <algorithm>
#include <cstring>

#include "device/LittleEndian.h"
#include "device/RHN_ConfigCode.h"

using namespace plu::station;

namespace {
// Room for any answer (a report carries at most 59 answer data bytes).
constexpr uint16_t kAnswerRoom = kWirelessBufferSize;
} // namespace

// Returns true only when the device sends back the bytes of Data unchanged. For empty Data that
// means an answer of no bytes.
bool TDevice::WirelessEcho(uint16_t NetworkAddress, uint8_t Header, std::span<const uint8_t> Data, uint32_t TimeOut) {
  uint8_t answer[kAnswerRoom] = {};
  uint16_t size = 0;
  if (!TransferWireless(NetworkAddress, Header, Data.data(), static_cast<uint16_t>(Data.size()), answer, sizeof answer,
                        &size, TimeOut))
    return false;
  // The sizes are compared first because answer is filled with zeros: after sending 01 00, the
  // single answer byte 01 would match byte by byte, but its size 1 differs from 2.
  return size == Data.size() && std::equal(Data.begin(), Data.end(), answer);
}

namespace {
// An answer of exactly the record's size, decoded into it.
template <typename Record, typename Exchange> bool WirelessRecord(Exchange exchange, Record& record) {
  // The size is tested before decoding, so a failed exchange or an answer shorter or longer than
  // the record returns false with record untouched.
  uint8_t answer[kAnswerRoom] = {};
  uint16_t size = 0;
  if (!exchange(answer, size) || size != Record::WireSize) return false;
  return plu::Decode(std::span<const uint8_t>(answer, Record::WireSize), record);
}
} // namespace

// Builds the exchange that WirelessRecord calls: a request without data for HEADER. It needs a
// NetworkAddress in the method around it and captures by reference, so the lambda must not outlive
// that method.
#define PLU_WIRELESS_QUERY(HEADER, TIMEOUT)                                                   \
  [&](uint8_t* a, uint16_t& n) {                                                              \
    return TransferWireless(NetworkAddress, HEADER, nullptr, 0, a, kAnswerRoom, &n, TIMEOUT); \
  }

// Puts the XOR values in the first kWlFlashPagesPerSector places and the byte sums, modulo 256,
// after them: page 2 has its XOR at index 2 and its sum at kWlFlashPagesPerSector + 2. SectorData
// must hold a whole sector, and the array has room for 16 pages at most.
std::array<uint8_t, 32> TDevice::CalcPageChecksums(const uint8_t* SectorData) {
  std::array<uint8_t, 32> sums{};
  for (uint32_t page = 0; page < kWlFlashPagesPerSector; ++page) {
    uint8_t x = kWlPageXorSeed;
    uint8_t a = kWlPageAddSeed;
    for (uint32_t i = 0; i < kWlFlashPageSize; ++i) {
      const uint8_t b = SectorData[page * kWlFlashPageSize + i];
      x ^= b;
      a = static_cast<uint8_t>(a + b);
    }
    sums[page] = x;
    sums[kWlFlashPagesPerSector + page] = a;
  }
  return sums;
}

bool TDevice::PLPBL_GetInfo(uint16_t NetworkAddress, TFlashInfo& FlashInfo) {
  return WirelessRecord(PLU_WIRELESS_QUERY(kWlBlGetInfo, kTimeoutWirelessGetInfo), FlashInfo);
}

bool TDevice::PLPBL_EraseSector(uint16_t NetworkAddress, uint32_t Adress) {
  uint8_t data[4];
  plu::le::Put32(data, Adress);
  return WirelessEcho(NetworkAddress, kWlBlEraseSector, data, kTimeoutWireless);
}

// Sends the address and 32 checksum bytes, 36 in all, in place of the sector itself. True says
// only that a well-formed answer came; the device's finding is in ErrorPage, which stays 0xFF on
// false.
bool TDevice::PLPBL_VerifySector(uint16_t NetworkAddress, uint32_t Adress, const uint8_t* SectorData,
                                 uint8_t& ErrorPage) {
  ErrorPage = 0xFF;
  if (SectorData == nullptr) return false;
  uint8_t request[36];
  plu::le::Put32(request, Adress);
  const std::array<uint8_t, 32> sums = CalcPageChecksums(SectorData);
  std::copy(sums.begin(), sums.end(), request + 4);
  uint8_t answer[kAnswerRoom] = {};
  uint16_t size = 0;
  if (!TransferWireless(NetworkAddress, kWlBlVerifySector, request, sizeof request, answer, sizeof answer, &size,
                        kTimeoutWireless) ||
      size != 5 || !std::equal(request, request + 4, answer))
    return false;
  ErrorPage = answer[4];
  return true;
}

// Empty is written only on true, so test the return value first. A fifth answer byte other than 1
// counts as not empty.
bool TDevice::PLPBL_SectorEmpty(uint16_t NetworkAddress, uint32_t Adress, bool& Empty) {
  uint8_t request[4];
  plu::le::Put32(request, Adress);
  uint8_t answer[kAnswerRoom] = {};
  uint16_t size = 0;
  if (!TransferWireless(NetworkAddress, kWlBlSectorEmpty, request, sizeof request, answer, sizeof answer, &size,
                        kTimeoutWireless) ||
      size != 5 || !std::equal(request, request + 4, answer))
    return false;
  Empty = answer[4] == 1;
  return true;
}

// Sends at most one piece and returns its length, or -1 on failure. A caller with more data
// repeats the call with address and pointer moved on by the result. A DataSize of 0 also gives -1.
int32_t TDevice::PLPBL_PutData(uint16_t NetworkAddress, uint32_t Adress, const uint8_t* DataPointer, uint16_t DataSize,
                               bool Verify) {
  uint32_t count = std::min<uint32_t>(DataSize, kWlMaxPutData);
  // At an address 3 bytes before a page boundary this is 3, so a DataSize of 20 sends no more than
  // 3 bytes. On a boundary it is the full page size, so it is at least 1.
  const uint32_t toPageEnd = kWlFlashPageSize - (Adress % kWlFlashPageSize);
  count = std::min(count, toPageEnd); // a write never crosses a page boundary
  if (count == 0 || DataPointer == nullptr) return -1;

  uint8_t request[6 + kWlMaxPutData];
  plu::le::Put32(request, Adress);
  request[4] = static_cast<uint8_t>(count);
  request[5] = Verify ? kWlPutDataModeVerify : kWlPutDataModePlain;
  std::memcpy(request + 6, DataPointer, count);
  const uint16_t requestSize = static_cast<uint16_t>(6 + count);

  if (!Verify) {
    return TransferWireless(NetworkAddress, kWlBlPutData, request, requestSize, nullptr, 0, nullptr, kTimeoutWireless)
               ? static_cast<int32_t>(count)
               : -1;
  }
  uint8_t answer[kAnswerRoom] = {};
  uint16_t size = 0;
  if (!TransferWireless(NetworkAddress, kWlBlPutData, request, requestSize, answer, sizeof answer, &size,
                        kTimeoutWireless))
    return -1;
  // The answer must repeat the whole request, so 10 data bytes need a size of 16. The size < 6
  // test comes first so that answer[4] and answer[5] are received bytes, not zeros of the buffer.
  if (size < 6 || !std::equal(request, request + 4, answer) || answer[5] != kWlPutDataModeVerify ||
      answer[4] != count || size != answer[4] + 6 || !std::equal(request + 6, request + 6 + count, answer + 6))
    return -1;
  return static_cast<int32_t>(count);
}

// Returns the number of bytes copied, which can be below DataSize, or -1 with the target
// unchanged. With DataSize 0 a null DataPointer is accepted and the request is still sent.
int32_t TDevice::PLPBL_GetData(uint16_t NetworkAddress, uint32_t Adress, uint8_t* DataPointer, uint16_t DataSize) {
  const uint32_t count = std::min<uint32_t>(DataSize, kWlMaxGetData);
  if (DataPointer == nullptr && count > 0) return -1;
  uint8_t request[5];
  plu::le::Put32(request, Adress);
  request[4] = static_cast<uint8_t>(count);
  uint8_t answer[kAnswerRoom] = {};
  uint16_t size = 0;
  if (!TransferWireless(NetworkAddress, kWlBlGetData, request, sizeof request, answer, sizeof answer, &size,
                        kTimeoutWireless) ||
      size != count + 5)
    return -1;
  // The answer has the full requested length, but its fifth byte says how many bytes count. With
  // 20 requested, size must be 25; if answer[4] is 12, then 12 bytes are copied and returned.
  const uint32_t copied = std::min<uint32_t>(answer[4], count);
  if (copied > 0) std::memcpy(DataPointer, answer + 5, copied);
  return static_cast<int32_t>(copied);
}

bool TDevice::PLPBL_LockUI(uint16_t NetworkAddress, uint8_t LockTime) {
  const uint8_t data[1] = {LockTime};
  return WirelessEcho(NetworkAddress, kWlBlLockUI, data, kTimeoutWireless);
}

bool TDevice::PLPBL_ResetCPU(uint16_t NetworkAddress, bool ResetEEProm) {
  const uint8_t data[1] = {ResetEEProm ? kWirelessEEPromResetConfirmation : uint8_t{0}};
  uint8_t answer[kAnswerRoom] = {};
  // Success is an empty answer, so size starts at a value that cannot pass for one if the transfer
  // leaves it unset.
  uint16_t size = 0xFFFF;
  return TransferWireless(NetworkAddress, kWlBlResetCPU, data, sizeof data, answer, sizeof answer, &size,
                          kTimeoutWireless) &&
         size == 0;
}

bool TDevice::PLP_ReadMACAddr(uint16_t NetworkAddress, uint16_t& MACAddr) {
  uint8_t answer[kAnswerRoom] = {};
  uint16_t size = 0;
  if (!TransferWireless(NetworkAddress, kWlReadMACAddr, nullptr, 0, answer, sizeof answer, &size,
                        kTimeoutWirelessMAC) ||
      size != 2)
    return false;
  MACAddr = plu::le::Get16(answer);
  return true;
}

bool TDevice::PLP_WriteMACAddr(uint16_t NetworkAddress, uint16_t MACAddr) {
  uint8_t data[2];
  plu::le::Put16(data, MACAddr);
  return WirelessEcho(NetworkAddress, kWlWriteMACAddr, data, kTimeoutWirelessMAC);
}

bool TDevice::PLP_TestMode(uint16_t NetworkAddress, bool EnableTestMode, uint8_t DisplayMask) {
  const uint8_t data[2] = {static_cast<uint8_t>(EnableTestMode ? 1 : 0), DisplayMask};
  return WirelessEcho(NetworkAddress, kWlTestMode, data, kTimeoutWireless);
}

bool TDevice::PLP_TestVersion(uint16_t NetworkAddress, TTestVersion& TestVersion) {
  return WirelessRecord(PLU_WIRELESS_QUERY(kWlTestVersion, kTimeoutWireless), TestVersion);
}

bool TDevice::PLP_TestSymbol(uint16_t NetworkAddress, uint8_t SymbolIndex, bool SymbolState) {
  const uint8_t data[2] = {SymbolIndex, static_cast<uint8_t>(SymbolState ? 1 : 0)};
  return WirelessEcho(NetworkAddress, kWlTestSymbol, data, kTimeoutWireless);
}

bool TDevice::PLP_TestSymbols(uint16_t NetworkAddress, uint8_t GroupIndex, uint8_t GroupState) {
  const uint8_t data[2] = {GroupIndex, GroupState};
  return WirelessEcho(NetworkAddress, kWlTestSymbols, data, kTimeoutWireless);
}

// The request names only the offset, so a whole block must come back whatever ReadBufferSize is. A
// buffer of 1 byte gets the block's first byte and the result 1.
int32_t TDevice::PLP_TestReadEEProm(uint16_t NetworkAddress, uint16_t Offset, uint8_t* ReadData,
                                    uint16_t ReadBufferSize) {
  const uint16_t copyCount = std::min<uint16_t>(kWlEEPromBlock, ReadBufferSize);
  if (ReadData == nullptr && copyCount > 0) return -1;
  uint8_t request[2];
  plu::le::Put16(request, Offset);
  uint8_t answer[kAnswerRoom] = {};
  uint16_t size = 0;
  if (!TransferWireless(NetworkAddress, kWlTestReadEEProm, request, sizeof request, answer, sizeof answer, &size,
                        kTimeoutWireless) ||
      size != 2 + kWlEEPromBlock || answer[0] != request[0] || answer[1] != request[1])
    return -1;
  if (copyCount > 0) std::memcpy(ReadData, answer + 2, copyCount);
  return copyCount;
}

int32_t TDevice::PLP_TestWriteEEProm(uint16_t NetworkAddress, uint16_t Offset, const uint8_t* WriteData,
                                     uint16_t WriteBufferSize) {
  const uint16_t n = std::min<uint16_t>(WriteBufferSize, kWlEEPromBlock);
  if (WriteData == nullptr && n > 0) return -1;
  uint8_t request[2 + kWlEEPromBlock];
  plu::le::Put16(request, Offset);
  if (n > 0) std::memcpy(request + 2, WriteData, n);
  // The span ends after the n copied bytes because the rest of request is uninitialized. With n =
  // 0 the offset goes out alone, and the result is 0 once it is echoed.
  return WirelessEcho(NetworkAddress, kWlTestWriteEEProm, std::span<const uint8_t>(request, 2u + n), kTimeoutWireless)
             ? n
             : -1;
}

bool TDevice::PLP_TestState(uint16_t NetworkAddress, TTestState& TestState) {
  return WirelessRecord(PLU_WIRELESS_QUERY(kWlTestState, kTimeoutWireless), TestState);
}

bool TDevice::PLP_TestBrightnessContrast(uint16_t NetworkAddress, uint8_t Brightness, uint8_t Contrast) {
  const uint8_t data[2] = {Brightness, Contrast};
  return WirelessEcho(NetworkAddress, kWlTestBrightnessContrast, data, kTimeoutWireless);
}

#undef PLU_WIRELESS_QUERY
