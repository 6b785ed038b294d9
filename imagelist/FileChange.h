#pragma once

#include "imagelist/FileOperations.h"

#include <QListWidget>
#include <QListWidgetItem>
#include <QString>
#include <QUndoCommand>

#include <exception>
#include <functional>
#include <utility>

// One change to a listed file that can be taken back. Its file's part runs
// first and may fail (platform::Error with the text for the user, nothing
// changed); only then does the history move on and the list show it, which
// can't fail but for a picture that can't be decoded for its thumbnail.
class FileChange : public QUndoCommand {
 public:
  struct Steps {
    std::function<void()> undoFile, redoFile, showUndone, showRedone;
  };
  FileChange(const QString& text, Steps steps) : QUndoCommand(text), steps_(std::move(steps)) {}

  void undoFile() { steps_.undoFile(); }
  void redoFile() { steps_.redoFile(); }
  // Nothing may unwind through the history's own code: a failure to show is
  // kept for the caller.
  void undo() override { show(steps_.showUndone); }
  // Pushed after the change was done and shown, so its first redo has
  // nothing left to do.
  void redo() override {
    if (pushed_) show(steps_.showRedone);
    pushed_ = true;
  }
  QString takeShowFailure() { return std::exchange(showFailure_, QString()); }

 private:
  void show(const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception& error) {
      showFailure_ = QString::fromUtf8(error.what());
    }
  }

  Steps steps_;
  bool pushed_ = false;
  QString showFailure_;
};

// A list entry whose file is in the trash waits in the history that took it
// out; it is the list's again while it is listed, and goes with the history
// otherwise.
struct TrashedEntry {
  TrashedEntry(QListWidgetItem* entry, const QString& trashed, const FileStamp& left)
      : item(entry), trashedPath(trashed), stamp(left) {}
  TrashedEntry(const TrashedEntry&) = delete;
  TrashedEntry& operator=(const TrashedEntry&) = delete;
  ~TrashedEntry() {
    if (item->listWidget() == nullptr) delete item;
  }
  QListWidgetItem* item;
  QString trashedPath;
  FileStamp stamp;
};
