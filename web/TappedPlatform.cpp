/*
 * Wraps a platform and each handle it opens, forwarding every call to the wrapped object. Reads
 * and writes that end with Ok are shown to the tap as well, before the caller gets the result. The
 * handles refer to the tap stored in the platform, so the platform must outlive them.
 */
#include "web/TappedPlatform.h"

namespace plu::web {
namespace {

class TappedHandle final : public HidHandle {
public:
  TappedHandle(std::unique_ptr<HidHandle> inner, const ReportTap& tap) : fInner(std::move(inner)), fTap(tap) {}

  bool GetReportLengths(uint16_t& in, uint16_t& out) override { return fInner->GetReportLengths(in, out); }
  bool SetNumInputBuffers(uint32_t count) override { return fInner->SetNumInputBuffers(count); }
  bool GetManufacturerString(std::u16string& text) override { return fInner->GetManufacturerString(text); }
  bool GetProductString(std::u16string& text) override { return fInner->GetProductString(text); }
  bool GetSerialNumberString(std::u16string& text) override { return fInner->GetSerialNumberString(text); }
  HidSystemError LastError() const override { return fInner->LastError(); }

  TransferResult Read(uint8_t* buffer, uint32_t size, uint32_t& transferred, HidEvent& stop) override {
    const TransferResult result = fInner->Read(buffer, size, transferred, stop);
    // The span covers only the bytes received, not the whole buffer: with a size of 65 and 40
    // transferred, the tap sees 40. It points into the caller's buffer, so a tap that keeps the
    // report must copy it. An empty tap would throw std::bad_function_call here.
    if (result == TransferResult::Ok) fTap(false, std::span<const uint8_t>(buffer, transferred));
    return result;
  }
  TransferResult Write(const uint8_t* data, uint32_t size, uint32_t& transferred, HidEvent& stop,
                       std::chrono::milliseconds limit) override {
    const TransferResult result = fInner->Write(data, size, transferred, stop, limit);
    // A write is shown with the full `size` the caller gave; `transferred` is not consulted.
    // Timeouts, stops and other results than Ok never reach the tap.
    if (result == TransferResult::Ok) fTap(true, std::span<const uint8_t>(data, size));
    return result;
  }

private:
  std::unique_ptr<HidHandle> fInner;
  // A reference, so that all handles share one function object together with any state it holds.
  const ReportTap& fTap;
};

class TappedPlatform final : public HidPlatform {
public:
  TappedPlatform(std::unique_ptr<HidPlatform> inner, ReportTap tap) : fInner(std::move(inner)), fTap(std::move(tap)) {}

  bool LibraryBound() const override { return fInner->LibraryBound(); }
  bool BindLibrary() override { return fInner->BindLibrary(); }
  bool GetInterfacePath(uint32_t index, bool presentOnly, std::string& path) override {
    return fInner->GetInterfacePath(index, presentOnly, path);
  }
  std::unique_ptr<HidHandle> Open(const std::string& path, HidAccess access) override {
    return Wrap(fInner->Open(path, access));
  }
  std::unique_ptr<HidHandle> OpenWithCause(const std::string& path, HidAccess access,
                                           std::optional<HidOpenFailure>& failure) override {
    // The cause is filled in by the wrapped platform and passes through unchanged.
    return Wrap(fInner->OpenWithCause(path, access, failure));
  }
  std::string NodeOfPath(const std::string& path) const override { return fInner->NodeOfPath(path); }
  bool RealHardware() const override { return fInner->RealHardware(); }
  std::unique_ptr<HidNoticeRegistration> RegisterNotices(UiThread& ui, NoticeHandler handler) override {
    return fInner->RegisterNotices(ui, std::move(handler));
  }

private:
  std::unique_ptr<HidHandle> Wrap(std::unique_ptr<HidHandle> handle) {
    // A failed open stays null, so the caller sees the failure and no TappedHandle exists without
    // an inner handle.
    if (!handle) return nullptr;
    return std::make_unique<TappedHandle>(std::move(handle), fTap);
  }

  std::unique_ptr<HidPlatform> fInner;
  ReportTap fTap; // outlives every handle: handles go before their platform
};

} // namespace

std::unique_ptr<HidPlatform> MakeTappedPlatform(std::unique_ptr<HidPlatform> inner, ReportTap tap) {
  return std::make_unique<TappedPlatform>(std::move(inner), std::move(tap));
}

} // namespace plu::web
