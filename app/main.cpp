// PL_Update: the wizard, talking to real stations through the system's HID devices.
#include <QApplication>

#include "app/Application.h"
#include "app/MainForm.h"
#include "usb/HidPlatform.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  plu::PrepareApplication(app);
  const std::unique_ptr<plu::HidPlatform> platform = plu::MakeLinuxHidPlatform();
  TMainForm form(*platform);
  form.show();
  return app.exec();
}
