#pragma once

// Turning a listed page's file a quarter or half turn, in place: the file
// keeps its name, format, depth and resolution.
//
// JPEG pages are turned without decoding (imagefiles/JpegTurn.h says what
// that keeps and drops); BMP and TIFF pages are decoded, turned exactly and
// written again as this program writes them.
//
// The turned page is written to a new hidden file beside the old one, flushed
// to the disk, given the old file's permissions and then renamed over it, so
// a failure at any step leaves the page as it was.

#include "imaging/PixelTurn.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

// A kind of page file that can be turned, chosen by the file name's extension
// (letter case does not matter): JPEG, BMP and TIFF pages, and PDF documents,
// whose pages get a rotation and keep their pictures as they were coded.
struct PageFileKind {
  QStringList suffixes;  // without the dot, in lower case
  // Turns the file at a resolved path (no link), keeping the file at that
  // path as it was when it fails; throws platform::Error with the reason
  // alone (turnPageFile names the file). `page` (from 0) picks one page of a
  // document, every page when negative; a single picture ignores it.
  void (*turn)(const QString& path, PageTurn turn, int page);
};

// For a kind's turn: writes the new version of the file at `path` (a regular
// file, no link) through `write`, which gets the name of a new hidden file
// beside it (0600) and may replace that file, then flushes it, gives it the
// old file's permissions and renames it over the old one. Throws
// platform::Error with the bare reason, from `write` too; the file at `path`
// is then unchanged and nothing is left beside it.
void replacePageFile(const QString& path, const std::function<void(const QString& stagedPath)>& write);

// The kind for `path`, or nullptr when the program can't turn such a file.
const PageFileKind* pageFileKind(const QString& path);

// Turns the page in the file at `path` (a link is followed to the file it
// names). Throws platform::Error with a text for the user, such as
// "Unable to rotate file '/x/a.jpg': No such file or directory"; the file is
// then unchanged.
// For a PDF document, `page` (from 0) turns that page alone and a negative
// one every page; a document that a running job still adds pages to is
// refused.
void turnPageFile(const QString& path, PageTurn turn, int page = -1);
