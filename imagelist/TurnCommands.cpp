/*
 * Builds the rotate commands: arrow icons drawn by hand for each turn, and actions whose name,
 * caption, hint and shortcut are chosen by the turn. Each turn action stores its PageTurn as an
 * int in its data, which turnOfAction reads back, so one slot can serve all three turns; every
 * action here starts disabled.
 */
#include "imagelist/TurnCommands.h"

#include <QAction>

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

// An arc about the pixmap's middle from `start` degrees (anticlockwise from
// three o'clock, as Qt counts) over `sweep` degrees, with a head at its end.
QPixmap arcArrow(int side, double start, double sweep, QPalette::ColorGroup group) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = QGuiApplication::palette().color(group, QPalette::WindowText);
  // The line thickens with the icon but never goes below 1.5 pixels: 1.78 at side 16, 5.33 at side
  // 48.
  const double width = std::max(1.5, side / 9.0);
  // The circle spans 0.24 to 0.84 of the side vertically, slightly below the middle, leaving room
  // for the head above.
  const QRectF circle(side * 0.2, side * 0.24, side * 0.6, side * 0.6);
  painter.setPen(QPen(ink, width, Qt::SolidLine, Qt::RoundCap));
  painter.drawArc(circle, qRound(start * 16), qRound(sweep * 16));

  // Radians for cos and sin; the tip's y is subtracted because Qt's angles run anticlockwise while
  // screen y runs down.
  const double end = (start + sweep) * std::numbers::pi / 180;
  const QPointF tip(circle.center().x() + circle.width() / 2 * std::cos(end),
                    circle.center().y() - circle.height() / 2 * std::sin(end));
  // The way the arc runs at its end, in screen coordinates (y down).
  const double sign = sweep > 0 ? 1 : -1;
  // For an anticlockwise sweep the tangent at angle a is (-sin a, -cos a) on screen, and a
  // clockwise sweep flips it; an arc ending anticlockwise at 90 degrees runs left, (-1, 0).
  const QPointF ahead(-std::sin(end) * sign, -std::cos(end) * sign);
  const QPointF across(-ahead.y(), ahead.x());
  // The head's point lies 0.75 of its length ahead of the arc's end and its base 0.55 to each
  // side, centring it on the line.
  const double head = side * 0.3;
  QPainterPath arrow;
  arrow.moveTo(tip + ahead * head * 0.75);
  arrow.lineTo(tip + across * head * 0.55);
  arrow.lineTo(tip - across * head * 0.55);
  arrow.closeSubpath();
  painter.setPen(Qt::NoPen);
  painter.setBrush(ink);
  painter.drawPath(arrow);
  return pixmap;
}

}  // namespace

QIcon turnIcon(PageTurn turn) {
  QIcon icon;
  // Drawn for each size, and in the disabled colour too: the style's own
  // dimming barely shows on a thin dark line.
  for (const int side : {16, 24, 32, 48}) {
    for (const auto& [mode, group] :
         {std::pair{QIcon::Normal, QPalette::Active}, std::pair{QIcon::Disabled, QPalette::Disabled}}) {
      switch (turn) {
        case PageTurn::Left:
          // Left runs anticlockwise from -30 to 200 degrees; Right mirrors it, from 210 back to
          // -20, so the heads point opposite ways.
          icon.addPixmap(arcArrow(side, -30, 230, group), mode);
          break;
        case PageTurn::Right:
          icon.addPixmap(arcArrow(side, 210, -230, group), mode);
          break;
        case PageTurn::Half:
          icon.addPixmap(arcArrow(side, -10, 190, group), mode);
          break;
      }
    }
  }
  return icon;
}

QAction* makeTurnAction(QWidget* owner, PageTurn turn) {
  struct Command {
    const char* name;
    QString caption;
    QString hint;
    QKeySequence keys;
  };
  const Command command =
      turn == PageTurn::Left
          ? Command{"Action_RotateLeft", QStringLiteral("Rotate left"),
                    QStringLiteral("Rotate selected page 90\u00b0 left"), QKeySequence(Qt::CTRL | Qt::Key_L)}
      : turn == PageTurn::Right
          ? Command{"Action_RotateRight", QStringLiteral("Rotate right"),
                    QStringLiteral("Rotate selected page 90\u00b0 right"), QKeySequence(Qt::CTRL | Qt::Key_R)}
          : Command{"Action_Rotate180", QStringLiteral("Rotate 180\u00b0"),
                    QStringLiteral("Rotate selected page 180\u00b0"), QKeySequence(Qt::CTRL | Qt::Key_U)};
  auto* action = new QAction(turnIcon(turn), command.caption, owner);
  action->setObjectName(QString::fromLatin1(command.name));
  action->setToolTip(command.hint);
  action->setStatusTip(command.hint);
  action->setShortcut(command.keys);
  // Whatever the desktop's habit, the menus that hold the command show its key.
  action->setShortcutVisibleInContextMenu(true);
  // turnOfAction casts this int back to PageTurn, so it must stay the enum's value.
  action->setData(static_cast<int>(turn));
  action->setEnabled(false);
  return action;
}

QAction* makeUprightAction(QWidget* owner) {
  const QString hint = QStringLiteral("Turn selected page upright by its text");
  auto* action = new QAction(QStringLiteral("Turn upright"), owner);
  action->setObjectName(QStringLiteral("Action_TurnUpright"));
  action->setToolTip(hint);
  action->setStatusTip(hint);
  action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  action->setShortcutVisibleInContextMenu(true);
  action->setEnabled(false);
  return action;
}

PageTurn turnOfAction(const QAction* action) { return static_cast<PageTurn>(action->data().toInt()); }
