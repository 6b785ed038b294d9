/*
 * Carries messages between the program and its scanner process over a Unix sequenced-packet socket
 * pair: one datagram per message, with at most one descriptor attached. Page images travel as
 * memory-file descriptors instead of bytes. makeSharedImage builds an image directly in such a
 * file and records it in a mutex-guarded list, so sharedDescriptor can later hand out a duplicate
 * descriptor without copying; sharePage copies any other image into a new file. writePageShape and
 * mapPage must agree on the order of fields, and the stream operators at the end serialise the
 * driver's value types.
 */
#include "scanner/ScannerChannel.h"

#include <QList>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace scannerprocess {

namespace {

// A device list or a status is far below this; pages go as descriptors.
constexpr ssize_t kLargestMessage = 1 << 20;

// The memory files behind the images makeSharedImage made, while they live.
struct SharedMemory {
  void* memory;
  size_t size;
  int fd;
};
// Guards sharedImages: makeSharedImage adds to it, releaseShared removes from it (on whichever
// thread drops the image's last copy), and sharedDescriptor searches it.
std::mutex sharedMutex;
std::vector<SharedMemory*> sharedImages;

// The cleanup function of a shared image. The entry is erased under the lock before the descriptor
// closes, so sharedDescriptor cannot duplicate a descriptor that is being closed.
void releaseShared(void* held) {
  auto* shared = static_cast<SharedMemory*>(held);
  {
    std::lock_guard lock(sharedMutex);
    std::erase(sharedImages, shared);
  }
  ::munmap(shared->memory, shared->size);
  ::close(shared->fd);
  delete shared;
}

}  // namespace

Channel::~Channel() { close(); }

void Channel::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// On a SOCK_SEQPACKET socket one sendmsg is one message. True only when every byte went. The
// caller keeps ownership of fd; the receiver gets its own copy.
bool Channel::send(const QByteArray& bytes, int fd) const {
  if (fd_ < 0) return false;
  iovec part{const_cast<char*>(bytes.constData()), static_cast<size_t>(bytes.size())};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  // Room for exactly one descriptor; msg_control is set only when there is one to attach.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    header.msg_control = control;
    header.msg_controllen = sizeof(control);
    cmsghdr* attached = CMSG_FIRSTHDR(&header);
    attached->cmsg_level = SOL_SOCKET;
    attached->cmsg_type = SCM_RIGHTS;
    attached->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(attached), &fd, sizeof(int));
  }
  for (;;) {
    // MSG_NOSIGNAL: a process that is gone is an answer, not a SIGPIPE.
    const ssize_t sent = ::sendmsg(fd_, &header, MSG_NOSIGNAL);
    if (sent >= 0) return sent == static_cast<ssize_t>(bytes.size());
    // EINTR is retried; any other error, such as a peer that has exited, gives false.
    if (errno != EINTR) return false;
  }
}

// Waits up to timeoutMs for one message, then takes it whole. The caller owns any descriptor left
// in message->fd.
Received Channel::receive(Message* message, int timeoutMs) const {
  if (fd_ < 0) return Received::Closed;
  pollfd watched{fd_, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&watched, 1, timeoutMs);
    if (ready > 0) break;
    if (ready == 0) return Received::TimedOut;
    if (errno != EINTR) return Received::Closed;
  }
  // The message's own length, without taking it yet.
  ssize_t length;
  do {
    // With MSG_PEEK|MSG_TRUNC, Linux returns the datagram's full length even to a zero-size
    // buffer, so the message is sized exactly.
    length = ::recv(fd_, nullptr, 0, MSG_PEEK | MSG_TRUNC);
  } while (length < 0 && errno == EINTR);
  // A one-byte buffer still lets recvmsg run. A closed end returns 0, and an oversized message
  // comes back flagged MSG_TRUNC; both end as Closed below. For example, a 2 MiB message gets
  // length 1, is truncated and is discarded.
  if (length <= 0 || length > kLargestMessage) length = 1;  // a closed end, or a message refused below
  message->bytes.resize(length);
  iovec part{message->bytes.data(), static_cast<size_t>(length)};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  header.msg_control = control;
  header.msg_controllen = sizeof(control);
  ssize_t got;
  do {
    // MSG_CMSG_CLOEXEC keeps a received descriptor out of programs this process later executes.
    got = ::recvmsg(fd_, &header, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  message->fd = -1;
  for (cmsghdr* attached = CMSG_FIRSTHDR(&header); attached; attached = CMSG_NXTHDR(&header, attached))
    if (attached->cmsg_level == SOL_SOCKET && attached->cmsg_type == SCM_RIGHTS)
      std::memcpy(&message->fd, CMSG_DATA(attached), sizeof(int));
  // A refused message's descriptor is closed here, or it would leak.
  if (got <= 0 || (header.msg_flags & MSG_TRUNC)) {
    if (message->fd >= 0) ::close(message->fd);
    message->fd = -1;
    message->bytes.clear();
    return Received::Closed;
  }
  message->bytes.resize(got);
  return Received::Message;
}

bool makeSocketPair(int* ours, int* theirs) {
  int pair[2];
  // SEQPACKET keeps message boundaries and order. Both ends are close-on-exec.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
  *ours = pair[0];
  *theirs = pair[1];
  return true;
}

QImage makeSharedImage(int width, int height, QImage::Format format) {
  // A zero or negative size gives a null image.
  if (width <= 0 || height <= 0) return {};
  // The line length QImage itself would choose: 32-bit aligned.
  const qsizetype bytesPerLine =
      ((static_cast<qsizetype>(width) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32) * 4;
  // For example, width 1000 in a 1-bit format gives (1000 + 31) / 32 * 4 = 128 bytes per line; at
  // 32 bits per pixel it gives 4000.
  const size_t size = static_cast<size_t>(bytesPerLine) * static_cast<size_t>(height);
  const int fd = ::memfd_create("brevalto-page", MFD_CLOEXEC);
  if (fd < 0) return {};
  void* memory = MAP_FAILED;
  if (::ftruncate(fd, static_cast<off_t>(size)) == 0)
    memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    ::close(fd);
    return {};
  }
  auto* shared = new SharedMemory{memory, size, fd};
  {
    std::lock_guard lock(sharedMutex);
    sharedImages.push_back(shared);
  }
  // The image borrows the mapping, and releaseShared frees it with the image's data. A null image
  // is released here by hand.
  QImage image(static_cast<uchar*>(memory), width, height, bytesPerLine, format, releaseShared, shared);
  if (image.isNull()) releaseShared(shared);
  return image;
}

// Matches by data pointer, so only an undetached image from makeSharedImage is found; other images
// give -1. The returned duplicate belongs to the caller.
int sharedDescriptor(const QImage& image) {
  const uchar* bits = image.constBits();
  std::lock_guard lock(sharedMutex);
  for (const SharedMemory* shared : sharedImages)
    if (shared->memory == bits && static_cast<size_t>(image.sizeInBytes()) <= shared->size)
      return ::fcntl(shared->fd, F_DUPFD_CLOEXEC, 0);
  return -1;
}

// Copies the whole image into a new memory file and unmaps it; the file keeps the data. Returns a
// descriptor the caller owns, or -1.
int sharePage(const QImage& image) {
  const size_t size = static_cast<size_t>(image.sizeInBytes());
  const int fd = ::memfd_create("brevalto-page", MFD_CLOEXEC);
  if (fd < 0) return -1;
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    ::close(fd);
    return -1;
  }
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    ::close(fd);
    return -1;
  }
  std::memcpy(memory, image.constBits(), size);
  ::munmap(memory, size);
  return fd;
}

// mapPage reads these fields in exactly this order.
void writePageShape(QDataStream& out, const QImage& image) {
  out << qint32(image.width()) << qint32(image.height()) << qint64(image.bytesPerLine()) << qint32(image.format())
      << qint32(image.dotsPerMeterX()) << qint32(image.dotsPerMeterY()) << image.colorTable();
}

QImage mapPage(int fd, QDataStream& shape) {
  qint32 width = 0, height = 0, format = 0, dpmX = 0, dpmY = 0;
  qint64 bytesPerLine = 0;
  QList<QRgb> colours;
  shape >> width >> height >> bytesPerLine >> format >> dpmX >> dpmY >> colours;
  struct Mapping {
    void* memory;
    size_t size;
  };
  // shortest is the least number of bytes a line can take; for example, width 1000 at 24 bits per
  // pixel gives (24000 + 7) / 8 = 3000.
  const bool known = format > QImage::Format_Invalid && format < QImage::NImageFormats;
  const qint64 shortest =
      known ? (qint64(width) * QImage::toPixelFormat(static_cast<QImage::Format>(format)).bitsPerPixel() + 7) / 8 : 0;
  const qint64 size = bytesPerLine * height;
  const bool sane = shape.status() == QDataStream::Ok && fd >= 0 && known && width > 0 && height > 0 &&
                    bytesPerLine >= shortest && bytesPerLine <= (qint64(1) << 31);
  struct stat info {};
  // The file must hold bytesPerLine × height bytes before it is mapped. fd is consumed on every
  // path.
  if (!sane || ::fstat(fd, &info) != 0 || info.st_size < size) {
    if (fd >= 0) ::close(fd);
    return {};
  }
  void* memory = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (memory == MAP_FAILED) return {};
  auto* mapping = new Mapping{memory, static_cast<size_t>(size)};
  const auto unmap = [](void* held) {
    auto* m = static_cast<Mapping*>(held);
    ::munmap(m->memory, m->size);
    delete m;
  };
  QImage image(static_cast<uchar*>(memory), width, height, static_cast<qsizetype>(bytesPerLine),
               static_cast<QImage::Format>(format), unmap, mapping);
  if (image.isNull()) {
    unmap(mapping);
    return {};
  }
  // The colour table and resolution come from the shape, not from the shared memory.
  image.setColorTable(colours);
  image.setDotsPerMeterX(dpmX);
  image.setDotsPerMeterY(dpmY);
  return image;
}

}  // namespace scannerprocess

// The code travels as a qint32 followed by the text; the reader takes them in the same order.
QDataStream& operator<<(QDataStream& out, const ScanStatus& status) {
  return out << qint32(status.code) << status.text;
}
QDataStream& operator>>(QDataStream& in, ScanStatus& status) {
  qint32 code = 0;
  in >> code >> status.text;
  status.code = code;
  return in;
}
QDataStream& operator<<(QDataStream& out, const PageOutcome& outcome) {
  return out << qint32(outcome.kind) << outcome.status;
}
QDataStream& operator>>(QDataStream& in, PageOutcome& outcome) {
  qint32 kind = 0;
  in >> kind >> outcome.status;
  outcome.kind = static_cast<PageOutcome::Kind>(kind);
  return in;
}
QDataStream& operator<<(QDataStream& out, const ScanDevice& device) {
  return out << device.name << device.vendor << device.model;
}
QDataStream& operator>>(QDataStream& in, ScanDevice& device) {
  return in >> device.name >> device.vendor >> device.model;
}
QDataStream& operator<<(QDataStream& out, const ScanAreaMm& area) {
  return out << area.left << area.top << area.right << area.bottom;
}
QDataStream& operator>>(QDataStream& in, ScanAreaMm& area) {
  return in >> area.left >> area.top >> area.right >> area.bottom;
}
