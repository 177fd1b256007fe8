/*
 * Turns PNG resources into 32-bit DIBs, blends them onto a device context, and writes a window's
 * client area to a PNG file. Loading and saving each run a chain of WIC objects held in ComPtr,
 * where the first failing required call ends the work with an empty Bitmap or false. Pixels pass
 * between GDI and WIC through the memory of a DIB section, so both sides must agree on four bytes
 * per pixel and on rows running from the top. COM must be initialised on the calling thread before
 * either chain starts.
 */
#include "app/win/WicImages.h"

#include <objbase.h>
#include <wincodec.h>

#include <utility>
#include <vector>

#include "common/Utf16.h"

namespace plu::win {
namespace {

// Releases a COM interface when it goes.
template <typename T> class ComPtr {
public:
  ComPtr() = default;
  ~ComPtr() {
    if (fPtr) fPtr->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  // For calls that create an interface and store it here. Use it on an empty ComPtr only: a
  // pointer already held would be overwritten without its Release.
  T** Out() { return &fPtr; }
  T* operator->() const { return fPtr; }
  T* Get() const { return fPtr; }
  explicit operator bool() const { return fPtr != nullptr; }

private:
  T* fPtr = nullptr;
};

// Returns null on failure, so that callers can test it at the head of their || chain, before
// factory is dereferenced.
ComPtr<IWICImagingFactory>* NewFactory(ComPtr<IWICImagingFactory>& factory) {
  if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.Out()))))
    return nullptr;
  return &factory;
}

HBITMAP NewDib(HDC dc, int width, int height, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height; // top-down
  info.bmiHeader.biPlanes = 1;
  // With 32 bits a row needs no padding, so the stride is width * 4: 10 pixels take 40 bytes.
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

} // namespace

ComApartment::ComApartment() {
  const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE, for a thread that already has COM, counts as success and also needs its
  // CoUninitialize. A failed call must not be balanced by one.
  fInitialised = SUCCEEDED(hr);
}

ComApartment::~ComApartment() {
  if (fInitialised) ::CoUninitialize();
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
  // Moving onto itself would delete the handle in Reset before taking it over.
  if (this != &other) {
    Reset();
    // The source is left empty, so just one of the two objects deletes the handle.
    fHandle = std::exchange(other.fHandle, nullptr);
    fWidth = std::exchange(other.fWidth, 0);
    fHeight = std::exchange(other.fHeight, 0);
  }
  return *this;
}

void Bitmap::Reset() {
  if (fHandle) ::DeleteObject(fHandle);
  fHandle = nullptr;
  fWidth = fHeight = 0;
}

Bitmap LoadPictureResource(const wchar_t* name, int width, int height) {
  if (width <= 0 || height <= 0) return Bitmap();
  HMODULE module = ::GetModuleHandleW(nullptr);
  HRSRC info = ::FindResourceW(module, name, MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  HGLOBAL data = info ? ::LoadResource(module, info) : nullptr;
  // Resource memory belongs to the module and is not freed here; the stream reads it in place.
  const void* bytes = data ? ::LockResource(data) : nullptr;
  const DWORD size = info ? ::SizeofResource(module, info) : 0;
  if (bytes == nullptr || size == 0) return Bitmap();

  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICBitmapScaler> scaler;
  ComPtr<IWICFormatConverter> converter;
  // Each step feeds the next: stream, decoder, first frame, scaler, converter. The last one yields
  // premultiplied BGRA, the form that AlphaBlend expects in DrawBitmap.
  if (!NewFactory(factory) || FAILED(factory->CreateStream(stream.Out())) ||
      FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(bytes)), size)) ||
      FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.Out())) ||
      FAILED(decoder->GetFrame(0, frame.Out())) || FAILED(factory->CreateBitmapScaler(scaler.Out())) ||
      FAILED(scaler->Initialize(frame.Get(), static_cast<UINT>(width), static_cast<UINT>(height),
                                WICBitmapInterpolationModeLinear)) ||
      FAILED(factory->CreateFormatConverter(converter.Out())) ||
      FAILED(converter->Initialize(scaler.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                   WICBitmapPaletteTypeCustom)))
    return Bitmap();
  void* pixels = nullptr;
  HBITMAP dib = NewDib(nullptr, width, height, &pixels);
  if (dib == nullptr) return Bitmap();
  // Takes ownership before the pixels are copied, so that a failed copy still deletes the DIB.
  Bitmap bitmap(dib, width, height);
  const UINT stride = static_cast<UINT>(width) * 4;
  if (FAILED(converter->CopyPixels(nullptr, stride, stride * static_cast<UINT>(height), static_cast<BYTE*>(pixels))))
    return Bitmap();
  return bitmap;
}

void DrawBitmap(HDC dc, const Bitmap& bitmap, int x, int y) {
  if (!bitmap) return;
  HDC memory = ::CreateCompatibleDC(dc);
  HGDIOBJ old = ::SelectObject(memory, bitmap.Handle());
  // A constant alpha of 255 leaves the transparency to the pixels' own alpha.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  ::AlphaBlend(dc, x, y, bitmap.Width(), bitmap.Height(), memory, 0, 0, bitmap.Width(), bitmap.Height(), blend);
  ::SelectObject(memory, old);
  ::DeleteDC(memory);
}

bool SaveWindowPicture(HWND window, const std::wstring& file, const std::string& title) {
  RECT client{};
  if (!::GetClientRect(window, &client)) return false;
  const int width = client.right - client.left;
  const int height = client.bottom - client.top;
  // An empty client area has no pixels, and a DIB cannot be made with a zero size.
  if (width <= 0 || height <= 0) return false;
  HDC screen = ::GetDC(window);
  void* pixels = nullptr;
  Bitmap capture(NewDib(screen, width, height, &pixels), width, height);
  if (!capture) {
    ::ReleaseDC(window, screen);
    return false;
  }
  HDC memory = ::CreateCompatibleDC(screen);
  HGDIOBJ old = ::SelectObject(memory, capture.Handle());
  // What the window shows, painted up to date first; a window that is not on the screen is asked
  // to paint itself into the picture instead.
  if (::IsWindowVisible(window) && !::IsIconic(window)) {
    ::RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY | CAPTUREBLT);
  } else {
    ::PrintWindow(window, memory, PW_CLIENTONLY);
  }
  ::SelectObject(memory, old);
  ::DeleteDC(memory);
  ::ReleaseDC(window, screen);
  // Everything the window shows is opaque.
  auto* p = static_cast<uint8_t*>(pixels);
  // GDI drawing does not keep a dependable alpha byte. It is the fourth byte of a BGRA pixel: for
  // pixel 2, byte 2 * 4 + 3 = 11.
  for (int i = 0; i < width * height; ++i) p[i * 4 + 3] = 0xFF;

  ComPtr<IWICImagingFactory> factory;
  ComPtr<IWICStream> stream;
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> options;
  if (!NewFactory(factory) || FAILED(factory->CreateStream(stream.Out())) ||
      FAILED(stream->InitializeFromFilename(file.c_str(), GENERIC_WRITE)) ||
      FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Out())) ||
      FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(frame.Out(), options.Out())) || FAILED(frame->Initialize(options.Get())) ||
      FAILED(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))))
    return false;
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  // The encoder may answer with the nearest format it supports. The rows below are written as
  // BGRA, so any other answer ends the save.
  if (FAILED(frame->SetPixelFormat(&format)) || format != GUID_WICPixelFormat32bppBGRA) return false;
  ComPtr<IWICMetadataQueryWriter> metadata;
  if (!title.empty() && SUCCEEDED(frame->GetMetadataQueryWriter(metadata.Out()))) {
    // Best effort: a picture without its title is still a picture.
    PROPVARIANT value;
    ::PropVariantInit(&value);
    value.vt = VT_LPSTR;
    std::string text = title;
    // The value only borrows the buffer of text, which lives until the call is over.
    // PropVariantClear must not be used on it, as that would free memory the string owns.
    value.pszVal = text.data();
    metadata->SetMetadataByName(L"/tEXt/{str=Title}", &value);
  }
  const UINT stride = static_cast<UINT>(width) * 4;
  // The frame must be committed before the encoder, which then finishes the file.
  if (FAILED(frame->WritePixels(static_cast<UINT>(height), stride, stride * static_cast<UINT>(height),
                                static_cast<BYTE*>(pixels))) ||
      FAILED(frame->Commit()) || FAILED(encoder->Commit()))
    return false;
  return true;
}

} // namespace plu::win
