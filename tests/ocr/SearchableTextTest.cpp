// The text that makes a PDF document searchable: Tesseract's words laid over
// the scanned page, as pdftotext finds them, and a document that stays whole
// whatever goes wrong with a page's text.

#include "documents/PdfDocument.h"
#include "ocr/RecognitionFailures.h"
#include "ocr/RecognitionQueue.h"
#include "ocr/TextRecognition.h"
#include "platform/TemporaryCopies.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

using documents::PdfDocumentWriter;
using testing_support::waitUntil;

QString runTool(const QString& program, const QStringList& arguments, int* exitCode = nullptr) {
  QProcess process;
  process.start(program, arguments);
  process.waitForFinished(60000);
  if (exitCode) *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return QString::fromUtf8(process.readAllStandardOutput());
}

bool soundPdf(const QString& path) {
  int code = -1;
  runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), path}, &code);
  return code == 0;
}

QString pageText(const QString& path, int page) {
  const QString text =
      runTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                            QString::number(page), path, QStringLiteral("-")});
  return text.simplified();
}

QByteArray fileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A word as drawn on the page, its box in points from the page's top left.
struct DrawnWord {
  QString text;
  QRectF box;
};

// A small page of printed lines at `dotsPerInch`, in `format`, with the
// scanner's speckles, and where each word went.
struct TextPage {
  QImage picture;
  QList<DrawnWord> words;
};

TextPage textPage(QImage::Format format, int dotsPerInch, const QStringList& lines, double points = 12.0) {
  const double inch = dotsPerInch;
  TextPage page;
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(static_cast<int>(points * inch / 72.0));
  const QFontMetricsF metrics(font);
  double widest = 0;
  for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
  QImage canvas(static_cast<int>(widest + 0.6 * inch),
                static_cast<int>(0.6 * inch + metrics.lineSpacing() * 1.3 * lines.size()), QImage::Format_RGB32);
  canvas.fill(format == QImage::Format_RGB32 ? QColor(250, 246, 235) : QColor(Qt::white));
  QPainter painter(&canvas);
  painter.setFont(font);
  painter.setPen(format == QImage::Format_RGB32 ? QColor(20, 40, 110) : QColor(Qt::black));
  double baseline = 0.3 * inch + metrics.ascent();
  for (const QString& line : lines) {
    double x = 0.3 * inch;
    for (const QString& word : line.split(QLatin1Char(' '))) {
      painter.drawText(QPointF(x, baseline), word);
      const QRectF ink = metrics.tightBoundingRect(word).translated(x, baseline);
      page.words << DrawnWord{word, QRectF(ink.left() * 72 / inch, ink.top() * 72 / inch, ink.width() * 72 / inch,
                                           ink.height() * 72 / inch)};
      x += metrics.horizontalAdvance(word + QLatin1Char(' '));
    }
    baseline += metrics.lineSpacing() * 1.3;
  }
  // The scanner's noise: grey specks of a dot each.
  QRandomGenerator speckles(7);
  for (int i = 0; i < canvas.width() * canvas.height() / 2000; ++i)
    painter.fillRect(speckles.bounded(canvas.width()), speckles.bounded(canvas.height()), 1, 1, QColor(150, 150, 150));
  painter.end();
  const int dotsPerMeter = qRound(inch / 0.0254);
  canvas.setDotsPerMeterX(dotsPerMeter);
  canvas.setDotsPerMeterY(dotsPerMeter);
  if (format == QImage::Format_Mono)
    page.picture = canvas.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  else
    page.picture = canvas.convertToFormat(format);
  return page;
}

const QStringList kLines = {QStringLiteral("Invoice 4711 for the scanner repairs"),
                            QStringLiteral("Please transfer the amount within thirty days"),
                            QStringLiteral("Searchable documents keep every word")};

// A document of the given pages, and each page's picture as the job's
// temporary copy.
struct Document {
  QTemporaryDir folder;
  std::shared_ptr<PdfDocumentWriter> writer = std::make_shared<PdfDocumentWriter>();
  QStringList copies;

  QString path() const { return folder.filePath(QStringLiteral("letter.pdf")); }

  void add(const QImage& picture, int dotsPerInch) {
    QString error;
    const auto image = documents::pdfPageImage(picture, dotsPerInch, &error);
    ASSERT_FALSE(image.data.isEmpty()) << error.toStdString();
    if (writer->pageCount() == 0)
      ASSERT_TRUE(writer->create(path(), QStringLiteral("letter"), image, &error)) << error.toStdString();
    else
      ASSERT_TRUE(writer->append(image, &error)) << error.toStdString();
    copies << folder.filePath(QStringLiteral("page%1.bmp").arg(copies.size() + 1));
    ASSERT_TRUE(picture.save(copies.back(), "BMP"));
  }
};

ocr::RecognisedPage recognised(const QString& picture, int dotsPerInch,
                               const QString& language = QStringLiteral("eng")) {
  ocr::PageRecogniser recogniser(language, ocr::languageDataFolder());
  return recogniser.recognise(picture, dotsPerInch);
}

struct KindCase {
  const char* name;
  QImage::Format format;
  int dotsPerInch;
  double points;
  int recognisedAt;  // the resolution the words are recognised at
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class TextLayer : public ::testing::TestWithParam<KindCase> {};

// Every word comes out of the document with pdftotext, where it was printed.
TEST_P(TextLayer, PdftotextFindsEachWordOverItsPrint) {
  const KindCase& c = GetParam();
  const TextPage page = textPage(c.format, c.dotsPerInch, kLines, c.points);
  Document document;
  ASSERT_NO_FATAL_FAILURE(document.add(page.picture, c.dotsPerInch));
  const QByteArray before = fileBytes(document.path());

  const ocr::RecognisedPage text = recognised(document.copies[0], c.dotsPerInch);
  ASSERT_TRUE(text.error.isEmpty()) << text.error.toStdString();
  EXPECT_EQ(text.dotsPerInch, c.recognisedAt);
  QString error;
  ASSERT_TRUE(document.writer->addTextLayer(0, text.textLayer, &error)) << error.toStdString();

  // An update after the page: nothing written before changes.
  const QByteArray after = fileBytes(document.path());
  EXPECT_TRUE(after.startsWith(before));
  EXPECT_TRUE(soundPdf(document.path()));
  EXPECT_EQ(pageText(document.path(), 1), kLines.join(QLatin1Char(' ')));

  // pdftotext -bbox: each word's box in points from the top left.
  const QString boxes =
      runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), document.path(), QStringLiteral("-")});
  static const QRegularExpression wordLine(QStringLiteral(
      "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
  int placed = 0;
  QList<DrawnWord> drawn = page.words;
  for (auto match = wordLine.globalMatch(boxes); match.hasNext();) {
    const auto m = match.next();
    const QRectF found(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                       QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
    const auto word =
        std::find_if(drawn.begin(), drawn.end(), [&](const DrawnWord& w) { return w.text == m.captured(5); });
    ASSERT_NE(word, drawn.end()) << m.captured(5).toStdString();
    // Selection lands on the word: its box starts where the print does, ends
    // within it past its middle, and sits on its line.
    const double slack = 2.0 + 2.0 * 72.0 / c.recognisedAt;
    EXPECT_NEAR(found.left(), word->box.left(), slack) << word->text.toStdString();
    EXPECT_LE(found.right(), word->box.right() + slack) << word->text.toStdString();
    EXPECT_GT(found.right(), word->box.center().x()) << word->text.toStdString();
    EXPECT_GT(found.center().y(), word->box.top() - slack) << word->text.toStdString();
    EXPECT_LT(found.center().y(), word->box.bottom() + slack) << word->text.toStdString();
    drawn.erase(word);
    ++placed;
  }
  EXPECT_EQ(placed, page.words.size());
}

INSTANTIATE_TEST_SUITE_P(SearchablePdf, TextLayer,
                         ::testing::Values(KindCase{"BlackAndWhite300", QImage::Format_Mono, 300, 12.0, 300},
                                           KindCase{"Grey300", QImage::Format_Grayscale8, 300, 11.0, 300},
                                           KindCase{"Colour200", QImage::Format_RGB32, 200, 12.0, 200},
                                           // Below what Tesseract takes for a real resolution: it
                                           // works at its own, and the text is scaled to the page.
                                           KindCase{"Grey50", QImage::Format_Grayscale8, 50, 40.0, 50},
                                           // Finer scans are read from a copy at 300 dpi; the words
                                           // still land on their print.
                                           KindCase{"Colour1200", QImage::Format_RGB32, 1200, 11.0, 300},
                                           KindCase{"BlackAndWhite600", QImage::Format_Mono, 600, 10.0, 300}),
                         [](const auto& row) { return std::string(row.param.name); });

// Pages get their text in any order; the recogniser's font goes into the
// document once and serves every page.
TEST(TextLayers, LandOnTheirOwnPagesInAnyOrderSharingOneFont) {
  Document document;
  const QStringList first = {QStringLiteral("First page about apples")};
  const QStringList second = {QStringLiteral("Second page about oranges")};
  ASSERT_NO_FATAL_FAILURE(document.add(textPage(QImage::Format_Grayscale8, 300, first).picture, 300));
  ASSERT_NO_FATAL_FAILURE(document.add(textPage(QImage::Format_Grayscale8, 300, second).picture, 300));
  QString error;
  for (int page : {1, 0}) {
    const ocr::RecognisedPage text = recognised(document.copies[page], 300);
    ASSERT_TRUE(text.error.isEmpty()) << text.error.toStdString();
    ASSERT_TRUE(document.writer->addTextLayer(page, text.textLayer, &error)) << error.toStdString();
    ASSERT_TRUE(soundPdf(document.path()));
  }
  // A page added after the text of the others is still a page like them.
  ASSERT_NO_FATAL_FAILURE(
      document.add(textPage(QImage::Format_Grayscale8, 300, {QStringLiteral("Third")}).picture, 300));
  EXPECT_TRUE(soundPdf(document.path()));
  EXPECT_EQ(pageText(document.path(), 1), first[0]);
  EXPECT_EQ(pageText(document.path(), 2), second[0]);
  EXPECT_EQ(pageText(document.path(), 3), QString());

  // pdffonts lists a font per page it is used on, with its object number.
  const QString fonts = runTool(QStringLiteral("pdffonts"), {document.path()});
  QStringList objects;
  static const QRegularExpression row(QStringLiteral("\\s(\\d+)\\s+0\\s*$"), QRegularExpression::MultilineOption);
  for (auto match = row.globalMatch(fonts); match.hasNext();) objects << match.next().captured(1);
  EXPECT_EQ(objects.size(), 1) << fonts.toStdString();
}

// What goes wrong with a page's text says so, and leaves the document as it
// was: complete, only without that text.
TEST(TextLayers, FailuresLeaveTheDocumentAsItWas) {
  Document document;
  ASSERT_NO_FATAL_FAILURE(document.add(textPage(QImage::Format_Grayscale8, 300, kLines).picture, 300));
  const QByteArray before = fileBytes(document.path());

  const ocr::RecognisedPage missingLanguage = recognised(document.copies[0], 300, QStringLiteral("xyz"));
  EXPECT_TRUE(missingLanguage.textLayer.isEmpty());
  EXPECT_TRUE(missingLanguage.error.startsWith(QStringLiteral("the language data for 'xyz' is not installed")))
      << missingLanguage.error.toStdString();

  QFile garbage(document.folder.filePath(QStringLiteral("torn.bmp")));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write(fileBytes(document.copies[0]).left(100));
  garbage.close();
  const ocr::RecognisedPage unreadable = recognised(garbage.fileName(), 300);
  EXPECT_TRUE(unreadable.textLayer.isEmpty());
  EXPECT_TRUE(unreadable.error.startsWith(QStringLiteral("the page's picture can't be read")))
      << unreadable.error.toStdString();

  QString error;
  EXPECT_FALSE(document.writer->addTextLayer(0, QByteArray("%PDF-1.4 not a document"), &error));
  EXPECT_TRUE(error.startsWith(QStringLiteral("Unable to read the page's text"))) << error.toStdString();
  EXPECT_FALSE(document.writer->addTextLayer(1, recognised(document.copies[0], 300).textLayer, &error));
  EXPECT_EQ(fileBytes(document.path()), before);
  EXPECT_TRUE(soundPdf(document.path()));
}

// The queue: the text arrives while the owner goes on, failures name the
// page, and a stop leaves every document whole.
TEST(RecognitionQueue, LaysTextOverEachPageAndReportsThePagesWithout) {
  Document document;
  ASSERT_NO_FATAL_FAILURE(
      document.add(textPage(QImage::Format_Grayscale8, 300, {QStringLiteral("Alpha page")}).picture, 300));
  ASSERT_NO_FATAL_FAILURE(document.add(textPage(QImage::Format_Mono, 300, {QStringLiteral("Beta page")}).picture, 300));
  ocr::RecognitionQueue queue(2);
  QSignalSpy failed(&queue, &ocr::RecognitionQueue::pageFailed);
  QSignalSpy finished(&queue, &ocr::RecognitionQueue::finished);
  QSignalSpy progress(&queue, &ocr::RecognitionQueue::progress);
  queue.add(document.writer, 0, document.copies[0], 300, QStringLiteral("eng"));
  queue.add(document.writer, 1, document.copies[1], 300, QStringLiteral("xyz"));
  EXPECT_EQ(queue.pending(), 2);
  // The job lets go of its document; the queue keeps it open for the text.
  std::weak_ptr<PdfDocumentWriter> kept = document.writer;
  document.writer.reset();
  ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, std::chrono::seconds(60)));
  EXPECT_EQ(queue.pending(), 0);
  EXPECT_TRUE(kept.expired());
  ASSERT_EQ(failed.count(), 1);
  EXPECT_TRUE(failed[0][0].toString().startsWith(
      QStringLiteral("Page 2 of 'letter.pdf' is not searchable: the language data for 'xyz' is not installed")))
      << failed[0][0].toString().toStdString();
  EXPECT_EQ(progress.last(), (QVariantList{2, 2}));
  EXPECT_TRUE(soundPdf(document.path()));
  EXPECT_EQ(pageText(document.path(), 1), QStringLiteral("Alpha page"));
  EXPECT_EQ(pageText(document.path(), 2), QString());
}

// Several pages without their text: the line says how many and why, not
// only which page failed last.
TEST(RecognitionQueue, CountsThePagesWithoutTextAndSaysWhy) {
  Document document;
  const TextPage page = textPage(QImage::Format_Grayscale8, 300, {QStringLiteral("Gamma page")});
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(document.add(page.picture, 300));
  ocr::RecognitionQueue queue(2);
  QSignalSpy failed(&queue, &ocr::RecognitionQueue::pageFailed);
  QSignalSpy finished(&queue, &ocr::RecognitionQueue::finished);
  for (int i = 0; i < 3; ++i) queue.add(document.writer, i, document.copies[i], 300, QStringLiteral("xyz"));
  ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, std::chrono::seconds(60)));
  ASSERT_EQ(failed.count(), 3);
  const QString missing = QDir(ocr::languageDataFolder()).filePath(QStringLiteral("xyz.traineddata"));
  EXPECT_EQ(failed.last()[0].toString(),
            "3 pages of 'letter.pdf' are not searchable: the language data for 'xyz' is not installed (" + missing +
                " is missing)");

  // The next run counts afresh.
  queue.add(document.writer, 1, document.copies[1], 300, QStringLiteral("xyz"));
  ASSERT_TRUE(waitUntil([&] { return finished.count() == 2; }, std::chrono::seconds(60)));
  EXPECT_EQ(failed.last()[0].toString(),
            "Page 2 of 'letter.pdf' is not searchable: the language data for 'xyz' is not installed (" + missing +
                " is missing)");
}

struct SummaryCase {
  const char* name;
  QList<ocr::PageFailure> failures;
  QString summary;
};
void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class FailureSummary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(FailureSummary, SaysHowManyPagesWhereAndWhy) {
  EXPECT_EQ(ocr::failureSummary(GetParam().failures), GetParam().summary);
}

const QString kFull = QStringLiteral("Unable to write file '/d/a.pdf': No space left on device");
const QString kNoData = QStringLiteral("the language data for 'deu' is not installed");

INSTANTIATE_TEST_SUITE_P(
    RecognitionQueue, FailureSummary,
    ::testing::Values(SummaryCase{"None", {}, ""},
                      SummaryCase{"OnePage", {{"a.pdf", 4, kFull}}, "Page 5 of 'a.pdf' is not searchable: " + kFull},
                      SummaryCase{"PagesOfOneDocument",
                                  {{"a.pdf", 0, kFull}, {"a.pdf", 1, kFull}, {"a.pdf", 2, kFull}},
                                  "3 pages of 'a.pdf' are not searchable: " + kFull},
                      SummaryCase{"PagesOfTwoDocuments",
                                  {{"a.pdf", 0, kNoData}, {"b.pdf", 0, kNoData}},
                                  "2 pages of 2 documents are not searchable: " + kNoData},
                      SummaryCase{"TwoReasons",
                                  {{"a.pdf", 0, kNoData}, {"a.pdf", 1, kFull}, {"a.pdf", 2, kNoData}},
                                  "3 pages of 'a.pdf' are not searchable: " + kNoData + "; " + kFull},
                      SummaryCase{
                          "FourReasons",
                          {{"a.pdf", 0, "one"}, {"a.pdf", 1, "two"}, {"a.pdf", 2, "three"}, {"a.pdf", 3, "four"}},
                          "4 pages of 'a.pdf' are not searchable: one; two; and 2 more"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(RecognitionQueue, StopGivesUpThePagesAndLeavesTheDocumentWhole) {
  Document document;
  const TextPage page = textPage(QImage::Format_Grayscale8, 300, kLines);
  for (int i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(document.add(page.picture, 300));
  ocr::RecognitionQueue queue(1);
  QSignalSpy finished(&queue, &ocr::RecognitionQueue::finished);
  QSignalSpy failed(&queue, &ocr::RecognitionQueue::pageFailed);
  for (int i = 0; i < 4; ++i) queue.add(document.writer, i, document.copies[i], 300, QStringLiteral("eng"));
  queue.stop();
  ASSERT_TRUE(waitUntil([&] { return queue.pending() == 0; }, std::chrono::seconds(60)));
  EXPECT_GE(finished.count(), 1);
  EXPECT_EQ(failed.count(), 0);  // given up, not failed
  EXPECT_TRUE(soundPdf(document.path()));
  EXPECT_EQ(runTool(QStringLiteral("pdfinfo"), {document.path()}).count(QStringLiteral("Pages:           4")), 1);
}

// A scanned page's temporary copy stays while its text is to come and goes
// once the text is through or given up; a picture that is no such copy stays.
TEST(RecognitionQueue, APagesCopyGoesOnceItsTextIsThroughOrGivenUp) {
  Document document;
  const TextPage page = textPage(QImage::Format_Grayscale8, 150, {QStringLiteral("Delta page")});
  for (int i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(document.add(page.picture, 150));
  QStringList copies;
  for (int i = 0; i < 4; ++i) {
    copies << platform::TemporaryCopies::folder() + QStringLiteral("/delta_%1.bmp").arg(i);
    ASSERT_TRUE(page.picture.save(copies.back(), "BMP"));
  }
  ocr::RecognitionQueue queue(1);
  QSignalSpy finished(&queue, &ocr::RecognitionQueue::finished);
  // As a job hands them over: each page's handling lets go of its copy
  // right after.
  queue.add(document.writer, 0, copies[0], 150, QStringLiteral("eng"));
  platform::TemporaryCopies::release(copies[0]);
  queue.add(document.writer, 1, document.copies[1], 150, QStringLiteral("eng"));
  ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }, std::chrono::seconds(60)));
  EXPECT_FALSE(QFile::exists(copies[0])) << "a copy whose text is in";
  EXPECT_TRUE(QFile::exists(document.copies[1])) << "a picture that is no temporary copy";
  EXPECT_EQ(pageText(document.path(), 1), QStringLiteral("Delta page"));

  for (int i = 1; i < 4; ++i) {
    queue.add(document.writer, i, copies[i], 150, QStringLiteral("eng"));
    platform::TemporaryCopies::release(copies[i]);
  }
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(QFile::exists(copies[i])) << "waiting for its text: " << i;
  queue.stop();
  ASSERT_TRUE(waitUntil([&] { return queue.pending() == 0; }, std::chrono::seconds(60)));
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(QFile::exists(copies[i])) << "given up: " << i;
}

// The language list: what the data folder holds, by name.
TEST(TextLanguages, AreTheInstalledDataFilesButScriptDetection) {
  QTemporaryDir folder;
  for (const char* name :
       {"deu.traineddata", "eng.traineddata", "osd.traineddata", "chi_sim.traineddata", "notes.txt"}) {
    QFile file(folder.filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  EXPECT_EQ(ocr::installedLanguages(folder.path()),
            (QStringList{QStringLiteral("chi_sim"), QStringLiteral("deu"), QStringLiteral("eng")}));
  EXPECT_EQ(ocr::languageTitle(QStringLiteral("eng")), QStringLiteral("English (eng)"));
  EXPECT_EQ(ocr::languageTitle(QStringLiteral("deu")), QStringLiteral("German (deu)"));
  EXPECT_EQ(ocr::languageTitle(QStringLiteral("chi_sim")), QStringLiteral("Chinese (chi_sim)"));
  EXPECT_EQ(ocr::languageTitle(QStringLiteral("qqq")), QStringLiteral("qqq"));
  EXPECT_TRUE(ocr::installedLanguages(ocr::languageDataFolder()).contains(QStringLiteral("eng")));
}

}  // namespace
