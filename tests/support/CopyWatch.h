#pragma once

// Watches the pages' temporary copies go: what each held at the moment it was
// released for good, in the order they went. The copies live only as long as
// something needs them, so a test looks at them here.

#include "platform/TemporaryCopies.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace testing_support {

class CopyWatch {
 public:
  struct Copy {
    QString path;
    QImage picture;  // as read from the file just before it went
  };

  CopyWatch() {
    platform::TemporaryCopies::setReleaseObserver([this](const QString& path) {
      const QImage picture(path);
      const QMutexLocker hold(&mutex_);
      copies_.append({path, picture});
    });
  }
  ~CopyWatch() { platform::TemporaryCopies::setReleaseObserver({}); }
  CopyWatch(const CopyWatch&) = delete;
  CopyWatch& operator=(const CopyWatch&) = delete;

  QList<Copy> copies() const {
    const QMutexLocker hold(&mutex_);
    return copies_;
  }
  // The copy released under `path` last, or a null picture.
  QImage picture(const QString& path) const {
    const QMutexLocker hold(&mutex_);
    for (auto it = copies_.crbegin(); it != copies_.crend(); ++it)
      if (it->path == path) return it->picture;
    return {};
  }

  // The page copies (".bmp") still in `temp` or in any run folder in it; the
  // preview file is no page copy.
  static QStringList copiesLeftIn(const QString& temp) {
    QStringList left;
    const QDir dir(temp);
    for (const QString& name : dir.entryList({QStringLiteral("*.bmp")}, QDir::Files))
      if (name != QLatin1String("Brevalto.bmp")) left << dir.filePath(name);
    for (const QString& run : dir.entryList({QStringLiteral("brevalto-run-*")}, QDir::Dirs | QDir::NoDotAndDotDot))
      for (const QString& name : QDir(dir.filePath(run)).entryList({QStringLiteral("*.bmp")}, QDir::Files))
        left << dir.filePath(run) + QLatin1Char('/') + name;
    return left;
  }

 private:
  mutable QMutex mutex_;
  QList<Copy> copies_;
};

}  // namespace testing_support
