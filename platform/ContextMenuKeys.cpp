/*
 * Installs an event filter, parented to the widget so that it lives as long as the widget, which
 * turns Menu and Shift+F10 key presses into a keyboard context-menu event sent to that widget. The
 * key press itself is swallowed. While the filter is not sending its own request, it also swallows
 * any keyboard-reason context-menu event the platform produces, so one press opens one menu.
 */
#include "platform/ContextMenuKeys.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace platform {

namespace {

class ContextMenuKeys : public QObject {
 public:
  ContextMenuKeys(QWidget* widget, std::function<QPoint()> place)
      : QObject(widget), widget_(widget), place_(std::move(place)) {}

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      if (!opensMenu(*static_cast<QKeyEvent*>(event)) || inTextField()) return false;
      open();
      return true;
    }
    // The platform's own request for the Menu key: the key press above
    // opens the menu.
    if (event->type() == QEvent::ContextMenu && !opening_)
      return static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
    return false;
  }

 private:
  static bool opensMenu(const QKeyEvent& key) {
    // The keypad flag is masked off so it does not count, but any other modifier, Ctrl+Menu for
    // one, keeps the key from opening the menu.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    return (key.key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
           (key.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
  }

  // A text field inside the widget (a caption being renamed) keeps the keys
  // for its own menu.
  bool inTextField() const {
    const QWidget* focus = QApplication::focusWidget();
    if (!focus || focus == widget_ || !widget_->isAncestorOf(focus)) return false;
    return qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus) ||
           qobject_cast<const QPlainTextEdit*>(focus) || qobject_cast<const QAbstractSpinBox*>(focus);
  }

  void open() {
    const QPoint at = place_ ? place_() : widget_->rect().center();
    QContextMenuEvent request(QContextMenuEvent::Keyboard, at, widget_->mapToGlobal(at));
    // The send is synchronous and passes through this same filter, so the flag lets our own
    // request reach the widget.
    opening_ = true;
    QCoreApplication::sendEvent(widget_, &request);
    opening_ = false;
  }

  QWidget* widget_;
  std::function<QPoint()> place_;
  bool opening_ = false;
};

}  // namespace

void openContextMenuByKeys(QWidget* widget, std::function<QPoint()> place) {
  widget->installEventFilter(new ContextMenuKeys(widget, std::move(place)));
}

}  // namespace platform
