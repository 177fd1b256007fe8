#pragma once
// The station device object: one command station opened through the USB HID component,
// with its identification, its sector table, the request transfer, and every station,
// handheld-relay and wireless-handheld command.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "device/ExchangeFault.h"
#include "device/ListView.h"
#include "device/Records.h"
#include "device/StationProtocol.h"

class TUSB;
class TStringContainer;
class TDevice;
namespace plu {
class Clock;
}

enum TDeviceMode : uint8_t { dmUnknown = 0, dmBootLoader = 1, dmProgram = 2 };

using TSetProgressEvent = std::function<void(TDevice* Sender, int32_t Max, int32_t Position)>;

// One flash sector or the EEPROM area of the station, as its bootloader describes it.
class TSector {
public:
  // A sector with only its device and index set; no description, no row.
  TSector(TDevice* aDevice, uint8_t aIndex);
  virtual ~TSector();
  TSector(const TSector&) = delete;
  TSector& operator=(const TSector&) = delete;

  // A new sector whose description the station gave and marked valid, or null.
  static std::unique_ptr<TSector> Scan(TDevice* aDevice, plu::ListView* aListView, uint8_t aIndex);

  // Reads the description again; true when it came whole and is marked valid.
  bool Update();
  // Erases the sector and reads its description back.
  bool Erase(std::string& Error);

  // Reads up to 54 bytes from Adress into Buffer (room for BufferSize bytes); the number of
  // bytes the station sent, or -1.
  int32_t ReadChunk(uint8_t* Buffer, uint16_t BufferSize, uint32_t Adress, uint32_t Count);
  // Writes up to 54 bytes of Data to Adress; the number of bytes the station wrote, or -1.
  int32_t WriteChunk(const uint8_t* Data, uint32_t Adress, uint32_t Count);

  bool IsFlash() const { return fSectorInfo.Index != plu::station::kEEPromSectorIndex; }
  bool IsEEProm() const { return fSectorInfo.Index == plu::station::kEEPromSectorIndex; }
  uint32_t Number() const { return fSectorInfo.SectorNumber; }
  uint32_t Adress() const { return fSectorInfo.SectorAdress; }
  uint32_t Size() const { return fSectorInfo.SectorSize; }
  uint8_t Flags() const { return fSectorInfo.Flags; }
  bool Valid() const { return (fSectorInfo.Flags & plu::station::kSectorValid) != 0; }
  bool Erased() const { return (fSectorInfo.Flags & plu::station::kSectorErased) != 0; }
  bool Eraseable() const { return (fSectorInfo.Flags & plu::station::kSectorEraseable) != 0; }
  bool Writeable() const { return (fSectorInfo.Flags & plu::station::kSectorWriteable) != 0; }
  bool Readable() const { return (fSectorInfo.Flags & plu::station::kSectorReadable) != 0; }

  uint8_t Index() const { return fIndex; }
  const TSectorInfo& SectorInfo() const { return fSectorInfo; }
  TDevice* Device() const { return fDevice; }
  plu::ListItem* ListItem() const { return fListItem.get(); }
  bool EraseFlag() const { return fEraseFlag; }
  void SetEraseFlag(bool Value) { fEraseFlag = Value; }

private:
  void UpdateListItem();

  bool fEraseFlag = false;
  TDevice* fDevice = nullptr;
  std::unique_ptr<plu::ListItem> fListItem;
  uint8_t fIndex = 0;
  TSectorInfo fSectorInfo;
};

class TDevice {
public:
  // aUSB must outlive the device; aListView (may be null) must outlive the sectors' rows.
  // aClock (may be null: the system tick counter) times every wait and the progress start.
  TDevice(TUSB* aUSB, plu::ListView* aListView, plu::Clock* aClock = nullptr);
  virtual ~TDevice();
  TDevice(const TDevice&) = delete;
  TDevice& operator=(const TDevice&) = delete;

  // ---- The sector list (ordered, owning) ----
  int32_t Count() const { return static_cast<int32_t>(fSectors.size()); }
  TSector* Get(int32_t Index) const; // null outside 0 .. Count()-1
  void Add(std::unique_ptr<TSector> Sector);
  void DestroyAll();

  // ---- Properties ----
  const std::string& DeviceName() const { return fDeviceName; }
  TUSB* USB() const { return fUSB; }
  TDeviceMode Mode() const { return fMode; }
  bool FirmwareValid() const { return fFirmwareValid; }
  uint32_t BootloaderVersion() const { return fBootloaderVersion; }
  uint32_t FirmwareVersion() const { return fFirmwareVersion; }
  const std::string& Manufacturer() const { return fManufacturer; }
  const std::string& Description() const { return fDescription; }
  plu::ListView* ListView() const { return fListView; }
  // Why the last exchange failed; None after one that went through.
  plu::ExchangeFault LastFault() const { return fLastFault; }

  // ---- Transfer primitives (endpoint 1) ----
  // One request out (nothing when WriteHeader is 0), then, when ReadBuffer and ReadDataSize
  // are given, the first reply with ReceiveHeader within ReceiveTimeOut. ReadDataSize gets the
  // reply's payload length, never more than the 62 bytes one report carries (a length byte
  // that claims more counts only what arrived); at most MaxReadBufferSize of them are copied
  // to ReadBuffer.
  bool TransferEx(uint8_t WriteHeader, uint8_t ReceiveHeader, const uint8_t* WriteBuffer, uint16_t WriteDataSize,
                  uint8_t* ReadBuffer, uint16_t MaxReadBufferSize, uint16_t* ReadDataSize, uint32_t ReceiveTimeOut);
  bool Transfer(uint8_t Header, const uint8_t* WriteBuffer, uint16_t WriteDataSize, uint8_t* ReadBuffer,
                uint16_t MaxReadBufferSize, uint16_t* ReadDataSize, uint32_t ReceiveTimeOut);
  // A request relayed over the station's wireless network to the handheld at NetworkAddress:
  // acceptance, completion and (when ReadBuffer is given) the answer. ReadDataSize gets the
  // number of answer data bytes copied.
  bool TransferWireless(uint16_t NetworkAddress, uint8_t Header, const uint8_t* WriteBuffer, uint16_t WriteDataSize,
                        uint8_t* ReadBuffer, uint16_t MaxReadBufferSize, uint16_t* ReadDataSize,
                        uint32_t ReceiveTimeOut);

  // ---- Progress ----
  void RegisterEvents(TSetProgressEvent aOnSetProgress);
  void StartProgress(int32_t Max);
  void SetProgress(int32_t Position);
  void StopProgress();
  int32_t MaxProgress() const { return fMaxProgress; }
  uint32_t StartTime() const { return fStartTime; }

  // ---- Handlers for the USB component's notices ----
  void OnArrival(TUSB* Sender);   // opens DeviceName() again
  void OnConnected(TUSB* Sender); // Update(false)

  // ---- Identification and sector table ----
  void Update(bool OnlyBaseInformation);
  bool GetDeviceInfo(TDeviceMode& Mode, bool& FirmwareValid, uint32_t& BootloaderVersion, uint32_t& FirmwareVersion,
                     std::string& Manufacturer, std::string& Description);
  TSector* FindSectorByAddress(uint32_t Adress) const;
  uint32_t GetTotalSectorSize() const;
  uint32_t GetLowestFlashAddress() const;

  // ---- Station flash programming (bootloader mode) ----
  // The image covers GetTotalSectorSize() bytes from GetLowestFlashAddress(); null with Error set
  // on failure.
  std::unique_ptr<uint8_t[]> BuildFirmware(const std::string& FileName, const TStringContainer* FirmwareContainer,
                                           std::string& Error);
  // Buffer holds GetTotalSectorSize() bytes (as BuildFirmware returns); null sends nothing.
  bool DownloadEx(const uint8_t* Buffer, std::string& Error);
  bool VerifyEx(const uint8_t* Buffer, std::string& Error);
  bool DownloadFile(const std::string& FileName, std::string& Error);
  bool DownloadContainer(const TStringContainer* StringContainer, std::string& Error);
  bool VerifyFile(const std::string& FileName, std::string& Error);
  bool VerifyContainer(const TStringContainer* StringContainer, std::string& Error);
  bool Erase(std::string& Error);
  bool FinishProgram(std::string& Error);
  bool Start(std::string& Error);
  bool Reset(bool ClearFirmwareValid, std::string& Error);

  // ---- Station commands (application mode only) ----
  bool RHN_SetAutoInformFlags(uint32_t AutoInformFlags);
  bool RHN_GetAutoInformFlags(uint32_t& AutoInformFlags);
  bool RHN_ReadSerialNumber(uint32_t& SerialNumber);
  bool RHN_WriteSerialNumber(uint32_t SerialNumber);
  bool RHN_ReadSettings(TEEPromSettings& Settings);
  bool RHN_WriteSettings(const TEEPromSettings& Settings);
  bool RHN_ReadSecurity(TEEPromSecurity& Security);
  bool RHN_WriteSecurity(const TEEPromSecurity& Security);
  bool RHN_ReadDCCSettings(TEEPromDCCSettings& DCCSettings);
  bool RHN_WriteDCCSettings(const TEEPromDCCSettings& DCCSettings);
  bool RHN_GetWirelessModuleVersion(TWirelessModuleVersion& WirelessModuleVersion);
  bool RHN_RMBus_GetData(uint8_t GroupAddress);
  bool RHN_RMBus_ProgramModule(uint8_t ModuleAddress);
  bool RHN_GetSystemState(TSystemStateData& SystemStateData);
  bool RHN_SystemState_GetData();
  bool RHN_GetNetworkChildren(TNetworkChildren& NetworkChildren);
  bool RHN_GetRailCom(TRailComData& RailComData);
  bool RHN_RailCom_GetData();

  // ---- Handheld update commands, relayed by the station ----
  // SendBuffer: an X-Bus message without check byte (header plus the data bytes its low four
  // bits count). -1 on failure, 0 when no answer was wanted, else the answer's byte count.
  int32_t PLU_SendBuffer(const uint8_t* SendBuffer, uint8_t* ReceiveBuffer, uint16_t ReceiveBufferSize);
  // Data: header first, without check byte; -1 without sending when Data holds fewer bytes
  // than the header announces.
  int32_t PLU_SendArray(std::span<const uint8_t> Data, uint8_t* ReceiveBuffer, uint16_t ReceiveBufferSize);
  bool PLU_EnterTestMode();
  bool PLU_ExitTestMode();
  bool PLU_GetVersionInfo(uint8_t& XBusVersion, uint8_t& XBusSubVersion, uint16_t& SoftwareVersion);
  bool PLU_ResetCPU(bool Wait);
  bool PLU_EnterBootMode();
  bool PLU_InitData();
  int32_t PLU_SendData(const uint8_t* Data, int32_t DataSize);
  bool PLU_WriteData(uint8_t Segment, uint8_t CheckSum);
  // Writes one 128-byte segment: 128 on success, -2 when a data piece was refused, -3 when
  // opening or closing the block failed.
  int32_t PLU_WriteBlock(uint8_t Segment, const uint8_t* Data);
  bool PLU_ExitBootMode();

  // ---- Wireless handheld commands ----
  bool PLPBL_GetInfo(uint16_t NetworkAddress, TFlashInfo& FlashInfo);
  bool PLPBL_EraseSector(uint16_t NetworkAddress, uint32_t Adress);
  bool PLPBL_VerifySector(uint16_t NetworkAddress, uint32_t Adress, const uint8_t* SectorData, uint8_t& ErrorPage);
  bool PLPBL_SectorEmpty(uint16_t NetworkAddress, uint32_t Adress, bool& Empty);
  int32_t PLPBL_PutData(uint16_t NetworkAddress, uint32_t Adress, const uint8_t* DataPointer, uint16_t DataSize,
                        bool Verify);
  int32_t PLPBL_GetData(uint16_t NetworkAddress, uint32_t Adress, uint8_t* DataPointer, uint16_t DataSize);
  bool PLPBL_LockUI(uint16_t NetworkAddress, uint8_t LockTime);
  bool PLPBL_ResetCPU(uint16_t NetworkAddress, bool ResetEEProm);
  bool PLP_ReadMACAddr(uint16_t NetworkAddress, uint16_t& MACAddr);
  bool PLP_WriteMACAddr(uint16_t NetworkAddress, uint16_t MACAddr);
  bool PLP_TestMode(uint16_t NetworkAddress, bool EnableTestMode, uint8_t DisplayMask);
  bool PLP_TestVersion(uint16_t NetworkAddress, TTestVersion& TestVersion);
  bool PLP_TestSymbol(uint16_t NetworkAddress, uint8_t SymbolIndex, bool SymbolState);
  bool PLP_TestSymbols(uint16_t NetworkAddress, uint8_t GroupIndex, uint8_t GroupState);
  int32_t PLP_TestReadEEProm(uint16_t NetworkAddress, uint16_t Offset, uint8_t* ReadData, uint16_t ReadBufferSize);
  int32_t PLP_TestWriteEEProm(uint16_t NetworkAddress, uint16_t Offset, const uint8_t* WriteData,
                              uint16_t WriteBufferSize);
  bool PLP_TestState(uint16_t NetworkAddress, TTestState& TestState);
  bool PLP_TestBrightnessContrast(uint16_t NetworkAddress, uint8_t Brightness, uint8_t Contrast);

  // The 16 page XOR sums, then the 16 page add sums, of a 4096-byte sector image.
  static std::array<uint8_t, 32> CalcPageChecksums(const uint8_t* SectorData);

private:
  void SetMode(TDeviceMode Value) { fMode = Value; }
  uint32_t Now() const; // milliseconds of the device's clock
  bool StationWrite(uint8_t Header, const uint8_t* Payload, uint16_t Size);
  bool StationRead(uint8_t RequestHeader, uint8_t ReplyHeader, uint8_t* Buffer, uint16_t Size, uint16_t& Received,
                   uint32_t TimeOut);
  bool XBusCommand(std::span<const uint8_t> Message, uint8_t AnswerCommand, uint8_t* Answer = nullptr,
                   uint16_t AnswerRoom = 0, int32_t* AnswerSize = nullptr);
  bool WirelessEcho(uint16_t NetworkAddress, uint8_t Header, std::span<const uint8_t> Data, uint32_t TimeOut);
  // False with Error set when the sector table is larger than any station flash.
  bool SectorTableFits(std::string& Error) const;

  std::string fDeviceName;
  std::string fManufacturer;
  std::string fDescription;
  uint32_t fBootloaderVersion = 0;
  uint32_t fFirmwareVersion = 0;
  int32_t fMaxProgress = 0;
  TUSB* fUSB = nullptr;
  plu::ListView* fListView = nullptr;
  TDeviceMode fMode = dmUnknown;
  bool fFirmwareValid = false;
  uint32_t fStartTime = 0;
  TSetProgressEvent fOnSetProgress;
  plu::Clock* fClock = nullptr;
  std::vector<std::unique_ptr<TSector>> fSectors;
  plu::ExchangeFault fLastFault = plu::ExchangeFault::None;

  friend class TSector;
};
