/*
 * ScriptedDriver answers the ScanDriver calls from a script held in shared state under one mutex.
 * The test thread edits sources, failures and delays while the control's worker thread calls
 * startup, listDevices, open, the setters, then startPage and readPage for each page, and endScan.
 * Each logged call passes through note, which records it and may return a scripted error. Devices
 * are named "scripted:<id>", and open maps the name back to its entry. Cancellation is an atomic
 * flag, so readPage polls it without the lock, and startPage for page 0 clears it.
 */
#include "scripted/ScriptedDriver.h"

#include "imaging/Resolution.h"
#include "scanner/ScanArea.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

ScanStatus unsupported(const QString& what) {
  return ScanStatus::error(scanerror::kSettingUnsupported,
                           QStringLiteral("The scanner does not support %1; the setting was left unchanged").arg(what));
}

// Matches an exact entry, or a prefix followed by '=' or '('. For example, "pixelType" matches
// "pixelType=2" but not "pixelTypes". Past the first two checks the entry is longer than the call,
// so at(call.size()) reads an existing character.
bool matchesCall(const QString& entry, const QString& call) {
  if (entry == call) return true;
  if (!entry.startsWith(call)) return false;
  const QChar next = entry.at(call.size());
  return next == QLatin1Char('=') || next == QLatin1Char('(');
}

}  // namespace

ScriptedDriver::ScriptedDriver() = default;
ScriptedDriver::~ScriptedDriver() = default;

// Entries are never erased, so a source's index in sources_ stays fixed. Its id, taken from
// nextId_, stays with it after removal.
void ScriptedDriver::addSource(const ScriptedSource& source) {
  std::lock_guard lock(mutex_);
  sources_.append({nextId_++, source, true});
}

// Out-of-range indexes are ignored. The entry is only marked absent so later indexes do not shift.
// listDevices then leaves it out and open fails on it.
void ScriptedDriver::removeSource(int index) {
  std::lock_guard lock(mutex_);
  if (index >= 0 && index < sources_.size()) sources_[index].present = false;
}

void ScriptedDriver::setPages(int source, const QList<QImage>& pages) {
  std::lock_guard lock(mutex_);
  if (source >= 0 && source < sources_.size()) sources_[source].source.pages = pages;
}

void ScriptedDriver::setFeederLoaded(int source, bool loaded) {
  std::lock_guard lock(mutex_);
  if (source >= 0 && source < sources_.size()) sources_[source].source.feederLoaded = loaded;
}

// Not range-checked here; defaultDevice checks it against the listed devices.
void ScriptedDriver::setCurrentSource(int index) {
  std::lock_guard lock(mutex_);
  current_ = index;
}

void ScriptedDriver::setStartResult(bool ok) {
  std::lock_guard lock(mutex_);
  startResult_ = ok;
}

// Page -1 marks a failure matched by call text in note. Failures are appended, so the earliest
// matching one wins.
void ScriptedDriver::failAfter(const QString& call, int code, const QString& text) {
  std::lock_guard lock(mutex_);
  afterCall_.append({call, -1, ScanStatus::error(code, text)});
}

// Matched against page_ in readPage, which restarts with each acquisition.
void ScriptedDriver::failOnPage(int page, int code, const QString& text) {
  std::lock_guard lock(mutex_);
  onRead_.append({QString(), page, ScanStatus::error(code, text)});
}

void ScriptedDriver::failOnStart(int page, int code, const QString& text) {
  std::lock_guard lock(mutex_);
  onStart_.append({QString(), page, ScanStatus::error(code, text)});
}

void ScriptedDriver::clearFailures() {
  std::lock_guard lock(mutex_);
  afterCall_.clear();
  onRead_.clear();
  onStart_.clear();
}

void ScriptedDriver::setListingDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  listingDelay_ = delay;
}

void ScriptedDriver::setPageDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

QStringList ScriptedDriver::log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

void ScriptedDriver::clearLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

ScanMode ScriptedDriver::mode() const {
  std::lock_guard lock(mutex_);
  return mode_;
}

ScanSource ScriptedDriver::source() const {
  std::lock_guard lock(mutex_);
  return sourceInUse_;
}

ScanAreaMm ScriptedDriver::area() const {
  std::lock_guard lock(mutex_);
  return area_;
}

int ScriptedDriver::pagesStarted() const {
  std::lock_guard lock(mutex_);
  return pagesStarted_;
}

int ScriptedDriver::cancelCount() const {
  std::lock_guard lock(mutex_);
  return cancelCount_;
}

bool ScriptedDriver::isOpen() const {
  std::lock_guard lock(mutex_);
  return openId_ >= 0;
}

// Searches by id with mutex_ held. Ids start at 0, so openId_ -1 finds nothing and gives nullptr.
const ScriptedDriver::Entry* ScriptedDriver::openEntry() const {
  for (const Entry& e : sources_)
    if (e.id == openId_) return &e;
  return nullptr;
}

// When startResult_ is false, listDevices returns nothing and open fails.
bool ScriptedDriver::startup() {
  std::lock_guard lock(mutex_);
  started_ = startResult_;
  return started_;
}

void ScriptedDriver::shutdown() {
  // close takes mutex_ itself through endScan, so holding the lock here would lock the
  // non-recursive mutex twice.
  close();
  std::lock_guard lock(mutex_);
  started_ = false;
}

QList<ScanDevice> ScriptedDriver::listDevices() {
  std::chrono::milliseconds delay{0};
  {
    std::lock_guard lock(mutex_);
    delay = listingDelay_;
    // Counted before the delay and before started_ is checked, so failed listings also raise
    // listingCount.
    ++listings_;
  }
  // Like a backend probing the network, without holding the script.
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  std::lock_guard lock(mutex_);
  QList<ScanDevice> out;
  if (!started_) return out;
  for (const Entry& e : sources_) {
    if (!e.present) continue;
    // Id 3, for example, gives the name "scripted:3".
    out.append({QStringLiteral("scripted:%1").arg(e.id), e.source.vendor, e.source.model});
  }
  return out;
}

int ScriptedDriver::defaultDevice(const QList<ScanDevice>& listed) {
  std::lock_guard lock(mutex_);
  // For example, current_ 2 with two devices listed gives -1.
  return current_ >= 0 && current_ < listed.size() ? current_ : -1;
}

ScanStatus ScriptedDriver::open(const ScanDevice& device) {
  close();
  std::lock_guard lock(mutex_);
  if (!started_)
    return ScanStatus::error(scanerror::kDeviceManagerFailed, QStringLiteral("The scanner software is not started"));
  const QString prefix = QStringLiteral("scripted:");
  bool numeric = false;
  // "scripted:7" gives id 7. Any other name leaves numeric false, so the loop skips every entry
  // and reports the source unavailable.
  const int id = device.name.startsWith(prefix) ? device.name.mid(prefix.size()).toInt(&numeric) : -1;
  for (const Entry& e : sources_) {
    if (!numeric || e.id != id) continue;
    // A removed entry ends the search and gets the same error.
    if (!e.present) break;
    openId_ = e.id;
    ++opens_;
    // Opening resets the area to the whole bed and the source to flatbed; mode and resolution
    // carry over.
    area_ = {0, 0, e.source.bedWidthMm, e.source.bedHeightMm};
    sourceInUse_ = ScanSource::Flatbed;
    return {};
  }
  return ScanStatus::error(scanerror::kSourceNotAvailable,
                           QStringLiteral("The scanner \"%1\" is no longer available").arg(device.productName()));
}

int ScriptedDriver::listingCount() const {
  std::lock_guard lock(mutex_);
  return listings_;
}

int ScriptedDriver::openCount() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

QString ScriptedDriver::openSource() const {
  std::lock_guard lock(mutex_);
  const Entry* e = openEntry();
  return e ? e->source.vendor + QLatin1Char(' ') + e->source.model : QString();
}

void ScriptedDriver::close() {
  endScan();
  std::lock_guard lock(mutex_);
  openId_ = -1;
}

ScanStatus ScriptedDriver::setMode(ScanMode mode) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
  return {};
}

ScanStatus ScriptedDriver::setResolution(int dotsPerInch) {
  std::lock_guard lock(mutex_);
  const Entry* e = openEntry();
  if (!e) return ScanStatus::error(scanerror::kSourceNotOpen, QStringLiteral("No scanner is open"));
  resolution_ = dotsPerInch;
  // Picks the nearest listed value, and a tie keeps the earlier one. With the defaults, 250 gives
  // 200, because 300 is not strictly nearer. An empty list keeps the requested value.
  int best = -1;
  for (int r : e->source.resolutions)
    if (best < 0 || std::abs(r - dotsPerInch) < std::abs(best - dotsPerInch)) best = r;
  if (best > 0) resolution_ = best;
  return {};
}

int ScriptedDriver::resolution() {
  std::lock_guard lock(mutex_);
  return resolution_;
}

ScanStatus ScriptedDriver::setArea(const ScanAreaMm& area) {
  std::lock_guard lock(mutex_);
  const Entry* e = openEntry();
  if (!e) return ScanStatus::error(scanerror::kSourceNotOpen, QStringLiteral("No scanner is open"));
  const auto clamped = scanarea::clampToBed(area, {0, e->source.bedWidthMm, 0, e->source.bedHeightMm});
  // An area wholly outside the bed leaves area_ unchanged.
  if (clamped.empty)
    return ScanStatus::error(scanerror::kAreaOutsideBed,
                             QStringLiteral("The requested scan area lies outside the scanner's bed"));
  area_ = clamped.area;
  // The clamped area is already stored, yet the caller still gets kAreaReducedToBed.
  if (clamped.reduced)
    return ScanStatus::error(scanerror::kAreaReducedToBed,
                             QStringLiteral("The scan area was reduced to the scanner's bed"));
  return {};
}

ScanStatus ScriptedDriver::setWholeBed() {
  std::lock_guard lock(mutex_);
  const Entry* e = openEntry();
  if (!e) return ScanStatus::error(scanerror::kSourceNotOpen, QStringLiteral("No scanner is open"));
  area_ = {0, 0, e->source.bedWidthMm, e->source.bedHeightMm};
  return {};
}

ScanStatus ScriptedDriver::setSource(ScanSource source) {
  std::lock_guard lock(mutex_);
  const Entry* e = openEntry();
  if (!e) return ScanStatus::error(scanerror::kSourceNotOpen, QStringLiteral("No scanner is open"));
  // Feeder and duplex both need a feeder.
  if (source != ScanSource::Flatbed && !e->source.hasFeeder) return unsupported(QStringLiteral("a document feeder"));
  // Without duplex, the source falls back to the feeder and the call still reports duplex
  // unsupported.
  if (source == ScanSource::Duplex && !e->source.hasDuplex) {
    sourceInUse_ = ScanSource::Feeder;
    return unsupported(QStringLiteral("duplex scanning"));
  }
  sourceInUse_ = source;
  return {};
}

bool ScriptedDriver::hasFeeder() {
  std::lock_guard lock(mutex_);
  const Entry* e = openEntry();
  return e && e->source.hasFeeder;
}

bool ScriptedDriver::hasDuplex() {
  std::lock_guard lock(mutex_);
  const Entry* e = openEntry();
  return e && e->source.hasFeeder && e->source.hasDuplex;
}

bool ScriptedDriver::feederLoaded() {
  std::lock_guard lock(mutex_);
  const Entry* e = openEntry();
  // A feeder with no pages counts as empty, whatever feederLoaded says.
  return e && e->source.hasFeeder && e->source.feederLoaded && !e->source.pages.isEmpty();
}

PageOutcome ScriptedDriver::startPage(int pagesDone) {
  std::lock_guard lock(mutex_);
  const Entry* e = openEntry();
  if (!e)
    return {PageOutcome::Failed, ScanStatus::error(scanerror::kSourceNotOpen, QStringLiteral("No scanner is open"))};
  // Page 0 starts a new acquisition and clears a cancel left from the last one. Later pages after
  // a cancel stop with Cancelled.
  if (pagesDone == 0) cancelled_ = false;
  if (cancelled_) return {PageOutcome::Cancelled, {}};
  page_ = pagesDone;
  // Set before the feeder checks, so an endScan after NoMorePages or an empty-feeder failure still
  // calls cancel.
  scanning_ = true;
  if (sourceInUse_ != ScanSource::Flatbed) {
    const bool loaded = e->source.feederLoaded && pagesDone < e->source.pages.size();
    // With three pages, pagesDone 3 ends the batch normally, but a first page with nothing loaded
    // is an error.
    if (!loaded && pagesDone > 0) return {PageOutcome::NoMorePages, {}};
    if (!loaded)
      return {PageOutcome::Failed,
              ScanStatus::error(scanerror::kFeederEmpty,
                                QStringLiteral("The document feeder is empty: there are no pages to scan"))};
  }
  // Checked before pagesStarted_ is raised, so a sheet that fails to start is not counted.
  for (const Failure& f : onStart_)
    if (f.page == pagesDone) return {PageOutcome::Failed, f.status};
  ++pagesStarted_;
  return {};
}

QImage ScriptedDriver::blankPage() const {
  const double inches = 1 / 25.4;
  // Millimetres to pixels: 215.9 mm at 100 dpi is 8.5 inches, giving 850 pixels; the bed height of
  // 355.6 mm gives 1400. Both sides are clamped to 1..20000.
  const int width =
      std::clamp(static_cast<int>(std::lround((area_.right - area_.left) * inches * resolution_)), 1, 20000);
  const int height =
      std::clamp(static_cast<int>(std::lround((area_.bottom - area_.top) * inches * resolution_)), 1, 20000);
  QImage page(width, height,
              mode_ == ScanMode::Color  ? QImage::Format_RGB888
              : mode_ == ScanMode::Gray ? QImage::Format_Grayscale8
                                        : QImage::Format_Mono);
  if (page.format() == QImage::Format_Mono) {
    // Index 0 is white, so fill(0) gives a white monochrome page.
    page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    page.fill(0);
  } else {
    page.fill(Qt::white);
  }
  return page;
}

PageOutcome ScriptedDriver::readPage(QImage* image, const Progress& progress) {
  std::chrono::milliseconds delay;
  {
    std::lock_guard lock(mutex_);
    delay = delay_;
  }
  constexpr int kSteps = 4;
  // Five progress reports (0, 25, 50, 75, 100) with the delay split over the four gaps; 400 ms
  // gives four 100 ms sleeps. A cancel from another thread stops the transfer within one step.
  for (int step = 0; step <= kSteps; ++step) {
    if (cancelled_) return {PageOutcome::Cancelled, {}};
    if (progress) progress(step * 100 / kSteps);
    if (step < kSteps && delay.count() > 0) QThread::msleep(static_cast<unsigned long>(delay.count() / kSteps));
  }
  std::lock_guard lock(mutex_);
  // Read failures are checked only after the transfer, so progress has already reached 100.
  for (const Failure& f : onRead_)
    if (f.page == page_) return {PageOutcome::Failed, f.status};
  const Entry* e = openEntry();
  if (!e)
    return {PageOutcome::Failed, ScanStatus::error(scanerror::kSourceNotOpen, QStringLiteral("No scanner is open"))};
  // Beyond the scripted pages, a white page of the current area, mode and resolution is made.
  if (page_ < e->source.pages.size())
    *image = e->source.pages[page_];
  else
    *image = blankPage();
  imaging::setDotsPerInch(*image, resolution_);
  return {};
}

void ScriptedDriver::endScan() {
  bool wasScanning = false;
  {
    std::lock_guard lock(mutex_);
    // The flag is swapped under the lock, but cancel runs outside it because cancel takes mutex_
    // itself.
    wasScanning = scanning_;
    scanning_ = false;
  }
  if (wasScanning) cancel();
}

void ScriptedDriver::cancel() {
  // The exchange makes repeated cancels count once until startPage for page 0 clears the flag.
  if (cancelled_.exchange(true)) return;
  std::lock_guard lock(mutex_);
  ++cancelCount_;
}

ScanStatus ScriptedDriver::note(const QString& entry) {
  std::lock_guard lock(mutex_);
  log_.append(entry);
  for (const Failure& f : afterCall_)
    if (matchesCall(entry, f.call)) return f.status;
  return {};
}
