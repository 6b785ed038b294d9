#pragma once

// The driver for scanners reached through libsane, including SANE's virtual
// "test" devices. No SANE type appears here: handles and statuses stay in the
// .cpp file.

#include "scanner/ScanDriver.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

class SaneDriver : public ScanDriver {
 public:
  SaneDriver();
  ~SaneDriver() override;

  bool startup() override;
  void shutdown() override;
  QList<ScanDevice> listDevices() override;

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

  // What a SANE status (its numeric value) means for the control: the one
  // place where SANE statuses become errorCode and errorString. pagesDone
  // tells "no documents" at the start of a batch (an error) from the end of a
  // feeder batch (normal).
  static PageOutcome outcomeForSaneStatus(int saneStatus, int pagesDone);

  // Answers a backend that asks for a user name and password (a saned with
  // a users file, a scanner with a password): `ask` runs on the thread of
  // `context` while the SANE call waits; false when the user declines. One
  // for the process, as SANE's session is; it ends with `context`.
  using Authorizer = std::function<bool(const QString& resource, QString* user, QString* password)>;
  static void setAuthorizer(QObject* context, Authorizer ask);
  // Asks whoever setAuthorizer named, as a backend's request does; for a
  // request that came from the scanner process. False when nobody answers.
  static bool askForCredentials(const QString& resource, QString* user, QString* password);

  // Where the pages' images are made (see FrameAssembler); set once, before
  // any page is read.
  static void setPageAllocator(std::function<QImage(int width, int height, QImage::Format format)> allocate);

  // How long a page may deliver no data before it fails (60 s); for tests.
  static void setStallTimeout(std::chrono::milliseconds timeout);
  static std::chrono::milliseconds stallTimeout();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};
