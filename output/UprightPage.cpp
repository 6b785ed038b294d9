/*
 * Measures the held page's text orientation at the picture's own resolution, applies the turn the
 * result calls for, and returns the detection's error text.
 */
#include "output/UprightPage.h"

#include "imaging/Resolution.h"
#include "ocr/PageOrientation.h"
#include "scanner/HeldPage.h"

namespace output {

QString turnPageUpright(HeldPage& page) {
  const QImage& picture = page.image();
  if (picture.isNull()) return QString();
  const ocr::PageOrientation orientation = ocr::pageOrientation(picture, imaging::wholeDotsPerInch(picture));
  if (const std::optional<PageTurn> turn = ocr::uprightTurn(orientation)) page.TurnImage(*turn);
  return orientation.error;
}

}  // namespace output
