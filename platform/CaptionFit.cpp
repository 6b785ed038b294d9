/*
 * Shrinks one shared font for a group of buttons until every caption fits its button's width.
 * Narrow families are put first, ahead of the current family, and then the pixel size is stepped
 * down one at a time.
 */
#include "platform/CaptionFit.h"

#include <QAbstractButton>
#include <QFontInfo>

#include <algorithm>

namespace {

// Tahoma where it is installed; otherwise a narrow sans serif, of which
// Debian's fonts offer these.
const QStringList kNarrowFamilies{QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans Narrow"),
                                  QStringLiteral("DejaVu Sans Condensed")};
constexpr int kSmallestPixelSize = 8;

}  // namespace

void fitCaptions(const QList<QAbstractButton*>& buttons) {
  const auto fit = [&buttons] {
    return std::all_of(buttons.begin(), buttons.end(),
                       [](const QAbstractButton* b) { return b->sizeHint().width() <= b->width(); });
  };
  if (buttons.isEmpty() || fit()) return;
  QFont font = buttons.first()->font();
  const auto use = [&] {
    for (QAbstractButton* button : buttons) button->setFont(font);
  };
  font.setFamilies(kNarrowFamilies + QStringList{font.family()});
  use();
  // A font set in points has no pixel size, so the size it resolves to is the starting point. The
  // loop stops at 8 pixels even if captions still overflow.
  int pixels = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
  while (!fit() && pixels > kSmallestPixelSize) {
    font.setPixelSize(--pixels);
    use();
  }
}
