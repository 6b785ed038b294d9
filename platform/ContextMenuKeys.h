#pragma once

#include <QPoint>

#include <functional>

class QWidget;

namespace platform {

// Opens `widget`'s context menu from the keyboard: the Menu key, and
// Shift+F10 as on other desktops, while the focus is on the widget or inside
// it, but for a text field inside it, which keeps them. The menu opens at
// `place` (in the widget's coordinates; its middle when not given), not where
// the mouse happens to be. Some platforms turn the Menu key into a
// context-menu request of their own; that one is taken over, so that one key
// press opens one menu.
void openContextMenuByKeys(QWidget* widget, std::function<QPoint()> place = {});

}  // namespace platform
