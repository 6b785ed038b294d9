#include "documents/PdfDocument.h"

#include "imagefiles/ImageFileWriter.h"
#include "platform/SystemError.h"

#include <QFile>
#include <QFileInfo>

#include <podofo/podofo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace documents {

namespace {

using namespace PoDoFo;

// Pages per node of the page tree: an update rewrites one such node and the
// root above it.
constexpr size_t kPagesPerNode = 64;

const char kProducer[] = "Brevalto Pro " BREVALTO_VERSION;

using platform::systemErrorText;

std::function<void()>& updateWriteSeam() {
  static std::function<void()> seam;
  return seam;
}

void quietLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    PdfError::EnableDebug(false);
    PdfError::EnableLogging(false);
  });
}

// Where PoDoFo's writer puts the document: gathered in memory, whether a new
// document (put in place whole) or an update (appended by appendUpdate).
// Offsets count from the file's start, as the cross-reference table needs
// them.
class FileTailDevice : public PdfOutputDevice {
 public:
  // Into `memory`, the part to stand at `base` in the file.
  FileTailDevice(QByteArray* memory, size_t base) : memory_(memory), position_(base) {}

  size_t Tell() const override { return position_; }
  size_t GetLength() const override { return position_; }
  // The last bytes written, where "startxref" and its offset stand.
  const QByteArray& tail() const { return tail_; }

  void Write(const char* bytes, size_t size) override {
    position_ += size;
    keepTail(bytes, size);
    memory_->append(bytes, static_cast<qsizetype>(size));
  }

  void Print(const char* format, ...) override {
    va_list arguments;
    va_start(arguments, format);
    printList(format, arguments);
    va_end(arguments);
  }

  void PrintV(const char* format, long, va_list arguments) override { printList(format, arguments); }

  size_t Read(char*, size_t) override { PODOFO_RAISE_ERROR(ePdfError_InternalLogic); }
  void Seek(size_t) override { PODOFO_RAISE_ERROR(ePdfError_InternalLogic); }
  void Flush() override {}

 private:
  void printList(const char* format, va_list arguments) {
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) PODOFO_RAISE_ERROR(ePdfError_InvalidDataType);
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, arguments);
    Write(text.data(), static_cast<size_t>(length));
  }

  void keepTail(const char* bytes, size_t size) {
    tail_.append(bytes + (size > 64 ? size - 64 : 0), static_cast<qsizetype>(std::min<size_t>(size, 64)));
    if (tail_.size() > 128) tail_.remove(0, tail_.size() - 64);
  }

  QByteArray* memory_ = nullptr;
  size_t position_ = 0;
  QByteArray tail_;
};

// Writes `bytes` into `fd` at `offset`, 64 KiB at a time: 0, or the errno of
// the write that failed (ENOSPC for one that wrote nothing).
int writeAt(int fd, const QByteArray& bytes, off_t offset) {
  constexpr qsizetype kChunk = 64 * 1024;
  for (qsizetype done = 0; done < bytes.size();) {
    const size_t size = static_cast<size_t>(std::min(kChunk, bytes.size() - done));
    const ssize_t written = ::pwrite(fd, bytes.constData() + done, size, offset + done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? errno : ENOSPC;
    done += written;
    if (updateWriteSeam()) updateWriteSeam()();
  }
  return 0;
}

// Appends `update` to the document that ends at `end` with its last
// cross-reference section at `previousXref`, so that a program killed at any
// moment leaves a sound document: first a copy of the document's own
// "startxref" goes beyond the place of the update (a reader looks for the
// last one near the file's end), so the file reads as the document before
// while the update's bytes go in, however few of them are there; then the
// update; then the file is cut back to end with the update's own. The copy
// lies within one memory page, so that even a kill in its write leaves it
// whole or not there. 0 or an errno; on failure the caller cuts the file
// back to `end`.
int appendUpdate(int fd, off_t end, qint64 previousXref, const QByteArray& update) {
  const QByteArray mark = "\nstartxref\n" + QByteArray::number(previousXref) + "\n%%EOF\n";
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const off_t page = pageSize > 0 ? pageSize : 4096;
  off_t at = end + update.size();
  if (at / page != (at + mark.size() - 1) / page) at = (at / page + 1) * page;
  int code = writeAt(fd, mark, at);
  if (code == 0) code = writeAt(fd, update, end);
  if (code == 0 && ::ftruncate(fd, end + update.size()) != 0) code = errno;
  if (code == 0 && updateWriteSeam()) updateWriteSeam()();
  if (code == 0 && ::fsync(fd) != 0) code = errno;
  return code;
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

// A copy of `value` from another document for `target`: the dictionaries,
// arrays and streams it refers to are copied along (once each, as `copied`
// records), streams with their data as it is coded; other values it refers
// to are copied in place. An update writes only the objects changed after
// they were made, so each is made empty and then filled.
PdfObject copyFromDocument(const PdfObject& value, PdfVecObjects& source, PdfVecObjects& target,
                           std::map<PdfReference, PdfReference>& copied, int depth = 0) {
  if (depth > 32) PODOFO_RAISE_ERROR(ePdfError_BrokenFile);  // no text layer nests that deep
  if (value.IsReference()) {
    const auto known = copied.find(value.GetReference());
    if (known != copied.end()) return PdfObject(known->second);
    PdfObject* original = source.GetObject(value.GetReference());
    if (!original) return PdfObject(PdfVariant());
    if (original->IsArray()) {
      PdfObject* made = target.CreateObject(PdfVariant(PdfArray()));
      copied[value.GetReference()] = made->Reference();
      PdfArray array;
      for (const PdfObject& entry : original->GetArray())
        array.push_back(copyFromDocument(entry, source, target, copied, depth + 1));
      made->GetArray() = array;
      made->GetArray().SetDirty(true);
      return PdfObject(made->Reference());
    }
    if (!original->IsDictionary())
      return copyFromDocument(PdfObject(static_cast<const PdfVariant&>(*original)), source, target, copied, depth + 1);
    PdfObject* made = target.CreateObject(PdfVariant(PdfDictionary()));
    copied[value.GetReference()] = made->Reference();
    const bool stream = original->HasStream();
    for (const auto& [key, entry] : original->GetDictionary().GetKeys()) {
      if (stream && key == PdfName::KeyLength) continue;  // the stream's own length is written with it
      made->GetDictionary().AddKey(key, copyFromDocument(*entry, source, target, copied, depth + 1));
    }
    if (stream) {
      char* bytes = nullptr;
      pdf_long length = 0;
      original->GetStream()->GetCopy(&bytes, &length);
      PdfMemoryInputStream data(bytes, length);
      made->GetStream()->SetRawData(&data, length);
      podofo_free(bytes);
    }
    return PdfObject(made->Reference());
  }
  if (value.IsDictionary()) {
    PdfDictionary dictionary;
    for (const auto& [key, entry] : value.GetDictionary().GetKeys())
      dictionary.AddKey(key, copyFromDocument(*entry, source, target, copied, depth + 1));
    return PdfObject(dictionary);
  }
  if (value.IsArray()) {
    PdfArray array;
    for (const PdfObject& entry : value.GetArray())
      array.push_back(copyFromDocument(entry, source, target, copied, depth + 1));
    return PdfObject(array);
  }
  return value;
}

double rectWidth(const PdfObject* box) {
  if (!box || !box->IsArray() || box->GetArray().size() != 4) return 0.0;
  return box->GetArray()[2].GetReal() - box->GetArray()[0].GetReal();
}

double rectHeight(const PdfObject* box) {
  if (!box || !box->IsArray() || box->GetArray().size() != 4) return 0.0;
  return box->GetArray()[3].GetReal() - box->GetArray()[1].GetReal();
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

namespace {

// Whether the palette of a 1-bit picture is pure black and white, so that
// Group 4 holds it without loss.
bool blackAndWhitePalette(const QImage& page) {
  const QList<QRgb> colours = page.colorTable();
  if (colours.size() != 2) return false;
  const QRgb first = colours[0] & 0xffffffu;
  const QRgb second = colours[1] & 0xffffffu;
  return (first == 0 && second == 0xffffffu) || (first == 0xffffffu && second == 0);
}

// Each pixel's first `components` channels of a picture in `format` (a
// format of 8-bit channels in bytes R, G, B, A or of 16-bit ones in the
// same order), most significant byte first for 16 bits; alpha into *alpha
// when given.
void takeSamples(const QImage& page, int bytesPerChannel, int channels, int components, QByteArray* samples,
                 QByteArray* alpha) {
  const int width = page.width();
  samples->resize(static_cast<qsizetype>(width) * page.height() * components * bytesPerChannel);
  if (alpha) alpha->resize(static_cast<qsizetype>(width) * page.height() * bytesPerChannel);
  char* out = samples->data();
  char* outAlpha = alpha ? alpha->data() : nullptr;
  for (int y = 0; y < page.height(); ++y) {
    const uchar* line = page.constScanLine(y);
    for (int x = 0; x < width; ++x) {
      const uchar* pixel = line + static_cast<qsizetype>(x) * channels * bytesPerChannel;
      auto put = [&](char*& to, int channel) {
        if (bytesPerChannel == 1) {
          *to++ = static_cast<char>(pixel[channel]);
        } else {
          quint16 value = 0;
          std::memcpy(&value, pixel + channel * 2, 2);
          *to++ = static_cast<char>(value >> 8);
          *to++ = static_cast<char>(value & 0xff);
        }
      };
      for (int c = 0; c < components; ++c) put(out, c);
      if (outAlpha) put(outAlpha, channels - 1);
    }
  }
}

}  // namespace

PdfPageImage losslessPdfPageImage(const QImage& page, int dotsPerInch, QString* error) {
  PdfPageImage image;
  image.width = page.width();
  image.height = page.height();
  image.dotsPerInch = std::max(dotsPerInch, 1);
  const bool lineArt = page.format() == QImage::Format_Mono || page.format() == QImage::Format_MonoLSB;
  if (lineArt && blackAndWhitePalette(page)) {
    image.coding = PdfPageImage::Coding::Group4;
    image.data = encodeGroup4Data(page, error);
    return image;
  }
  image.coding = PdfPageImage::Coding::Flate;
  const bool wide = page.depth() > 32 || page.format() == QImage::Format_Grayscale16 ||
                    page.format() == QImage::Format_RGB30 || page.format() == QImage::Format_BGR30 ||
                    page.format() == QImage::Format_A2RGB30_Premultiplied ||
                    page.format() == QImage::Format_A2BGR30_Premultiplied;
  image.bitsPerComponent = wide ? 16 : 8;
  if (page.isNull()) {
    if (error) *error = QStringLiteral("the picture is empty");
    return image;
  }
  if (page.isGrayscale() && !page.hasAlphaChannel()) {
    // A grey picture's own samples; any other picture's pixels that are all
    // grey by their red ones (a conversion to grey would weigh and round).
    if (page.format() == QImage::Format_Grayscale8 || page.format() == QImage::Format_Grayscale16)
      takeSamples(page, wide ? 2 : 1, 1, 1, &image.data, nullptr);
    else if (wide)
      takeSamples(page.convertToFormat(QImage::Format_RGBX64), 2, 4, 1, &image.data, nullptr);
    else
      takeSamples(page.convertToFormat(QImage::Format_RGBX8888), 1, 4, 1, &image.data, nullptr);
    return image;
  }
  image.colour = true;
  bool opaque = true;
  if (page.hasAlphaChannel()) {
    const QImage plain = page.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < plain.height() && opaque; ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(plain.constScanLine(y));
      for (int x = 0; x < plain.width(); ++x)
        if (qAlpha(line[x]) != 255) {
          opaque = false;
          break;
        }
    }
  }
  if (wide) {
    const QImage rgba = page.convertToFormat(opaque ? QImage::Format_RGBX64 : QImage::Format_RGBA64);
    takeSamples(rgba, 2, 4, 3, &image.data, opaque ? nullptr : &image.alpha);
  } else {
    const QImage rgba = page.convertToFormat(opaque ? QImage::Format_RGBX8888 : QImage::Format_RGBA8888);
    takeSamples(rgba, 1, 4, 3, &image.data, opaque ? nullptr : &image.alpha);
  }
  return image;
}

namespace {

// The files that writers of running jobs still add pages to, by device and
// inode, so that a rename in the list does not hide them.
using FileIdentity = std::pair<dev_t, ino_t>;
std::mutex openDocumentsLock;
std::set<FileIdentity>& openDocuments() {
  static std::set<FileIdentity> files;
  return files;
}

}  // namespace

bool pdfDocumentBeingWritten(const QString& path) {
  struct stat facts {};
  if (::stat(QFile::encodeName(path).constData(), &facts) != 0) return false;
  const std::lock_guard<std::mutex> hold(openDocumentsLock);
  return openDocuments().count({facts.st_dev, facts.st_ino}) > 0;
}

namespace {

void markBeingWritten(int fd, bool writing) {
  struct stat facts {};
  if (fd < 0 || ::fstat(fd, &facts) != 0) return;
  const std::lock_guard<std::mutex> hold(openDocumentsLock);
  if (writing)
    openDocuments().insert({facts.st_dev, facts.st_ino});
  else
    openDocuments().erase({facts.st_dev, facts.st_ino});
}

}  // namespace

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
  // Each page's object as last written, for the updates that change it.
  struct PageRecord {
    PdfReference reference;
    PdfDictionary dictionary;
  };
  std::vector<PageRecord> pageRecords;
  // The fonts of text layers already in the file, by their resource name:
  // every page's text layer uses the same one.
  std::map<std::string, PdfReference> textFonts;

  ~State() {
    if (fd >= 0) {
      markBeingWritten(fd, false);
      ::close(fd);
    }
  }

  // Adds the page's image, contents and page objects to `objects`, and the
  // page tree's changed nodes.
  void addPage(PdfVecObjects& objects, const PdfPageImage& page) {
    const bool newNode = nodes.empty() || nodes.back().kids.size() >= kPagesPerNode;
    if (newNode) nodes.push_back(Node{PdfReference(nextObject++, 0), {}});
    objects.SetObjectCount(PdfReference(nextObject - 1, 0));

    PdfImage image(&objects);
    PdfDictionary& dictionary = image.GetObject()->GetDictionary();
    const auto columns = static_cast<unsigned>(page.width);
    const auto rows = static_cast<unsigned>(page.height);
    PdfMemoryInputStream data(page.data.constData(), static_cast<pdf_long>(page.data.size()));
    if (page.coding == PdfPageImage::Coding::Group4) {
      image.SetImageColorSpace(ePdfColorSpace_DeviceGray);
      dictionary.AddKey(PdfName::KeyFilter, PdfName("CCITTFaxDecode"));
      PdfDictionary parameters;
      parameters.AddKey(PdfName("K"), static_cast<pdf_int64>(-1));
      parameters.AddKey(PdfName("Columns"), static_cast<pdf_int64>(page.width));
      parameters.AddKey(PdfName("Rows"), static_cast<pdf_int64>(page.height));
      parameters.AddKey(PdfName("BlackIs1"), false);
      dictionary.AddKey(PdfName("DecodeParms"), parameters);
      image.SetImageDataRaw(columns, rows, 1, &data);
    } else if (page.coding == PdfPageImage::Coding::Jpeg) {
      image.SetImageColorSpace(page.colour ? ePdfColorSpace_DeviceRGB : ePdfColorSpace_DeviceGray);
      dictionary.AddKey(PdfName::KeyFilter, PdfName("DCTDecode"));
      image.SetImageDataRaw(columns, rows, 8, &data);
    } else {
      // PoDoFo codes the samples with Flate.
      const auto bits = static_cast<unsigned>(page.bitsPerComponent);
      image.SetImageColorSpace(page.colour ? ePdfColorSpace_DeviceRGB : ePdfColorSpace_DeviceGray);
      image.SetImageData(columns, rows, bits, &data);
      if (!page.alpha.isEmpty()) {
        PdfImage mask(&objects);
        mask.SetImageColorSpace(ePdfColorSpace_DeviceGray);
        PdfMemoryInputStream opacity(page.alpha.constData(), static_cast<pdf_long>(page.alpha.size()));
        mask.SetImageData(columns, rows, bits, &opacity);
        image.SetImageSoftmask(&mask);
      }
    }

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
    pageRecords.push_back({pdfPage.GetObject()->Reference(), pdfPage.GetObject()->GetDictionary()});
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

  // Adds the text of `layerPage` (a page of `layer`, of the same size in
  // points) over the page at `pageIndex`: its contents after the page's own,
  // its fonts beside the page's picture.
  void addTextLayer(PdfVecObjects& objects, int pageIndex, PdfMemDocument& layer, const PdfPage& layerPage,
                    int layerTurn) {
    objects.SetObjectCount(PdfReference(nextObject - 1, 0));
    PdfVecObjects& source = layer.GetObjects();
    std::map<PdfReference, PdfReference> copied;
    PageRecord& record = pageRecords[static_cast<size_t>(pageIndex)];

    PdfDictionary fonts;
    const PdfObject* layerResources = layerPage.GetResources();
    const PdfObject* layerFonts = layerResources ? layerResources->GetIndirectKey("Font") : nullptr;
    if (layerFonts && layerFonts->IsDictionary()) {
      for (const auto& [name, font] : layerFonts->GetDictionary().GetKeys()) {
        const auto known = textFonts.find(name.GetName());
        if (known != textFonts.end()) {
          fonts.AddKey(name, known->second);
          continue;
        }
        const PdfObject copy = copyFromDocument(*font, source, objects, copied);
        fonts.AddKey(name, copy);
        if (copy.IsReference()) textFonts[name.GetName()] = copy.GetReference();
      }
    }

    PdfArray contents;
    const PdfObject* pageContents = record.dictionary.GetKey("Contents");
    if (pageContents && pageContents->IsArray())
      contents = pageContents->GetArray();
    else if (pageContents)
      contents.push_back(*pageContents);
    // The recogniser sizes its page from the resolution it worked at; one it
    // corrected (a resolution it takes for implausible) is scaled to ours.
    // A layer of the page turned a quarter has its sides swapped.
    const int quarters = ((layerTurn / 90) % 4 + 4) % 4;
    const double pageWidth = rectWidth(record.dictionary.GetKey("MediaBox"));
    const double pageHeight = rectHeight(record.dictionary.GetKey("MediaBox"));
    const double turnedWidth = quarters % 2 ? pageHeight : pageWidth;
    const double turnedHeight = quarters % 2 ? pageWidth : pageHeight;
    const double scaleX = turnedWidth / rectWidth(layerPage.GetObject()->GetIndirectKey("MediaBox"));
    const double scaleY = turnedHeight / rectHeight(layerPage.GetObject()->GetIndirectKey("MediaBox"));
    const bool sameSize = quarters == 0 && std::abs(scaleX - 1.0) < 1e-3 && std::abs(scaleY - 1.0) < 1e-3;
    if (!std::isfinite(scaleX) || !std::isfinite(scaleY) || scaleX <= 0 || scaleY <= 0)
      PODOFO_RAISE_ERROR(ePdfError_PageNotFound);
    const PdfObject* layerContents = layerPage.GetObject()->GetIndirectKey("Contents");
    if (!layerContents || !layerContents->HasStream()) PODOFO_RAISE_ERROR(ePdfError_InvalidStream);
    if (sameSize) {
      contents.push_back(copyFromDocument(layerPage.GetObject()->GetDictionary().GetKey("Contents")
                                              ? *layerPage.GetObject()->GetDictionary().GetKey("Contents")
                                              : PdfObject(),
                                          source, objects, copied));
    } else {
      char* text = nullptr;
      pdf_long length = 0;
      layerContents->GetStream()->GetFilteredCopy(&text, &length);
      // From the turned page's points to the page's own: the turn taken back
      // (a point (u, v) of a page turned clockwise by a quarter was at
      // (width - v, u)), after the scale.
      struct Matrix {
        int a, b, c, d;
        double e, f;
      };
      const Matrix back[] = {{1, 0, 0, 1, 0, 0},
                             {0, 1, -1, 0, pageWidth, 0},
                             {-1, 0, 0, -1, pageWidth, pageHeight},
                             {0, -1, 1, 0, 0, pageHeight}};
      const Matrix& m = back[quarters];
      char matrix[160];
      std::snprintf(matrix, sizeof matrix, "q %d %d %d %d %.4f %.4f cm %.6f 0 0 %.6f 0 0 cm\n", m.a, m.b, m.c, m.d, m.e,
                    m.f, scaleX, scaleY);
      PdfObject* scaled = objects.CreateObject();
      PdfStream* stream = scaled->GetStream();
      stream->BeginAppend();
      stream->Append(matrix);
      stream->Append(text, length);
      stream->Append("\nQ\n");
      stream->EndAppend();
      podofo_free(text);
      contents.push_back(PdfObject(scaled->Reference()));
    }

    PdfDictionary dictionary = record.dictionary;
    dictionary.AddKey(PdfName("Contents"), contents);
    const PdfObject* pageResources = dictionary.GetKey("Resources");
    PdfDictionary resources =
        pageResources && pageResources->IsDictionary() ? pageResources->GetDictionary() : PdfDictionary();
    PdfDictionary pageFonts = resources.HasKey("Font") && resources.GetKey("Font")->IsDictionary()
                                  ? resources.GetKey("Font")->GetDictionary()
                                  : PdfDictionary();
    for (const auto& [name, font] : fonts.GetKeys()) pageFonts.AddKey(name, *font);
    resources.AddKey(PdfName("Font"), pageFonts);
    dictionary.AddKey(PdfName("Resources"), resources);
    addChanged(objects, record.reference, dictionary);
    record.dictionary = dictionary;
    nextObject = std::max<pdf_objnum>(nextObject, static_cast<pdf_objnum>(objects.GetObjectCount()));
  }

  // The document of `first` alone, titled `title`, recorded here for the
  // pages after. Throws PdfError.
  QByteArray firstPageDocument(const QString& title, const PdfPageImage& first) {
    QByteArray bytes;
    PdfVecObjects objects;
    objects.SetAutoDelete(true);  // the objects go with the page
    PdfObject* catalogObject = objects.CreateObject("Catalog");
    catalog = catalogObject->Reference();
    PdfInfo pdfInfo(&objects, PdfInfo::ePdfInfoInitial_WriteCreationTime);
    pdfInfo.SetTitle(PdfString(reinterpret_cast<const pdf_utf8*>(title.toUtf8().constData())));
    pdfInfo.SetProducer(PdfString(kProducer));
    info = pdfInfo.GetObject()->Reference();
    infoDictionary = pdfInfo.GetObject()->GetDictionary();
    // The root of the page tree is written with the first page.
    root = PdfReference(static_cast<pdf_objnum>(objects.GetObjectCount()), 0);
    objects.SetObjectCount(root);
    catalogObject->GetDictionary().AddKey(PdfName("Pages"), root);
    nextObject = static_cast<pdf_objnum>(objects.GetObjectCount());
    addPage(objects, first);
    FileTailDevice device(&bytes, 0);
    write(objects, device, false, first.coding == PdfPageImage::Coding::Flate && first.bitsPerComponent > 8);
    return bytes;
  }

  // `objects` with their cross-reference section and trailer.
  void write(PdfVecObjects& objects, FileTailDevice& device, bool update, bool wideSamples = false) {
    PdfDictionary trailerDictionary;
    trailerDictionary.AddKey(PdfName("Root"), catalog);
    trailerDictionary.AddKey(PdfName("Info"), info);
    PdfObject trailer(trailerDictionary);
    PdfWriter writer(&objects, &trailer);
    // 16-bit samples came with PDF 1.5.
    writer.SetPdfVersion(wideSamples ? ePdfVersion_1_5 : ePdfVersion_1_4);
    if (update) {
      writer.SetIncrementalUpdate(true);
      writer.SetPrevXRefOffset(previousXref);
    }
    writer.Write(&device);
    device.Flush();
  }
};

QByteArray onePagePdf(const PdfPageImage& page, QString* error) {
  quietLibrary();
  if (page.data.isEmpty()) {
    if (error) *error = QStringLiteral("the page has no image data");
    return {};
  }
  try {
    PdfDocumentWriter::State state;
    return state.firstPageDocument(QString(), page);
  } catch (const PdfError& failure) {
    if (error) *error = QString::fromLocal8Bit(failure.what());
    return {};
  }
}

void setUpdateWriteSeam(std::function<void()> afterWrite) { updateWriteSeam() = std::move(afterWrite); }

PdfDocumentWriter::PdfDocumentWriter() : d(std::make_unique<State>()) { quietLibrary(); }

PdfDocumentWriter::~PdfDocumentWriter() = default;

QString PdfDocumentWriter::path() const { return d->path; }

int PdfDocumentWriter::pageCount() const { return d->pages; }

bool PdfDocumentWriter::create(const QString& path, const QString& title, const PdfPageImage& first, QString* error,
                               bool* nameTaken) {
  if (nameTaken) *nameTaken = false;
  auto fail = [&](const QString& reason) {
    if (error) *error = QStringLiteral("Unable to write file '%1': %2").arg(path, reason);
    return false;
  };
  if (first.data.isEmpty()) return fail(QStringLiteral("the page has no image data"));
  auto state = std::make_unique<State>();
  QByteArray bytes;
  try {
    bytes = state->firstPageDocument(title, first);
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
  if (state->fd < 0) return fail(systemErrorText(errno));
  markBeingWritten(state->fd, true);
  state->end = static_cast<off_t>(bytes.size());
  state->path = path;
  d = std::move(state);
  return true;
}

bool PdfDocumentWriter::update(const std::function<void(PdfVecObjects&)>& build, QString* error) {
  auto fail = [&](const QString& reason) {
    if (error) *error = QStringLiteral("Unable to write file '%1': %2").arg(d->path, reason);
    return false;
  };
  if (d->fd < 0) return fail(systemErrorText(EBADF));
  // The document's bookkeeping as it stands, to go back to when the update
  // does not make it to the disk.
  const std::vector<State::Node> nodes = d->nodes;
  const std::vector<State::PageRecord> pageRecords = d->pageRecords;
  const std::map<std::string, PdfReference> textFonts = d->textFonts;
  const pdf_objnum nextObject = d->nextObject;
  const int pages = d->pages;
  auto restore = [&] {
    d->nodes = nodes;
    d->pageRecords = pageRecords;
    d->textFonts = textFonts;
    d->nextObject = nextObject;
    d->pages = pages;
  };
  QByteArray bytes;
  FileTailDevice device(&bytes, static_cast<size_t>(d->end));
  try {
    PdfVecObjects objects;
    objects.SetAutoDelete(true);  // the objects go with the update
    // The writer makes the file's identifier from the information
    // dictionary, unchanged since the first page, so the identifier stays.
    addChanged(objects, d->info, d->infoDictionary);
    build(objects);
    d->write(objects, device, true);
  } catch (const PdfError& failure) {
    // Nothing is in the file yet.
    restore();
    return fail(QString::fromLocal8Bit(failure.what()));
  }
  const qint64 crossReference = lastCrossReferenceOffset(device.tail());
  const int code = crossReference < 0 ? EIO : appendUpdate(d->fd, d->end, d->previousXref, bytes);
  if (code != 0) {
    // What was written of the update goes again: the document ends as it did.
    if (::ftruncate(d->fd, d->end) == 0) ::fsync(d->fd);
    restore();
    return fail(systemErrorText(code));
  }
  d->end += static_cast<off_t>(bytes.size());
  d->previousXref = crossReference;
  return true;
}

bool PdfDocumentWriter::append(const PdfPageImage& page, QString* error) {
  if (page.data.isEmpty() && d->fd >= 0) {
    if (error) *error = QStringLiteral("Unable to write file '%1': the page has no image data").arg(d->path);
    return false;
  }
  return update([&](PdfVecObjects& objects) { d->addPage(objects, page); }, error);
}

bool PdfDocumentWriter::addTextLayer(int pageIndex, const QByteArray& textLayer, QString* error, int layerTurn) {
  if (pageIndex < 0 || pageIndex >= d->pages) {
    if (error)
      *error = QStringLiteral("Unable to write file '%1': the document has no page %2").arg(d->path).arg(pageIndex + 1);
    return false;
  }
  // Read before anything is written: a text layer that can't be read
  // leaves the file as it is.
  PdfMemDocument layer;
  const PdfPage* layerPage = nullptr;
  try {
    layer.LoadFromBuffer(textLayer.constData(), static_cast<long>(textLayer.size()));
    if (layer.GetPageCount() > 0) layerPage = layer.GetPage(0);
  } catch (const PdfError& failure) {
    if (error)
      *error = QStringLiteral("Unable to read the page's text: %1").arg(QString::fromLocal8Bit(failure.what()));
    return false;
  }
  if (!layerPage || !layerPage->GetContents()) {
    if (error) *error = QStringLiteral("Unable to read the page's text: it has no page");
    return false;
  }
  return update([&](PdfVecObjects& objects) { d->addTextLayer(objects, pageIndex, layer, *layerPage, layerTurn); },
                error);
}

}  // namespace documents
