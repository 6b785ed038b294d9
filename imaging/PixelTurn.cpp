#include "imaging/PixelTurn.h"

#include <QTransform>

QImage turnedPicture(const QImage& picture, PageTurn turn) {
  if (turn == PageTurn::Half) return picture.mirrored(true, true);
  // Qt turns by exact multiples of 90 degrees pixel for pixel; y points down,
  // so a positive angle turns clockwise.
  QImage turned = picture.transformed(QTransform().rotate(turn == PageTurn::Right ? 90 : -90));
  turned.setDotsPerMeterX(picture.dotsPerMeterY());
  turned.setDotsPerMeterY(picture.dotsPerMeterX());
  return turned;
}
