#pragma once

// Putting a file in place whole: it is written under a new hidden name beside
// its target and moved onto the target only once it is complete, so a failure
// never leaves a half-written file under the target's name, and the hidden
// file is removed again unless it was moved.
//
// Every place that puts a file of the user's or of the program's in place
// goes through here: the page writers, the turned pages, the PDF documents.

#include <QByteArray>
#include <QString>

#include <cstddef>

#include <sys/types.h>

struct stat;

namespace imagefiles {

class StagedFile {
 public:
  // Creates ".<target's name>.<writer>.<random><suffix>" in the target's
  // folder, anew (never through a link) and with `mode` as the umask allows;
  // <writer> is "<host>-<process id>" (see stagedWriterTag). Check error().
  StagedFile(const QString& target, mode_t mode, const char* suffix = ".part");
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  // 0 once created, else the errno of creating it; every step below returns
  // 0 or an errno the same way.
  int error() const { return error_; }
  int fd() const { return fd_; }
  QString path() const;
  QString target() const;

  int writeAll(const void* data, std::size_t size);

  // For a writer that opens the file by its name (qpdf, libtiff): the
  // descriptor is closed and the name handed over; finish() reopens it.
  void closeForWriter();

  // Gives the file the permissions of `original` (and its group where we
  // may; in another group its group bits are dropped, as they would open it
  // to other people).
  int takePermissionsOf(const struct stat& original);

  // Flushes the file to the disk when `durable`, then closes it. close() can
  // be the first to report a full disk.
  int finish(bool durable);

  // Moves the finished file onto the target, replacing what stands there (a
  // link itself, never written through).
  int replaceTarget();
  // Moves it onto the target only when nothing is there, however it got
  // there: EEXIST when the name is taken.
  int placeWithoutReplacing();
  // Flushes the folder's entries, so that the new name survives a power cut.
  int syncFolder() const;

 private:
  QByteArray target_;
  QByteArray folder_;
  QByteArray path_;
  int fd_ = -1;
  int error_ = 0;
  bool placed_ = false;
};

// Writes all of `size` bytes to `fd`: 0, or the errno of the write that
// failed (ENOSPC for one that wrote nothing).
int writeAll(int fd, const void* data, std::size_t size);

// "<host>-<pid>" of this process as staged names carry it: <host> eight hex
// digits standing for this machine, <pid> the process id.
QString stagedWriterTag();

// Removes from `folder` the staged files (".part", ".turn") that a program
// of ours left when it ended before it could put them in place: only names of
// the staged shape, written on this host by a process that no longer runs,
// owned by the user. How many went.
int removeAbandonedStagedFiles(const QString& folder);

// Renames `from` to `to` unless something stands at `to`: 0, EEXIST when the
// name is taken, or the reason. File systems without renameat2's no-replace
// flag get the same through a hard link.
int renameWithoutReplacing(const QByteArray& from, const QByteArray& to);

}  // namespace imagefiles
