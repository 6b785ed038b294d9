#include "imagelist/DocumentVersions.h"

#include "imagelist/PageRotation.h"
#include "platform/Error.h"
#include "platform/SystemError.h"
#include "platform/TempFolder.h"

#include <QFile>
#include <QTemporaryFile>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

void copyFileInto(const QString& from, int fd) {
  QFile source(from);
  if (!source.open(QIODevice::ReadOnly)) throw platform::Error(source.errorString());
  QByteArray block(1 << 20, Qt::Uninitialized);
  for (;;) {
    const qint64 got = source.read(block.data(), block.size());
    if (got < 0) throw platform::Error(source.errorString());
    if (got == 0) break;
    for (qint64 written = 0; written < got;) {
      const ssize_t put = ::write(fd, block.constData() + written, size_t(got - written));
      if (put < 0) {
        if (errno == EINTR) continue;
        throw platform::Error(platform::systemErrorText(errno));
      }
      written += put;
    }
  }
  if (::fsync(fd) != 0) throw platform::Error(platform::systemErrorText(errno));
}

namespace {

std::unique_ptr<QTemporaryFile> keptCopy(const QString& path) {
  auto copy = std::make_unique<QTemporaryFile>(platform::tempFolder() + QStringLiteral("/version-XXXXXX.pdf"));
  // Made readable by the user alone.
  if (!copy->open()) throw platform::Error(copy->errorString());
  copyFileInto(path, int(copy->handle()));
  return copy;
}

}  // namespace

DocumentVersions::DocumentVersions(const QString& before, const QString& after)
    : before_(keptCopy(before)), after_(keptCopy(after)) {}

DocumentVersions::~DocumentVersions() = default;

void DocumentVersions::put(bool before, const QString& path) const {
  const QString kept = (before ? before_ : after_)->fileName();
  replacePageFile(path, [&](const QString& staged) {
    // The staged file is there already, empty and private.
    const int fd = ::open(QFile::encodeName(staged).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) throw platform::Error(platform::systemErrorText(errno));
    try {
      copyFileInto(kept, fd);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (::close(fd) != 0) throw platform::Error(platform::systemErrorText(errno));
  });
}
