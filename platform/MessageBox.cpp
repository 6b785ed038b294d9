/*
 * Maps the program's message requests onto QMessageBox and maps its answers back. While a test
 * answerer is installed, each request is instead appended to a list and answered by the answerer.
 * The answerer and the list are function-local statics shared by showMessage and MessageBoxSeam.
 * install and uninstall leave the list alone; clearShown empties it.
 */
#include "platform/MessageBox.h"

#include <QMessageBox>

namespace platform {
namespace {

MessageBoxSeam::Answerer& answerer() {
  static MessageBoxSeam::Answerer instance;
  return instance;
}

QList<MessageRequest>& shownRequests() {
  static QList<MessageRequest> list;
  return list;
}

QMessageBox::Icon toQtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Question:
      return QMessageBox::Question;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

MessageAnswer showMessage(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon,
                          MessageButtons buttons) {
  MessageRequest request{owner, text, caption, icon, buttons};
  if (answerer()) {
    shownRequests().append(request);
    return answerer()(request);
  }
  // Ok alone is also the button set for MessageButtons::Ok and for any value the checks below
  // don't match.
  QMessageBox::StandardButtons shown = QMessageBox::Ok;
  if (buttons == MessageButtons::YesNo) shown = QMessageBox::Yes | QMessageBox::No;
  // Escape answers Cancel where there is one.
  if (buttons == MessageButtons::YesNoCancel) shown = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  if (buttons == MessageButtons::OkCancel) shown = QMessageBox::Ok | QMessageBox::Cancel;
  QMessageBox box(toQtIcon(icon), caption, text, shown, owner);
  // With an owner, only that window is blocked; without one, the whole application is.
  box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  // Any result other than Yes, No or Ok, Cancel included, becomes MessageAnswer::Cancel.
  switch (box.exec()) {
    case QMessageBox::Yes:
      return MessageAnswer::Yes;
    case QMessageBox::No:
      return MessageAnswer::No;
    case QMessageBox::Ok:
      return MessageAnswer::Ok;
    default:
      return MessageAnswer::Cancel;
  }
}

void MessageBoxSeam::install(Answerer a) { answerer() = std::move(a); }

void MessageBoxSeam::answerAlways(MessageAnswer answer) {
  // Boxes offering only Ok get Ok whatever reply was chosen, since they have no other button to
  // press.
  install([answer](const MessageRequest& request) {
    if (request.buttons == MessageButtons::Ok) return MessageAnswer::Ok;
    return answer;
  });
}

void MessageBoxSeam::uninstall() { answerer() = nullptr; }
bool MessageBoxSeam::installed() { return static_cast<bool>(answerer()); }
const QList<MessageRequest>& MessageBoxSeam::shown() { return shownRequests(); }
void MessageBoxSeam::clearShown() { shownRequests().clear(); }

}  // namespace platform
