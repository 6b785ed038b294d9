#pragma once

// Turning a picture by quarter and half turns, pixel for pixel.

#include <QImage>

enum class PageTurn {
  Left,   // a quarter turn anticlockwise
  Right,  // a quarter turn clockwise
  Half,   // upside down
};

// The picture turned exactly, pixel for pixel, in its own format; for a
// quarter turn the horizontal and vertical resolutions change places.
QImage turnedPicture(const QImage& picture, PageTurn turn);
