#include "scanner/ScannerProcessDriver.h"

#include "scanner/SaneDriver.h"
#include "scanner/ScannerChannel.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <mutex>
#include <optional>

extern char** environ;

using namespace scannerprocess;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::mutex limitsMutex;
ScannerProcessDriver::Limits limits;

ScannerProcessDriver::Limits currentLimits() {
  std::lock_guard lock(limitsMutex);
  return limits;
}

long long nowMs() { return std::chrono::duration_cast<milliseconds>(Clock::now().time_since_epoch()).count(); }

// How a process that ended by itself ended, for the user.
QString howItEnded(int status) {
  if (WIFSIGNALED(status)) return QStringLiteral("signal %1").arg(WTERMSIG(status));
  if (WIFEXITED(status)) return QStringLiteral("exit code %1").arg(WEXITSTATUS(status));
  return QStringLiteral("unknown reason");
}

// Reads a reply's values, in order, after its kind.
template <typename... Values>
void readReply(const Message& reply, Values&... values) {
  QDataStream in(reply.bytes);
  quint8 kind = 0;
  in >> kind;
  ((in >> values), ...);
}

ScanStatus notOpen() { return ScanStatus::error(scanerror::kSourceNotOpen, QStringLiteral("No scanner is open")); }

}  // namespace

class ScannerProcessDriver::Impl {
 public:
  QString program;

  // The process and its channel. Replaced only on the control's worker
  // thread; cancel() sends on the channel from another thread, under the
  // mutex.
  std::mutex processMutex;
  pid_t pid = 0;
  Channel channel;

  bool started = false;  // startup() asked for, to be asked again of a new process
  std::atomic<bool> cancelRequested{false};
  std::atomic<long long> cancelAtMs{0};

  // What the process last told of the open device.
  bool open = false;
  int resolution = 0;
  bool needThreshold = false;
  bool feeder = false;
  bool duplex = false;
  int defaultDevice = -1;

  // Why the last call got no answer, and whether the process had ended.
  ScanStatus lost;
  bool ended = false;

  bool running() const { return pid > 0; }

  bool spawn() {
    int ours = -1, theirs = -1;
    if (!makeSocketPair(&ours, &theirs)) return false;
    if (theirs == 3) {
      // dup2 onto itself would keep close-on-exec set.
      const int moved = ::fcntl(theirs, F_DUPFD_CLOEXEC, 10);
      ::close(theirs);
      theirs = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, reset;
    sigemptyset(&none);
    sigemptyset(&reset);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&reset, sig);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &reset);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const QByteArray path = program.toLocal8Bit();
    char* arguments[] = {const_cast<char*>(path.constData()), nullptr};
    pid_t child = 0;
    const int failed =
        theirs < 0 ? EBADF : ::posix_spawn(&child, path.constData(), &actions, &attributes, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (theirs >= 0) ::close(theirs);
    if (failed != 0) {
      ::close(ours);
      return false;
    }
    std::lock_guard lock(processMutex);
    pid = child;
    channel.adopt(ours);
    return true;
  }

  // Ends the process: it is killed unless it already ended. Returns how it
  // ended (a waitpid status).
  int reap(bool kill) {
    pid_t child = 0;
    {
      std::lock_guard lock(processMutex);
      child = pid;
      pid = 0;
      channel.close();
    }
    open = false;
    if (child <= 0) return 0;
    int status = 0;
    if (!kill) {
      // It closed its end: it is on its way out, or stuck with a closed
      // channel, which comes to the same.
      for (int i = 0; i < 50; ++i) {
        if (::waitpid(child, &status, WNOHANG) == child) return status;
        ::usleep(10000);
      }
    }
    ::kill(child, SIGKILL);
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }

  // Forgets a process that has ended since the last call (killed from
  // outside, or crashed between jobs): a new job starts a new one.
  void forgetIfEnded() {
    if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == pid) {
      std::lock_guard lock(processMutex);
      pid = 0;
      channel.close();
      open = false;
    }
  }

  bool ensureRunning() {
    forgetIfEnded();
    if (running()) return true;
    if (!spawn()) return false;
    if (!started) return true;
    const auto reply = call(message(Request::Startup), currentLimits().call, {}, false);
    bool ok = false;
    if (reply) readReply(*reply, ok);
    return ok;
  }

  // Sends `request` and waits for its reply, serving the news that comes
  // meanwhile. `page`: the call is part of a page, so news of progress keeps
  // it going, and a cancel gives it only afterCancel more.
  std::optional<Message> call(const QByteArray& request, milliseconds limit, const Progress& progress, bool page) {
    if (!running()) {
      lost = notOpen();
      return std::nullopt;
    }
    if (!channel.send(request)) return gone();
    const Limits limitsNow = currentLimits();
    long long deadline = nowMs() + limit.count();
    long long lastData = 0;  // when a page's data last came in
    int lastPercent = -1;
    for (;;) {
      // Once cancelled, a page must end soon, unless the scanner still sends
      // it (its pages after a cancel are kept).
      if (page && cancelRequested)
        deadline = std::min(deadline, std::max<long long>(cancelAtMs, lastData) + limitsNow.afterCancel.count());
      const long long left = deadline - nowMs();
      if (left <= 0) return hung(page && cancelRequested ? limitsNow.afterCancel : limit);
      Message incoming;
      const Received got = channel.receive(&incoming, static_cast<int>(std::min<long long>(left, 100)));
      if (got == Received::TimedOut) continue;
      if (got == Received::Closed) return gone();
      QDataStream in(incoming.bytes);
      quint8 kind = 0;
      in >> kind;
      switch (static_cast<Notice>(kind)) {
        case Notice::Reply:
          return incoming;
        case Notice::Progress: {
          qint32 percent = 0;
          in >> percent;
          // Data came in. A page that only says it is still there (its
          // heartbeat while a read blocks) gets no more time: a read stuck
          // past the scanner process's own stall limit is stuck for good.
          if (page && percent != lastPercent) {
            lastData = nowMs();
            deadline = lastData + limit.count();
          }
          lastPercent = percent;
          if (progress) progress(percent);
          break;
        }
        case Notice::AskCredentials: {
          QString resource, user, password;
          in >> resource;
          // The user takes the time they need; the call's time starts again.
          const bool given = SaneDriver::askForCredentials(resource, &user, &password);
          channel.send(message(Request::Credentials, given, user, password));
          password.fill(QChar(0));
          deadline = nowMs() + limit.count();
          break;
        }
      }
      if (incoming.fd >= 0) ::close(incoming.fd);
    }
  }

  // A call that asks the device nothing that a job depends on (starting,
  // listing, opening): when the process turns out to have ended since the
  // last call (killed from outside between two jobs, before anyone could
  // notice), the call is made once more, in a new process.
  std::optional<Message> callAfresh(const QByteArray& request, milliseconds limit) {
    const auto notStarted = [this] {
      lost = ScanStatus::error(scanerror::kDeviceManagerFailed,
                               QStringLiteral("The scanner software could not be started"));
      return std::nullopt;
    };
    if (!ensureRunning()) return notStarted();
    ended = false;
    auto reply = call(request, limit, {}, false);
    if (!reply && ended) {
      if (!ensureRunning()) return notStarted();
      reply = call(request, limit, {}, false);
    }
    return reply;
  }

  std::optional<Message> gone() {
    ended = true;
    const int status = reap(false);
    lost = ScanStatus::error(scanerror::kIoError,
                             QStringLiteral("The scanner stopped answering: the scanner software ended unexpectedly "
                                            "(%1). Check the scanner and its connection, then try again")
                                 .arg(howItEnded(status)));
    return std::nullopt;
  }

  std::optional<Message> hung(milliseconds waited) {
    reap(true);
    lost = ScanStatus::error(scanerror::kIoError,
                             QStringLiteral("The scanner stopped answering: it gave no answer for %1 seconds, so the "
                                            "program stopped waiting for it. Check the scanner and its connection, "
                                            "then try again")
                                 .arg(QString::number(waited.count() / 1000.0)));
    return std::nullopt;
  }

  // A setting's call: its status, and the resolution in force after it.
  ScanStatus setting(const QByteArray& request, bool* needThresholdOut = nullptr) {
    const auto reply = call(request, currentLimits().call, {}, false);
    if (!reply) return lost;
    ScanStatus status;
    qint32 dpi = 0;
    bool thresholdNeeded = false;
    readReply(*reply, status, dpi, thresholdNeeded);
    resolution = dpi;
    if (needThresholdOut) *needThresholdOut = thresholdNeeded;
    return status;
  }

  // A page's call that got no answer: a cancel the user asked for, or the
  // process's loss.
  PageOutcome pageLost() const {
    if (cancelRequested) return {PageOutcome::Cancelled, {}};
    return {PageOutcome::Failed, lost};
  }

  milliseconds pageLimit() const { return SaneDriver::stallTimeout() + currentLimits().call; }
};

ScannerProcessDriver::ScannerProcessDriver(const QString& program) : impl_(std::make_unique<Impl>()) {
  impl_->program = program;
}

ScannerProcessDriver::~ScannerProcessDriver() { shutdown(); }

QString ScannerProcessDriver::programPath() {
  const QString given = qEnvironmentVariable("BREVALTO_SCANNER_PROCESS");
  if (!given.isEmpty()) return given;
  QStringList candidates;
  if (QCoreApplication::instance())
    candidates << QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/brevalto-pro/brevalto-scanner");
#ifdef BREVALTO_SCANNER_PROCESS_BUILT
  candidates << QStringLiteral(BREVALTO_SCANNER_PROCESS_BUILT);
#endif
  for (const QString& candidate : candidates)
    if (QFileInfo(candidate).isExecutable()) return QFileInfo(candidate).canonicalFilePath();
  return {};
}

void ScannerProcessDriver::setLimits(const Limits& given) {
  std::lock_guard lock(limitsMutex);
  limits = given;
}

bool ScannerProcessDriver::startup() {
  // A process started for this call gets its start from this call alone.
  impl_->started = false;
  const auto reply = impl_->callAfresh(message(Request::Startup), currentLimits().call);
  impl_->started = true;
  bool ok = false;
  if (reply) readReply(*reply, ok);
  return ok;
}

void ScannerProcessDriver::shutdown() {
  impl_->started = false;
  if (!impl_->running()) return;
  impl_->call(message(Request::Shutdown), currentLimits().afterCancel, {}, false);
  impl_->reap(false);
}

QList<ScanDevice> ScannerProcessDriver::listDevices() {
  impl_->defaultDevice = -1;
  const auto reply = impl_->callAfresh(message(Request::ListDevices), currentLimits().listing);
  if (!reply) return {};
  QList<ScanDevice> devices;
  qint32 chosen = -1;
  readReply(*reply, devices, chosen);
  impl_->defaultDevice = chosen;
  return devices;
}

int ScannerProcessDriver::defaultDevice(const QList<ScanDevice>& listed) {
  return impl_->defaultDevice >= 0 && impl_->defaultDevice < listed.size() ? impl_->defaultDevice
                                                                           : ScanDriver::defaultDevice(listed);
}

ScanStatus ScannerProcessDriver::open(const ScanDevice& device) {
  impl_->open = false;
  impl_->needThreshold = false;
  const auto reply = impl_->callAfresh(message(Request::Open, device), currentLimits().call);
  if (!reply)
    return ScanStatus::error(
        impl_->lost.code == scanerror::kDeviceManagerFailed ? scanerror::kDeviceManagerFailed : scanerror::kOpenFailed,
        impl_->lost.text);
  ScanStatus status;
  qint32 dpi = 0;
  readReply(*reply, status, dpi, impl_->feeder, impl_->duplex);
  impl_->resolution = dpi;
  impl_->open = status.ok();
  return status;
}

void ScannerProcessDriver::close() {
  impl_->open = false;
  impl_->needThreshold = false;
  // sane_close is quick, unless a backend's race left it stuck.
  impl_->call(message(Request::Close), currentLimits().afterCancel * 2, {}, false);
}

ScanStatus ScannerProcessDriver::setMode(ScanMode mode) {
  if (!impl_->open) return notOpen();
  bool need = false;
  const ScanStatus status = impl_->setting(message(Request::SetMode, qint32(mode)), &need);
  if (!status.isFailure()) impl_->needThreshold = need;
  return status;
}

bool ScannerProcessDriver::pagesNeedThreshold() { return impl_->open && impl_->needThreshold; }

ScanStatus ScannerProcessDriver::setResolution(int dotsPerInch) {
  if (!impl_->open) return notOpen();
  return impl_->setting(message(Request::SetResolution, qint32(dotsPerInch)));
}

int ScannerProcessDriver::resolution() { return impl_->resolution; }

ScanStatus ScannerProcessDriver::setArea(const ScanAreaMm& area) {
  if (!impl_->open) return notOpen();
  return impl_->setting(message(Request::SetArea, area));
}

ScanStatus ScannerProcessDriver::setWholeBed() {
  if (!impl_->open) return notOpen();
  return impl_->setting(message(Request::SetWholeBed));
}

ScanStatus ScannerProcessDriver::setSource(ScanSource source) {
  if (!impl_->open) return notOpen();
  return impl_->setting(message(Request::SetSource, qint32(source)));
}

bool ScannerProcessDriver::hasFeeder() { return impl_->open && impl_->feeder; }

bool ScannerProcessDriver::hasDuplex() { return impl_->open && impl_->duplex; }

bool ScannerProcessDriver::feederLoaded() {
  if (!impl_->open) return false;
  const auto reply = impl_->call(message(Request::FeederLoaded), currentLimits().call, {}, false);
  bool loaded = true;  // unknown: the start will tell
  if (reply) readReply(*reply, loaded);
  return loaded;
}

PageOutcome ScannerProcessDriver::startPage(int pagesDone) {
  if (pagesDone == 0) impl_->cancelRequested = false;
  if (impl_->cancelRequested) return {PageOutcome::Cancelled, {}};
  if (!impl_->open) return {PageOutcome::Failed, notOpen()};
  const auto reply =
      impl_->call(message(Request::StartPage, qint32(pagesDone), qint64(SaneDriver::stallTimeout().count())),
                  impl_->pageLimit(), {}, true);
  if (!reply) return impl_->pageLost();
  PageOutcome outcome;
  readReply(*reply, outcome);
  return outcome;
}

PageOutcome ScannerProcessDriver::readPage(QImage* image, const Progress& progress) {
  if (!impl_->open) return {PageOutcome::Failed, notOpen()};
  const auto reply = impl_->call(message(Request::ReadPage), impl_->pageLimit(), progress, true);
  if (!reply) return impl_->pageLost();
  QDataStream in(reply->bytes);
  quint8 kind;
  PageOutcome outcome;
  in >> kind >> outcome;
  if (reply->fd >= 0) {
    *image = mapPage(reply->fd, in);
    if (outcome.kind == PageOutcome::Done && image->isNull())
      outcome = {
          PageOutcome::Failed,
          ScanStatus::error(scanerror::kOutOfMemory, QStringLiteral("The page could not be taken over from the "
                                                                    "scanner software: there is not enough memory"))};
  }
  return outcome;
}

void ScannerProcessDriver::endScan() {
  if (!impl_->open) return;
  impl_->call(message(Request::EndScan), currentLimits().afterCancel * 2, {}, true);
}

void ScannerProcessDriver::cancel() {
  impl_->cancelAtMs = nowMs();
  impl_->cancelRequested = true;
  std::lock_guard lock(impl_->processMutex);
  impl_->channel.send(message(Request::Cancel));
}

bool ScannerProcessDriver::setExtraOption(const QString& name, const QString& value) {
  if (!impl_->open) return false;
  const auto reply = impl_->call(message(Request::SetExtraOption, name, value), currentLimits().call, {}, false);
  bool ok = false;
  if (reply) readReply(*reply, ok);
  return ok;
}

long ScannerProcessDriver::processId() const {
  std::lock_guard lock(impl_->processMutex);
  return impl_->pid;
}
