// Times request-reply exchanges through THidUsb against a virtual device whose link delays
// every report by 1 ms each way, and compares the median with the 2 ms floor of that link
// and with the raw link round trip (platform handles only, no component) measured in the same run.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "usb/HidEvent.h"
#include "tests/support/TestUiLoop.h"
#include "usb/USB.h"
#include "usb/virtual/VirtualHid.h"

namespace {

using namespace std::chrono;

class Echo : public plu::vhid::Device {
public:
  void OnOutputReport(std::span<const uint8_t> report) override { SendInputReport(report); }
};

double CpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

constexpr double kFloorUs = 2000.0;
constexpr double kLimit = 1.05;

// The raw link round trip, through the platform handles alone: the baseline.
std::vector<double> MeasureRawLink(plu::HidPlatform& platform, const std::string& path, int count) {
  std::vector<double> raw;
  auto reader = platform.Open(path, plu::HidAccess::Read);
  auto writer = platform.Open(path, plu::HidAccess::Write);
  auto stop = platform.CreateEvent();
  uint8_t out[65] = {0, 0x42}, in[65];
  for (int i = 0; i < count; ++i) {
    uint32_t n = 0;
    auto t0 = steady_clock::now();
    writer->Write(out, 65, n, *stop, milliseconds(50));
    reader->Read(in, 65, n, *stop);
    raw.push_back(duration<double, std::micro>(steady_clock::now() - t0).count());
  }
  return raw;
}

struct ExchangeTimes {
  std::vector<double> micros; // one per exchange
  double cpuSeconds = 0;      // of the whole process over all exchanges
};

// Request-reply exchanges through THidUsb; nothing (after a message) when one fails.
std::optional<ExchangeTimes> MeasureExchanges(THidUsb& usb, int count) {
  auto ep = usb.EndPointList().FindByParams(1, dRead);
  ExchangeTimes t;
  uint8_t request[64] = {0x04, 0x41, 0x01, 0x02}, reply[64];
  double cpu0 = CpuSeconds();
  for (int i = 0; i < count; ++i) {
    uint16_t size = 0;
    auto t0 = steady_clock::now();
    ep->DirectRead(true);
    bool ok = usb.WriteAndRead(1, request, 4, 1, reply, 64, size, 500);
    ep->DirectRead(false);
    t.micros.push_back(duration<double, std::micro>(steady_clock::now() - t0).count());
    if (!ok || reply[1] != 0x41) {
      std::fprintf(stderr, "exchange %d failed\n", i);
      return std::nullopt;
    }
  }
  t.cpuSeconds = CpuSeconds() - cpu0;
  return t;
}

// Prints the medians and their ratios; the exit code is 0 within the limit, 2 above it.
int PrintResults(int count, const std::vector<double>& raw, const ExchangeTimes& exchange) {
  double medianRaw = Median(raw), medianExchange = Median(exchange.micros);
  std::printf("exchanges: %d, link latency 1 ms each way (floor %.0f us)\n", count, kFloorUs);
  std::printf("raw link round trip   median %8.1f us  ratio to floor %.3f\n", medianRaw, medianRaw / kFloorUs);
  std::printf("THidUsb exchange      median %8.1f us  ratio to floor %.3f  (limit 1.05)\n", medianExchange,
              medianExchange / kFloorUs);
  std::printf("THidUsb over raw link ratio %.3f\n", medianExchange / medianRaw);
  std::printf("CPU time per exchange %.1f us\n", exchange.cpuSeconds / count * 1e6);
  return medianExchange / kFloorUs <= kLimit ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
  plu::vhid::Bus bus;
  auto platform = plu::vhid::MakeVirtualHidPlatform(bus);
  plu::TestUiLoop ui;
  plu::vhid::DeviceInfo info;
  info.latency = milliseconds(1);
  std::string path = bus.Attach(std::make_shared<Echo>(), info);
  ui.ProcessEvents();

  const std::vector<double> raw = MeasureRawLink(*platform, path, count);

  THidUsb usb(*platform, ui);
  usb.SetVendorID(0x16D0);
  usb.SetProductID(0x04D3);
  if (!usb.Open(path)) {
    std::fprintf(stderr, "cannot open the virtual device\n");
    return 1;
  }
  const std::optional<ExchangeTimes> exchange = MeasureExchanges(usb, count);
  if (!exchange) return 1;
  usb.Close();
  return PrintResults(count, raw, *exchange);
}
