#include "documents/PdfArrangeQpdf.h"

#include "documents/ImportedFile.h"
#include "documents/PdfDocument.h"
#include "platform/Error.h"
#include "platform/SystemError.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace documents {

namespace {

using platform::Error;

int normalRotation(long long degrees) { return static_cast<int>(((degrees % 360) + 360) % 360); }

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

// One source of pages, opened once however many of its pages are taken.
struct Source {
  std::unique_ptr<QPDF> pdf;
  // A picture's page is made in memory; qpdf reads it from there.
  QByteArray memory;
  std::vector<QPDFPageObjectHelper> pages;
  bool picture = false;
};

bool looksLikePdf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw Error(QStringLiteral("the file '%1' can't be opened: %2").arg(fileName(path), file.errorString()));
  return importedKindOf(file.read(1024)) == ImportedKind::Pdf;
}

// Opens the PDF document at `path` or makes the page of the picture there.
// qpdf tells what it mends in a damaged file on the standard error; the user
// hears of a failure through the exception only.
std::unique_ptr<Source> openSource(const QString& path) {
  auto source = std::make_unique<Source>();
  source->pdf = std::make_unique<QPDF>();
  source->pdf->setSuppressWarnings(true);
  const QByteArray name = QFile::encodeName(path);
  if (looksLikePdf(path)) {
    try {
      source->pdf->processFile(name.constData());
    } catch (const QPDFExc& failure) {
      if (failure.getErrorCode() == qpdf_e_password)
        throw Error(QStringLiteral("the document '%1' is protected by a password").arg(fileName(path)));
      throw Error(QStringLiteral("the document '%1' can't be read: %2")
                      .arg(fileName(path), QString::fromLocal8Bit(failure.getMessageDetail().c_str())));
    } catch (const std::exception& failure) {
      // qpdf's own checks of a damaged file, such as a number too big for it
      throw Error(QStringLiteral("the document '%1' can't be read: %2")
                      .arg(fileName(path), QString::fromLocal8Bit(failure.what())));
    }
    if (source->pdf->isEncrypted()) throw Error(QStringLiteral("the document '%1' is encrypted").arg(fileName(path)));
  } else {
    source->picture = true;
    QString reason;
    try {
      source->memory = onePagePdf(picturePage(path), &reason);
    } catch (const Error& failure) {
      reason = failure.text();
    }
    if (source->memory.isEmpty())
      throw Error(QStringLiteral("the picture '%1' can't be used: %2").arg(fileName(path), reason));
    source->pdf->processMemoryFile(name.constData(), source->memory.constData(),
                                   static_cast<size_t>(source->memory.size()));
  }
  source->pages = QPDFPageDocumentHelper(*source->pdf).getAllPages();
  return source;
}

// The rotation a page is shown with; /Rotate may be inherited from the page
// tree.
int pageRotation(QPDFPageObjectHelper& page) {
  QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
  return rotate.isInteger() ? normalRotation(rotate.getIntValue()) : 0;
}

// The information dictionary of `from` for `into`: its text and name
// entries, copied as values. It is never copied as an object: a damaged file's
// /Info may be its page tree, which qpdf's copy of a foreign object leaves
// unset, and such an object brings qpdf down when the document is freed.
void takeInformation(QPDF& into, QPDF& from) {
  QPDFObjectHandle info = from.getTrailer().getKey("/Info");
  if (!info.isDictionary()) return;
  QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
  for (const std::string& key : info.getKeys()) {
    QPDFObjectHandle value = info.getKey(key);
    if (value.isString())
      copy.replaceKey(key, QPDFObjectHandle::newString(value.getStringValue()));
    else if (value.isName())
      copy.replaceKey(key, QPDFObjectHandle::newName(value.getName()));
  }
  into.getTrailer().replaceKey("/Info", into.makeIndirectObject(copy));
}

}  // namespace

void writePreservedPdf(QPDF& pdf, const QString& target, const std::string& version) {
  const QByteArray name = QFile::encodeName(target);
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) throw Error(platform::systemErrorText(errno));
  FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    const int code = errno;
    ::close(fd);
    throw Error(platform::systemErrorText(code));
  }
  struct Closer {
    FILE* file;
    ~Closer() {
      if (file) std::fclose(file);
    }
  } closer{file};
  QPDFWriter writer(pdf);
  writer.setOutputFile(name.constData(), file, false);
  // Streams go across byte for byte: a page's JPEG or Group 4 data is never
  // decoded and coded again.
  writer.setStreamDataMode(qpdf_s_preserve);
  if (!version.empty()) writer.setMinimumPDFVersion(version);
  writer.write();
  if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) throw Error(platform::systemErrorText(errno));
  closer.file = nullptr;
  if (std::fclose(file) != 0) throw Error(platform::systemErrorText(errno));
}


void writeArrangedPages(const std::vector<ArrangedPage>& pages, const QString& target,
                        const std::function<bool(int, int)>& progress) {
  if (pages.empty()) throw Error(QStringLiteral("the document would have no pages"));
  try {
    std::map<QString, std::unique_ptr<Source>> sources;
    QPDF arranged;
    arranged.emptyPDF();
    QPDFPageDocumentHelper arrangedPages(arranged);
    std::string version = "1.4";
    bool informed = false;
    std::vector<int> rotations;
    const int total = static_cast<int>(pages.size());
    for (int i = 0; i < total; ++i) {
      if (progress && !progress(i, total)) throw Error(QStringLiteral("cancelled"));
      const ArrangedPage& wanted = pages[static_cast<size_t>(i)];
      std::unique_ptr<Source>& source = sources[wanted.path];
      if (!source) {
        source = openSource(wanted.path);
        const std::string sourceVersion = source->pdf->getPDFVersion();
        if (QByteArray::fromStdString(sourceVersion) > QByteArray::fromStdString(version)) version = sourceVersion;
        if (!source->picture && !informed) {
          takeInformation(arranged, *source->pdf);
          informed = true;
        }
      }
      if (wanted.page < 0 || wanted.page >= static_cast<int>(source->pages.size()))
        throw Error(QStringLiteral("the document '%1' has no page %2").arg(fileName(wanted.path)).arg(wanted.page + 1));
      QPDFPageObjectHelper& page = source->pages[static_cast<size_t>(wanted.page)];
      rotations.push_back(normalRotation(pageRotation(page) + static_cast<long long>(wanted.turn)));
      // A page taken twice comes in as a second page object sharing the
      // first one's contents and resources.
      arrangedPages.addPage(page, false);
    }
    // Set, not added: a page taken twice shares its first copy's turn until
    // here.
    std::vector<QPDFPageObjectHelper> written = arrangedPages.getAllPages();
    for (size_t i = 0; i < written.size() && i < rotations.size(); ++i) written[i].rotatePage(rotations[i], false);
    if (progress && !progress(total, total)) throw Error(QStringLiteral("cancelled"));
    writePreservedPdf(arranged, target, version);
  } catch (const Error&) {
    throw;
  } catch (const std::exception& failure) {
    throw Error(QString::fromLocal8Bit(failure.what()));
  }
}

int pdfDocumentPageCount(const QString& path) {
  try {
    return static_cast<int>(openSource(path)->pages.size());
  } catch (const Error&) {
    throw;
  } catch (const std::exception& failure) {
    throw Error(QString::fromLocal8Bit(failure.what()));
  }
}

}  // namespace documents
