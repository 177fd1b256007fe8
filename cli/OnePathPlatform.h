#pragma once
// A platform that shows only one interface of another platform: the station chosen with
// --serial, so that checks which require exactly one station see that one alone.
#include <string>

#include "usb/HidPlatform.h"

namespace plu::cli {

class OnePathPlatform : public plu::HidPlatform {
public:
  // inner must outlive this platform.
  OnePathPlatform(plu::HidPlatform& inner, std::string path) : fInner(inner), fPath(std::move(path)) {}

  bool LibraryBound() const override { return fInner.LibraryBound(); }
  bool BindLibrary() override { return fInner.BindLibrary(); }
  // Index 0 is the chosen interface while it is present; there is no other.
  bool GetInterfacePath(uint32_t index, bool presentOnly, std::string& path) override;
  std::unique_ptr<plu::HidHandle> Open(const std::string& path, plu::HidAccess access) override {
    return fInner.Open(path, access);
  }
  std::unique_ptr<plu::HidHandle> OpenWithCause(const std::string& path, plu::HidAccess access,
                                                std::optional<plu::HidOpenFailure>& failure) override {
    return fInner.OpenWithCause(path, access, failure);
  }
  bool RealHardware() const override { return fInner.RealHardware(); }
  std::unique_ptr<plu::HidNoticeRegistration> RegisterNotices(plu::UiThread& ui, NoticeHandler handler) override {
    return fInner.RegisterNotices(ui, std::move(handler));
  }

private:
  plu::HidPlatform& fInner;
  std::string fPath;
};

} // namespace plu::cli
