#pragma once

// Where the document found on a preview goes on the pane.

#include "preview/FloatRect.h"

#include <QRect>
#include <QSize>

namespace document_finder {

// Where a rectangle of preview pixels lies on the pane, whose image area shows
// a preview of `previewSize` pixels: scaled as the image is, kept within the
// image area. An empty image area or preview gives an empty rectangle.
FloatRect paneRect(const QRect& found, QSize previewSize, const FloatRect& imageArea);

// The preview's resolution, from the preview scale (pane pixels per inch)
// and the size it is shown at; 0 when nothing is shown.
double previewDotsPerInch(float previewScale, QSize previewSize, const FloatRect& imageArea);

}  // namespace document_finder
