#pragma once

// A document replaced by a new version of itself, in a way the list's
// history can take back and do again: the pages arranged, a text layer laid
// over them, pages added by a scan.
//
// Both versions are kept as private copies (mode 0600) in this run's folder
// of temporary copies for as long as the change is: the history drops it, or
// the program ends. A version is put in place the way every file of the
// user's is: written to a new hidden file beside the document, flushed,
// renamed onto it; the document never stands half written.

#include "imagelist/FileOperations.h"

#include <QString>

#include <functional>
#include <memory>

class DocumentVersionChange {
 public:
  // Keeps the current version of the document at `path` (a link is
  // followed), then has `write` write the new one into the hidden file it is
  // given (which it may replace) and puts that in place with the document's
  // permissions. Throws platform::Error with the bare reason; the document is
  // then as it was and nothing is left. Runs on any thread.
  DocumentVersionChange(const QString& path, const std::function<void(const QString& stagedPath)>& write);
  ~DocumentVersionChange();
  DocumentVersionChange(const DocumentVersionChange&) = delete;
  DocumentVersionChange& operator=(const DocumentVersionChange&) = delete;

  // The document's file (the link resolved).
  QString path() const;

  // Puts the version before the change back, or the changed one again. Each
  // needs the document as the change left it, or with the same bytes again
  // ("the file is no longer there", "the file has changed since"); throws
  // platform::Error with the bare reason and touches nothing then.
  void putBefore();
  void putAfter();
  // The file at `stamp` is the document as this change left it: the history
  // knows it, when a later change taken back wrote it anew.
  void takeAsLeft(const FileStamp& stamp) { left_ = stamp; }

 private:
  class KeptCopy;
  // Puts `version` in place of the document, which must be as this change
  // left it or hold the bytes of `expected`.
  void put(const KeptCopy& version, const KeptCopy* expected);

  QString path_;
  std::unique_ptr<KeptCopy> before_;
  std::unique_ptr<KeptCopy> after_;
  // The document as this change last left it.
  FileStamp left_;
};

// "<base> (<number>).<suffix>" for "<base>.<suffix>": the name of a document
// made from another one beside it ("scan_0001.pdf" with 2 gives
// "scan_0001 (2).pdf"; a name without a suffix just gets the number).
QString numberedFileName(const QString& name, int number);

// Writes a new document beside the file at `beside` through `write` (a new
// hidden file, as above, with the permissions of `beside`) and gives it the
// first numbered name that no file has, from 2 on, never replacing anything.
// Returns its path. Throws platform::Error with the bare reason; nothing is
// left then.
QString writeDocumentBeside(const QString& beside, const std::function<void(const QString& stagedPath)>& write);
