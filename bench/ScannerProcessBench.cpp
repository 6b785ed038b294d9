// Row 41: a 300 dpi colour A4 page crossing from the scanner process to the
// program: the request, the scanner process's reply with the page's shared
// memory, and the program's mapping of it, beside a memcpy of the page's
// bytes. A forked child stands for the scanner process and answers with the
// program's own channel functions; as the scanner process reads each page
// into shared memory, the child fills a new shared page before each request
// (untimed: that is the reading's part). A second row gives the fallback,
// a page copied into shared memory as it crosses (a page cut short).
//
//   bench_scannerprocess [--reps N]

#include "bench/BenchSupport.h"

#include "scanner/ScannerChannel.h"

#include <QImage>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace scannerprocess;

namespace {

QImage a4ColourPage() {
  QImage page(2480, 3508, QImage::Format_RGB888);
  for (int y = 0; y < page.height(); ++y) {
    uchar* line = page.scanLine(y);
    for (qsizetype x = 0; x < page.bytesPerLine(); ++x) line[x] = static_cast<uchar>((x * 7 + y * 13) & 0xff);
  }
  page.setDotsPerMeterX(11811);
  page.setDotsPerMeterY(11811);
  return page;
}

// The scanner process's side: StartPage reads a page into shared memory,
// ReadPage hands it over (EndScan: copied as it crosses), until the end.
[[noreturn]] void servePages(int fd, const QImage& page) {
  Channel channel(fd);
  QImage read;
  for (;;) {
    Message request;
    if (channel.receive(&request, -1) != Received::Message) std::_Exit(0);
    if (static_cast<Request>(request.bytes.at(0)) == Request::StartPage) {
      read = makeSharedImage(page.width(), page.height(), page.format());
      std::memcpy(read.bits(), page.constBits(), static_cast<size_t>(page.sizeInBytes()));
      read.setDotsPerMeterX(page.dotsPerMeterX());
      read.setDotsPerMeterY(page.dotsPerMeterY());
      channel.send(message(Notice::Reply));
      continue;
    }
    const bool copied = static_cast<Request>(request.bytes.at(0)) == Request::EndScan;
    const int shared = copied ? sharePage(page) : sharedDescriptor(read);
    if (shared < 0) std::_Exit(1);
    QByteArray reply;
    QDataStream out(&reply, QIODevice::WriteOnly);
    out << static_cast<quint8>(Notice::Reply) << PageOutcome{};
    writePageShape(out, page);
    channel.send(reply, shared);
    ::close(shared);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = std::max(bench::repetitions(argc, argv), 9);
  const QImage page = a4ColourPage();
  const size_t bytes = static_cast<size_t>(page.sizeInBytes());

  int ours = -1, theirs = -1;
  if (!makeSocketPair(&ours, &theirs)) bench::fail(QStringLiteral("no socket pair"));
  const pid_t child = ::fork();
  if (child < 0) bench::fail(QStringLiteral("fork failed"));
  if (child == 0) {
    ::close(ours);
    servePages(theirs, page);
  }
  ::close(theirs);
  Channel channel(ours);

  QImage crossed;
  auto cross = [&](Request how) {
    channel.send(message(how));
    Message reply;
    if (channel.receive(&reply, 10000) != Received::Message) bench::fail(QStringLiteral("no page came"));
    QDataStream in(reply.bytes);
    quint8 kind;
    PageOutcome outcome;
    in >> kind >> outcome;
    crossed = mapPage(reply.fd, in);
    if (crossed.isNull()) bench::fail(QStringLiteral("the page could not be mapped"));
  };
  auto readNext = [&] {
    crossed = QImage();
    channel.send(message(Request::StartPage));
    Message ready;
    if (channel.receive(&ready, 10000) != Received::Message) bench::fail(QStringLiteral("no page was read"));
  };
  auto check = [&] {
    if (crossed.size() != page.size() || std::memcmp(crossed.constBits(), page.constBits(), bytes) != 0 ||
        crossed.dotsPerMeterX() != page.dotsPerMeterX())
      bench::fail(QStringLiteral("the page crossed changed"));
  };
  const double crossing = bench::medianMs(
      reps, [&] { cross(Request::ReadPage); }, readNext);
  check();
  const double copiedCrossing = bench::medianMs(
      reps, [&] { cross(Request::EndScan); }, [&] { crossed = QImage(); });
  check();

  // The anchor: the page's bytes copied once into memory just taken, as
  // any hand-over of a page between processes must at least do.
  char* target = nullptr;
  const double copy = bench::medianMs(
      reps,
      [&] {
        target = static_cast<char*>(std::malloc(bytes));
        std::memcpy(target, page.constBits(), bytes);
      },
      [&] {
        std::free(target);
        target = nullptr;
      });
  std::free(target);
  channel.close();
  ::waitpid(child, nullptr, 0);

  std::printf("page crossing (%.1f MB): %.2f ms, copied as it crosses %.2f ms; memcpy %.2f ms (medians of %d)\n",
              bytes / 1e6, crossing, copiedCrossing, copy, reps);
  bench::printRow({"41", QStringLiteral("300 dpi colour A4 page from the scanner process to the program"),
                   bench::ms(crossing), QStringLiteral("memcpy: ") + bench::ms(copy), bench::ratio(crossing, copy),
                   QStringLiteral("<= 1.2x + 5 ms"), crossing <= 1.2 * copy + 5.0});
  bench::printRow({"42", QStringLiteral("the same page cut short, copied into shared memory as it crosses"),
                   bench::ms(copiedCrossing), QStringLiteral("memcpy: ") + bench::ms(copy),
                   bench::ratio(copiedCrossing, copy), QStringLiteral("-"), true});
  return 0;
}
