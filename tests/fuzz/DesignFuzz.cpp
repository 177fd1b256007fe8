// The stored window design reader over fuzzed streams. Properties: a stream is either read or
// refused with the design error (nothing else escapes), and what a read gives is written
// back as a stream that reads to the same components and writes back identical.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "firmware/DesignStream.h"
#include "firmware/MainFormDesign.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

struct Components {
  TStringContainer firmware;
  TBinaryContainer resource;
  plu::HidSettings hid;
  bool Read(std::span<const uint8_t> stream) {
    try {
      plu::ReadMainFormDesign(stream, firmware, resource, hid);
      return true;
    } catch (const plu::EDesignError&) { return false; }
  }
  std::vector<uint8_t> Write() const { return plu::WriteMainFormDesign(firmware, resource, hid); }
};

bool SameContainer(const TContainer& a, const TContainer& b) {
  return a.ID() == b.ID() && a.ModuleType() == b.ModuleType() && a.HardwareVersion() == b.HardwareVersion() &&
         a.SoftwareVersion() == b.SoftwareVersion() && a.FileName() == b.FileName() &&
         a.UpdateOnOpen() == b.UpdateOnOpen() && a.DesignLeft() == b.DesignLeft() && a.DesignTop() == b.DesignTop();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Components first;
  if (!first.Read(std::span<const uint8_t>(data, size))) return 0;
  const std::vector<uint8_t> written = first.Write();

  Components second;
  PLU_FUZZ_CHECK(second.Read(written));
  PLU_FUZZ_CHECK(SameContainer(first.firmware, second.firmware) && SameContainer(first.resource, second.resource));
  PLU_FUZZ_CHECK(first.firmware.Secure() == second.firmware.Secure());
  PLU_FUZZ_CHECK(first.firmware.HeldLines() == second.firmware.HeldLines());
  PLU_FUZZ_CHECK(first.resource.DataSize() == second.resource.DataSize());
  PLU_FUZZ_CHECK(
      first.resource.DataSize() == 0 ||
      std::equal(first.resource.Data(), first.resource.Data() + first.resource.DataSize(), second.resource.Data()));
  PLU_FUZZ_CHECK(first.hid.VendorID == second.hid.VendorID && first.hid.ProductID == second.hid.ProductID &&
                 first.hid.SyncDataReceived == second.hid.SyncDataReceived &&
                 first.hid.DropReceivedPackages == second.hid.DropReceivedPackages);
  PLU_FUZZ_CHECK(second.Write() == written);
  return 0;
}
