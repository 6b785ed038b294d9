#pragma once

#include <QString>
#include <QtGlobal>

// The file behind a list entry: the folder as the user typed it, a separator,
// and the caption. The separator is always inserted; a doubled one is harmless.
QString listedFilePath(const QString& folder, const QString& caption);

// Whether a typed caption can name a file in the folder: not empty, not "."
// or "..", no separator (which would move the file out of the folder).
bool isPlainFileName(const QString& name);

// Renames a regular file without ever replacing an existing file of the new
// name. False when nothing was renamed, also when `from` is no regular file.
bool renameWithoutReplacing(const QString& from, const QString& to);

// Deletes the file for good (no waste bin). False when it is still there.
bool deleteFile(const QString& path);

// What tells one version of a file from another: the file itself (device and
// inode) and its size and time of last change. A file renamed keeps its
// stamp; a file written again or replaced gets another.
struct FileStamp {
  bool exists = false;
  quint64 device = 0;
  quint64 inode = 0;
  qint64 size = 0;
  qint64 modifiedNs = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the regular file at `path` (a link is followed); a stamp that
// does not exist for anything else or nothing.
FileStamp fileStamp(const QString& path);

// Moves the regular file at `path` to the desktop's trash (the freedesktop.org
// one, which file managers show and restore from) and sets *trashedPath to
// where it went. False, with nothing moved, where the file has no trash: no
// home trash folder can be made, or the file is on another file system that
// has none of its own; also when `path` is no regular file.
bool moveFileToTrash(const QString& path, QString* trashedPath);

// Puts a file trashed by moveFileToTrash back at `path`, never replacing what
// stands there, and drops the trash's note about it. Throws platform::Error
// with the bare reason; the file then stays in the trash.
void restoreFromTrash(const QString& trashedPath, const QString& path);
