/*
 * Checks that RunModel keeps each document under an id that survives renaming, removal and
 * restoring, and emits the row it touched. It also checks that a page finds its document by the
 * file's current path, that page turns add up per page, and that the format comes from the file
 * name. Each test builds its own model, so no state carries between them.
 */
#include "output/RunModel.h"

#include <gtest/gtest.h>

namespace {

using output::PageRecord;
using output::RunModel;

// The width is the only value that differs, so it tells the pages apart in later checks.
PageRecord page(int width) { return PageRecord{QSize(width, 100), 300, 0}; }

TEST(RunModel, DocumentsFollowTheirFilesThroughRenameRemoveAndRestore) {
  RunModel model;
  QList<int> added, removed;
  // Both signals give the row, not the id, so the lists below show where documents sat.
  QObject::connect(&model, &RunModel::documentAdded, [&](int row) { added << row; });
  QObject::connect(&model, &RunModel::documentRemoved, [&](int row) { removed << row; });
  const int letter = model.addDocument("/a/letter.pdf", "letter.pdf", "/t/1.bmp", QImage(), page(10));
  const int photo = model.addDocument("/a/photo.jpg", "photo.jpg", "/t/2.bmp", QImage(), page(20));
  EXPECT_NE(letter, photo);
  EXPECT_EQ(model.document(photo)->format, QStringLiteral("jpg"));

  // A page goes to the document where its file is now, not where it was.
  ASSERT_TRUE(model.rename(letter, "/a/contract.pdf", "contract.pdf"));
  // After the rename the old path matches no document, so the page is refused.
  EXPECT_FALSE(model.addPage("/a/letter.pdf", page(11)));
  EXPECT_TRUE(model.addPage("/a/contract.pdf", page(12)));
  // The first page came with addDocument and the second from addPage.
  ASSERT_EQ(model.document(letter)->pages.size(), 2);
  EXPECT_EQ(model.document(letter)->pages[1].pixels.width(), 12);

  // Taken out and put back: same id, same place, same pages.
  const output::DocumentRecord kept = *model.document(letter);
  ASSERT_TRUE(model.remove(letter));
  EXPECT_EQ(model.document(letter), nullptr);
  EXPECT_EQ(model.at(0).id, photo);
  model.restore(kept, 0);
  EXPECT_EQ(model.rowOf(letter), 0);
  EXPECT_EQ(model.document(letter)->pages.size(), 2);
  // A document made after the restore never takes an id in use.
  const int next = model.addDocument("/a/next.bmp", "next.bmp", "", QImage(), page(30));
  EXPECT_NE(next, letter);
  EXPECT_NE(next, photo);
  // The added rows are letter at 0, photo at 1, the restore at 0, and next at 2, behind the two
  // documents already present.
  EXPECT_EQ(added, (QList<int>{0, 1, 0, 2}));
  EXPECT_EQ(removed, (QList<int>{0}));
  EXPECT_FALSE(model.remove(letter + 1000));
}

TEST(RunModel, TurnsAddUpPerPageAndForTheWholeDocument) {
  RunModel model;
  const int id = model.addDocument("/a/d.pdf", "d.pdf", "", QImage(), page(10));
  model.addPage("/a/d.pdf", page(11));
  // A page index of -1 turns every page: page 0 ends at -90 + 180 = 90, and page 1 at 90 - 90 = 0.
  model.turn(id, 1, 90);
  model.turn(id, -1, -90);
  model.turn(id, 0, 180);
  EXPECT_EQ(model.document(id)->pages[0].turn, 90);
  EXPECT_EQ(model.document(id)->pages[1].turn, 0);
  // Index 2 is past the last page, so the turn is refused.
  EXPECT_FALSE(model.turn(id, 2, 90));
}

TEST(RunModel, FormatComesFromTheNameAsWritten) {
  const struct {
    const char* path;
    const char* format;
  } cases[] = {{"/x/a.BMP", "bmp"}, {"/x/a.jpeg", "jpg"}, {"/x/a.tif", "tiff"}, {"/x/a.b.pdf", "pdf"}, {"/x/a", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(output::documentFormat(QString::fromLatin1(c.path)), QString::fromLatin1(c.format)) << c.path;
}

}  // namespace
