#include "app/ScreenshotRecorder.h"

#include <QDir>
#include <QImage>
#include <QMetaObject>
#include <QPixmap>
#include <QWidget>

namespace plu::edition {

ScreenshotRecorder::ScreenshotRecorder(QWidget& window, const QString& directory, std::ostream& errors)
    : fWindow(window), fDirectory(directory), fErrors(errors) {}

bool ScreenshotRecorder::Prepare() {
  if (QDir().mkpath(fDirectory)) return true;
  fErrors << "cannot create the screenshot folder '" << fDirectory.toStdString() << "'\n";
  fFailed = true;
  return false;
}

QString ScreenshotRecorder::FileName(int number, const QString& caption) {
  QString name;
  for (QChar c : caption) name += c.isLetterOrNumber() ? c : QChar('-');
  if (name.isEmpty()) name = QStringLiteral("Seite");
  return QStringLiteral("%1-%2.png").arg(number, 2, 10, QChar('0')).arg(name);
}

void ScreenshotRecorder::OnPageShown(const QString& caption) {
  ++fPageCount;
  fHalfWayTaken = false;
  fCurrentFile = QDir(fDirectory).filePath(FileName(fPageCount, caption));
  // Taken at once so that every page has its picture, and again once the window has
  // filled the page in.
  Grab(fPageCount);
  QueueGrab();
}

void ScreenshotRecorder::OnStatusText(const QString&) {
  if (fPageCount > 0) QueueGrab();
}

void ScreenshotRecorder::OnProgress(int percent) {
  if (fPageCount > 0 && !fHalfWayTaken && percent >= 50) {
    fHalfWayTaken = true;
    QueueGrab();
  }
}

void ScreenshotRecorder::QueueGrab() {
  const int page = fPageCount;
  QMetaObject::invokeMethod(
      this, [this, page] { Grab(page); }, Qt::QueuedConnection);
}

void ScreenshotRecorder::Grab(int pageNumber) {
  // A later page has come meanwhile: its own grab is queued, this one would mislabel it.
  if (pageNumber != fPageCount) return;
  QImage picture = fWindow.grab().toImage();
  // The caption tells which edition took the picture.
  picture.setText(QStringLiteral("Title"), fWindow.windowTitle());
  if (!picture.save(fCurrentFile, "PNG")) {
    fErrors << "cannot write the screenshot '" << fCurrentFile.toStdString() << "'\n";
    fFailed = true;
  }
}

} // namespace plu::edition
