#include "imagelist/FileOperations.h"

#include "platform/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

QString listedFilePath(const QString& folder, const QString& caption) { return folder + QStringLiteral("/") + caption; }

bool isPlainFileName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

bool renameWithoutReplacing(const QString& from, const QString& to) {
  const QByteArray source = QFile::encodeName(from);
  const QByteArray target = QFile::encodeName(to);
  // An entry stands for a file. Whatever took its name since (a folder the
  // user made there) is not the program's to move.
  struct stat status;
  if (::stat(source.constData(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  if (renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace flag: a hard link fails on an
  // existing target just the same, then the old name goes.
  if (::link(source.constData(), target.constData()) != 0) return false;
  if (::unlink(source.constData()) != 0) {
    ::unlink(target.constData());
    return false;
  }
  return true;
}

bool deleteFile(const QString& path) { return ::unlink(QFile::encodeName(path).constData()) == 0; }

FileStamp fileStamp(const QString& path) {
  struct stat status;
  if (::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  return {true, quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size),
          qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

namespace {

// Makes the folder and whatever is missing above it, each readable by the
// user alone. True when it is a folder now.
bool makePrivateFolder(const QString& path) {
  if (QFileInfo(path).isDir()) return true;
  const QString parent = QFileInfo(path).absolutePath();
  if (parent == path || !makePrivateFolder(parent)) return false;
  if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) return true;
  return errno == EEXIST && QFileInfo(path).isDir();
}

}  // namespace

bool moveFileToTrash(const QString& path, QString* trashedPath) {
  const QByteArray name = QFile::encodeName(path);
  struct stat status;
  // A folder or link that took the entry's name is not the program's to move.
  if (::lstat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  // Qt uses the home trash where the file's own file system has none, and
  // where it can't make the home trash it falls back to the working folder
  // (Qt 6.4). Made here first, or no trash at all.
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (data.isEmpty() || !QDir::isAbsolutePath(data) || !makePrivateFolder(data + QStringLiteral("/Trash")))
    return false;
  QString where;
  if (!QFile::moveToTrash(path, &where)) return false;
  if (!QDir::isAbsolutePath(where)) {
    // Somewhere that is no trash: back where it was.
    renameWithoutReplacing(where, path);
    return false;
  }
  if (trashedPath) *trashedPath = where;
  return true;
}

void restoreFromTrash(const QString& trashedPath, const QString& path) {
  if (!fileStamp(trashedPath).exists) throw platform::Error(QStringLiteral("the file is no longer in the trash"));
  if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
    throw platform::Error(QStringLiteral("another file has its name now"));
  if (!renameWithoutReplacing(trashedPath, path)) {
    const int reason = errno;
    throw platform::Error(reason == EEXIST ? QStringLiteral("another file has its name now")
                                           : QString::fromLocal8Bit(std::strerror(reason)));
  }
  // The trash keeps a note for each file, named after it, beside its folder.
  const QFileInfo trashed(trashedPath);
  QFile::remove(trashed.absolutePath() + QStringLiteral("/../info/") + trashed.fileName() +
                QStringLiteral(".trashinfo"));
}
