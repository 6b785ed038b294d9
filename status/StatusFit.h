#pragma once

#include <QString>

#include <functional>

namespace status {

// How wide a text is drawn, in pixels.
using TextWidth = std::function<int(const QString&)>;

// What the status panel shows of `text` in `width` pixels: the text itself
// whenever it fits. A longer one is made to fit so that its reason stays
// readable:
//  1. paths are shortened to their file names ("Unable to write file
//     '/home/me/Scans/a.jpg': ..." names 'a.jpg');
//  2. then the reason, after the last ": ", is kept whole, and what comes
//     before it is cut in its middle ("…");
//  3. a reason too long on its own is cut at its end.
QString fitStatusText(const QString& text, int width, const TextWidth& widthOf);

}  // namespace status
