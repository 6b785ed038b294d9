#include "platform/TemporaryCopies.h"

#include "platform/TempFolder.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLockFile>
#include <QMutex>
#include <QRandomGenerator>

#include <cerrno>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

const QString kRunPrefix = QStringLiteral("brevalto-run-");
const QString kLockSuffix = QStringLiteral(".lock");

struct Run {
  QString temp;    // the temporary folder it lies in
  QString folder;  // temp + "/brevalto-run-<id>"
  std::unique_ptr<QLockFile> lock;
};

struct State {
  QMutex mutex;
  std::vector<Run> runs;
  // Holders of the copies that someone holds besides the page handling,
  // counting the page handling; a copy missing here has that one holder.
  QHash<QString, int> holders;
  std::function<void(const QString&)> observer;
};

// Never destroyed: the program ends without running destructors, and a
// thread may still release a copy while it does.
State& state() {
  static State* const instance = new State;
  return *instance;
}

bool isOwnFolder(const QString& path) {
  struct stat status;
  if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return false;
  return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 077) == 0;
}

bool isOwnEntry(const QString& path, bool folder) {
  struct stat status;
  if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return false;
  if (status.st_uid != ::geteuid()) return false;
  return folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
}

// What the program writes into a run folder: the page copies (".bmp"), the
// staged writes of those (hidden, ".part") and the recogniser's scratch
// folders ("recognition-XXXXXX"). Anything else, and the folder with it,
// stays.
void removeRunFolder(const QString& folder) {
  const QDir dir(folder);
  const QStringList files =
      dir.entryList({QStringLiteral("*.bmp"), QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& name : files) {
    const QString path = dir.filePath(name);
    if (isOwnEntry(path, false)) ::unlink(QFile::encodeName(path).constData());
  }
  const QStringList scratch = dir.entryList({QStringLiteral("recognition-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& name : scratch) {
    const QString path = dir.filePath(name);
    if (isOwnEntry(path, true)) QDir(path).removeRecursively();
  }
  ::rmdir(QFile::encodeName(folder).constData());
}

bool inRunFolder(const State& s, const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash <= 0) return false;
  const QStringView folder = QStringView(path).left(slash);
  for (const Run& run : s.runs)
    if (folder == run.folder) return true;
  return false;
}

// A new run folder in `temp`, its lock taken first, so that a folder never
// stands there without the lock that tells whether its program runs.
bool makeRun(const QString& temp, Run* run) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString id = QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QString folder = temp + QLatin1Char('/') + kRunPrefix + id;
    auto lock = std::make_unique<QLockFile>(folder + kLockSuffix);
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
      if (lock->error() == QLockFile::LockFailedError) continue;
      return false;
    }
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) == 0) {
      *run = Run{temp, folder, std::move(lock)};
      return true;
    }
    const int code = errno;
    lock->unlock();
    if (code != EEXIST) return false;
  }
  return false;
}

}  // namespace

QString TemporaryCopies::folder() {
  const QString temp = tempFolder();
  State& s = state();
  const QMutexLocker hold(&s.mutex);
  for (Run& run : s.runs) {
    if (run.temp != temp) continue;
    // Someone may have cleared the folder away meanwhile: made again.
    if (isOwnFolder(run.folder)) return run.folder;
    if (::mkdir(QFile::encodeName(run.folder).constData(), 0700) == 0 && isOwnFolder(run.folder)) return run.folder;
    return temp;
  }
  Run run;
  if (!makeRun(temp, &run)) return temp;
  s.runs.push_back(std::move(run));
  return s.runs.back().folder;
}

void TemporaryCopies::hold(const QString& path) {
  State& s = state();
  const QMutexLocker hold(&s.mutex);
  if (!inRunFolder(s, path)) return;
  s.holders[path] = s.holders.value(path, 1) + 1;
}

void TemporaryCopies::release(const QString& path) {
  std::function<void(const QString&)> observer;
  {
    State& s = state();
    const QMutexLocker hold(&s.mutex);
    if (!inRunFolder(s, path)) return;
    const int left = s.holders.value(path, 1) - 1;
    if (left > 0) {
      s.holders[path] = left;
      return;
    }
    s.holders.remove(path);
    observer = s.observer;
  }
  if (observer) observer(path);
  if (isOwnEntry(path, false)) ::unlink(QFile::encodeName(path).constData());
}

void TemporaryCopies::removeAll() {
  State& s = state();
  const QMutexLocker hold(&s.mutex);
  for (Run& run : s.runs) {
    removeRunFolder(run.folder);
    run.lock->unlock();
  }
  s.runs.clear();
  s.holders.clear();
}

int TemporaryCopies::removeAbandoned(const QString& tempFolder) {
  const QDir dir(tempFolder);
  const QStringList locks = dir.entryList({kRunPrefix + QLatin1Char('*') + kLockSuffix}, QDir::Files | QDir::Hidden);
  int removed = 0;
  for (const QString& name : locks) {
    const QString lockPath = dir.filePath(name);
    const QString folder = lockPath.chopped(kLockSuffix.size());
    {
      State& s = state();
      const QMutexLocker hold(&s.mutex);
      if (inRunFolder(s, folder + QStringLiteral("/x"))) continue;  // this run's own
    }
    if (!isOwnEntry(lockPath, false)) continue;
    // Taken only when the program that held it is gone: not running on this
    // host, or this host started anew since. A lock of another host is never
    // taken for stale.
    QLockFile probe(lockPath);
    probe.setStaleLockTime(0);
    if (!probe.tryLock(0)) continue;
    if (isOwnEntry(folder, true)) removeRunFolder(folder);
    probe.unlock();
    ++removed;
  }
  return removed;
}

void TemporaryCopies::setReleaseObserver(std::function<void(const QString& path)> observer) {
  State& s = state();
  const QMutexLocker hold(&s.mutex);
  s.observer = std::move(observer);
}

}  // namespace platform
