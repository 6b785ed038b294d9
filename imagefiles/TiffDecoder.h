#pragma once

#include <QImage>
#include <QString>

// Decodes the first image of a TIFF file through libtiff's RGBA reader into a
// 32-bit picture with premultiplied alpha. Throws platform::Error with the
// text for the user when the file can't be opened or the picture can't be
// made.
QImage decodeTiff(const QString& path);

// Reads the page as this program's TIFF writer keeps it (line art, 8-bit
// grey or 8-bit RGB in strips), in its own format, for writing it again. Any
// other layout comes through decodeTiff as RGB. A file of more than one page
// is refused. `*dotsPerInch` receives its resolution. Throws platform::Error
// with the bare reason.
QImage readTiffPage(const QString& path, int* dotsPerInch);
