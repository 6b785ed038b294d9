/*
 * Turns pointer positions into selection-frame changes. hitTest picks a drag state from the
 * frame's whole-pixel rectangle, dragTo moves or resizes the float frame toward the pointer within
 * size limits, and clampToImage then keeps the result on the image. The drag state decides which
 * edges each step may touch, through the name tests shared by resizing and clamping.
 */
#include "preview/FrameGeometry.h"

#include <cmath>
#include <cstdlib>

namespace frame_geometry {
namespace {

// The test is inclusive: a distance of exactly kNear still counts, so each grab zone is 9 pixels
// across.
bool near(int a, int b) { return std::abs(a - b) <= kNear; }

bool namesLeft(DragState s) {
  return s == DragState::SizeLeft || s == DragState::SizeTopLeft || s == DragState::SizeBottomLeft;
}
bool namesRight(DragState s) {
  return s == DragState::SizeRight || s == DragState::SizeTopRight || s == DragState::SizeBottomRight;
}
bool namesTop(DragState s) {
  return s == DragState::SizeTop || s == DragState::SizeTopLeft || s == DragState::SizeTopRight;
}
bool namesBottom(DragState s) {
  return s == DragState::SizeBottom || s == DragState::SizeBottomLeft || s == DragState::SizeBottomRight;
}

// Holds the span between `fixed` and the moved edge within the limits, moving
// only the moved edge. `sign` is +1 when the moved edge is the larger one.
float limitEdge(float moved, float fixed, int sign, double minimum, double maximum) {
  // span is the frame's size along this axis. For example, a fixed right edge of 100, a pointer at
  // 90 and sign -1 give span 10, so a minimum of 20 puts the left edge at 80.
  const float span = (moved - fixed) * static_cast<float>(sign);
  if (span < minimum) return fixed + static_cast<float>(sign * minimum);
  if (span > maximum) return fixed + static_cast<float>(sign * maximum);
  return moved;
}

}  // namespace

QRect pixelRect(const FloatRect& location) {
  const int left = static_cast<int>(std::floor(location.left));
  const int top = static_cast<int>(std::floor(location.top));
  // Takes the floor and subtracts one, so a frame from 10.0 to 20.0, or to 20.7, ends at column
  // 19.
  const int right = static_cast<int>(std::floor(location.right)) - 1;
  const int bottom = static_cast<int>(std::floor(location.bottom)) - 1;
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

Handles handles(const FloatRect& location) {
  const QRect r = pixelRect(location);
  // Integer division, so columns 10..19 give a middle of 14.
  const int midX = (r.left() + r.right()) / 2;
  const int midY = (r.top() + r.bottom()) / 2;
  return Handles{{r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(), QPoint(midX, r.top()),
                  QPoint(r.right(), midY), QPoint(midX, r.bottom()), QPoint(r.left(), midY)}};
}

DragState hitTest(const FloatRect& location, QPoint point) {
  const QRect r = pixelRect(location);
  const int x = point.x(), y = point.y();
  const int l = r.left(), t = r.top(), rr = r.right(), b = r.bottom();
  const int midX = (l + rr) / 2;
  const int midY = (t + b) / 2;
  // Bottom-right is tested first. On a frame small enough for its handles to overlap, that corner
  // wins over the others.
  if (near(x, rr) && near(y, b)) return DragState::SizeBottomRight;
  if (near(x, l) && near(y, b)) return DragState::SizeBottomLeft;
  if (near(x, rr) && near(y, t)) return DragState::SizeTopRight;
  if (near(x, l) && near(y, t)) return DragState::SizeTopLeft;
  if (near(x, rr) && near(y, midY)) return DragState::SizeRight;
  if (near(x, midX) && near(y, b)) return DragState::SizeBottom;
  if (near(x, l) && near(y, midY)) return DragState::SizeLeft;
  if (near(x, midX) && near(y, t)) return DragState::SizeTop;
  // The last column and row are excluded from the inside. A point there that no handle caught
  // gives None.
  if (l <= x && x < rr && t <= y && y < b) return DragState::Move;
  return DragState::None;
}

Qt::CursorShape cursorFor(DragState state) {
  switch (state) {
    case DragState::Move:
      return Qt::SizeAllCursor;
    case DragState::SizeLeft:
    case DragState::SizeRight:
      return Qt::SizeHorCursor;
    case DragState::SizeTop:
    case DragState::SizeBottom:
      return Qt::SizeVerCursor;
    case DragState::SizeTopLeft:
    case DragState::SizeBottomRight:
      return Qt::SizeFDiagCursor;
    case DragState::SizeTopRight:
    case DragState::SizeBottomLeft:
      return Qt::SizeBDiagCursor;
    case DragState::None:
      break;
  }
  return Qt::ArrowCursor;
}

FloatRect dragTo(const FloatRect& old, DragState state, QPoint point, QPointF moveOffset, QSizeF minimum,
                 QSizeF maximum) {
  FloatRect next = old;
  const auto x = static_cast<float>(point.x());
  const auto y = static_cast<float>(point.y());
  if (state == DragState::Move) {
    // moveOffset keeps the pointer where it was within the frame at the press. Width and height
    // come from old, so a move never resizes.
    next.left = x - static_cast<float>(moveOffset.x());
    next.top = y - static_cast<float>(moveOffset.y());
    next.right = next.left + old.width();
    next.bottom = next.top + old.height();
    return next;
  }
  // Each named edge is limited against the opposite edge, which this drag leaves where it was. A
  // corner drag limits both axes separately.
  if (namesLeft(state)) next.left = limitEdge(x, next.right, -1, minimum.width(), maximum.width());
  if (namesRight(state)) next.right = limitEdge(x, next.left, +1, minimum.width(), maximum.width());
  if (namesTop(state)) next.top = limitEdge(y, next.bottom, -1, minimum.height(), maximum.height());
  if (namesBottom(state)) next.bottom = limitEdge(y, next.top, +1, minimum.height(), maximum.height());
  return next;
}

void clampToImage(const FloatRect& old, FloatRect& moved, DragState state, const FloatRect& image) {
  const float right = image.right;
  const float bottom = image.bottom;
  if (state == DragState::Move) {
    // Left and top pin at 0 whatever image.left and image.top are. The opposite edge is rebuilt
    // from old's size.
    if (moved.left < 0) {
      moved.left = 0;
      moved.right = old.width();
    }
    if (moved.top < 0) {
      moved.top = 0;
      moved.bottom = old.height();
    }
    if (moved.right > right) {
      moved.right = right;
      moved.left = right - old.width();
    }
    if (moved.bottom > bottom) {
      moved.bottom = bottom;
      moved.top = bottom - old.height();
    }
    return;
  }
  // A resize clamps only the edges it moved, so the frame shrinks rather than shifts.
  if (namesLeft(state) && moved.left < 0) moved.left = 0;
  if (namesRight(state) && moved.right > right) moved.right = right;
  if (namesTop(state) && moved.top < 0) moved.top = 0;
  if (namesBottom(state) && moved.bottom > bottom) moved.bottom = bottom;
}

}  // namespace frame_geometry
