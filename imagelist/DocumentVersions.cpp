/*
 * Keeps private copies of a document's bytes from before and after a change, so that either
 * version can be put back in place later, and writes new documents beside existing ones under
 * numbered names. The constructor resolves the path, copies the current bytes, lets `write` fill a
 * staged replacement, records the new file's stamp in `left_`, then copies the result. `put`
 * refuses unless the file still has that stamp or holds the bytes of the other kept version, then
 * replaces the document with the chosen copy and stamps it again.
 */
#include "imagelist/DocumentVersions.h"

#include "imagefiles/StagedFile.h"
#include "imagelist/PageRotation.h"
#include "platform/Error.h"
#include "platform/SystemError.h"
#include "platform/TemporaryCopies.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const QString& reason) { throw platform::Error(reason); }

// Copies the bytes of the open `from` into the open `to`.
void copyBytes(QFile& from, QFileDevice& to) {
  QByteArray chunk;
  for (;;) {
    // Reads at most 1 MiB per pass; an empty chunk without an error marks the end of the file.
    chunk = from.read(1 << 20);
    if (from.error() != QFileDevice::NoError) fail(from.errorString());
    if (chunk.isEmpty()) return;
    if (to.write(chunk) != chunk.size()) fail(to.errorString());
  }
}

void openForReading(QFile& file) {
  if (!file.open(QIODevice::ReadOnly)) fail(file.errorString());
}

// Whether the two files hold the same bytes.
bool sameBytes(const QString& one, const QString& other) {
  QFile a(one);
  QFile b(other);
  // Files of different sizes, or either one unopenable, count as different without reading
  // anything.
  if (a.size() != b.size() || !a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly)) return false;
  for (;;) {
    const QByteArray chunk = a.read(1 << 20);
    if (chunk != b.read(1 << 20)) return false;
    // Chunks are compared before the end test, so both files must reach their end on the same
    // pass.
    if (chunk.isEmpty()) return a.error() == QFileDevice::NoError && b.error() == QFileDevice::NoError;
  }
}

QString resolved(const QString& path) {
  // With a null buffer realpath allocates the result, which is why it is released with std::free
  // below.
  char* real = ::realpath(QFile::encodeName(path).constData(), nullptr);
  if (!real) fail(platform::systemErrorText(errno));
  const QString result = QFile::decodeName(QByteArray(real));
  std::free(real);
  return result;
}

}  // namespace

// A version kept aside: its bytes in a hidden file of this run's temporary
// folder, readable by the user alone, gone with this object (or with the
// run's folder when the program ends without it).
class DocumentVersionChange::KeptCopy {
 public:
  explicit KeptCopy(const QString& source) {
    QFile from(source);
    openForReading(from);
    QTemporaryFile copy(platform::TemporaryCopies::folder() + QStringLiteral("/.version-XXXXXX.part"));
    // The copy must outlive this QTemporaryFile object; the KeptCopy destructor unlinks it
    // instead.
    copy.setAutoRemove(false);
    if (!copy.open()) fail(copy.errorString());
    path_ = copy.fileName();
    try {
      copyBytes(from, copy);
      if (!copy.flush()) fail(copy.errorString());
    } catch (...) {
      // A partly written copy is removed before rethrowing, so a failed keep leaves no file
      // behind.
      QFile::remove(path_);
      throw;
    }
  }
  ~KeptCopy() { ::unlink(QFile::encodeName(path_).constData()); }
  KeptCopy(const KeptCopy&) = delete;
  KeptCopy& operator=(const KeptCopy&) = delete;

  const QString& path() const { return path_; }

 private:
  QString path_;
};

DocumentVersionChange::DocumentVersionChange(const QString& path,
                                             const std::function<void(const QString& stagedPath)>& write)
    : path_(resolved(path)) {
  before_ = std::make_unique<KeptCopy>(path_);
  replacePageFile(path_, write);
  // Stamped after the write, so a later put can tell whether anything touched the file since this
  // change.
  left_ = fileStamp(path_);
  try {
    after_ = std::make_unique<KeptCopy>(path_);
  } catch (...) {
    // The change can't be kept for the history: the document goes back.
    put(*before_, nullptr);
    throw;
  }
}

DocumentVersionChange::~DocumentVersionChange() = default;

QString DocumentVersionChange::path() const { return path_; }

void DocumentVersionChange::putBefore() { put(*before_, after_.get()); }

void DocumentVersionChange::putAfter() { put(*after_, before_.get()); }

void DocumentVersionChange::put(const KeptCopy& version, const KeptCopy* expected) {
  const FileStamp now = fileStamp(path_);
  if (!now.exists) fail(QStringLiteral("the file is no longer there"));
  // A later change taken back leaves the same bytes in a new file.
  if (now != left_ && !(expected && sameBytes(path_, expected->path())))
    fail(QStringLiteral("the file has changed since"));
  replacePageFile(path_, [&](const QString& staged) {
    QFile from(version.path());
    openForReading(from);
    QFile to(staged);
    if (!to.open(QIODevice::WriteOnly | QIODevice::Truncate)) fail(to.errorString());
    copyBytes(from, to);
    if (!to.flush()) fail(to.errorString());
  });
  // The new stamp is what the next putBefore or putAfter compares against.
  left_ = fileStamp(path_);
}

QString numberedFileName(const QString& name, int number) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const QString numbered = QStringLiteral(" (%1)").arg(number);
  // A dot at index 0 is no suffix: ".notes" with 3 gives ".notes (3)".
  if (dot <= 0) return name + numbered;
  return name.left(dot) + numbered + name.mid(dot);
}

QString writeDocumentBeside(const QString& beside, const std::function<void(const QString& stagedPath)>& write) {
  const QString original = resolved(beside);
  struct stat status;
  if (::stat(QFile::encodeName(original).constData(), &status) != 0) fail(platform::systemErrorText(errno));
  const QFileInfo info(original);
  const auto candidate = [&](int number) {
    return info.absolutePath() + QLatin1Char('/') + numberedFileName(info.fileName(), number);
  };
  // Staged beside the first candidate name, private until the original's permissions are copied
  // after writing.
  imagefiles::StagedFile staged(candidate(2), 0600, ".part");
  const auto check = [](int code) {
    if (code != 0) fail(platform::systemErrorText(code));
  };
  check(staged.error());
  staged.closeForWriter();
  write(staged.path());
  check(staged.takePermissionsOf(status));
  check(staged.finish(true));
  // The first free number, however many documents were split from this one.
  const QByteArray from = QFile::encodeName(staged.path());
  for (int number = 2; number < 10000; ++number) {
    const QString target = candidate(number);
    // Each taken name returns EEXIST and the next number is tried: with "a (2).pdf" present, the
    // result is "a (3).pdf".
    const int code = imagefiles::renameWithoutReplacing(from, QFile::encodeName(target));
    if (code == EEXIST) continue;
    check(code);
    staged.syncFolder();
    return target;
  }
  // Reached only after every number from 2 to 9999 was already taken.
  fail(QStringLiteral("no free name is left beside it"));
}
