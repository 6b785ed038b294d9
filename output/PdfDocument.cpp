#include "output/PdfDocument.h"

#include "scanner/ImageFileWriter.h"

#include <QFile>
#include <QFileInfo>

#include <podofo/podofo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace output {

namespace {

using namespace PoDoFo;

// Pages per node of the page tree: an update rewrites one such node and the
// root above it.
constexpr size_t kPagesPerNode = 64;

const char kProducer[] = "Brevalto Pro 2.0.0.20";

QString systemReason(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

void quietLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    PdfError::EnableDebug(false);
    PdfError::EnableLogging(false);
  });
}

// PoDoFo writes into memory; the offsets it notes in the cross-reference
// table must count from the file's start, where this part will stand.
class OffsetDevice : public PdfOutputDevice {
 public:
  OffsetDevice(PdfRefCountedBuffer* buffer, size_t base) : PdfOutputDevice(buffer), base_(base) {}
  size_t Tell() const override { return base_ + PdfOutputDevice::Tell(); }

 private:
  size_t base_;
};

bool writeAllAt(int fd, const char* bytes, size_t size, off_t at) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, bytes, size, at);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
    at += written;
  }
  return true;
}

// The offset after the last "startxref" of a part PoDoFo wrote: where the
// next update's "Prev" points.
qint64 lastCrossReferenceOffset(const QByteArray& part) {
  const qsizetype at = part.lastIndexOf("startxref");
  if (at < 0) return -1;
  qsizetype from = at + 9;
  while (from < part.size() && (part[from] == '\r' || part[from] == '\n' || part[from] == ' ')) ++from;
  qsizetype to = from;
  while (to < part.size() && part[to] >= '0' && part[to] <= '9') ++to;
  bool ok = false;
  const qint64 value = part.mid(from, to - from).toLongLong(&ok);
  return ok ? value : -1;
}

// An object for `objects` that an update writes: the writer passes over
// objects it takes for unchanged, and only a change to the dictionary after
// the object is made counts.
void addChanged(PdfVecObjects& objects, const PdfReference& reference, const PdfDictionary& dictionary) {
  auto* object = new PdfObject(reference, PdfDictionary());
  for (const auto& [key, value] : dictionary.GetKeys()) object->GetDictionary().AddKey(key, *value);
  objects.push_back(object);
}

PdfArray referenceArray(const std::vector<PdfReference>& references) {
  PdfArray array;
  for (const PdfReference& reference : references) array.push_back(PdfObject(reference));
  return array;
}

}  // namespace

double pageLengthInPoints(int pixels, int dotsPerInch) {
  return static_cast<double>(pixels) * 72.0 / static_cast<double>(std::max(dotsPerInch, 1));
}

PdfPageImage pdfPageImage(const QImage& page, int dotsPerInch, QString* error) {
  PdfPageImage image;
  image.width = page.width();
  image.height = page.height();
  image.dotsPerInch = std::max(dotsPerInch, 1);
  const bool lineArt = page.format() == QImage::Format_Mono || page.format() == QImage::Format_MonoLSB;
  if (lineArt) {
    image.coding = PdfPageImage::Coding::Group4;
    image.data = encodeGroup4Data(page, error);
  } else {
    image.coding = PdfPageImage::Coding::Jpeg;
    // As the JPEG format sees it: grey pages (and grey palettes) stay one component.
    const bool grey = page.format() == QImage::Format_Grayscale8 || page.format() == QImage::Format_Grayscale16 ||
                      (page.format() == QImage::Format_Indexed8 && page.isGrayscale());
    image.colour = !grey;
    image.data = encodeJpegData(page, image.dotsPerInch, error);
  }
  return image;
}

struct PdfDocumentWriter::State {
  QString path;
  int fd = -1;
  off_t end = 0;              // the file's length after the last page
  qint64 previousXref = 0;    // offset of the last cross-reference section
  pdf_objnum nextObject = 1;  // the next free object number
  PdfReference catalog;
  PdfReference info;
  PdfDictionary infoDictionary;
  PdfReference root;
  struct Node {
    PdfReference reference;
    std::vector<PdfReference> kids;
  };
  std::vector<Node> nodes;
  int pages = 0;

  ~State() {
    if (fd >= 0) ::close(fd);
  }

  // Adds the page's image, contents and page objects to `objects`, and the
  // page tree's changed nodes.
  void addPage(PdfVecObjects& objects, const PdfPageImage& page) {
    const bool newNode = nodes.empty() || nodes.back().kids.size() >= kPagesPerNode;
    if (newNode) nodes.push_back(Node{PdfReference(nextObject++, 0), {}});
    objects.SetObjectCount(PdfReference(nextObject - 1, 0));

    PdfImage image(&objects);
    PdfDictionary& dictionary = image.GetObject()->GetDictionary();
    if (page.coding == PdfPageImage::Coding::Group4) {
      image.SetImageColorSpace(ePdfColorSpace_DeviceGray);
      dictionary.AddKey(PdfName::KeyFilter, PdfName("CCITTFaxDecode"));
      PdfDictionary parameters;
      parameters.AddKey(PdfName("K"), static_cast<pdf_int64>(-1));
      parameters.AddKey(PdfName("Columns"), static_cast<pdf_int64>(page.width));
      parameters.AddKey(PdfName("Rows"), static_cast<pdf_int64>(page.height));
      parameters.AddKey(PdfName("BlackIs1"), false);
      dictionary.AddKey(PdfName("DecodeParms"), parameters);
    } else {
      image.SetImageColorSpace(page.colour ? ePdfColorSpace_DeviceRGB : ePdfColorSpace_DeviceGray);
      dictionary.AddKey(PdfName::KeyFilter, PdfName("DCTDecode"));
    }
    PdfMemoryInputStream data(page.data.constData(), static_cast<pdf_long>(page.data.size()));
    image.SetImageDataRaw(static_cast<unsigned>(page.width), static_cast<unsigned>(page.height),
                          page.coding == PdfPageImage::Coding::Group4 ? 1 : 8, &data);

    const double width = pageLengthInPoints(page.width, page.dotsPerInch);
    const double height = pageLengthInPoints(page.height, page.dotsPerInch);
    PdfPage pdfPage(PdfRect(0, 0, width, height), &objects);
    {
      PdfPainter painter;
      painter.SetPage(&pdfPage);
      painter.DrawImage(0, 0, &image, width / page.width, height / page.height);
      painter.FinishPage();
    }
    Node& node = nodes.back();
    pdfPage.GetObject()->GetDictionary().AddKey(PdfName("Parent"), node.reference);
    node.kids.push_back(pdfPage.GetObject()->Reference());
    ++pages;

    PdfDictionary nodeDictionary;
    nodeDictionary.AddKey(PdfName::KeyType, PdfName("Pages"));
    nodeDictionary.AddKey(PdfName("Parent"), root);
    nodeDictionary.AddKey(PdfName("Kids"), referenceArray(node.kids));
    nodeDictionary.AddKey(PdfName("Count"), static_cast<pdf_int64>(node.kids.size()));
    addChanged(objects, node.reference, nodeDictionary);

    std::vector<PdfReference> nodeReferences;
    for (const Node& each : nodes) nodeReferences.push_back(each.reference);
    PdfDictionary rootDictionary;
    rootDictionary.AddKey(PdfName::KeyType, PdfName("Pages"));
    rootDictionary.AddKey(PdfName("Kids"), referenceArray(nodeReferences));
    rootDictionary.AddKey(PdfName("Count"), static_cast<pdf_int64>(pages));
    addChanged(objects, root, rootDictionary);

    nextObject = std::max<pdf_objnum>(nextObject, static_cast<pdf_objnum>(objects.GetObjectCount()));
  }

  // The bytes of `objects` with their cross-reference section and trailer,
  // to stand at `base` in the file.
  QByteArray written(PdfVecObjects& objects, size_t base, bool update) {
    PdfDictionary trailerDictionary;
    trailerDictionary.AddKey(PdfName("Root"), catalog);
    trailerDictionary.AddKey(PdfName("Info"), info);
    PdfObject trailer(trailerDictionary);
    PdfWriter writer(&objects, &trailer);
    writer.SetPdfVersion(ePdfVersion_1_4);
    if (update) {
      writer.SetIncrementalUpdate(true);
      writer.SetPrevXRefOffset(previousXref);
    }
    PdfRefCountedBuffer buffer;
    {
      OffsetDevice device(&buffer, base);
      writer.Write(&device);
      device.Flush();
      return QByteArray(buffer.GetBuffer(), static_cast<qsizetype>(device.Tell() - base));
    }
  }
};

PdfDocumentWriter::PdfDocumentWriter() : d(std::make_unique<State>()) { quietLibrary(); }

PdfDocumentWriter::~PdfDocumentWriter() = default;

QString PdfDocumentWriter::path() const { return d->path; }

int PdfDocumentWriter::pageCount() const { return d->pages; }

bool PdfDocumentWriter::create(const QString& path, const QString& title, const PdfPageImage& first,
                               QString* error, bool* nameTaken) {
  if (nameTaken) *nameTaken = false;
  auto fail = [&](const QString& reason) {
    if (error) *error = QStringLiteral("Unable to write file '%1': %2").arg(path, reason);
    return false;
  };
  if (first.data.isEmpty()) return fail(QStringLiteral("the page has no image data"));
  auto state = std::make_unique<State>();
  QByteArray bytes;
  try {
    PdfVecObjects objects;
    objects.SetAutoDelete(true);  // the objects go with the page
    PdfObject* catalog = objects.CreateObject("Catalog");
    state->catalog = catalog->Reference();
    PdfInfo info(&objects, PdfInfo::ePdfInfoInitial_WriteCreationTime);
    info.SetTitle(PdfString(reinterpret_cast<const pdf_utf8*>(title.toUtf8().constData())));
    info.SetProducer(PdfString(kProducer));
    state->info = info.GetObject()->Reference();
    state->infoDictionary = info.GetObject()->GetDictionary();
    // The root of the page tree is written with the first page.
    state->root = PdfReference(static_cast<pdf_objnum>(objects.GetObjectCount()), 0);
    objects.SetObjectCount(state->root);
    catalog->GetDictionary().AddKey(PdfName("Pages"), state->root);
    state->nextObject = static_cast<pdf_objnum>(objects.GetObjectCount());
    state->addPage(objects, first);
    bytes = state->written(objects, 0, false);
  } catch (const PdfError& failure) {
    return fail(QString::fromLocal8Bit(failure.what()));
  }
  state->previousXref = lastCrossReferenceOffset(bytes);
  if (state->previousXref < 0) return fail(QStringLiteral("the document has no cross-reference table"));

  QString writeError;
  if (!writeFileBytes(bytes, path, &writeError, ImageFileUse::Kept, nameTaken)) {
    if (error) *error = writeError;
    return false;
  }
  // Kept open, so that pages still reach the document when the user renames
  // it in the list meanwhile.
  state->fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  if (state->fd < 0) return fail(systemReason(errno));
  state->end = static_cast<off_t>(bytes.size());
  state->path = path;
  d = std::move(state);
  return true;
}

bool PdfDocumentWriter::append(const PdfPageImage& page, QString* error) {
  auto fail = [&](const QString& reason) {
    if (error) *error = QStringLiteral("Unable to write file '%1': %2").arg(d->path, reason);
    return false;
  };
  if (d->fd < 0) return fail(systemReason(EBADF));
  if (page.data.isEmpty()) return fail(QStringLiteral("the page has no image data"));
  // The page tree and numbering as they stand, to go back to when the page
  // does not make it to the disk.
  const std::vector<State::Node> nodes = d->nodes;
  const pdf_objnum nextObject = d->nextObject;
  const int pages = d->pages;
  auto restore = [&] {
    d->nodes = nodes;
    d->nextObject = nextObject;
    d->pages = pages;
  };
  QByteArray bytes;
  try {
    PdfVecObjects objects;
    objects.SetAutoDelete(true);  // the objects go with the page
    // The writer makes the file's identifier from the information
    // dictionary, unchanged since the first page, so the identifier stays.
    addChanged(objects, d->info, d->infoDictionary);
    d->addPage(objects, page);
    bytes = d->written(objects, static_cast<size_t>(d->end), true);
  } catch (const PdfError& failure) {
    restore();
    return fail(QString::fromLocal8Bit(failure.what()));
  }
  const qint64 crossReference = lastCrossReferenceOffset(bytes);
  if (crossReference < 0) {
    restore();
    return fail(QStringLiteral("the update has no cross-reference table"));
  }
  if (!writeAllAt(d->fd, bytes.constData(), static_cast<size_t>(bytes.size()), d->end) || ::fsync(d->fd) != 0) {
    const int code = errno;
    // What was written of the page goes again: the document ends as it did.
    if (::ftruncate(d->fd, d->end) == 0) ::fsync(d->fd);
    restore();
    return fail(systemReason(code));
  }
  d->end += static_cast<off_t>(bytes.size());
  d->previousXref = crossReference;
  return true;
}

}  // namespace output
