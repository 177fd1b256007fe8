#pragma once
// The station protocol as the virtual station and its handhelds speak it: report framing,
// request and reply headers, sector flags, limits and record sizes. These tables are the
// peer's own, written from the protocol's description; the program's side has its own, and
// the two meet only in the bytes on the wire, so that a value misread on one side shows up
// as a failing exchange instead of being agreed on.
#include <cstddef>
#include <cstdint>

namespace plu::sim::wire {

// ---- Reports ----------------------------------------------------------------------------
// An input or output report: report ID 0, then the length byte (payload + 2, counting itself
// and the header), the header and the payload, zero-padded to the report's end.
inline constexpr std::size_t kReportLength = 65; // report ID byte included
inline constexpr std::size_t kLengthOffset = 1;
inline constexpr std::size_t kHeaderOffset = 2;
inline constexpr std::size_t kPayloadOffset = 3;
inline constexpr std::size_t kMaxPayload = kReportLength - kPayloadOffset; // 62
inline constexpr uint8_t kFramingBytes = 2;                                // the length byte and the header

// ---- Station headers ----------------------------------------------------------------------
// Identification, reset and the bootloader's sector and memory requests.
inline constexpr uint8_t kIdentify = 0x01;
inline constexpr uint8_t kReset = 0x02;
inline constexpr uint8_t kDescribeSector = 0xF8;
inline constexpr uint8_t kEraseSector = 0xF9;
inline constexpr uint8_t kReadMemory = 0xFA;
inline constexpr uint8_t kWriteMemory = 0xFB;
inline constexpr uint8_t kStartApplication = 0xFC;
inline constexpr uint8_t kFinishProgramming = 0xFD;

// The wireless relay: one request in, then acceptance, completion and the handheld's answer.
inline constexpr uint8_t kWirelessRequest = 0x03;
inline constexpr uint8_t kWirelessAccepted = 0x04;
inline constexpr uint8_t kWirelessAnswer = 0x05;
inline constexpr uint8_t kWirelessFinished = 0x06;

// The application's requests; writes get no reply.
inline constexpr uint8_t kReadSerialNumber = 0x10;
inline constexpr uint8_t kWriteSerialNumber = 0x11;
inline constexpr uint8_t kReadSettings = 0x12;
inline constexpr uint8_t kWriteSettings = 0x13;
inline constexpr uint8_t kReadSecurity = 0x14;
inline constexpr uint8_t kWriteSecurity = 0x15;
inline constexpr uint8_t kReadDCCSettings = 0x16;
inline constexpr uint8_t kWriteDCCSettings = 0x17;
inline constexpr uint8_t kWirelessModuleVersion = 0x20;
inline constexpr uint8_t kXBusRelay = 0x41;
inline constexpr uint8_t kSetAutoInformFlags = 0x50;
inline constexpr uint8_t kGetAutoInformFlags = 0x51;
inline constexpr uint8_t kRMBusGetData = 0x81;
inline constexpr uint8_t kRMBusProgramModule = 0x82;
inline constexpr uint8_t kSystemStateReply = 0x84;
inline constexpr uint8_t kSystemStateRequest = 0x85;
inline constexpr uint8_t kNetworkChildrenReply = 0x86;
inline constexpr uint8_t kNetworkChildrenRequest = 0x87;
inline constexpr uint8_t kRailComReply = 0x88;
inline constexpr uint8_t kRailComRequest = 0x89;

// ---- Identification -------------------------------------------------------------------------
// Reply: mode (1), firmware valid (1), bootloader version (4), firmware version (4), then
// two UTF-16 texts, each with a 0 terminator.
inline constexpr uint8_t kModeBootloader = 1;
inline constexpr uint8_t kModeProgram = 2;
inline constexpr std::size_t kIdentifyTextsOffset = 10;
inline constexpr std::size_t kIdentifyTextsRoom = kMaxPayload - kIdentifyTextsOffset; // 52 bytes

// ---- Sectors --------------------------------------------------------------------------------
// Description (14 bytes): index, flags, number (4), address (4), size (4).
inline constexpr std::size_t kSectorInfoSize = 14;
inline constexpr uint8_t kEEPromSectorIndex = 0xFF;
inline constexpr uint8_t kSectorReadable = 0x01;
inline constexpr uint8_t kSectorWriteable = 0x02;
inline constexpr uint8_t kSectorEraseable = 0x04;
inline constexpr uint8_t kSectorErased = 0x08;
inline constexpr uint8_t kSectorValid = 0x80;

// ---- Memory reads and writes ------------------------------------------------------------------
// Request: count (1), reserved (1), address (4); a write carries its data from offset 6.
// A write is answered with (1 = written, count written); a read with the bytes read.
inline constexpr std::size_t kMemoryRequestSize = 6;
inline constexpr std::size_t kMemoryDataOffset = 6;
inline constexpr uint32_t kMaxChunk = 54;
inline constexpr uint8_t kErased = 0xFF;

// ---- Reset, start and finish ------------------------------------------------------------------
// A reset carries 0, or this confirmation to also clear the firmware-valid state; any other
// byte is refused. The replies are one byte, 1 meaning done.
inline constexpr uint8_t kPlainReset = 0x00;
inline constexpr uint8_t kResetConfirmation = 0xA5;
inline constexpr uint8_t kDone = 1;
inline constexpr uint8_t kRefused = 0;

// ---- X-Bus relay ----------------------------------------------------------------------------
// The relayed message is acknowledged with 00 00, or refused with 00 01 and not passed on.
inline constexpr uint8_t kRelayAccepted[] = {0x00, 0x00};
inline constexpr uint8_t kRelayRefused[] = {0x00, 0x01};

// ---- Wireless relay -------------------------------------------------------------------------
// Request: network address (2), wireless header (1), data. Acceptance: address, header,
// status; completion: one byte; answer: address, header, data.
inline constexpr std::size_t kWirelessRouting = 3;
inline constexpr std::size_t kMaxWirelessData = kMaxPayload - kWirelessRouting; // 59
inline constexpr uint8_t kWirelessReachable = 1;
inline constexpr uint8_t kWirelessUnreachable = 0;
inline constexpr uint8_t kWirelessExchangeFinished = 1;

// ---- Records on the wire --------------------------------------------------------------------
inline constexpr std::size_t kSecuritySize = 8;
inline constexpr std::size_t kSettingsSize = 16;
inline constexpr std::size_t kDCCSettingsSize = 12;
inline constexpr std::size_t kSystemStateSize = 14;
inline constexpr std::size_t kRailComSize = 6;
// Network children: count (1), then room for 16 addresses of 2 bytes.
inline constexpr std::size_t kMaxNetworkChildren = 16;
inline constexpr std::size_t kNetworkChildrenSize = 1 + 2 * kMaxNetworkChildren; // 33
// Wireless module version: version (2), then the name in 64 bytes. At 66 bytes it is longer
// than one report's payload.
inline constexpr std::size_t kWirelessModuleNameSize = 64;
inline constexpr std::size_t kWirelessModuleVersionSize = 2 + kWirelessModuleNameSize; // 66

// ---- Wireless handheld ------------------------------------------------------------------------
namespace wireless {

// Application (test mode) headers.
inline constexpr uint8_t kTestMode = 0xE0;
inline constexpr uint8_t kTestVersion = 0xE1;
inline constexpr uint8_t kTestSymbol = 0xE2;
inline constexpr uint8_t kTestSymbols = 0xE3;
inline constexpr uint8_t kTestReadEEProm = 0xE4;
inline constexpr uint8_t kTestWriteEEProm = 0xE5;
inline constexpr uint8_t kTestState = 0xE6;
inline constexpr uint8_t kTestBrightnessContrast = 0xE7;
// Bootloader headers.
inline constexpr uint8_t kGetInfo = 0xF0;
inline constexpr uint8_t kEraseSector = 0xF1;
inline constexpr uint8_t kVerifySector = 0xF2;
inline constexpr uint8_t kSectorEmpty = 0xF3;
inline constexpr uint8_t kPutData = 0xF4;
inline constexpr uint8_t kGetData = 0xF5;
inline constexpr uint8_t kLockUI = 0xF6;
inline constexpr uint8_t kResetCPU = 0xF7;
inline constexpr uint8_t kReadMAC = 0xF8;
inline constexpr uint8_t kWriteMAC = 0xF9;

// Flash: sectors of 16 pages; one write stays within its page.
inline constexpr uint32_t kSectorSize = 4096;
inline constexpr uint32_t kPageSize = 256;
inline constexpr uint32_t kPagesPerSector = kSectorSize / kPageSize;
// Verify request: address (4), the pages' XOR sums, then their add sums.
inline constexpr std::size_t kVerifyRequestSize = 4 + 2 * kPagesPerSector; // 36
inline constexpr uint8_t kPageXorSeed = 0x55;
inline constexpr uint8_t kPageAddSeed = 0xAA;
// Put request: address (4), count (1), mode (1), data; get request: address (4), count (1).
inline constexpr std::size_t kPutHeaderSize = 6;
inline constexpr std::size_t kGetRequestSize = 5;
inline constexpr std::size_t kMaxPut = 53;
inline constexpr std::size_t kMaxGet = 54;
inline constexpr uint8_t kPutModeVerify = 2; // the request is echoed
// EEPROM: offset (2), then a block of data.
inline constexpr std::size_t kEEPromBlock = 48;
// The bootloader's reset also clears the EEPROM only with this confirmation.
inline constexpr uint8_t kEEPromResetConfirmation = 0x5A;

} // namespace wireless

} // namespace plu::sim::wire
