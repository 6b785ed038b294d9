#include "support/Saned.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>

#include <QProcessEnvironment>

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace saned {

namespace {

constexpr char kSaned[] = "/usr/sbin/saned";

bool writeLines(const QString& path, const QStringList& lines) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
  for (const QString& line : lines) file.write((line + QLatin1Char('\n')).toUtf8());
  return file.error() == QFile::NoError;
}

// saned with its own configuration, its output in saned.log there. Started
// with posix_spawn rather than QProcess: Qt starts children with vfork, whose
// child runs ThreadSanitizer's interceptors on this thread's state, and the
// sanitizer then no longer sees this thread's locks.
pid_t spawnSaned(const QString& folder) {
  // stdout is opened on saned.log only inside the spawned process, and stderr is then duplicated
  // onto it.
  const QByteArray log = QFile::encodeName(folder + QStringLiteral("/saned.log"));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // Any inherited SANE_CONFIG_DIR is dropped so the folder is the only one; the QByteArrays must
  // outlive posix_spawn because envp points into them.
  std::vector<QByteArray> environment;
  for (const QString& entry : QProcessEnvironment::systemEnvironment().toStringList())
    if (!entry.startsWith(QLatin1String("SANE_CONFIG_DIR="))) environment.push_back(entry.toLocal8Bit());
  environment.push_back("SANE_CONFIG_DIR=" + QFile::encodeName(folder));
  std::vector<char*> envp;
  for (QByteArray& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(kSaned), const_cast<char*>("-l"),        const_cast<char*>("-e"),
                  const_cast<char*>("-b"),   const_cast<char*>("127.0.0.1"), nullptr};
  pid_t pid = -1;
  const int result = ::posix_spawn(&pid, kSaned, &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns an error number instead of setting errno; any nonzero result becomes -1.
  return result == 0 ? pid : -1;
}

QStringList namespaceWrapper() {
  // As root a network namespace alone; a plain user needs a user namespace
  // around it.
  QStringList command{QStringLiteral("unshare")};
  // --map-root-user makes the plain user root inside the new user namespace, which creating the
  // network namespace and ip link set need.
  if (!child_process::runningAsRoot()) command << QStringLiteral("--user") << QStringLiteral("--map-root-user");
  // Loopback starts down in a new network namespace, so it is brought up before exec; the trailing
  // sh becomes $0 and the command the caller appends becomes $@.
  command << QStringLiteral("--net") << QStringLiteral("sh") << QStringLiteral("-c")
          << QStringLiteral("ip link set lo up && exec \"$@\"") << QStringLiteral("sh");
  return command;
}

// Processes whose parent is `pid`, from /proc.
QList<qint64> childrenOf(qint64 pid) {
  QList<qint64> out;
  // Non-numeric entries and processes that vanished before their stat could be opened are skipped.
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool numeric = false;
    const qint64 candidate = entry.toLongLong(&numeric);
    if (!numeric) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QByteArray text = stat.readAll();
    // "pid (comm) state ppid ...": the name may hold blanks, so count from ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 1 && fields[1].toLongLong() == pid) out << candidate;
  }
  return out;
}

}  // namespace

bool available() { return whyUnavailable().isEmpty(); }

QString whyUnavailable() {
  static const QString why = [] {
    // The parent found it possible before it started the child.
    if (child_process::isChild()) return QString();
    if (!QFile::exists(QString::fromLatin1(kSaned)))
      return QStringLiteral("saned is not installed (package sane-utils)");
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
      return QStringLiteral("ip is not installed (package iproute2)");
    // Runs true inside the same wrapper the child will get, so a failure here predicts the
    // child's, with its standard error as the reason.
    QProcess probe;
    QStringList command = namespaceWrapper();
    command << QStringLiteral("true");
    probe.start(command.first(), command.mid(1));
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
      return QStringLiteral("no network namespace of its own can be made here: ") +
             QString::fromLocal8Bit(probe.readAllStandardError());
    return QString();
  }();
  return why;
}

child_process::Options childOptions() {
  return {
      .saneFiles = {{QStringLiteral("dll.conf"), {QStringLiteral("net")}},
                    {QStringLiteral("net.conf"), {QStringLiteral("connect_timeout = 5"), QStringLiteral("127.0.0.1")}}},
      .wrapper = namespaceWrapper()};
}

Server::Server(QStringList testConf, QStringList users) : testConf_(std::move(testConf)), users_(std::move(users)) {}

Server::~Server() { killAll(); }

bool Server::start() {
  folder_ = testing_support::makeTempDir(QStringLiteral("saned"));
  if (!writeLines(folder_ + QStringLiteral("/dll.conf"), {QStringLiteral("test")}) ||
      !writeLines(folder_ + QStringLiteral("/saned.conf"), {QStringLiteral("127.0.0.1")}) ||
      !writeLines(folder_ + QStringLiteral("/test.conf"), testConf_))
    return false;
  // saned.users is written only when users were given.
  if (!users_.isEmpty() && !writeLines(folder_ + QStringLiteral("/saned.users"), users_)) return false;
  pid_ = spawnSaned(folder_);
  if (pid_ < 0) return false;
  // Up to 100 rounds of a connect attempt of at most 200 ms and a 50 ms pause, about 25 s at
  // worst; a saned that has exited is reaped and fails the start at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), 6566);
    if (probe.waitForConnected(200)) {
      probe.abort();
      return true;
    }
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    QThread::msleep(50);
  }
  return false;
}

void Server::killAll() {
  // A negative pid_ means never started, failed or already killed, so a second call, or the
  // destructor after killAll, does nothing.
  if (pid_ < 0) return;
  // Children are found and killed while saned is still alive and their parent; once saned dies
  // they would be reparented and no longer found by childrenOf.
  for (qint64 child : childrenOf(pid_)) ::kill(static_cast<pid_t>(child), SIGKILL);
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Empty when the log can't be opened, for instance before start has created the folder.
QString Server::log() {
  QFile file(folder_ + QStringLiteral("/saned.log"));
  return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

}  // namespace saned
