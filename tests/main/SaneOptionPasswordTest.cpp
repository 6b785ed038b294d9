// A scanner that asks for a user name and password in the middle of an
// option call, as a scanner shared by saned may: the window asks in its
// dialog while the job's setting waits for the scanner, and the job goes on
// with the answer.

#include "SaneWindow.h"

#include "main/Unitmain.h"
#include "support/ChildProcess.h"
#include "support/FakeSane.h"
#include "support/HangGuard.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

// The dialog answered from the keyboard as a user would; `keys` typed into
// the user name, Tab, the password, then `finish` pressed.
struct DialogAnswer {
  const char* user;
  const char* password;
  Qt::Key finish;
};

TEST_F(SaneWindowTest, APasswordAskedDuringAnOptionCallIsAskedInTheDialogAndTheJobGoesOn) {
  if (!child_process::inChild(fake_sane::childOptions(
          {QStringLiteral("device fake:a|Acme|Sheetmaster"), QStringLiteral("option-password alice s3cret")})))
    return;
  HangGuard guard(std::chrono::seconds(90), "A scan whose scanner asks for a password during an option call");
  struct Row {
    const char* name;
    DialogAnswer answer;
    bool fails;
    const char* log;
  };
  const Row rows[] = {
      {"answered", {"alice", "s3cret", Qt::Key_Return}, false, "auth alice granted"},
      {"cancelled", {"", "", Qt::Key_Escape}, true, "auth - denied"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake_sane::clearLog();
    destination = testing_support::makeTempDir(QStringLiteral("dest"));
    start();
    QList<QPointer<QDialog>> dialogs;
    QStringList texts;
    QTimer answerer;
    answerer.setInterval(20);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (!dialog || !dialog->isVisible() || dialog->objectName() != QStringLiteral("dlg_Credentials") ||
            dialogs.contains(dialog))
          continue;
        dialogs << dialog;
        for (const QLabel* label : dialog->findChildren<QLabel*>()) texts << label->text();
        auto* user = dialog->findChild<QLineEdit*>(QStringLiteral("edt_User"));
        auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("edt_Password"));
        ASSERT_TRUE(user && password);
        QTest::keyClicks(user, QString::fromLatin1(row.answer.user));
        QTest::keyClicks(password, QString::fromLatin1(row.answer.password));
        QTest::keyClick(password, row.answer.finish);
      }
    });
    answerer.start();
    w->Scan1Click();
    ASSERT_TRUE(waitForJobEnd());
    answerer.stop();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_TRUE(dialogs[0].isNull() || !dialogs[0]->isVisible()) << "the key did not close the dialog";
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const QString& t) { return t.contains("fake:a"); }))
        << texts.join('\n').toStdString();
    EXPECT_EQ(fake_sane::logLines(QStringLiteral("auth")), QStringList{QString::fromLatin1(row.log)});
    EXPECT_EQ(w->StatusIsError(), row.fails) << w->StatusText().toStdString();
    if (row.fails) {
      EXPECT_TRUE(filesIn(destination).isEmpty());
      EXPECT_TRUE(fake_sane::logLines(QStringLiteral("start")).isEmpty());
    } else {
      EXPECT_EQ(w->StatusText(), QStringLiteral("Ready"));
      EXPECT_EQ(filesIn(destination).size(), 1);
      // The setting reached the scanner before the page, which came at it.
      EXPECT_FALSE(fake_sane::logLines(QStringLiteral("set resolution=75")).isEmpty())
          << fake_sane::log().join('\n').toStdString();
    }
    windows = ProgramWindows();
  }
}

}  // namespace
