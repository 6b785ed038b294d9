#pragma once

// The socket between the program and its scanner process, and what travels
// on it. A socket of packets keeps each message whole; a message may carry
// one file descriptor along (a page's shared memory), so a page crosses
// without its bytes going through the socket.

#include "scanner/ScanDriver.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QImage>

namespace scannerprocess {

// What the program asks; each has one Reply, except Cancel and Credentials,
// which the scanner process takes at once, even in the middle of a call.
enum class Request : quint8 {
  Startup,
  Shutdown,
  ListDevices,
  Open,
  Close,
  SetMode,
  SetResolution,
  SetArea,
  SetWholeBed,
  SetSource,
  FeederLoaded,
  StartPage,
  ReadPage,
  EndScan,
  SetExtraOption,
  Cancel,
  Credentials,
};

// What the scanner process says: the call's answer, or news while it runs.
enum class Notice : quint8 { Reply, Progress, AskCredentials };

enum class Received { Message, Closed, TimedOut };

struct Message {
  QByteArray bytes;
  int fd = -1;  // a descriptor that came along; the receiver closes it
};

class Channel {
 public:
  Channel() = default;
  explicit Channel(int fd) : fd_(fd) {}
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void close();
  // Closes the descriptor held, and holds `fd` instead.
  void adopt(int fd) {
    close();
    fd_ = fd;
  }

  // One message, with `fd` along unless it is -1. From any thread: a message
  // goes out in one call and never mixes with another.
  bool send(const QByteArray& bytes, int fd = -1) const;
  // Waits up to timeoutMs (-1: for ever) for the next message.
  Received receive(Message* message, int timeoutMs) const;

 private:
  int fd_ = -1;
};

// A pair of connected channels' descriptors (close-on-exec), or false.
bool makeSocketPair(int* ours, int* theirs);

// A page in memory that another process can map: its bits in a memory file,
// its shape in the message. The scanner process reads each page straight
// into such an image (makeSharedImage; null when the memory can't be had),
// so that only its descriptor crosses (sharedDescriptor: a new descriptor,
// or -1 for an image made otherwise). sharePage copies any other image into
// a memory file of its own; -1 when the memory can't be had.
QImage makeSharedImage(int width, int height, QImage::Format format);
int sharedDescriptor(const QImage& image);
int sharePage(const QImage& image);
void writePageShape(QDataStream& out, const QImage& image);
// The page the descriptor holds, mapped, not copied; it stays mapped as long
// as the image and its copies live. Takes the descriptor. Null on failure.
QImage mapPage(int fd, QDataStream& shape);

// Builds a message: its kind, then the values in order.
template <typename Kind, typename... Values>
QByteArray message(Kind kind, const Values&... values) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << static_cast<quint8>(kind);
  ((out << values), ...);
  return bytes;
}

}  // namespace scannerprocess

// The driver's types on the channel (found by the list's stream operators).
QDataStream& operator<<(QDataStream& out, const ScanStatus& status);
QDataStream& operator>>(QDataStream& in, ScanStatus& status);
QDataStream& operator<<(QDataStream& out, const PageOutcome& outcome);
QDataStream& operator>>(QDataStream& in, PageOutcome& outcome);
QDataStream& operator<<(QDataStream& out, const ScanDevice& device);
QDataStream& operator>>(QDataStream& in, ScanDevice& device);
QDataStream& operator<<(QDataStream& out, const ScanAreaMm& area);
QDataStream& operator>>(QDataStream& in, ScanAreaMm& area);
