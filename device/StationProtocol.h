#pragma once
// Wire constants of the station protocol: report framing, station and wireless headers,
// time-outs and fixed values. The program's side only: the virtual station keeps its own
// tables (sim/StationWire.h), so that both sides meet only in the bytes on the wire.
#include <cstdint>

namespace plu::station {

// ---- Report framing -------------------------------------------------------------------
// Byte 0 = payload length + 2, byte 1 = header, then the payload.
inline constexpr uint8_t kEndPoint = 1;     // every exchange runs on endpoint address 1
inline constexpr uint16_t kReportSize = 64; // request and reply buffers, report ID excluded
inline constexpr uint16_t kMaxPayload = 62; // kReportSize - length byte - header byte
inline constexpr uint16_t kWirelessBufferSize = 86;
inline constexpr uint16_t kMaxWirelessRequestData = 59; // kMaxPayload - address (2) - header (1)

// ---- Station headers --------------------------------------------------------------------
inline constexpr uint8_t kHdrIdentify = 0x01;
inline constexpr uint8_t kHdrReset = 0x02;
inline constexpr uint8_t kHdrWirelessRequest = 0x03;  // to the station
inline constexpr uint8_t kHdrWirelessAccepted = 0x04; // from the station: address, header, status
inline constexpr uint8_t kHdrWirelessAnswer = 0x05;   // from the station: address, header, data
inline constexpr uint8_t kHdrWirelessFinished = 0x06; // from the station: 1 = exchange finished
inline constexpr uint8_t kWirelessStatusAccepted = 1;
inline constexpr uint8_t kWirelessFinishedOk = 1;

inline constexpr uint8_t kHdrReadSerialNumber = 0x10;
inline constexpr uint8_t kHdrWriteSerialNumber = 0x11;
inline constexpr uint8_t kHdrReadSettings = 0x12;
inline constexpr uint8_t kHdrWriteSettings = 0x13;
inline constexpr uint8_t kHdrReadSecurity = 0x14;
inline constexpr uint8_t kHdrWriteSecurity = 0x15;
inline constexpr uint8_t kHdrReadDCCSettings = 0x16;
inline constexpr uint8_t kHdrWriteDCCSettings = 0x17;
inline constexpr uint8_t kHdrWirelessModuleVersion = 0x20;
inline constexpr uint8_t kHdrXBusRelay = 0x41;
inline constexpr uint8_t kHdrSetAutoInformFlags = 0x50;
inline constexpr uint8_t kHdrGetAutoInformFlags = 0x51;
inline constexpr uint8_t kHdrRMBusGetData = 0x81;
inline constexpr uint8_t kHdrRMBusProgramModule = 0x82;
inline constexpr uint8_t kHdrSystemStateReply = 0x84;
inline constexpr uint8_t kHdrSystemStateRequest = 0x85;
inline constexpr uint8_t kHdrNetworkChildrenReply = 0x86;
inline constexpr uint8_t kHdrNetworkChildrenRequest = 0x87;
inline constexpr uint8_t kHdrRailComReply = 0x88;
inline constexpr uint8_t kHdrRailComRequest = 0x89;

inline constexpr uint8_t kHdrDescribeSector = 0xF8;
inline constexpr uint8_t kHdrEraseSector = 0xF9;
inline constexpr uint8_t kHdrReadMemory = 0xFA;
inline constexpr uint8_t kHdrWriteMemory = 0xFB;
inline constexpr uint8_t kHdrStartApplication = 0xFC;
inline constexpr uint8_t kHdrFinishProgramming = 0xFD;

// ---- Identification and sectors ---------------------------------------------------------
inline constexpr uint16_t kIdentifyReplyRoom = 114;
inline constexpr uint16_t kSectorInfoSize = 14;
inline constexpr uint8_t kEEPromSectorIndex = 0xFF;
inline constexpr uint8_t kLastFlashSectorIndex = 254; // the scan never asks beyond this index
inline constexpr uint8_t kSectorReadable = 0x01;
inline constexpr uint8_t kSectorWriteable = 0x02;
inline constexpr uint8_t kSectorEraseable = 0x04;
inline constexpr uint8_t kSectorErased = 0x08;
inline constexpr uint8_t kSectorValid = 0x80;

// ---- Station flash programming ------------------------------------------------------------
inline constexpr uint32_t kMaxChunk = 54;         // data bytes per read or write request
inline constexpr uint16_t kReadRequestSize = 6;   // count, reserved, address (4)
inline constexpr uint16_t kWriteRequestSize = 62; // count, reserved, address (4), 56 data bytes
inline constexpr uint16_t kWriteDataOffset = 6;
inline constexpr uint32_t kVerifyReadBufferSize = 0x8000;
inline constexpr uint8_t kErasedByte = 0xFF;
// Reset that also clears the station's firmware-valid state; the station's bootloader
// accepts exactly this value.
inline constexpr uint8_t kStationResetConfirmation = 0xA5;

// ---- Handheld update relay (X-Bus messages) ------------------------------------------------
inline constexpr uint8_t kXBusGroupMask = 0xF0;
inline constexpr uint8_t kXBusGroup = 0xD0;
inline constexpr uint8_t kXBusMaxData = 15;
inline constexpr uint8_t kXBusCmdExitTestMode = 0x00;  // D2 00 00
inline constexpr uint8_t kXBusCmdEnterTestMode = 0x01; // D2 01 00
inline constexpr uint8_t kXBusCmdResetCPU = 0x09;      // D1 09
inline constexpr uint8_t kXBusCmdVersion = 0x0B;       // D1 0B
inline constexpr uint8_t kXBusCmdEnterBootMode = 0xD0; // D1 D0
inline constexpr uint8_t kXBusCmdInitData = 0xD1;      // D1 D1
inline constexpr uint8_t kXBusCmdSendData = 0xD2;      // D(1+n) D2 data...
inline constexpr uint8_t kXBusCmdWriteData = 0xD3;     // D3 D3 segment checksum
inline constexpr uint8_t kXBusCmdExitBootMode = 0xD4;  // D1 D4
inline constexpr uint16_t kSegmentSize = 128;
inline constexpr int32_t kMaxSendDataBytes = 14; // encoded segment bytes per data message
inline constexpr int32_t kWriteBlockOk = 128;
inline constexpr int32_t kWriteBlockPieceRefused = -2;
inline constexpr int32_t kWriteBlockOpenCloseFailed = -3;

// ---- Wireless handheld headers (inside header-3 frames) ------------------------------------
inline constexpr uint8_t kWlTestMode = 0xE0;
inline constexpr uint8_t kWlTestVersion = 0xE1;
inline constexpr uint8_t kWlTestSymbol = 0xE2;
inline constexpr uint8_t kWlTestSymbols = 0xE3;
inline constexpr uint8_t kWlTestReadEEProm = 0xE4;
inline constexpr uint8_t kWlTestWriteEEProm = 0xE5;
inline constexpr uint8_t kWlTestState = 0xE6;
inline constexpr uint8_t kWlTestBrightnessContrast = 0xE7;
inline constexpr uint8_t kWlBlGetInfo = 0xF0;
inline constexpr uint8_t kWlBlEraseSector = 0xF1;
inline constexpr uint8_t kWlBlVerifySector = 0xF2;
inline constexpr uint8_t kWlBlSectorEmpty = 0xF3;
inline constexpr uint8_t kWlBlPutData = 0xF4;
inline constexpr uint8_t kWlBlGetData = 0xF5;
inline constexpr uint8_t kWlBlLockUI = 0xF6;
inline constexpr uint8_t kWlBlResetCPU = 0xF7;
inline constexpr uint8_t kWlReadMACAddr = 0xF8;
inline constexpr uint8_t kWlWriteMACAddr = 0xF9;

inline constexpr uint32_t kWlFlashSectorSize = 4096;
inline constexpr uint32_t kWlFlashPageSize = 256;
inline constexpr uint32_t kWlFlashPagesPerSector = 16;
inline constexpr uint8_t kWlPageXorSeed = 0x55;
inline constexpr uint8_t kWlPageAddSeed = 0xAA;
inline constexpr uint16_t kWlMaxPutData = 53;
inline constexpr uint16_t kWlMaxGetData = 54;
inline constexpr uint16_t kWlEEPromBlock = 48;
inline constexpr uint8_t kWlPutDataModePlain = 0;
inline constexpr uint8_t kWlPutDataModeVerify = 2;
// Reset of the wireless handheld's bootloader that also resets its EEPROM; the bootloader
// accepts exactly this value.
inline constexpr uint8_t kWirelessEEPromResetConfirmation = 0x5A;

// ---- Time-outs in milliseconds -------------------------------------------------------------
inline constexpr uint32_t kTimeoutIdentify = 100;
inline constexpr uint32_t kTimeoutDescribeSector = 1000;
inline constexpr uint32_t kTimeoutEraseSector = 5000;
inline constexpr uint32_t kTimeoutReadMemory = 500;
inline constexpr uint32_t kTimeoutWriteMemory = 100;
inline constexpr uint32_t kTimeoutFinish = 2500;
inline constexpr uint32_t kTimeoutStart = 100;
inline constexpr uint32_t kTimeoutReset = 500;
inline constexpr uint32_t kTimeoutStationRead = 500;
inline constexpr uint32_t kTimeoutNetworkChildren = 100;
inline constexpr uint32_t kTimeoutRelayAck = 500;
inline constexpr uint32_t kTimeoutRelayAnswer = 500;
inline constexpr uint32_t kTimeoutHandheldResetWait = 5000;
inline constexpr uint32_t kTimeoutWireless = 1000;
inline constexpr uint32_t kTimeoutWirelessMAC = 5000;
inline constexpr uint32_t kTimeoutWirelessGetInfo = 7500;

// ---- Record sizes on the wire ---------------------------------------------------------------
inline constexpr uint16_t kEEPromSecuritySize = 8;
inline constexpr uint16_t kEEPromSettingsSize = 16;
inline constexpr uint16_t kEEPromDCCSettingsSize = 12;
inline constexpr uint16_t kSystemStateDataSize = 14;
inline constexpr uint16_t kRailComDataSize = 6;
inline constexpr uint16_t kNetworkChildrenSize = 33;
inline constexpr uint16_t kWirelessModuleVersionSize = 66;
inline constexpr uint16_t kFlashInfoSize = 9;
inline constexpr uint16_t kTestVersionSize = 22;
inline constexpr uint16_t kTestStateSize = 10;

} // namespace plu::station
