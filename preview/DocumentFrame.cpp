/*
 * Maps a rectangle found in preview pixels onto the pane by the ratio of the shown image area to
 * the preview size, and derives the preview's resolution from that same ratio.
 */
#include "preview/DocumentFrame.h"

#include <algorithm>

namespace document_finder {

FloatRect paneRect(const QRect& found, QSize previewSize, const FloatRect& imageArea) {
  if (previewSize.isEmpty() || imageArea.width() <= 0 || imageArea.height() <= 0) return {};
  const double kx = imageArea.width() / previewSize.width();
  const double ky = imageArea.height() / previewSize.height();
  const auto within = [](double v, float low, float high) {
    return static_cast<float>(std::clamp<double>(v, low, high));
  };
  // Right and bottom take +1 because a QRect's right and bottom are its last pixels. For example,
  // a preview 100 wide shown over 0..200 gives kx 2, and found columns 10..19 become pane 20..40.
  return FloatRect{within(imageArea.left + found.left() * kx, imageArea.left, imageArea.right),
                   within(imageArea.top + found.top() * ky, imageArea.top, imageArea.bottom),
                   within(imageArea.left + (found.right() + 1) * kx, imageArea.left, imageArea.right),
                   within(imageArea.top + (found.bottom() + 1) * ky, imageArea.top, imageArea.bottom)};
}

double previewDotsPerInch(float previewScale, QSize previewSize, const FloatRect& imageArea) {
  if (previewSize.isEmpty() || imageArea.width() <= 0) return 0;
  return previewScale * static_cast<double>(previewSize.width()) / imageArea.width();
}

}  // namespace document_finder
