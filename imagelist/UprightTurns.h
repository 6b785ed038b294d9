#pragma once

// Which turns put the pages of a listed file upright by their text, for the
// "Turn upright" command: looked at on a worker thread, turned afterwards
// through the same lossless turns as the rotate commands.

#include "imaging/PixelTurn.h"

#include <QList>
#include <QString>

struct UprightTurn {
  int page = -1;  // the page of a document (from 0); -1 for a single picture
  PageTurn turn = PageTurn::Half;
};

struct UprightTurns {
  QList<UprightTurn> turns;  // only the pages that need one
  int unsure = 0;            // pages whose text doesn't tell which way up they are
  QString error;             // why the file's pages could not be looked at, or empty
};

// The turns for the picture in the file at `path` (BMP, JPEG, TIFF), or for
// the pages of the PDF document there: page `page` (from 0), or every page
// when it is negative. Never throws: a file that can't be read gives the
// reason in `error`.
UprightTurns findUprightTurns(const QString& path, int page);
