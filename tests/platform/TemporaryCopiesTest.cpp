// The pages' temporary copies: a folder of this run's own, locked while the
// program runs, and each copy deleted once the last one who needs it lets go.

#include "platform/TemporaryCopies.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::TemporaryCopies;

// TEMP points at a fresh folder for the life of the object.
class OwnTemp {
 public:
  OwnTemp() : old_(qgetenv("TEMP")), path_(testing_support::makeTempDir(QStringLiteral("copies"))) {
    qputenv("TEMP", QFile::encodeName(path_));
  }
  ~OwnTemp() { qputenv("TEMP", old_); }
  const QString& path() const { return path_; }

 private:
  QByteArray old_;
  QString path_;
};

void writeFile(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write("BM a page");
}

mode_t permissionsOf(const QString& path) {
  struct stat status;
  if (::lstat(QFile::encodeName(path).constData(), &status) != 0) return 07777;
  return status.st_mode & 07777;
}

TEST(TemporaryCopies, EachRunHasAPrivateLockedFolderOfItsOwn) {
  const OwnTemp temp;
  const QString folder = TemporaryCopies::folder();
  EXPECT_EQ(QFileInfo(folder).absolutePath(), temp.path());
  EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QLatin1String("brevalto-run-"))) << folder.toStdString();
  EXPECT_EQ(permissionsOf(folder), 0700u);
  EXPECT_EQ(TemporaryCopies::folder(), folder) << "the same folder for the whole run";

  // The lock beside it names this process.
  QFile lock(folder + ".lock");
  ASSERT_TRUE(lock.open(QIODevice::ReadOnly));
  EXPECT_EQ(lock.readLine().trimmed().toLongLong(), QCoreApplication::applicationPid());

  // Cleared away meanwhile: made again, private again, before the next copy.
  ASSERT_TRUE(QDir(folder).removeRecursively());
  EXPECT_EQ(TemporaryCopies::folder(), folder);
  EXPECT_EQ(permissionsOf(folder), 0700u);
}

TEST(TemporaryCopies, ACopyGoesWithTheLastWhoNeedsItAndNothingElseIsTouched) {
  const OwnTemp temp;
  const QString folder = TemporaryCopies::folder();
  const QString thumbnailOnly = folder + "/Brevalto_1.bmp";
  const QString withText = folder + "/Brevalto_2.bmp";
  const QString notACopy = temp.path() + "/Brevalto_3.bmp";
  for (const QString& path : {thumbnailOnly, withText, notACopy}) ASSERT_NO_FATAL_FAILURE(writeFile(path));

  // The page handling is done with it, nobody else holds it.
  TemporaryCopies::release(thumbnailOnly);
  EXPECT_FALSE(QFile::exists(thumbnailOnly));

  // Its text is still to come.
  TemporaryCopies::hold(withText);
  TemporaryCopies::release(withText);
  EXPECT_TRUE(QFile::exists(withText));
  TemporaryCopies::release(withText);
  EXPECT_FALSE(QFile::exists(withText));

  // A path outside this run's folder is never deleted.
  TemporaryCopies::hold(notACopy);
  TemporaryCopies::release(notACopy);
  TemporaryCopies::release(notACopy);
  EXPECT_TRUE(QFile::exists(notACopy));
}

TEST(TemporaryCopies, AtTheEndTheRunsCopiesAndLockGoButNotWhatOthersPutThere) {
  const OwnTemp temp;
  const QString folder = TemporaryCopies::folder();
  ASSERT_NO_FATAL_FAILURE(writeFile(folder + "/Brevalto_1.bmp"));
  ASSERT_NO_FATAL_FAILURE(writeFile(folder + "/.Brevalto_2.bmp.0123abcd-42.9f.part"));
  ASSERT_TRUE(QDir().mkpath(folder + "/recognition-AbC123/inner"));
  ASSERT_NO_FATAL_FAILURE(writeFile(folder + "/recognition-AbC123/inner/page.pdf"));
  TemporaryCopies::hold(folder + "/Brevalto_1.bmp");
  const QString other = testing_support::makeTempDir(QStringLiteral("other-run"));
  {
    // Another run folder of this process, in another temporary folder.
    const QByteArray old = qgetenv("TEMP");
    qputenv("TEMP", QFile::encodeName(other));
    ASSERT_NO_FATAL_FAILURE(writeFile(TemporaryCopies::folder() + "/Brevalto_9.bmp"));
    ASSERT_NO_FATAL_FAILURE(writeFile(TemporaryCopies::folder() + "/notes.txt"));
    qputenv("TEMP", old);
  }

  TemporaryCopies::removeAll();
  EXPECT_FALSE(QFileInfo::exists(folder))
      << QDir(folder).entryList(QDir::AllEntries | QDir::Hidden).join(' ').toStdString();
  EXPECT_FALSE(QFileInfo::exists(folder + ".lock"));
  // The user's own file in the other run folder keeps it; the copy went.
  const QStringList runs = QDir(other).entryList({"brevalto-run-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_EQ(runs.size(), 1);
  EXPECT_EQ(QDir(other + "/" + runs[0]).entryList(QDir::Files), QStringList{"notes.txt"});
  EXPECT_TRUE(QDir(other).entryList({"*.lock"}, QDir::Files).isEmpty());

  // A new copy after that gets a new folder.
  const QString next = TemporaryCopies::folder();
  EXPECT_NE(next, folder);
  EXPECT_EQ(permissionsOf(next), 0700u);
}

}  // namespace
