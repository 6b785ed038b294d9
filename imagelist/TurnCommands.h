#pragma once

#include "imagelist/PageRotation.h"

#include <QIcon>

class QAction;
class QWidget;

// The icon of a page-turn command: a curved arrow in the direction of the
// turn, drawn in the palette's text colour, so that it shows on any desktop
// theme (themes name no icon for a half turn).
QIcon turnIcon(PageTurn turn);

// The command for `turn`, owned by `owner`, disabled: "Rotate left" (Ctrl+L),
// "Rotate right" (Ctrl+R), "Rotate 180°" (Ctrl+U), named Action_RotateLeft,
// Action_RotateRight and Action_Rotate180, with its hint as tool tip and its
// key shown in context menus.
QAction* makeTurnAction(QWidget* owner, PageTurn turn);
// "Turn upright" (Ctrl+E), named Action_TurnUpright, owned by `owner`,
// disabled: turns the selected page upright by its text.
QAction* makeUprightAction(QWidget* owner);
// The turn a command made by makeTurnAction stands for.
PageTurn turnOfAction(const QAction* action);
