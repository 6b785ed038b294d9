#pragma once

// A scanned page taken out of the scanner control, so that the work on it
// (straightening, the blank test, its files) runs on another thread while the
// control goes on with the batch. The control hands over the next page only
// once the page before it is let go (the last reference dropped), so a feeder
// batch never runs more than one page ahead of the work on its pages.
//
// The methods are the control's page methods of the same names, for this page
// alone: each is noted to the driver as the control's would be, and a failure
// is kept here (errorCode/errorString), never in the control. One thread at a
// time may use a page.

#include "imagefiles/ImageFileWriter.h"
#include "imaging/PixelTurn.h"
#include "scanner/ScanStatus.h"

#include <QImage>
#include <QString>

#include <functional>

class HeldPage {
 public:
  using Note = std::function<ScanStatus(const QString& entry)>;
  HeldPage(QImage image, int index, Note note, std::function<void()> release);
  ~HeldPage();

  HeldPage(const HeldPage&) = delete;
  HeldPage& operator=(const HeldPage&) = delete;

  int index() const { return index_; }
  const QImage& image() const { return image_; }

  // As TVintaSoftTwain::SaveImage: 0 written, kSaveNameTaken, 1 failed.
  long SaveImage(const QString& path, ImageFileUse use);
  long IsBlankImage(float maxNoiseLevel, float& currentNoiseLevel);
  long DeskewImage();
  // Turns the page by a quarter or half turn, pixel for pixel (to put it
  // upright by its text).
  void TurnImage(PageTurn turn);
  long GetImageWidth();
  long GetImageHeight();

  int errorCode() const { return error_.code; }
  QString errorString() const { return error_.text; }

 private:
  void raise(const ScanStatus& status);

  QImage image_;
  int index_;
  Note note_;
  std::function<void()> release_;
  ScanStatus error_;
};
