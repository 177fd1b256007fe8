#pragma once
// Saves a picture of the window on every page change: 01-Einleitung.png,
// 02-Verbinden.png, ... The picture is taken once the page change has been handled, so it
// shows the page as the window filled it in. While a page stays, a new status text and
// the progress bar's passing the half-way mark take its picture again (same file), so the
// update page shows what the run is doing rather than its stored placeholder text.
// Each picture carries the window's caption as its PNG "Title" text.

#include <QObject>
#include <QString>

#include <ostream>

class QWidget;

namespace plu::edition {

class ScreenshotRecorder : public QObject {
public:
  ScreenshotRecorder(QWidget& window, const QString& directory, std::ostream& errors);

  // Creates the folder; false (with a message on `errors`) when that fails.
  bool Prepare();

  void OnPageShown(const QString& caption);
  void OnStatusText(const QString& text);
  void OnProgress(int percent);

  bool Failed() const { return fFailed; }

  // The file name for the n-th page (counting from 1) with that caption.
  static QString FileName(int number, const QString& caption);

private:
  void QueueGrab();
  void Grab(int pageNumber);

  QWidget& fWindow;
  QString fDirectory;
  std::ostream& fErrors;
  int fPageCount = 0;
  QString fCurrentFile;
  bool fHalfWayTaken = false;
  bool fFailed = false;
};

} // namespace plu::edition
