/*
 * Holds the plain data exchanged with station and handheld, and the means to turn it into bytes.
 * Each struct has zero defaults, its wire size and memberwise equality; its RecordFields
 * specialization pairs names with member pointers, and the plu::Encode and plu::Decode overloads
 * follow that list. The order of members in a struct therefore has no effect on the wire, while
 * the order in the list does. A new record needs the struct, its list, a declaration at the end
 * and the matching line in Records.cpp.
 */
#pragma once
// Station and handheld records with their wire images. Each record is described once, field
// after field in wire order (plu::RecordFields); the codec encodes and decodes from that
// description, little-endian, with no padding, never by copying memory, and plutool's settings
// table takes its names from it.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>

#include "device/StationProtocol.h"

// Codes, not step counts: ss128 travels as 2. The fixed uint8_t base keeps the enumeration to one
// byte and lets it hold a value without a name, such as 7, so a switch over it needs a path for
// the rest.
enum TSpeedSteps : uint8_t { ss14 = 0, ss28 = 1, ss128 = 2 };
enum TKeyStopMode : uint8_t { ksmTrackPowerToggle = 0, ksmEmergencyStopToggle = 1 };
// The values combine as bits: ptBitOnly | ptByteOnly is 1 | 2 = 3, which is ptBoth.
enum TProgrammingType : uint8_t { ptNothing = 0, ptBitOnly = 1, ptByteOnly = 2, ptBoth = 3 };
// Zero is an action here, not "do nothing": a default-constructed TEEPromSettings says
// wlmTrackPowerOff, and wlmNothing has to be set as 2.
enum TWirelessLostMode : uint8_t { wlmTrackPowerOff = 0, wlmEmergencyStop = 1, wlmNothing = 2 };

// On the wire Index is at offset 0, Flags at 1, SectorNumber at 2, SectorAdress at 6 and
// SectorSize at 10, 14 bytes in all. In memory the 32-bit members are usually aligned to 4, which
// makes the struct 16 bytes, so it can't be laid over a reply.
struct TSectorInfo {
  static constexpr uint16_t WireSize = plu::station::kSectorInfoSize;
  uint8_t Index = 0;
  uint8_t Flags = 0;
  uint32_t SectorNumber = 0;
  uint32_t SectorAdress = 0;
  uint32_t SectorSize = 0;
  // Compares member by member, so padding bytes can't make two equal records differ.
  bool operator==(const TSectorInfo&) const = default;
};

// Three 16-bit values take bytes 0 to 5, UseForProduction is byte 6 and Code byte 7. The codec
// checks no ranges; numbers pass as they are.
struct TEEPromSecurity {
  static constexpr uint16_t WireSize = plu::station::kEEPromSecuritySize;
  uint16_t MaxWorkingTemperature = 0;
  uint16_t CoolingTemperature = 0;
  uint16_t HighCurrentLimit = 0;
  bool UseForProduction = false;
  uint8_t Code = 0;
  bool operator==(const TEEPromSecurity&) const = default;
};

// Eight single bytes and the eight of Reserved make 16. The record is written as a whole, so to
// change one setting, read the record first; starting from a default-constructed one would send
// zeros for the others.
struct TEEPromSettings {
  static constexpr uint16_t WireSize = plu::station::kEEPromSettingsSize;
  // Enumerations are kept as the byte the station sent; a value outside the named ones
  // passes through unchanged.
  TSpeedSteps DefaultSpeedSteps = ss14;
  bool EnableRailCom = false;
  bool EnableBitModifyOnLongAddress = false;
  TKeyStopMode KeyStopMode = ksmTrackPowerToggle;
  TProgrammingType ProgrammingType = ptNothing;
  TWirelessLostMode WirelessLostMode = wlmTrackPowerOff;
  uint8_t WirelessLostTime = 0;
  uint8_t ChannelCount = 0;
  // Decoded and encoded like the other fields, so a read, a change and a write return these bytes
  // as the station sent them. They count in operator== too.
  std::array<uint8_t, 8> Reserved{};
  bool operator==(const TEEPromSettings&) const = default;
};

// Six single bytes take offsets 0 to 5, and the three limits stand at 6, 8 and 10. An
// ExternalSCDLimit of 300 (0x012C) goes out as 2C 01.
struct TEEPromDCCSettings {
  static constexpr uint16_t WireSize = plu::station::kEEPromDCCSettingsSize;
  uint8_t StartupResetPackageCount = 0;
  uint8_t ContinueResetPackageCount = 0;
  uint8_t ProgramPackageCount = 0;
  bool BitVerifyToOne = false;
  uint8_t ExternalSCDIncrement = 0;
  uint8_t InternalSCDIncrement = 0;
  uint16_t ExternalSCDLimit = 0;
  uint16_t InternalSCDLimit = 0;
  uint16_t ProgrammingSCDLimit = 0;
  bool operator==(const TEEPromDCCSettings&) const = default;
};

struct TSystemStateData {
  static constexpr uint16_t WireSize = plu::station::kSystemStateDataSize;
  // Signed, as are the next two: the bytes FF FF read as -1, not 65535.
  int16_t Current = 0;
  int16_t FilteredCurrent = 0;
  int16_t Temperature = 0;
  uint8_t CentralState = 0;
  uint8_t CentralStateEx = 0;
  uint8_t LastXBusAddress = 0;
  uint8_t LastRSSI = 0;
  uint8_t LastLQI = 0;
  uint8_t ActiveChannel = 0;
  uint16_t LastNetworkAddress = 0;
  bool operator==(const TSystemStateData&) const = default;
};

struct TRailComData {
  static constexpr uint16_t WireSize = plu::station::kRailComDataSize;
  uint8_t State = 0;
  // Holds offset 1, so that Address starts at 2. Dropping it from the field list would shift the
  // rest and leave 5 bytes instead of 6.
  uint8_t Reserved = 0;
  uint16_t Address = 0;
  uint8_t Temperature = 0;
  uint8_t Speed = 0;
  bool operator==(const TRailComData&) const = default;
};

struct TNetworkChildren {
  static constexpr uint16_t WireSize = plu::station::kNetworkChildrenSize;
  uint8_t Count = 0; // entries of NetworkAddress in use
  // Decode does not compare Count with the 16 entries here, and a byte can say up to 255, so a
  // loop must stop at whichever is smaller.
  std::array<uint16_t, 16> NetworkAddress{};
  bool operator==(const TNetworkChildren&) const = default;
};

struct TWirelessModuleVersion {
  static constexpr uint16_t WireSize = plu::station::kWirelessModuleVersionSize;
  uint16_t Version = 0;
  // All 64 bytes can be text, so a terminating zero is not guaranteed; pass the length along when
  // making a string of it.
  std::array<uint8_t, 64> Name{}; // text bytes as the station sends them
  bool operator==(const TWirelessModuleVersion&) const = default;
};

struct TFlashInfo {
  static constexpr uint16_t WireSize = plu::station::kFlashInfoSize;
  uint32_t TotalSize = 0;
  uint32_t ResourceOffset = 0;
  // A plain byte, not a bool, so the value sent is kept as it is. It is the ninth and last byte on
  // the wire, while the struct is usually padded to 12.
  uint8_t Valid = 0;
  bool operator==(const TFlashInfo&) const = default;
};

// Five 32-bit values take 20 bytes and SoftwareVersion the last two, at offset 20.
struct TTestVersion {
  static constexpr uint16_t WireSize = plu::station::kTestVersionSize;
  uint32_t ResourceVersion = 0;
  uint32_t ResourceRequiredVersion = 0;
  uint32_t SPIFlashTotalSize = 0;
  uint32_t SPIFlashResourceOffset = 0;
  uint32_t CPUType = 0;
  uint16_t SoftwareVersion = 0;
  bool operator==(const TTestVersion&) const = default;
};

// Three 16-bit values take bytes 0 to 5; the four single bytes after them end the record at 10.
struct TTestState {
  static constexpr uint16_t WireSize = plu::station::kTestStateSize;
  uint16_t ADC_PositionValue = 0;
  uint16_t ADC_BatteryValue = 0;
  uint16_t NumberButtonState = 0;
  uint8_t FunctionButtonState = 0;
  uint8_t Position = 0;
  uint8_t LQI = 0;
  uint8_t RSSI = 0;
  bool operator==(const TTestState&) const = default;
};

namespace plu {

// One field of a record: its name (the member's own) and the member.
template <class Record, class Value> struct RecordField {
  // Views the string literal made by PLU_FIELD, which lives as long as the program, so the name
  // can be kept without a copy.
  std::string_view name;
  // Applied as record.*member, so one list serves both reading and writing. Its type Value is what
  // Put and Take choose their branch by.
  Value Record::*member;
};

// The fields of each record in wire order; a record's codec and every table of its fields
// walk this description, so a field is named and placed in one line only.
template <class Record> struct RecordFields;

// The text is made from the member's identifier, so renaming a member also changes the name that
// tables built on this list show. The type follows the declaration: widening a member changes the
// described size and trips the assert in Records.cpp.
#define PLU_FIELD(R, name) \
  RecordField<R, decltype(R::name)> { #name, &R::name }
// The primary template is only declared, so a record without a specialization like this one can't
// be given a codec: the macro in Records.cpp fails to compile.
template <> struct RecordFields<TSectorInfo> {
  static constexpr auto kFields = std::make_tuple(
      PLU_FIELD(TSectorInfo, Index), PLU_FIELD(TSectorInfo, Flags), PLU_FIELD(TSectorInfo, SectorNumber),
      PLU_FIELD(TSectorInfo, SectorAdress), PLU_FIELD(TSectorInfo, SectorSize));
};
template <> struct RecordFields<TEEPromSecurity> {
  static constexpr auto kFields =
      std::make_tuple(PLU_FIELD(TEEPromSecurity, MaxWorkingTemperature), PLU_FIELD(TEEPromSecurity, CoolingTemperature),
                      PLU_FIELD(TEEPromSecurity, HighCurrentLimit), PLU_FIELD(TEEPromSecurity, UseForProduction),
                      PLU_FIELD(TEEPromSecurity, Code));
};
// The first eight entries are one byte wide each; exchanging two would pass the size check and
// silently swap two settings.
template <> struct RecordFields<TEEPromSettings> {
  static constexpr auto kFields =
      std::make_tuple(PLU_FIELD(TEEPromSettings, DefaultSpeedSteps), PLU_FIELD(TEEPromSettings, EnableRailCom),
                      PLU_FIELD(TEEPromSettings, EnableBitModifyOnLongAddress), PLU_FIELD(TEEPromSettings, KeyStopMode),
                      PLU_FIELD(TEEPromSettings, ProgrammingType), PLU_FIELD(TEEPromSettings, WirelessLostMode),
                      PLU_FIELD(TEEPromSettings, WirelessLostTime), PLU_FIELD(TEEPromSettings, ChannelCount),
                      PLU_FIELD(TEEPromSettings, Reserved));
};
template <> struct RecordFields<TEEPromDCCSettings> {
  static constexpr auto kFields = std::make_tuple(
      PLU_FIELD(TEEPromDCCSettings, StartupResetPackageCount), PLU_FIELD(TEEPromDCCSettings, ContinueResetPackageCount),
      PLU_FIELD(TEEPromDCCSettings, ProgramPackageCount), PLU_FIELD(TEEPromDCCSettings, BitVerifyToOne),
      PLU_FIELD(TEEPromDCCSettings, ExternalSCDIncrement), PLU_FIELD(TEEPromDCCSettings, InternalSCDIncrement),
      PLU_FIELD(TEEPromDCCSettings, ExternalSCDLimit), PLU_FIELD(TEEPromDCCSettings, InternalSCDLimit),
      PLU_FIELD(TEEPromDCCSettings, ProgrammingSCDLimit));
};
template <> struct RecordFields<TSystemStateData> {
  static constexpr auto kFields =
      std::make_tuple(PLU_FIELD(TSystemStateData, Current), PLU_FIELD(TSystemStateData, FilteredCurrent),
                      PLU_FIELD(TSystemStateData, Temperature), PLU_FIELD(TSystemStateData, CentralState),
                      PLU_FIELD(TSystemStateData, CentralStateEx), PLU_FIELD(TSystemStateData, LastXBusAddress),
                      PLU_FIELD(TSystemStateData, LastRSSI), PLU_FIELD(TSystemStateData, LastLQI),
                      PLU_FIELD(TSystemStateData, ActiveChannel), PLU_FIELD(TSystemStateData, LastNetworkAddress));
};
template <> struct RecordFields<TRailComData> {
  static constexpr auto kFields = std::make_tuple(PLU_FIELD(TRailComData, State), PLU_FIELD(TRailComData, Reserved),
                                                  PLU_FIELD(TRailComData, Address),
                                                  PLU_FIELD(TRailComData, Temperature), PLU_FIELD(TRailComData, Speed));
};
// The array is one entry; the codec loops over its elements, so two entries stand for 17 values.
template <> struct RecordFields<TNetworkChildren> {
  static constexpr auto kFields =
      std::make_tuple(PLU_FIELD(TNetworkChildren, Count), PLU_FIELD(TNetworkChildren, NetworkAddress));
};
template <> struct RecordFields<TWirelessModuleVersion> {
  static constexpr auto kFields =
      std::make_tuple(PLU_FIELD(TWirelessModuleVersion, Version), PLU_FIELD(TWirelessModuleVersion, Name));
};
template <> struct RecordFields<TFlashInfo> {
  static constexpr auto kFields = std::make_tuple(PLU_FIELD(TFlashInfo, TotalSize),
                                                  PLU_FIELD(TFlashInfo, ResourceOffset), PLU_FIELD(TFlashInfo, Valid));
};
template <> struct RecordFields<TTestVersion> {
  static constexpr auto kFields =
      std::make_tuple(PLU_FIELD(TTestVersion, ResourceVersion), PLU_FIELD(TTestVersion, ResourceRequiredVersion),
                      PLU_FIELD(TTestVersion, SPIFlashTotalSize), PLU_FIELD(TTestVersion, SPIFlashResourceOffset),
                      PLU_FIELD(TTestVersion, CPUType), PLU_FIELD(TTestVersion, SoftwareVersion));
};
template <> struct RecordFields<TTestState> {
  static constexpr auto kFields =
      std::make_tuple(PLU_FIELD(TTestState, ADC_PositionValue), PLU_FIELD(TTestState, ADC_BatteryValue),
                      PLU_FIELD(TTestState, NumberButtonState), PLU_FIELD(TTestState, FunctionButtonState),
                      PLU_FIELD(TTestState, Position), PLU_FIELD(TTestState, LQI), PLU_FIELD(TTestState, RSSI));
};
#undef PLU_FIELD

// Encode writes exactly T::WireSize bytes; Decode reads exactly T::WireSize bytes.
// Both require a span of at least that size (checked; a shorter span does nothing and
// Decode then returns false).
#define PLU_DECLARE_RECORD_CODEC(T)                     \
  void Encode(const T& record, std::span<uint8_t> out); \
  bool Decode(std::span<const uint8_t> in, T& record);

// The overloads live in plu but the records are global, so a call from outside plu must be written
// plu::Encode or plu::Decode. The record's type picks the overload. A line here without its
// partner in Records.cpp shows up only when linking a call.
PLU_DECLARE_RECORD_CODEC(TSectorInfo)
PLU_DECLARE_RECORD_CODEC(TEEPromSecurity)
PLU_DECLARE_RECORD_CODEC(TEEPromSettings)
PLU_DECLARE_RECORD_CODEC(TEEPromDCCSettings)
PLU_DECLARE_RECORD_CODEC(TSystemStateData)
PLU_DECLARE_RECORD_CODEC(TRailComData)
PLU_DECLARE_RECORD_CODEC(TNetworkChildren)
PLU_DECLARE_RECORD_CODEC(TWirelessModuleVersion)
PLU_DECLARE_RECORD_CODEC(TFlashInfo)
PLU_DECLARE_RECORD_CODEC(TTestVersion)
PLU_DECLARE_RECORD_CODEC(TTestState)

#undef PLU_DECLARE_RECORD_CODEC

} // namespace plu
