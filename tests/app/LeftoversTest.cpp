// What a program that was killed left behind goes at the next start: its
// folder of page copies and its staged files that never got their names.
// What a program that still runs is writing stays, and so does everything
// the program did not write.
//
// The other programs are this test program again, started as helpers that
// take a run folder, write a page copy and staged files the way the program
// does, and wait; one is killed (SIGKILL), one keeps running.

#include "app/Leftovers.h"
#include "imagefiles/StagedFile.h"
#include "platform/RegistryKey.h"
#include "platform/TemporaryCopies.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <iostream>
#include <string>

namespace {

constexpr char kHelperTemp[] = "BREVALTO_HELPER_TEMP";
constexpr char kHelperDestination[] = "BREVALTO_HELPER_DESTINATION";

void writeFile(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
  file.write("some bytes");
}

QStringList entriesOf(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Run only as a helper (see below): a program in the middle of its work.
TEST(LeftoversHelper, DISABLED_WritesLikeTheProgramAndWaits) {
  const QString temp = qEnvironmentVariable(kHelperTemp);
  const QString destination = qEnvironmentVariable(kHelperDestination);
  ASSERT_FALSE(temp.isEmpty());
  qputenv("TEMP", QFile::encodeName(temp));
  const QString folder = platform::TemporaryCopies::folder();
  ASSERT_NO_FATAL_FAILURE(writeFile(folder + "/Brevalto_page.bmp"));
  // A page being written to the destination and a preview to the temporary
  // folder, both still under their staged names.
  imagefiles::StagedFile page(destination + "/Brevalto_page.pdf", 0666);
  imagefiles::StagedFile preview(temp + "/Brevalto.bmp", 0600);
  ASSERT_EQ(page.error(), 0);
  ASSERT_EQ(preview.error(), 0);
  std::cout << "READY " << folder.toStdString() << ' ' << page.path().toStdString() << '|'
            << preview.path().toStdString() << std::endl;
  std::string line;
  std::getline(std::cin, line);  // until the test lets go
}

struct Helper {
  std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
  QString folder;
  QStringList staged;
};

Helper startHelper(const QString& temp, const QString& destination) {
  Helper helper;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QString::fromLatin1(kHelperTemp), temp);
  environment.insert(QString::fromLatin1(kHelperDestination), destination);
  // Whatever its own test main leaves when it is killed stays in our area.
  environment.insert(QStringLiteral("TMPDIR"), testing_support::makeTempDir(QStringLiteral("helper")));
  helper.process->setProcessEnvironment(environment);
  helper.process->start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_also_run_disabled_tests"),
                         QStringLiteral("--gtest_filter=LeftoversHelper.DISABLED_WritesLikeTheProgramAndWaits")});
  testing_support::waitUntil(
      [&] {
        const QByteArray out = helper.process->peek(1 << 16);
        return out.contains("READY ") && out.indexOf('\n', out.indexOf("READY ")) > 0;
      },
      std::chrono::seconds(30));
  const QByteArray out = helper.process->readAll();
  const qsizetype at = out.indexOf("READY ");
  if (at < 0) {
    ADD_FAILURE() << "the helper did not get ready: " << out.toStdString();
    return helper;
  }
  const QString line = QString::fromUtf8(out.mid(at + 6, out.indexOf('\n', at) - at - 6));
  helper.folder = line.section(' ', 0, 0);
  helper.staged = line.section(' ', 1).split('|');
  return helper;
}

TEST(Leftovers, OfAKilledRunGoThoseOfARunningOneAndOthersFilesStay) {
  const QString temp = testing_support::makeTempDir(QStringLiteral("temp"));
  const QString destination = testing_support::makeTempDir(QStringLiteral("scans"));
  const QByteArray oldTemp = qgetenv("TEMP");
  qputenv("TEMP", QFile::encodeName(temp));
  {
    platform::RegistryKey key;
    key.writeText(QStringLiteral("Destination"), "  " + destination + " ");
    ASSERT_TRUE(key.close());
  }

  Helper killed = startHelper(temp, destination);
  Helper running = startHelper(temp, destination);
  ASSERT_FALSE(killed.folder.isEmpty());
  ASSERT_FALSE(running.folder.isEmpty());
  killed.process->kill();  // SIGKILL: nothing of it is cleaned up
  ASSERT_TRUE(killed.process->waitForFinished(10000));
  for (const Helper* helper : {&killed, &running}) {
    ASSERT_TRUE(QFile::exists(helper->folder + "/Brevalto_page.bmp"));
    for (const QString& staged : helper->staged) ASSERT_TRUE(QFile::exists(staged)) << staged.toStdString();
  }

  // What the program did not write, or can't tell as its own: the user's
  // files, a staged name of the old shape without its writer, one written on
  // another host, a run folder without its lock.
  const QStringList others{destination + "/letter.pdf",
                           destination + "/.letter.pdf.1a2b3c.part",
                           destination + "/.letter.pdf.00000000-1.1a2b3c.turn",
                           destination + "/.notes.part",
                           temp + "/brevalto-run-0000beef/Brevalto_x.bmp",
                           temp + "/notes.txt"};
  ASSERT_TRUE(QDir().mkpath(temp + "/brevalto-run-0000beef"));
  for (const QString& path : others) ASSERT_NO_FATAL_FAILURE(writeFile(path));

  removeLeftoversOfEndedRuns();

  EXPECT_FALSE(QFileInfo::exists(killed.folder)) << entriesOf(killed.folder).join(' ').toStdString();
  EXPECT_FALSE(QFileInfo::exists(killed.folder + ".lock"));
  for (const QString& staged : killed.staged) EXPECT_FALSE(QFile::exists(staged)) << staged.toStdString();
  EXPECT_TRUE(QFile::exists(running.folder + "/Brevalto_page.bmp"));
  EXPECT_TRUE(QFile::exists(running.folder + ".lock"));
  for (const QString& staged : running.staged) EXPECT_TRUE(QFile::exists(staged)) << staged.toStdString();
  for (const QString& path : others) EXPECT_TRUE(QFile::exists(path)) << path.toStdString();

  running.process->closeWriteChannel();
  EXPECT_TRUE(running.process->waitForFinished(10000));
  qputenv("TEMP", oldTemp);
}

}  // namespace
