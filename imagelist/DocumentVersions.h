#pragma once

// A listed document replaced by a new version of itself (joined pages, laid
// over text), so that the change can be taken back and done again: both
// versions wait as private copies in the temporary folder while the list's
// history holds the change, and each goes back in place as a new file,
// flushed, then renamed over the document.

#include <QString>

#include <memory>

class QTemporaryFile;

class DocumentVersions {
 public:
  // Keeps copies of the document at `before` and of its new version at
  // `after` (which need not be in place yet). Throws platform::Error with the
  // bare reason.
  DocumentVersions(const QString& before, const QString& after);
  ~DocumentVersions();
  DocumentVersions(const DocumentVersions&) = delete;
  DocumentVersions& operator=(const DocumentVersions&) = delete;

  // Puts the version before the change (or after it) in place of the file at
  // `path`, keeping that file's permissions. Throws platform::Error with the
  // bare reason; the file at `path` is then as it was.
  void put(bool before, const QString& path) const;

 private:
  std::unique_ptr<QTemporaryFile> before_;
  std::unique_ptr<QTemporaryFile> after_;
};

// Copies the bytes of the file at `from`, as they are, into the open file
// `fd` and flushes it to the disk. Throws platform::Error with the bare reason.
void copyFileInto(const QString& from, int fd);
