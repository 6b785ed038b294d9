#include "scanner/ScannerProcessServer.h"

#include "scanner/SaneDriver.h"
#include "scanner/ScannerChannel.h"

#include <QObject>

#include <sys/prctl.h>
#include <unistd.h>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace scannerprocess {

namespace {

struct Credentials {
  bool given = false;
  QString user;
  QString password;
};

// What the reading thread hands the main thread.
struct Inbox {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<QByteArray> calls;
  std::optional<Credentials> credentials;
};

// Runs one request on the driver; the reply's bytes, and a page's
// descriptor in *fd.
QByteArray answer(SaneDriver& driver, const Channel& channel, const QByteArray& request, int* fd) {
  QDataStream in(request);
  quint8 kind = 0;
  in >> kind;
  QByteArray reply;
  QDataStream out(&reply, QIODevice::WriteOnly);
  out << static_cast<quint8>(Notice::Reply);
  switch (static_cast<Request>(kind)) {
    case Request::Startup:
      out << driver.startup();
      break;
    case Request::Shutdown:
      driver.shutdown();
      break;
    case Request::ListDevices: {
      const QList<ScanDevice> devices = driver.listDevices();
      out << devices << qint32(driver.defaultDevice(devices));
      break;
    }
    case Request::Open: {
      ScanDevice device;
      in >> device;
      out << driver.open(device) << qint32(driver.resolution()) << driver.hasFeeder() << driver.hasDuplex();
      break;
    }
    case Request::Close:
      driver.close();
      break;
    case Request::SetMode: {
      qint32 mode = 0;
      in >> mode;
      out << driver.setMode(static_cast<ScanMode>(mode)) << qint32(driver.resolution()) << driver.pagesNeedThreshold();
      break;
    }
    case Request::SetResolution: {
      qint32 dpi = 0;
      in >> dpi;
      out << driver.setResolution(dpi) << qint32(driver.resolution());
      break;
    }
    case Request::SetArea: {
      ScanAreaMm area;
      in >> area;
      out << driver.setArea(area) << qint32(driver.resolution());
      break;
    }
    case Request::SetWholeBed:
      out << driver.setWholeBed() << qint32(driver.resolution());
      break;
    case Request::SetSource: {
      qint32 source = 0;
      in >> source;
      out << driver.setSource(static_cast<ScanSource>(source)) << qint32(driver.resolution());
      break;
    }
    case Request::FeederLoaded:
      out << driver.feederLoaded();
      break;
    case Request::StartPage: {
      qint32 pagesDone = 0;
      qint64 stallMs = 0;
      in >> pagesDone >> stallMs;
      SaneDriver::setStallTimeout(std::chrono::milliseconds(stallMs));
      out << driver.startPage(pagesDone);
      break;
    }
    case Request::ReadPage: {
      QImage page;
      const PageOutcome outcome =
          driver.readPage(&page, [&channel](int percent) { channel.send(message(Notice::Progress, qint32(percent))); });
      if (outcome.kind == PageOutcome::Done) {
        // Read straight into shared memory, the page crosses as it is; one
        // made otherwise (cut short, made 1-bit) is copied once.
        *fd = sharedDescriptor(page);
        if (*fd < 0) *fd = sharePage(page);
        if (*fd < 0) {
          out << PageOutcome{PageOutcome::Failed,
                             ScanStatus::error(scanerror::kOutOfMemory,
                                               QStringLiteral("There is not enough memory to hand on the page"))};
          break;
        }
      }
      out << outcome;
      if (*fd >= 0) writePageShape(out, page);
      break;
    }
    case Request::EndScan:
      driver.endScan();
      break;
    case Request::SetExtraOption: {
      QString name, value;
      in >> name >> value;
      out << driver.setExtraOption(name, value);
      break;
    }
    case Request::Cancel:
    case Request::Credentials:
      break;
  }
  return reply;
}

}  // namespace

int serve(int fd) {
  // Gone with the program, whatever the program's end was.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) return 0;
  Channel channel(fd);
  SaneDriver::setPageAllocator(makeSharedImage);
  SaneDriver driver;
  Inbox inbox;

  // The reader: a cancel goes to the driver at once, from this thread, as
  // SANE allows; a closed channel ends the process at once, also when a SANE
  // call is stuck on the main thread.
  std::thread([&channel, &driver, &inbox] {
    for (;;) {
      Message incoming;
      if (channel.receive(&incoming, -1) != Received::Message) ::_exit(0);
      if (incoming.fd >= 0) ::close(incoming.fd);
      QDataStream in(incoming.bytes);
      quint8 kind = 0;
      in >> kind;
      if (static_cast<Request>(kind) == Request::Cancel) {
        driver.cancel();
        continue;
      }
      std::lock_guard lock(inbox.mutex);
      if (static_cast<Request>(kind) == Request::Credentials) {
        Credentials answer;
        in >> answer.given >> answer.user >> answer.password;
        inbox.credentials = answer;
      } else {
        inbox.calls.push_back(incoming.bytes);
      }
      inbox.wake.notify_all();
    }
  }).detach();

  // A backend's request for a user name and password goes to the program,
  // which asks the user; the SANE call waits here meanwhile.
  QObject context;
  SaneDriver::setAuthorizer(&context, [&channel, &inbox](const QString& resource, QString* user, QString* password) {
    std::unique_lock lock(inbox.mutex);
    inbox.credentials.reset();
    if (!channel.send(message(Notice::AskCredentials, resource))) return false;
    inbox.wake.wait(lock, [&] { return inbox.credentials.has_value(); });
    const Credentials answer = *inbox.credentials;
    inbox.credentials.reset();
    *user = answer.user;
    *password = answer.password;
    return answer.given;
  });

  for (;;) {
    QByteArray request;
    {
      std::unique_lock lock(inbox.mutex);
      inbox.wake.wait(lock, [&] { return !inbox.calls.empty(); });
      request = inbox.calls.front();
      inbox.calls.pop_front();
    }
    int pageFd = -1;
    const QByteArray reply = answer(driver, channel, request, &pageFd);
    channel.send(reply, pageFd);
    if (pageFd >= 0) ::close(pageFd);
  }
}

}  // namespace scannerprocess
