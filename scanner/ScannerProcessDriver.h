#pragma once

// The SANE driver, run in a process of its own. A backend can block a call
// for ever (sane-airscan after a cancel, now and then) or take the process
// down (libsane-net when its saned dies); neither can be undone inside the
// process that made the call. So every SANE call is made in the scanner
// process, and this driver speaks to it: a call that gets no answer within
// its time, or a process that dies, ends with "The scanner stopped
// answering: ..."; the process is killed and the next job starts a new one.
//
// Pages come back in shared memory: the scanner process copies each page
// once into a memory file, and this side maps it.

#include "scanner/ScanDriver.h"

#include <QString>

#include <chrono>
#include <memory>

class ScannerProcessDriver : public ScanDriver {
 public:
  // `program` is the scanner process's executable (see programPath()).
  explicit ScannerProcessDriver(const QString& program);
  ~ScannerProcessDriver() override;

  // Where the scanner process's executable is: beside an installed program,
  // or in the build tree; empty when there is none.
  static QString programPath();

  // How long a call may go without a word from the scanner process. A page
  // being read is heard from twice a second; its limit is the page's own
  // stall time (SaneDriver::setStallTimeout) plus `call`.
  struct Limits {
    std::chrono::milliseconds call{30000};
    std::chrono::milliseconds listing{120000};
    // Once the user has cancelled, the call in progress has this long.
    std::chrono::milliseconds afterCancel{5000};
  };
  static void setLimits(const Limits& limits);  // for tests

  bool startup() override;
  void shutdown() override;
  QList<ScanDevice> listDevices() override;
  int defaultDevice(const QList<ScanDevice>& listed) override;

  ScanStatus open(const ScanDevice& device) override;
  void close() override;

  ScanStatus setMode(ScanMode mode) override;
  bool pagesNeedThreshold() override;
  ScanStatus setResolution(int dotsPerInch) override;
  int resolution() override;
  ScanStatus setArea(const ScanAreaMm& area) override;
  ScanStatus setWholeBed() override;
  ScanStatus setSource(ScanSource source) override;
  bool hasFeeder() override;
  bool hasDuplex() override;
  bool feederLoaded() override;

  PageOutcome startPage(int pagesDone) override;
  PageOutcome readPage(QImage* image, const Progress& progress) override;
  void endScan() override;
  void cancel() override;

  bool setExtraOption(const QString& name, const QString& value) override;

  // The scanner process's id, 0 when none runs; for tests.
  long processId() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};
