// Drawing documents' pages with Poppler on several threads.

#include "documents/PdfDocument.h"
#include "documents/PdfPages.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace {

QString colourDocument(const QString& path) {
  QImage picture(120, 90, QImage::Format_RGB888);
  picture.fill(Qt::white);
  QPainter(&picture).fillRect(10, 10, 50, 30, QColor(200, 40, 90));
  QString error;
  const documents::PdfPageImage page = documents::pdfPageImage(picture, 72, &error);
  documents::PdfDocumentWriter writer;
  EXPECT_TRUE(writer.create(path, QStringLiteral("fixture"), page, &error)) << error.toStdString();
  return path;
}

}  // namespace

// The viewer draws the page it shows while the strip beside it draws the
// thumbnails, each with a document of its own, from the moment it opens:
// the program's very first pages are drawn on two threads at once. (Poppler
// sets up its shared colour state at its first drawing; run under
// ThreadSanitizer, this fails where two first drawings race.)
TEST(PdfPagesThreads, TheProgramsFirstPagesDrawnOnSeveralThreadsAtOnce) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = colourDocument(folder.filePath(QStringLiteral("colour.pdf")));
  constexpr int kThreads = 4;
  std::latch start(kThreads);
  std::vector<QSize> sizes(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      const PdfPages pages(path);
      start.arrive_and_wait();
      sizes[static_cast<size_t>(i)] = pages.render(0, QSize(60, 45)).size();
    });
  for (std::thread& thread : threads) thread.join();
  for (const QSize& size : sizes) EXPECT_FALSE(size.isEmpty());
}
