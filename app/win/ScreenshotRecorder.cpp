/*
 * Saves numbered PNG pictures of the window as the wizard moves on. Changed picks the events worth
 * a picture. A new page gets a new number and file name through PageShown, while later grabs of
 * the same page write to that same file. Queued grabs run through the window's UiThread, so the
 * recorder must still exist when they run. A failure is written to fErrors and remembered in
 * fFailed, but does not stop later pictures.
 */
#include "app/win/ScreenshotRecorder.h"

#include <cctype>
#include <cstdio>
#include <filesystem>

#include "app/win/MainForm.h"
#include "app/win/WicImages.h"
#include "common/Utf16.h"

namespace plu::win {

ScreenshotRecorder::ScreenshotRecorder(TMainForm& window, const std::string& directory, std::ostream& errors)
    : fWindow(window), fDirectory(directory), fErrors(errors) {}

bool ScreenshotRecorder::Prepare() {
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::u8path(fDirectory), error);
  // An existing folder is no error for create_directories, so the error code and this check
  // decide, not its return value.
  if (!error && std::filesystem::is_directory(std::filesystem::u8path(fDirectory), error)) return true;
  fErrors << "cannot create the screenshot folder '" << fDirectory << "'\n";
  fFailed = true;
  return false;
}

std::string ScreenshotRecorder::FileName(int number, const std::string& caption) {
  std::string name;
  // Bytes from 0x80 up belong to UTF-8 sequences and stay whole; other characters that are not
  // alphanumeric become dashes. Number 3 with "A b" gives "03-A-b.png".
  for (unsigned char c : caption) name += (std::isalnum(c) || c >= 0x80) ? static_cast<char>(c) : '-';
  if (name.empty()) name = "Seite";
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%02d-", number);
  return prefix + name + ".png";
}

void ScreenshotRecorder::PageShown(const std::string& caption) {
  ++fPageCount;
  fHalfWayTaken = false;
  const std::filesystem::path file =
      std::filesystem::u8path(fDirectory) / std::filesystem::u8path(FileName(fPageCount, caption));
  const std::u8string utf8 = file.u8string();
  fCurrentFile.assign(utf8.begin(), utf8.end());
  // Taken at once so that every page has its picture, and again once the window has filled the page in.
  Grab(fPageCount);
  QueueGrab();
}

void ScreenshotRecorder::Changed(const WizardState& state, const WizardChange& change) {
  using Kind = WizardChange::Kind;
  if (change.What == Kind::Page) {
    PageShown(WizardText(design::PageOf(state.Page).Caption));
  } else if (change.What == Kind::Status && fPageCount > 0) {
    // Before the first page there is no file name to write to, hence the test of fPageCount.
    QueueGrab();
  } else if (change.What == Kind::Progress && fPageCount > 0 && !fHalfWayTaken && state.Progress >= 50) {
    // Set once per page: progress of 48, 51 and 53 queues a grab at 51 only.
    fHalfWayTaken = true;
    QueueGrab();
  }
}

void ScreenshotRecorder::QueueGrab() {
  // The page number is copied now, because fPageCount may have moved on when the grab runs.
  const int page = fPageCount;
  fWindow.UiThread().Post([this, page] { Grab(page); });
}

void ScreenshotRecorder::Grab(int pageNumber) {
  // A later page has come meanwhile: its own grab is queued, this one would mislabel it.
  if (pageNumber != fPageCount) return;
  if (!SaveWindowPicture(fWindow.Handle(), Utf8ToWide(fCurrentFile), fWindow.Caption())) {
    fErrors << "cannot write the screenshot '" << fCurrentFile << "'\n";
    fFailed = true;
  }
}

} // namespace plu::win
