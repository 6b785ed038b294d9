/*
 * Puts a file in place whole. The constructor creates a hidden file beside the target with an
 * exclusive open and records the errno if that fails. The caller then writes to fd() or hands the
 * name to a writer with closeForWriter(), may copy the old file's permissions, calls finish(), and
 * then calls replaceTarget() or placeWithoutReplacing(), with syncFolder() to keep the new name
 * through a power cut. The destructor deletes the staged file unless it was placed.
 * removeAbandonedStagedFiles() clears staged files left by processes of this host that no longer
 * run, using the writer tag in their names.
 */
#include "imagefiles/StagedFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>
#include <limits>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imagefiles {

namespace {

// Eight hex digits for this machine, from its unique id (its host name where
// it has none).
QByteArray hostTag() {
  // Computed once per process. A machine with the same id always gives the same tag, so names
  // written in earlier runs can still be matched.
  static const QByteArray tag = [] {
    QByteArray id = QSysInfo::machineUniqueId();
    if (id.isEmpty()) id = QSysInfo::machineHostName().toUtf8();
    return QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex().left(8);
  }();
  return tag;
}

// Whether the process `pid` of this host may still run: a process that
// exists (whoever's), or this one. A pid that went to another program since
// keeps the file, which does no harm.
bool processRuns(qint64 pid) {
  // kill() with a pid of 0 or below signals process groups and tells nothing about one process, so
  // such pids and ones too large for pid_t count as running, and their files are kept.
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return true;
  if (pid == ::getpid()) return true;
  // Signal 0 sends nothing and only checks. EPERM means the process exists but is another user's,
  // so only ESRCH counts as gone.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace

QString stagedWriterTag() { return QString::fromLatin1(hostTag() + '-' + QByteArray::number(::getpid())); }

int removeAbandonedStagedFiles(const QString& folder) {
  // For example, ".scan.tif.1a2b3c4d-4711.ff00.part" captures host "1a2b3c4d" and pid "4711".
  static const QRegularExpression shape(QStringLiteral("^\\..+\\.([0-9a-f]{8})-([0-9]+)\\.[0-9a-f]+\\.(part|turn)$"));
  const QDir dir(folder);
  const QStringList names =
      dir.entryList({QStringLiteral(".*.part"), QStringLiteral(".*.turn")}, QDir::Files | QDir::Hidden | QDir::System);
  int removed = 0;
  for (const QString& name : names) {
    const QRegularExpressionMatch match = shape.match(name);
    // Files from other hosts are skipped, because their pids can't be checked from here.
    if (!match.hasMatch() || match.captured(1).toLatin1() != hostTag()) continue;
    if (processRuns(match.captured(2).toLongLong())) continue;
    const QByteArray path = QFile::encodeName(dir.filePath(name));
    struct stat status;
    // lstat does not follow a link named like a staged file. Only regular files owned by the
    // effective user are removed.
    if (::lstat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) continue;
    if (::unlink(path.constData()) == 0) ++removed;
  }
  return removed;
}

StagedFile::StagedFile(const QString& target, mode_t mode, const char* suffix) {
  const QFileInfo info(target);
  target_ = QFile::encodeName(target);
  folder_ = QFile::encodeName(info.absolutePath());
  // Same folder, so that the final rename stays within one file system.
  // The writer's host and process in the name tell a left-over of a program
  // that is gone from a file another running program still writes.
  const QByteArray name = QFile::encodeName(info.fileName()).left(200);
  const QByteArray writer = stagedWriterTag().toLatin1();
  // A name already taken fails with EEXIST and gets a fresh random number, up to 100 tries. Any
  // other error ends the loop.
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = folder_ + "/." + name + '.' + writer + '.' +
            QByteArray::number(QRandomGenerator::global()->generate(), 16) + suffix;
    fd_ = ::open(path_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd_ >= 0 || errno != EEXIST) break;
  }
  // Holds the errno of the last attempt, which is EEXIST after 100 collisions.
  if (fd_ < 0) error_ = errno;
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  // Only a file this object created is removed. Once placed, the file is under the target's name.
  if (error_ == 0 && !placed_) ::unlink(path_.constData());
}

QString StagedFile::path() const { return QFile::decodeName(path_); }
QString StagedFile::target() const { return QFile::decodeName(target_); }

int StagedFile::writeAll(const void* data, std::size_t size) { return imagefiles::writeAll(fd_, data, size); }

int writeAll(int fd, const void* data, std::size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A zero-byte write would repeat forever, so it is reported as a full disk.
    if (written == 0) return ENOSPC;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

void StagedFile::closeForWriter() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

int StagedFile::takePermissionsOf(const struct stat& original) {
  if (fd_ < 0) {
    fd_ = ::open(path_.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return errno;
  }
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  mode_t mode = original.st_mode & 07777;
  struct stat staged;
  if (::fstat(fd_, &staged) != 0) return errno;
  // Owner -1 leaves the owner unchanged. If the group can't be set, the group bits and setgid are
  // dropped.
  if (staged.st_gid != original.st_gid && ::fchown(fd_, static_cast<uid_t>(-1), original.st_gid) != 0)
    mode &= ~static_cast<mode_t>(S_IRWXG | S_ISGID);
  return ::fchmod(fd_, mode) == 0 ? 0 : errno;
}

int StagedFile::finish(bool durable) {
  if (fd_ < 0) {
    if (!durable) return 0;
    // After closeForWriter() the file is reopened only so that fsync can run. The fsync error
    // takes precedence over the close error.
    fd_ = ::open(path_.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return errno;
  }
  int result = durable && ::fsync(fd_) != 0 ? errno : 0;
  if (::close(fd_) != 0 && result == 0) result = errno;
  fd_ = -1;
  return result;
}

int StagedFile::replaceTarget() {
  if (::rename(path_.constData(), target_.constData()) != 0) return errno;
  placed_ = true;
  return 0;
}

int StagedFile::placeWithoutReplacing() {
  const int result = renameWithoutReplacing(path_, target_);
  if (result == 0) placed_ = true;
  return result;
}

int StagedFile::syncFolder() const {
  const int fd = ::open(folder_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int result = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return result;
}

int renameWithoutReplacing(const QByteArray& from, const QByteArray& to) {
  // EINVAL, ENOSYS or ENOTSUP mean the flag isn't supported. The fallback link() fails with EEXIST
  // when the name is taken.
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (::link(from.constData(), to.constData()) != 0) return errno;
  // If the old name can't be removed, the new link is removed so the file isn't left under both
  // names.
  if (::unlink(from.constData()) != 0) {
    const int code = errno;
    ::unlink(to.constData());
    return code;
  }
  return 0;
}

}  // namespace imagefiles
