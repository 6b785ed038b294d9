// The control's calls that wait for its worker, against a driver that in
// turn waits for the UI thread in the middle of a call (as a scanner asking
// for a password does): each call still gets its answer, and the UI thread's
// work arrives while the call waits.

#include "platform/ThreadHandoff.h"
#include "scanner/VSTWAINLib_OCX.h"
#include "scripted/ScriptedDriver.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace {

// A scripted driver whose chosen call first hands a question to the UI
// thread and waits for its answer, at most a few seconds: a control that
// does not serve the UI thread meanwhile shows as an unanswered question,
// not as a hung test.
class AskingDriver : public ScriptedDriver {
 public:
  void askIn(const QString& call) {
    std::lock_guard lock(mutex_);
    call_ = call;
  }
  // The calls whose question was answered while they waited, and those
  // whose question was not.
  QStringList answered() const {
    std::lock_guard lock(mutex_);
    return answered_;
  }
  QStringList unanswered() const {
    std::lock_guard lock(mutex_);
    return unanswered_;
  }

  bool startup() override { return ask("startup") && ScriptedDriver::startup(); }
  void shutdown() override {
    ask("shutdown");
    ScriptedDriver::shutdown();
  }
  ScanStatus open(const ScanDevice& device) override {
    ask("open");
    return ScriptedDriver::open(device);
  }
  ScanStatus setMode(ScanMode mode) override {
    ask("setMode");
    return ScriptedDriver::setMode(mode);
  }
  ScanStatus setResolution(int dotsPerInch) override {
    ask("setResolution");
    return ScriptedDriver::setResolution(dotsPerInch);
  }
  ScanStatus setArea(const ScanAreaMm& area) override {
    ask("setArea");
    return ScriptedDriver::setArea(area);
  }
  bool hasDuplex() override {
    ask("hasDuplex");
    return ScriptedDriver::hasDuplex();
  }
  bool feederLoaded() override {
    ask("feederLoaded");
    return ScriptedDriver::feederLoaded();
  }

 private:
  struct Question {
    std::mutex mutex;
    std::condition_variable wake;
    bool answered = false;
  };

  // True; a question left unanswered is only recorded.
  bool ask(const char* call) {
    {
      std::lock_guard lock(mutex_);
      if (call_ != QLatin1String(call)) return true;
    }
    auto question = std::make_shared<Question>();
    platform::postTo(QCoreApplication::instance(), [question] {
      {
        std::lock_guard lock(question->mutex);
        question->answered = true;
      }
      question->wake.notify_all();
    });
    bool answered = false;
    {
      std::unique_lock lock(question->mutex);
      answered = question->wake.wait_for(lock, std::chrono::seconds(3), [&] { return question->answered; });
    }
    std::lock_guard lock(mutex_);
    (answered ? answered_ : unanswered_) << QLatin1String(call);
    return true;
  }

  mutable std::mutex mutex_;
  QString call_;
  QStringList answered_, unanswered_;
};

// Every call that waits for the device, with what it must still give.
TEST(ControlWaits, TheUiThreadIsServedWhileACallWaitsForTheDevice) {
  struct Row {
    const char* call;  // the driver call that asks the UI thread
    std::function<void(TVintaSoftTwain&)> run;
  };
  const Row rows[] = {
      {"setResolution",
       [](TVintaSoftTwain& c) {
         c.setResolution(300);
         EXPECT_EQ(c.resolution(), 300);  // the value in force, read back at once
       }},
      {"setMode", [](TVintaSoftTwain& c) { c.setPixelType(1); }},
      {"setArea", [](TVintaSoftTwain& c) { c.setPageSize(1); }},
      {"hasDuplex",
       [](TVintaSoftTwain& c) {
         c.setDuplexEnabled(1);
         EXPECT_EQ(c.errorCode(), 0) << c.errorString().toStdString();
       }},
      {"feederLoaded", [](TVintaSoftTwain& c) { EXPECT_EQ(c.feederLoaded(), 1); }},
      {"open", [](TVintaSoftTwain& c) { EXPECT_EQ(c.OpenDataSource(), 0); }},
      // A later start only starts the driver; it keeps the list.
      {"startup", [](TVintaSoftTwain& c) { EXPECT_EQ(c.StartDevice(), 1); }},
      {"shutdown", [](TVintaSoftTwain& c) { c.StopDevice(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.call);
    auto owned = std::make_unique<AskingDriver>();
    AskingDriver* driver = owned.get();
    driver->addSource({.hasFeeder = true, .hasDuplex = true, .pages = {QImage(10, 10, QImage::Format_RGB888)}});
    TVintaSoftTwain control(std::move(owned));
    control.setSourceIndex(0);
    ASSERT_EQ(control.StartDevice(), 1);
    ASSERT_EQ(control.OpenDataSource(), 0);
    driver->askIn(QString::fromLatin1(row.call));
    row.run(control);
    driver->askIn({});
    EXPECT_EQ(driver->answered().join(','), QString::fromLatin1(row.call));
    EXPECT_EQ(driver->unanswered().join(','), QString());
  }
}

}  // namespace
