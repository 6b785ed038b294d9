#pragma once

// Which way up a page is, found by its text: Tesseract's orientation and
// script detection ("osd" data, the tesseract-ocr-osd package). A page that
// holds too little text to tell (a blank sheet, a photo, a few words) is not
// sure, and is left as it came.

#include "imaging/PixelTurn.h"

#include <QImage>
#include <QString>

#include <optional>

struct Pix;

namespace ocr {

struct PageOrientation {
  // The clockwise turn that puts the page upright: 0, 90, 180 or 270.
  int degrees = 0;
  // Whether the text leaves no doubt; a page that is not sure stays as it is.
  bool sure = false;
  // Tesseract's confidence in its best orientation against the next best
  // (0 when it found too little text).
  float confidence = 0.0f;
  // Why nothing could be found out (no data installed, an unreadable file),
  // for the user; empty otherwise, also for a page without text.
  QString error;
};

// The confidence from which an answer is sure. On the benchmark's pages
// with text the right answers score 10 and more, and pages without text
// (blank sheets, photos, sketches) up to 4, turned any way.
constexpr float kSureOrientation = 6.0f;

// The orientation for Tesseract's answer: `counterClockwise` is how far the
// page is turned anticlockwise from upright, as Tesseract's detection gives
// it (0, 90, 180, 270), with its `confidence`.
PageOrientation orientationFromDetection(int counterClockwise, float confidence);

// The turn that puts a page upright, or none for a page that is not sure or
// is upright already.
std::optional<PageTurn> uprightTurn(const PageOrientation& orientation);

// The orientation of `page`, scanned at `dotsPerInch` (0: the picture's own
// when it is plausible, else a guess from its width as an A4 page's). Runs on the calling thread; each thread loads the
// detection's data once and keeps it until the thread ends.
PageOrientation pageOrientation(const QImage& page, int dotsPerInch);

// The same for a Leptonica picture of any depth, as the recogniser holds a
// page; the picture is left as it is.
PageOrientation pageOrientation(Pix* picture, int dotsPerInch);

// The same for the picture in the image file at `path` (what Qt reads: BMP, JPEG, PNG).
PageOrientation pageOrientation(const QString& path, int dotsPerInch);

}  // namespace ocr
