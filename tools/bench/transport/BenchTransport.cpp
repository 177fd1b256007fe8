// Times request-reply exchanges through THidUsb against a virtual device whose link delays
// every report by 1 ms each way, and compares the median with the 2 ms floor of that link
// and with the raw link round trip (platform handles only, no component) measured in the same run.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "usb/HidEvent.h"
#include "tests/support/TestUiLoop.h"
#include "usb/USB.h"
#include "usb/VirtualHid.h"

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

} // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
  plu::vhid::Bus bus;
  auto platform = plu::vhid::MakeVirtualHidPlatform(bus);
  plu::TestUiLoop ui;
  plu::vhid::DeviceInfo info;
  info.latency = milliseconds(1);
  auto device = std::make_shared<Echo>();
  std::string path = bus.Attach(device, info);
  ui.ProcessEvents();

  // Baseline: the raw link, through the platform handles alone.
  std::vector<double> raw;
  {
    auto reader = platform->Open(path, plu::HidAccess::Read);
    auto writer = platform->Open(path, plu::HidAccess::Write);
    auto stop = platform->CreateEvent();
    uint8_t out[65] = {0, 0x42}, in[65];
    for (int i = 0; i < count; ++i) {
      uint32_t n = 0;
      auto t0 = steady_clock::now();
      writer->Write(out, 65, n, *stop, milliseconds(50));
      reader->Read(in, 65, n, *stop);
      raw.push_back(duration<double, std::micro>(steady_clock::now() - t0).count());
    }
  }

  THidUsb usb(*platform, ui);
  usb.SetVendorID(0x16D0);
  usb.SetProductID(0x04D3);
  if (!usb.Open(path)) {
    std::fprintf(stderr, "cannot open the virtual device\n");
    return 1;
  }
  auto ep = usb.EndPointList().FindByParams(1, dRead);
  std::vector<double> exchange;
  uint8_t request[64] = {0x04, 0x41, 0x01, 0x02}, reply[64];
  double cpu0 = CpuSeconds();
  for (int i = 0; i < count; ++i) {
    uint16_t size = 0;
    auto t0 = steady_clock::now();
    ep->DirectRead(true);
    bool ok = usb.WriteAndRead(1, request, 4, 1, reply, 64, size, 500);
    ep->DirectRead(false);
    exchange.push_back(duration<double, std::micro>(steady_clock::now() - t0).count());
    if (!ok || reply[1] != 0x41) {
      std::fprintf(stderr, "exchange %d failed\n", i);
      return 1;
    }
  }
  double cpu = CpuSeconds() - cpu0;
  usb.Close();

  const double floorUs = 2000.0;
  double medianRaw = Median(raw), medianExchange = Median(exchange);
  std::printf("exchanges: %d, link latency 1 ms each way (floor %.0f us)\n", count, floorUs);
  std::printf("raw link round trip   median %8.1f us  ratio to floor %.3f\n", medianRaw, medianRaw / floorUs);
  std::printf("THidUsb exchange      median %8.1f us  ratio to floor %.3f  (limit 1.05)\n", medianExchange,
              medianExchange / floorUs);
  std::printf("THidUsb over raw link ratio %.3f\n", medianExchange / medianRaw);
  std::printf("CPU time per exchange %.1f us\n", cpu / count * 1e6);
  return medianExchange / floorUs <= 1.05 ? 0 : 2;
}
