// HID report descriptors as a device might describe itself. Properties: a refused descriptor
// leaves the lengths as they were; an accepted one gives lengths a report can have (the
// report ID byte included, so never 1), and parsing is a pure function of the bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tests/fuzz/FuzzCheck.h"
#include "usb/ReportDescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> descriptor(data, size);
  const plu::ReportLengths sentinel{0x1111, 0x2222, 0x3333, true};
  plu::ReportLengths lengths = sentinel;
  const bool ok = plu::ParseReportDescriptor(descriptor, lengths);
  if (!ok) {
    PLU_FUZZ_CHECK(lengths.input == sentinel.input && lengths.output == sentinel.output &&
                   lengths.feature == sentinel.feature && lengths.usesReportIds == sentinel.usesReportIds);
    return 0;
  }
  for (uint16_t length : {lengths.input, lengths.output, lengths.feature}) PLU_FUZZ_CHECK(length != 1);
  plu::ReportLengths again;
  PLU_FUZZ_CHECK(plu::ParseReportDescriptor(descriptor, again));
  PLU_FUZZ_CHECK(again.input == lengths.input && again.output == lengths.output && again.feature == lengths.feature &&
                 again.usesReportIds == lengths.usesReportIds);
  return 0;
}
