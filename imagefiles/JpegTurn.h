#pragma once

// A JPEG turned without decoding it (libjpeg-turbo's lossless transform):
// every block keeps its coded values, only moved. JPEG stores its picture in
// blocks of 8 or 16 pixels; where the width or height is not a whole number
// of blocks, the part-block at the right or bottom edge can't move to the
// left or top edge. Like `jpegtran -trim`, that edge strip is dropped (at
// most 15 pixels, only on the edges that would move) rather than the whole
// page coded again. A picture smaller than one block across the edge that
// would move is refused: it has no whole block to keep.

#include "imaging/PixelTurn.h"

#include <QByteArray>

// The turned file's bytes. Throws platform::Error with the bare reason for
// a file the decoder has anything to say about (cut short, damaged), which
// is better left alone than written again from what could be read of it.
QByteArray turnedJpeg(const QByteArray& jpeg, PageTurn turn);
