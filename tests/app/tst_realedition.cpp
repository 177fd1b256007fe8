// The real edition's wizard on the Linux HID layer, under umockdev: a faked station node in a
// faked sysfs, with a virtual station and handheld behind it that answer every report as a
// real pair would. With stand-in data the wizard must end on the failure page before any
// request reaches the station; a node that refuses to open is named with its cause.
// glib before Qt: Qt's "signals" keyword would break glib's headers.
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <QtTest>

#include <cerrno>
#include <mutex>

#include "device/RHN_ConfigCode.h"
#include "sim/VirtualHandheld.h"
#include "sim/VirtualStation.h"
#include "tests/app/StderrCapture.h"
#include "tests/app/WizardRig.h"
#include "update/StandInData.h"
#include "usb/linux/LinuxHid.h"
#include "tests/support/TestUiLoop.h"
#include "usb/linux/LinuxHid.h"

using plu::test::SettingsSandbox;
using plu::test::StderrCapture;

namespace {

using Bytes = std::vector<uint8_t>;

// Vendor-defined, 64 data bytes each way, no report IDs: hidraw leaves the ID byte out.
const uint8_t kDescriptor[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00,
                               0x75, 0x08, 0x95, 0x40, 0x81, 0x02, 0x09, 0x03, 0x95, 0x40, 0x91, 0x02, 0xC0};

// The station behind the node: every report the host writes reaches the virtual station, whose
// replies go back through the node.
struct StationNode {
  std::mutex m;
  std::vector<Bytes> written; // as written to the node: report ID byte first
  int master = -1;
  std::shared_ptr<plu::sim::VirtualStation> station = std::make_shared<plu::sim::VirtualStation>();

  StationNode() {
    station->SetHandheld(
        std::make_shared<plu::sim::VirtualHandheld>(plu::sim::VirtualHandheld::State::Application, 0x0104));
    station->SetReportSink([this](std::vector<uint8_t> report, std::chrono::milliseconds) {
      // The device sends no report ID byte.
      if (report.size() > 1) [[maybe_unused]]
        auto r = ::write(master, report.data() + 1, report.size() - 1);
    });
  }
  std::vector<Bytes> Written() {
    std::lock_guard l(m);
    return written;
  }
  int RequestsWithHeader(uint8_t header) {
    int n = 0;
    for (const Bytes& r : Written())
      if (r.size() > 2 && r[2] == header) ++n;
    return n;
  }
};

gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  GError* error = nullptr;
  switch (umockdev_ioctl_client_get_request(client)) {
  case HIDIOCGRDESCSIZE: {
    UMockdevIoctlData* p = umockdev_ioctl_data_resolve(arg, 0, sizeof(int), &error);
    int size = sizeof kDescriptor;
    umockdev_ioctl_data_update(p, 0, reinterpret_cast<guint8*>(&size), sizeof size);
    umockdev_ioctl_client_complete(client, 0, 0);
    return TRUE;
  }
  case HIDIOCGRDESC: {
    UMockdevIoctlData* p = umockdev_ioctl_data_resolve(arg, 0, sizeof(hidraw_report_descriptor), &error);
    umockdev_ioctl_data_update(p, 4, const_cast<guint8*>(kDescriptor), sizeof kDescriptor);
    umockdev_ioctl_client_complete(client, 0, 0);
    return TRUE;
  }
  default: umockdev_ioctl_client_complete(client, -1, ENOTTY); return TRUE;
  }
}

gboolean OnWrite(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
  auto* node = static_cast<StationNode*>(user);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  Bytes report(arg->data, arg->data + arg->data_len);
  {
    std::lock_guard l(node->m);
    node->written.push_back(report);
  }
  umockdev_ioctl_client_complete(client, arg->data_len, 0);
  node->station->OnOutputReport(report);
  return TRUE;
}

std::string Owned(gchar* s) {
  std::string r = s ? s : "";
  g_free(s);
  return r;
}

// A testbed with one station node, /dev/hidraw0.
class Testbed {
public:
  Testbed() {
    fBed = umockdev_testbed_new();
    const std::string usbdev = Owned(umockdev_testbed_add_device(
        fBed, "usb", "1-1", nullptr, "idVendor", "16d0", "idProduct", "04d3", "manufacturer", "Müller", "product",
        "railHUBneo", "serial", "0001", "bNumInterfaces", " 1", nullptr, "DEVTYPE", "usb_device", nullptr));
    const std::string iface =
        Owned(umockdev_testbed_add_device(fBed, "usb", "1-1:1.0", usbdev.c_str(), "bInterfaceNumber", "00", nullptr,
                                          "DEVTYPE", "usb_interface", nullptr));
    const std::string hid = Owned(umockdev_testbed_add_device(fBed, "hid", "0003:16D0:04D3.0001", iface.c_str(),
                                                              nullptr, "HID_ID", "0003:000016D0:000004D3", "HID_NAME",
                                                              "railHUBneo", "HID_UNIQ", "0001", nullptr));
    umockdev_testbed_set_attribute_binary(fBed, hid.c_str(), "report_descriptor", const_cast<guint8*>(kDescriptor),
                                          sizeof kDescriptor);
    const std::string hidraw = hid + "/hidraw/hidraw0";
    const std::string text = "P: " + hidraw.substr(4) +
                             "\nN: hidraw0\nE: SUBSYSTEM=hidraw\nE: DEVNAME=/dev/hidraw0\nE: MAJOR=240\nE: MINOR=0\n";
    GError* error = nullptr;
    fReady = umockdev_testbed_add_from_string(fBed, text.c_str(), &error);
    fHandler = umockdev_ioctl_base_new();
    g_signal_connect(fHandler, "handle-ioctl", G_CALLBACK(OnIoctl), &node);
    g_signal_connect(fHandler, "handle-write", G_CALLBACK(OnWrite), &node);
    fReady = fReady && umockdev_testbed_attach_ioctl(fBed, "/dev/hidraw0", fHandler, &error);
    node.master = umockdev_testbed_get_dev_fd(fBed, "/dev/hidraw0");
    fReady = fReady && node.master >= 0;
    termios t{};
    tcgetattr(node.master, &t);
    cfmakeraw(&t);
    tcsetattr(node.master, TCSANOW, &t);
  }
  ~Testbed() {
    g_object_unref(fHandler);
    g_object_unref(fBed);
  }
  bool Ready() const { return fReady; }

  StationNode node;

private:
  UMockdevTestbed* fBed = nullptr;
  UMockdevIoctlBase* fHandler = nullptr;
  bool fReady = false;
};

} // namespace

class RealEditionTest : public QObject {
  Q_OBJECT

private slots:
  void faked_station_relays_handheld_messages();
  void stand_ins_never_reach_a_real_handheld();
  void refused_node_is_named_with_its_cause();

private:
  SettingsSandbox fSettings;
};

// The fixture is a station that a program could update through: identification and a handheld
// message reach it and come back over the real hidraw path.
void RealEditionTest::faked_station_relays_handheld_messages() {
  Testbed bed;
  QVERIFY(bed.Ready());
  auto platform = plu::MakeLinuxHidPlatform();
  plu::TestUiLoop ui;
  THidUsb usb(*platform, ui);
  usb.SetVendorID(0x16D0);
  usb.SetProductID(0x04D3);
  usb.SetSyncDataReceived(false);
  QVERIFY(usb.RealHardware());
  QVERIFY(usb.Open("/dev/hidraw0#vid_16d0&pid_04d3#0003:16D0:04D3.0001"));
  {
    TDevice device(&usb, nullptr);
    device.Update(false);
    QCOMPARE(device.Mode(), dmProgram);
    QVERIFY(device.FirmwareVersion() >= 135);
    QVERIFY(device.PLU_ExitTestMode());
  }
  usb.Close();
  QVERIFY(bed.node.RequestsWithHeader(0x41) >= 1);
}

void RealEditionTest::stand_ins_never_reach_a_real_handheld() {
  if (!plu::CarriesStandInData()) QSKIP("this build carries the maker's data");
  Testbed bed;
  QVERIFY(bed.Ready());
  auto platform = plu::MakeLinuxHidPlatform();
  TMainForm form(*platform);
  form.show();
  // The first page says so before anything is clicked.
  QVERIFY(form.LabelStandIn->isVisibleTo(&form));
  QCOMPARE(form.LabelStandIn->text(), QStringLiteral("Nur Testdaten: kann keine echte pocketLOK aktualisieren!"));
  QVERIFY(form.LabelStandIn->heightForWidth(form.LabelStandIn->width()) <= form.LabelStandIn->height());
  StderrCapture err;
  form.BitBtnNext->click();
  form.BitBtnNext->click();
  const std::string console = err.Text();
  QCOMPARE(form.CurrentPage(), form.TabSheetFail);
  QCOMPARE(form.LabelFail->text(), QString::fromStdString(plu::StandInRefusalText()));
  QVERIFY(!form.LabelFailCause->isVisibleTo(&form));
  // Starting again cannot help: neither the button nor the page's texts offer it.
  QVERIFY(!form.BitBtnReStart->isVisibleTo(&form));
  QVERIFY(form.BitBtnCancel->isVisibleTo(&form));
  QVERIFY(!form.LabelFailAdvice->text().contains(QStringLiteral("Erneut starten")));
  QVERIFY(!form.LabelFailInfo->text().contains(QStringLiteral("Erneut starten")));
  for (const QLabel* label : {form.LabelFailAdvice, form.LabelFailInfo})
    QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(label->text()));
  // Nothing at all went to the station, so no handheld message either.
  QCOMPARE(bed.node.RequestsWithHeader(0x41), 0);
  QCOMPARE(bed.node.Written().size(), size_t(0));
  QCOMPARE(console, plu::StandInRefusalText() + "\n" + plu::StandInBuildHint() + "\n");
  QVERIFY(console.find("-DPLU_VENDOR_DATA_DIR=<Ordner>") != std::string::npos);
}

void RealEditionTest::refused_node_is_named_with_its_cause() {
  Testbed bed;
  QVERIFY(bed.Ready());
  plu::LinuxHidSystem system;
  system.OpenNode = [](const char*, int) {
    errno = EACCES;
    return -1;
  };
  auto platform = plu::MakeLinuxHidPlatform(system);
  TMainForm form(*platform);
  form.show();
  StderrCapture err;
  form.BitBtnNext->click();
  form.BitBtnNext->click();
  const std::string console = err.Text();
  const std::string advice =
      "/dev/hidraw0: kein Zugriff (EACCES). Abhilfe: die udev-Regel " PLU_EXPECTED_UDEV_RULE
      " mit "
      "\"udevadm control --reload-rules\" und \"udevadm trigger\" laden oder die railHUBneo ab- und wieder "
      "anstecken.";
  QCOMPARE(form.CurrentPage(), form.TabSheetFail);
  QCOMPARE(form.LabelFail->text(), QStringLiteral("Es wurde keine railHUBneo gefunden"));
  QCOMPARE(form.LabelFailCause->text(), QString::fromStdString(advice));
  QVERIFY(form.LabelFailCause->isVisibleTo(&form));
  QVERIFY(form.LabelFailCause->heightForWidth(form.LabelFailCause->width()) <= form.LabelFailCause->height());
  QCOMPARE(console, "Es wurde keine railHUBneo gefunden\n" + advice + "\n");
  QCOMPARE(bed.node.Written().size(), size_t(0));
}

int main(int argc, char** argv) {
  // Outside umockdev's preload there is nothing to test here.
  UMockdevTestbed* probe = umockdev_testbed_new();
  const bool mocked = umockdev_in_mock_environment();
  g_object_unref(probe);
  if (!mocked) return 77;
  QApplication app(argc, argv);
  RealEditionTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_realedition.moc"
