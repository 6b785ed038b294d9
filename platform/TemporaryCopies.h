#pragma once

// The bitmap copies of scanned pages in the temporary folder: the source of a
// page's thumbnail, of its printed copy and of its text. A 600 dpi colour
// page makes a copy of some 67 MB, so none is kept longer than something
// needs it.
//
// Each running copy of the program writes its page copies into a folder of
// its own inside the temporary folder, "brevalto-run-<id>", locked for as
// long as the program runs by "brevalto-run-<id>.lock" beside it (a
// QLockFile: the writer's process id, host and boot). Two programs never
// delete each other's copies, and a folder whose program is gone (killed, a
// power cut) is known as a left-over at the next start.
//
// A copy in this run's folder is held by the page handling that wrote it
// until that calls release(); whoever reads it later (the text recognition)
// holds it too, with hold() and release(). The file goes with the last
// release. Paths outside this run's folders are never touched.
//
// Safe to use from any thread.

#include <QString>

#include <functional>

namespace platform {

class TemporaryCopies {
 public:
  // This run's own folder for the page copies inside tempFolder() (made with
  // mode 0700 and locked at first use, checked on every call). When no
  // folder can be made there, the temporary folder itself: writing a copy
  // there fails as well, with the reason the user should see. Throws as
  // tempFolder() does.
  static QString folder();

  // One more reader of the copy at `path`, besides the page handling.
  static void hold(const QString& path);
  // One reader of the copy is done with it; the file is deleted once nobody
  // holds it any more.
  static void release(const QString& path);

  // At the end of the run: every copy still there, this run's folders and
  // their locks.
  static void removeAll();

  // At start: in `tempFolder`, the run folders (with their copies) of
  // programs that no longer run. Folders of a running program, another
  // user's or another host's, and whatever this program did not write, stay.
  // How many run folders went.
  static int removeAbandoned(const QString& tempFolder);

  // For tests: called with each copy's path just before release() deletes
  // it; an empty function ends that.
  static void setReleaseObserver(std::function<void(const QString& path)> observer);
};

}  // namespace platform
