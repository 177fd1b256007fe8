// TDevice: the station's own commands and EEPROM records (application mode only).
#include "device/LittleEndian.h"
#include "device/RHN_ConfigCode.h"

using namespace plu::station;

namespace {
// Room for the largest record; bytes the station does not send read as 0.
constexpr uint16_t kRecordRoom = 80;
} // namespace

// Outside dmProgram nothing is sent. No reply buffer is passed, so true says only that Transfer
// succeeded, not that the station answered with data.
bool TDevice::StationWrite(uint8_t Header, const uint8_t* Payload, uint16_t Size) {
  if (fMode != dmProgram) return false;
  return Transfer(Header, Payload, Size, nullptr, 0, nullptr, 0);
}

// The reply may carry another header than the request: system state is asked for with 0x85 and
// answered with 0x84. Callers whose command answers under its own header pass it twice.
bool TDevice::StationRead(uint8_t RequestHeader, uint8_t ReplyHeader, uint8_t* Buffer, uint16_t Size,
                          uint16_t& Received, uint32_t TimeOut) {
  // This return comes before Received is cleared, so callers set their count to 0 themselves.
  if (fMode != dmProgram) return false;
  Received = 0;
  return TransferEx(RequestHeader, ReplyHeader, nullptr, 0, Buffer, Size, &Received, TimeOut);
}

namespace {
// Reads a record whose reply must be exactly its wire size; the record changes only then.
template <typename Record, typename ReadFn> bool ReadRecord(ReadFn read, Record& record) {
  uint8_t buffer[kRecordRoom] = {};
  uint16_t received = 0;
  // Asks for exactly the wire size and accepts nothing less: for TEEPromSettings, 15 received
  // bytes instead of 16 give false, and the caller's record keeps its old values.
  if (!read(buffer, Record::WireSize, received) || received != Record::WireSize) return false;
  return plu::Decode(std::span<const uint8_t>(buffer, Record::WireSize), record);
}
} // namespace

bool TDevice::RHN_SetAutoInformFlags(uint32_t AutoInformFlags) {
  uint8_t payload[4];
  // Lowest byte first: 0x00000100 goes out as 00 01 00 00.
  plu::le::Put32(payload, AutoInformFlags);
  return StationWrite(kHdrSetAutoInformFlags, payload, sizeof payload);
}

// The caller's variable changes only after a reply of exactly four bytes, so on false it still
// holds its earlier value.
bool TDevice::RHN_GetAutoInformFlags(uint32_t& AutoInformFlags) {
  uint8_t buffer[4] = {};
  uint16_t received = 0;
  if (!StationRead(kHdrGetAutoInformFlags, kHdrGetAutoInformFlags, buffer, 4, received, kTimeoutStationRead) ||
      received != 4)
    return false;
  AutoInformFlags = plu::le::Get32(buffer);
  return true;
}

bool TDevice::RHN_ReadSerialNumber(uint32_t& SerialNumber) {
  uint8_t buffer[4] = {};
  uint16_t received = 0;
  if (!StationRead(kHdrReadSerialNumber, kHdrReadSerialNumber, buffer, 4, received, kTimeoutStationRead) ||
      received != 4)
    return false;
  SerialNumber = plu::le::Get32(buffer);
  return true;
}

bool TDevice::RHN_WriteSerialNumber(uint32_t SerialNumber) {
  uint8_t payload[4];
  plu::le::Put32(payload, SerialNumber);
  return StationWrite(kHdrWriteSerialNumber, payload, sizeof payload);
}

// Binds the headers and the time-out, leaving ReadRecord to supply buffer, size and count. It
// captures this because ReadRecord is a free function and has no device of its own.
#define PLU_STATION_READ(REQ, REP, TIMEOUT) \
  [this](uint8_t* b, uint16_t n, uint16_t& r) { return StationRead(REQ, REP, b, n, r, TIMEOUT); }

bool TDevice::RHN_ReadSettings(TEEPromSettings& Settings) {
  return ReadRecord(PLU_STATION_READ(kHdrReadSettings, kHdrReadSettings, kTimeoutStationRead), Settings);
}

bool TDevice::RHN_WriteSettings(const TEEPromSettings& Settings) {
  uint8_t payload[TEEPromSettings::WireSize];
  // The array has exactly WireSize bytes, so Encode can't take its early return for a short span
  // and fills each byte; that is why payload needs no initial value.
  plu::Encode(Settings, payload);
  return StationWrite(kHdrWriteSettings, payload, sizeof payload);
}

bool TDevice::RHN_ReadSecurity(TEEPromSecurity& Security) {
  return ReadRecord(PLU_STATION_READ(kHdrReadSecurity, kHdrReadSecurity, kTimeoutStationRead), Security);
}

// Sends all eight bytes, so the fields a caller doesn't mean to change must hold the values read
// before.
bool TDevice::RHN_WriteSecurity(const TEEPromSecurity& Security) {
  uint8_t payload[TEEPromSecurity::WireSize];
  plu::Encode(Security, payload);
  return StationWrite(kHdrWriteSecurity, payload, sizeof payload);
}

bool TDevice::RHN_ReadDCCSettings(TEEPromDCCSettings& DCCSettings) {
  return ReadRecord(PLU_STATION_READ(kHdrReadDCCSettings, kHdrReadDCCSettings, kTimeoutStationRead), DCCSettings);
}

bool TDevice::RHN_WriteDCCSettings(const TEEPromDCCSettings& DCCSettings) {
  uint8_t payload[TEEPromDCCSettings::WireSize];
  plu::Encode(DCCSettings, payload);
  return StationWrite(kHdrWriteDCCSettings, payload, sizeof payload);
}

bool TDevice::RHN_GetWirelessModuleVersion(TWirelessModuleVersion& WirelessModuleVersion) {
  // 66 bytes, more than the 62 one report carries: a station that claims the whole record in
  // one report has not sent it whole, and the record stays as it was.
  return ReadRecord(PLU_STATION_READ(kHdrWirelessModuleVersion, kHdrWirelessModuleVersion, kTimeoutStationRead),
                    WirelessModuleVersion);
}

// The parameter itself serves as the one-byte payload.
bool TDevice::RHN_RMBus_GetData(uint8_t GroupAddress) { return StationWrite(kHdrRMBusGetData, &GroupAddress, 1); }

bool TDevice::RHN_RMBus_ProgramModule(uint8_t ModuleAddress) {
  return StationWrite(kHdrRMBusProgramModule, &ModuleAddress, 1);
}

// Sends the request and takes the reply into the record. RHN_SystemState_GetData sends the same
// header but hands no data back to its caller.
bool TDevice::RHN_GetSystemState(TSystemStateData& SystemStateData) {
  return ReadRecord(PLU_STATION_READ(kHdrSystemStateRequest, kHdrSystemStateReply, kTimeoutStationRead),
                    SystemStateData);
}

bool TDevice::RHN_SystemState_GetData() { return StationWrite(kHdrSystemStateRequest, nullptr, 0); }

bool TDevice::RHN_GetNetworkChildren(TNetworkChildren& NetworkChildren) {
  // Unlike the records read through ReadRecord, this one is cleared first, so after a failure it
  // is empty instead of keeping its old values.
  NetworkChildren = TNetworkChildren{};
  uint8_t buffer[kRecordRoom] = {};
  uint16_t received = 0;
  // Only a reply longer than 33 bytes is refused. One with Count = 2 and two addresses has 1 + 2 *
  // 2 = 5 bytes and is accepted; the zeroed buffer supplies the other 28.
  if (!StationRead(kHdrNetworkChildrenRequest, kHdrNetworkChildrenReply, buffer, TNetworkChildren::WireSize, received,
                   kTimeoutNetworkChildren) ||
      received > TNetworkChildren::WireSize)
    return false;
  // A shorter reply fills the record's first bytes; the rest stays 0.
  return plu::Decode(std::span<const uint8_t>(buffer, TNetworkChildren::WireSize), NetworkChildren);
}

// Needs the full six bytes. The request goes out with 0x89 and the reply is expected with 0x88.
bool TDevice::RHN_GetRailCom(TRailComData& RailComData) {
  return ReadRecord(PLU_STATION_READ(kHdrRailComRequest, kHdrRailComReply, kTimeoutStationRead), RailComData);
}

// Sends the request alone; the caller learns whether it went out, not what the station answers.
bool TDevice::RHN_RailCom_GetData() { return StationWrite(kHdrRailComRequest, nullptr, 0); }

#undef PLU_STATION_READ
