#pragma once
// A wizard window wired to virtual stations, a private settings folder, and helpers that
// watch and steer what crosses the USB link.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "app/MainForm.h"
#include "usb/USB.h"
#include "sim/Scenario.h"
#include "usb/virtual/BusTimeClock.h"
#include "usb/HidPlatform.h"
#include "usb/virtual/VirtualHid.h"

namespace plu::test {

// One report as it crossed the link: header and payload (report ID and length byte removed).
struct Frame {
  bool out = false;
  uint8_t header = 0;
  std::vector<uint8_t> payload;
};

inline Frame Decode(bool out, std::span<const uint8_t> report) {
  Frame f;
  f.out = out;
  if (report.size() < 3) return f;
  f.header = report[2];
  const std::size_t length = report[1] >= 2 ? report[1] - 2u : 0u;
  const std::size_t available = report.size() - 3;
  f.payload.assign(report.begin() + 3, report.begin() + 3 + std::min(length, available));
  return f;
}

// A handheld answer relayed by the station: header 0x41 and more than the two acknowledgement bytes.
inline bool IsHandheldAnswer(const Frame& f, uint8_t command) {
  return f.header == 0x41 && f.payload.size() >= 3 && (f.payload[0] & 0xF0) == 0xD0 && f.payload[1] == command;
}

// Points every QSettings of the process at a fresh private folder while it lives.
class SettingsSandbox {
public:
  SettingsSandbox() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, fDir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, fDir.path());
  }
  static QSettings Open() { return QSettings(QStringLiteral("kvt"), QStringLiteral("RHN_BootLoader")); }
  static QString Value(const char* name) {
    QSettings s(QStringLiteral("kvt"), QStringLiteral("RHN_BootLoader"));
    return s.value(QStringLiteral("Forms/MainForm/") + QLatin1String(name)).toString();
  }
  static bool Contains(const char* name) {
    QSettings s(QStringLiteral("kvt"), QStringLiteral("RHN_BootLoader"));
    return s.contains(QStringLiteral("Forms/MainForm/") + QLatin1String(name));
  }
  static void Store(const char* name, const QString& value) {
    QSettings s(QStringLiteral("kvt"), QStringLiteral("RHN_BootLoader"));
    s.setValue(QStringLiteral("Forms/MainForm/") + QLatin1String(name), value);
  }

private:
  QTemporaryDir fDir;
};

class WizardRig {
public:
  explicit WizardRig(const plu::sim::Scenario& scenario = plu::sim::Scenario()) {
    bus.SetTap([this](const std::string&, bool out, std::span<const uint8_t> report) {
      std::lock_guard lock(fLock);
      fFrames.push_back(Decode(out, report));
    });
    setup = std::make_unique<plu::sim::VirtualSetup>(scenario, bus);
    platform = plu::vhid::MakeVirtualHidPlatform(bus);
  }
  ~WizardRig() {
    form.reset();
    platform.reset();
    setup.reset();
    bus.SetTap(nullptr);
  }

  TMainForm& Form() {
    if (!form) form = std::make_unique<TMainForm>(*platform);
    return *form;
  }
  bool Show() {
    Form().show();
    QApplication::setActiveWindow(form.get());
    return QTest::qWaitForWindowActive(form.get());
  }

  plu::sim::VirtualStation& Station(int i = 0) { return setup->Station(i); }
  plu::sim::VirtualHandheld& Handheld() { return setup->Handheld(); }

  // Replies of station i for which drop() says true never reach the host.
  void DropReplies(int i, std::function<bool(const Frame&)> drop) {
    plu::sim::VirtualStation* station = &setup->Station(i);
    station->SetReportSink(
        [station, drop = std::move(drop)](std::vector<uint8_t> report, std::chrono::milliseconds delay) {
          if (!drop(Decode(false, report))) station->SendInputReport(report, delay);
        });
  }
  // Drops the handheld answers to one command from the n-th such answer on (1-based).
  void DropHandheldAnswers(uint8_t command, int fromNth = 1) {
    auto seen = std::make_shared<int>(0);
    DropReplies(0, [command, fromNth, seen](const Frame& f) {
      if (!IsHandheldAnswer(f, command)) return false;
      return ++*seen >= fromNth;
    });
  }

  // Requests the host sent, in order.
  std::vector<Frame> Requests() {
    std::lock_guard lock(fLock);
    std::vector<Frame> out;
    for (const Frame& f : fFrames)
      if (f.out) out.push_back(f);
    return out;
  }
  // X-Bus messages relayed to the handheld whose first two bytes are these.
  int CountXBus(uint8_t b0, uint8_t b1) {
    int n = 0;
    for (const Frame& f : Requests())
      if (f.header == 0x41 && f.payload.size() >= 2 && f.payload[0] == b0 && f.payload[1] == b1) ++n;
    return n;
  }
  // The 32-bit payloads of the auto-inform writes, in order.
  std::vector<uint32_t> AutoInformWrites() {
    std::vector<uint32_t> out;
    for (const Frame& f : Requests())
      if (f.header == 0x50 && f.payload.size() == 4)
        out.push_back(uint32_t(f.payload[0]) | uint32_t(f.payload[1]) << 8 | uint32_t(f.payload[2]) << 16 |
                      uint32_t(f.payload[3]) << 24);
    return out;
  }

  // Introduction -> connection -> connection attempt (and the update, when the checks pass).
  void Start() {
    Form().BitBtnNext->click();
    Form().BitBtnNext->click();
  }
  // Waits until the update run has handed over its result.
  bool WaitForResult(int timeoutMs = 30000) {
    TMainForm& f = Form();
    // A real event loop: it serves each of the run's blocking calls as soon as it arrives
    // (polling would add a sleep to every progress step).
    if (f.CurrentPage() != f.TabSheetUpdate) return true;
    QEventLoop loop;
    QObject::connect(&f, &TMainForm::PageShown, &loop, [&] {
      if (f.CurrentPage() != f.TabSheetUpdate) loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return f.CurrentPage() != f.TabSheetUpdate;
  }

  plu::vhid::Bus bus;
  plu::BusTimeScope busTime{bus}; // the devices time their waits by the bus's time
  std::unique_ptr<plu::sim::VirtualSetup> setup;
  std::unique_ptr<plu::HidPlatform> platform;
  std::unique_ptr<TMainForm> form;

private:
  std::mutex fLock;
  std::vector<Frame> fFrames;
};

// The four buttons as the user finds them: "Name:" then v (shown) or - (hidden), then e (enabled)
// or - (disabled), then d when it is a default button; the caption of BitBtnNext is added.
inline QString ButtonStates(TMainForm& f) {
  QStringList parts;
  const std::pair<const char*, QPushButton*> buttons[] = {
      {"Cancel", f.BitBtnCancel}, {"ReStart", f.BitBtnReStart}, {"Next", f.BitBtnNext}, {"Close", f.BitBtnClose}};
  for (const auto& [name, b] : buttons) {
    QString s = QLatin1String(name) + QLatin1Char(':');
    s += b->isVisibleTo(&f) ? QLatin1Char('v') : QLatin1Char('-');
    s += b->isEnabled() ? QLatin1Char('e') : QLatin1Char('-');
    if (b->isDefault()) s += QLatin1Char('d');
    parts << s;
  }
  parts << QStringLiteral("[%1]").arg(f.BitBtnNext->text());
  return parts.join(QLatin1Char(' '));
}

// Scenario shortcuts.
inline plu::sim::Scenario WithStations(int n) {
  plu::sim::Scenario s;
  s.stations = n;
  return s;
}
inline plu::sim::Scenario WithHandheld(uint16_t version) {
  plu::sim::Scenario s;
  s.handheldVersion = version;
  return s;
}

} // namespace plu::test
