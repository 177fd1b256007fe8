#pragma once
// Pictures through the Windows Imaging Component: the window's artwork, stored as PNG in the
// program's resources, and the window's own picture saved as PNG (the virtual edition's
// screenshots).
#include <windows.h>

#include <string>

namespace plu::win {

// COM for the calling thread, for as long as the object lives.
class ComApartment {
public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

private:
  bool fInitialised = false;
};

// A 32-bit top-down DIB section with premultiplied alpha, owned.
class Bitmap {
public:
  Bitmap() = default;
  Bitmap(HBITMAP handle, int width, int height) : fHandle(handle), fWidth(width), fHeight(height) {}
  ~Bitmap() { Reset(); }
  Bitmap(Bitmap&& other) noexcept { *this = std::move(other); }
  Bitmap& operator=(Bitmap&& other) noexcept;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  HBITMAP Handle() const { return fHandle; }
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  explicit operator bool() const { return fHandle != nullptr; }
  void Reset();

private:
  HBITMAP fHandle = nullptr;
  int fWidth = 0;
  int fHeight = 0;
};

// The PNG resource `name` (type RCDATA), scaled to width x height; empty when it cannot be had.
Bitmap LoadPictureResource(const wchar_t* name, int width, int height);

// Draws the bitmap with its transparency at (x, y).
void DrawBitmap(HDC dc, const Bitmap& bitmap, int x, int y);

// Saves what the window's client area shows as a PNG file with `title` as its "Title" text.
bool SaveWindowPicture(HWND window, const std::wstring& file, const std::string& title);

} // namespace plu::win
