#include "device/Records.h"

#include "device/LittleEndian.h"

namespace plu {
using le::Reader;
using le::Writer;

#define PLU_RECORD_CODEC(T, ENCODE_BODY, DECODE_BODY) \
  void Encode(const T& r, std::span<uint8_t> out) {   \
    if (out.size() < T::WireSize) return;             \
    Writer w(out.first(T::WireSize));                 \
    ENCODE_BODY                                       \
  }                                                   \
  bool Decode(std::span<const uint8_t> in, T& r) {    \
    if (in.size() < T::WireSize) return false;        \
    Reader d(in.first(T::WireSize));                  \
    DECODE_BODY                                       \
    return true;                                      \
  }

PLU_RECORD_CODEC(
    TSectorInfo,
    {
      w.U8(r.Index);
      w.U8(r.Flags);
      w.U32(r.SectorNumber);
      w.U32(r.SectorAdress);
      w.U32(r.SectorSize);
    },
    {
      r.Index = d.U8();
      r.Flags = d.U8();
      r.SectorNumber = d.U32();
      r.SectorAdress = d.U32();
      r.SectorSize = d.U32();
    })

PLU_RECORD_CODEC(
    TEEPromSecurity,
    {
      w.U16(r.MaxWorkingTemperature);
      w.U16(r.CoolingTemperature);
      w.U16(r.HighCurrentLimit);
      w.Bool(r.UseForProduction);
      w.U8(r.Code);
    },
    {
      r.MaxWorkingTemperature = d.U16();
      r.CoolingTemperature = d.U16();
      r.HighCurrentLimit = d.U16();
      r.UseForProduction = d.Bool();
      r.Code = d.U8();
    })

PLU_RECORD_CODEC(
    TEEPromSettings,
    {
      w.U8(r.DefaultSpeedSteps);
      w.Bool(r.EnableRailCom);
      w.Bool(r.EnableBitModifyOnLongAddress);
      w.U8(r.KeyStopMode);
      w.U8(r.ProgrammingType);
      w.U8(r.WirelessLostMode);
      w.U8(r.WirelessLostTime);
      w.U8(r.ChannelCount);
      w.Bytes(r.Reserved);
    },
    {
      r.DefaultSpeedSteps = static_cast<TSpeedSteps>(d.U8());
      r.EnableRailCom = d.Bool();
      r.EnableBitModifyOnLongAddress = d.Bool();
      r.KeyStopMode = static_cast<TKeyStopMode>(d.U8());
      r.ProgrammingType = static_cast<TProgrammingType>(d.U8());
      r.WirelessLostMode = static_cast<TWirelessLostMode>(d.U8());
      r.WirelessLostTime = d.U8();
      r.ChannelCount = d.U8();
      d.Bytes(r.Reserved);
    })

PLU_RECORD_CODEC(
    TEEPromDCCSettings,
    {
      w.U8(r.StartupResetPackageCount);
      w.U8(r.ContinueResetPackageCount);
      w.U8(r.ProgramPackageCount);
      w.Bool(r.BitVerifyToOne);
      w.U8(r.ExternalSCDIncrement);
      w.U8(r.InternalSCDIncrement);
      w.U16(r.ExternalSCDLimit);
      w.U16(r.InternalSCDLimit);
      w.U16(r.ProgrammingSCDLimit);
    },
    {
      r.StartupResetPackageCount = d.U8();
      r.ContinueResetPackageCount = d.U8();
      r.ProgramPackageCount = d.U8();
      r.BitVerifyToOne = d.Bool();
      r.ExternalSCDIncrement = d.U8();
      r.InternalSCDIncrement = d.U8();
      r.ExternalSCDLimit = d.U16();
      r.InternalSCDLimit = d.U16();
      r.ProgrammingSCDLimit = d.U16();
    })

PLU_RECORD_CODEC(
    TSystemStateData,
    {
      w.I16(r.Current);
      w.I16(r.FilteredCurrent);
      w.I16(r.Temperature);
      w.U8(r.CentralState);
      w.U8(r.CentralStateEx);
      w.U8(r.LastXBusAddress);
      w.U8(r.LastRSSI);
      w.U8(r.LastLQI);
      w.U8(r.ActiveChannel);
      w.U16(r.LastNetworkAddress);
    },
    {
      r.Current = d.I16();
      r.FilteredCurrent = d.I16();
      r.Temperature = d.I16();
      r.CentralState = d.U8();
      r.CentralStateEx = d.U8();
      r.LastXBusAddress = d.U8();
      r.LastRSSI = d.U8();
      r.LastLQI = d.U8();
      r.ActiveChannel = d.U8();
      r.LastNetworkAddress = d.U16();
    })

PLU_RECORD_CODEC(
    TRailComData,
    {
      w.U8(r.State);
      w.U8(r.Reserved);
      w.U16(r.Address);
      w.U8(r.Temperature);
      w.U8(r.Speed);
    },
    {
      r.State = d.U8();
      r.Reserved = d.U8();
      r.Address = d.U16();
      r.Temperature = d.U8();
      r.Speed = d.U8();
    })

PLU_RECORD_CODEC(
    TNetworkChildren,
    {
      w.U8(r.Count);
      for (uint16_t a : r.NetworkAddress) w.U16(a);
    },
    {
      r.Count = d.U8();
      for (uint16_t& a : r.NetworkAddress) a = d.U16();
    })

PLU_RECORD_CODEC(
    TWirelessModuleVersion,
    {
      w.U16(r.Version);
      w.Bytes(r.Name);
    },
    {
      r.Version = d.U16();
      d.Bytes(r.Name);
    })

PLU_RECORD_CODEC(
    TFlashInfo,
    {
      w.U32(r.TotalSize);
      w.U32(r.ResourceOffset);
      w.U8(r.Valid);
    },
    {
      r.TotalSize = d.U32();
      r.ResourceOffset = d.U32();
      r.Valid = d.U8();
    })

PLU_RECORD_CODEC(
    TTestVersion,
    {
      w.U32(r.ResourceVersion);
      w.U32(r.ResourceRequiredVersion);
      w.U32(r.SPIFlashTotalSize);
      w.U32(r.SPIFlashResourceOffset);
      w.U32(r.CPUType);
      w.U16(r.SoftwareVersion);
    },
    {
      r.ResourceVersion = d.U32();
      r.ResourceRequiredVersion = d.U32();
      r.SPIFlashTotalSize = d.U32();
      r.SPIFlashResourceOffset = d.U32();
      r.CPUType = d.U32();
      r.SoftwareVersion = d.U16();
    })

PLU_RECORD_CODEC(
    TTestState,
    {
      w.U16(r.ADC_PositionValue);
      w.U16(r.ADC_BatteryValue);
      w.U16(r.NumberButtonState);
      w.U8(r.FunctionButtonState);
      w.U8(r.Position);
      w.U8(r.LQI);
      w.U8(r.RSSI);
    },
    {
      r.ADC_PositionValue = d.U16();
      r.ADC_BatteryValue = d.U16();
      r.NumberButtonState = d.U16();
      r.FunctionButtonState = d.U8();
      r.Position = d.U8();
      r.LQI = d.U8();
      r.RSSI = d.U8();
    })

#undef PLU_RECORD_CODEC

} // namespace plu
