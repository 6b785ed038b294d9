/*
 * Downloads one HTTP GET into a caller's device and blocks until it ends, by running a local event
 * loop that stops when the reply finishes. Handlers on the reply stream the body out in chunks and
 * enforce the size limit twice: once against the announced Content-Length and once against the
 * bytes actually written. Only the first failure is kept. When the loop ends, get() drains what is
 * left and throws platform::Error for the recorded failure, a network error or a status outside
 * 2xx. ReplyDisposer runs the reply's cleanup on every exit, throws included.
 */
#include "about/HttpClient.h"

#include "platform/Error.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// Deleter for the reply's unique_ptr: deletion goes through deleteLater, so the reply is freed by
// the event loop and not while one of its own signals may still be on the stack.
struct ReplyDisposer {
  void operator()(QNetworkReply* reply) const {
    // The handlers below capture locals of get(); cut them off first.
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    if (!reply->isFinished()) reply->abort();
    reply->deleteLater();
  }
};

// Inclusive 2xx range: 204 succeeds, 301 or 404 does not.
bool isSuccess(int status) { return status >= 200 && status <= 299; }

}  // namespace

HttpClient::HttpClient(QObject* parent) : QObject(parent), manager_(new QNetworkAccessManager(this)) {
  manager_->setProxy(QNetworkProxy::NoProxy);
}

void HttpClient::get(const QUrl& url, QIODevice& out) {
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  // Redirects are followed, up to kMaxRedirects, except ones that would lower security, such as
  // https to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(kMaxRedirects);
  request.setRawHeader("Accept", "text/html, */*");
  request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Mozilla/3.0 (compatible; Indy Library)"));

  std::unique_ptr<QNetworkReply, ReplyDisposer> reply(manager_->get(request));
  QString failure;
  qint64 written = 0;

  // Aborting makes the reply emit finished, which quits the loop, so any failure also ends the
  // wait.
  auto fail = [&](const QString& why) {
    if (failure.isEmpty()) failure = why;
    if (!reply->isFinished()) reply->abort();
  };
  auto status = [&] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
  // Only the final, successful response's body goes into the file.
  auto drain = [&] {
    if (!failure.isEmpty()) return;
    // Bodies of redirects and error pages are read and thrown away, so they neither pile up in the
    // reply's buffer nor reach out.
    if (!isSuccess(status())) {
      reply->readAll();
      return;
    }
    while (reply->bytesAvailable() > 0) {
      const QByteArray data = reply->read(64 * 1024);
      // The check runs before the write, so out never holds more than sizeLimit_: with a limit of
      // 100000, 90000 written and a 65536-byte chunk, 155536 exceeds it and nothing more is
      // written.
      if (written + data.size() > sizeLimit_) {
        fail(QStringLiteral("The response exceeds %1 bytes").arg(sizeLimit_));
        return;
      }
      // A short write is treated as a failure.
      if (out.write(data) != data.size()) {
        fail(QStringLiteral("Cannot write the response: %1").arg(out.errorString()));
        return;
      }
      written += data.size();
    }
  };

  QEventLoop loop;
  QTimer deadline;
  deadline.setSingleShot(true);
  connect(&deadline, &QTimer::timeout, &loop, [&] { fail(QStringLiteral("No answer in time")); });
  connect(reply.get(), &QNetworkReply::metaDataChanged, &loop, [&] {
    // Catches an announced oversize body before any of it arrives; only on a success status, so a
    // redirect's own length cannot trip it.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (isSuccess(status()) && length.isValid() && length.toLongLong() > sizeLimit_)
      fail(QStringLiteral("The response exceeds %1 bytes").arg(sizeLimit_));
  });
  connect(reply.get(), &QNetworkReply::readyRead, &loop, drain);
  connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);

  deadline.start(timeLimit_);
  // A reply that has already finished will not emit finished again, so exec is skipped.
  if (!reply->isFinished()) loop.exec();
  deadline.stop();

  // The loop also ends when the application quits; that is no success either.
  if (!reply->isFinished()) fail(QStringLiteral("The transfer was interrupted"));
  // Picks up bytes that arrived after the last readyRead was handled.
  drain();
  // The recorded message is checked before reply->error(), so "No answer in time" wins over the
  // cancellation error that abort() leaves behind.
  if (!failure.isEmpty()) throw platform::Error(failure);
  if (reply->error() != QNetworkReply::NoError) throw platform::Error(reply->errorString());
  if (!isSuccess(status())) throw platform::Error(QStringLiteral("HTTP status %1").arg(status()));
}
