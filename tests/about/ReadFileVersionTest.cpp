/*
 * Tests how Tfrm_About::ReadFileVersion finds a file's version: in the built program, in a
 * stripped copy of it, through the About window's label, and in files written from
 * encodeVersionBlock. The helpers build a block with one translation and a string table whose key
 * matches it. They write the block after 1000 filler bytes and before 500 zero bytes, then read it
 * into a buffer preset to "untouched". A case that must leave the output alone can thus be told
 * from one that writes an empty string.
 */
#include "about/ProgramFile.h"
#include "about/Unitabout.h"
#include "platform/VersionBlock.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>

#include <functional>
#include <string>

namespace {

// The macro gives the path of the built program that the tests read.
const QString kProgram = QStringLiteral(BREVALTO_PROGRAM_FILE);
const QString kUntouched = QStringLiteral("untouched");

QString readVersion(const QString& path) {
  QString buffer = kUntouched;
  // kVersionCapacity is passed as the output's capacity; the cases below expect versions longer
  // than 254 characters to come back cut to 254.
  Tfrm_About::ReadFileVersion(path, buffer, Tfrm_About::kVersionCapacity);
  return buffer;
}

platform::VersionStringTable table(std::string key, std::string fileVersion) {
  // The key spells the translation's language and code page as eight hex digits: {0x0407, 0x04B0}
  // becomes "040704B0".
  return {std::move(key), {{"CompanyName", "Quellmark"}, {"FileVersion", std::move(fileVersion)}}};
}

platform::VersionBlock englishBlock(std::string fileVersion) {
  platform::VersionBlock block;
  block.fileVersion = {2, 0, 0, 20};
  block.translations = {{0x0409, 0x04E4}};
  block.stringTables = {table("040904E4", std::move(fileVersion))};
  return block;
}

// The block among other bytes, as it sits in an executable.
QString writeFileWith(const QByteArray& bytes) {
  const QString path = testing_support::makeTempDir(QStringLiteral("version")) + QStringLiteral("/file.bin");
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  // The block starts 1000 bytes into the file, so the reader must find it away from the file's
  // start.
  file.write(QByteArray(1000, '\x7F'));
  file.write(bytes);
  // The zeros keep the block from reaching the file's end; the BlockCutOffByTheEndOfTheFile case
  // covers a block that does.
  file.write(QByteArray(500, '\0'));
  return path;
}

QString writeBlock(const platform::VersionBlock& block) {
  const std::vector<unsigned char> bytes = platform::encodeVersionBlock(block);
  // The cast only views the encoder's unsigned bytes as char for QByteArray.
  return writeFileWith(QByteArray(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

TEST(ProgramVersion, TheBuiltProgramIs2_0_0_20) {
  ASSERT_TRUE(QFileInfo::exists(kProgram)) << kProgram.toStdString();
  // The dotted string comes from ReadFileVersion; readVersionBlock then checks the decoded fields
  // and strings independently of it.
  EXPECT_EQ(readVersion(kProgram), QStringLiteral("2.0.0.20"));

  const auto block = platform::readVersionBlock(kProgram.toStdString());
  ASSERT_TRUE(block);
  const std::array<std::uint16_t, 4> expected{2, 0, 0, 20};
  EXPECT_EQ(block->fileVersion, expected);
  EXPECT_EQ(block->productVersion, expected);
  ASSERT_EQ(block->translations.size(), 1u);
  EXPECT_EQ(block->translations[0].language, 0x0409);
  EXPECT_EQ(block->translations[0].codePage, 0x04E4);
  // Entries with empty values must still exist: findVersionString has to return a non-null pointer
  // to an empty string.
  for (const auto& [name, value] : {std::pair{"ProductVersion", "2.0.0.0"},
                                    {"ProductName", "Brevalto Pro"},
                                    {"InternalName", "Brevalto Pro"},
                                    {"CompanyName", "Quellmark"},
                                    {"Comments", ""},
                                    {"FileDescription", ""},
                                    {"LegalCopyright", ""},
                                    {"OriginalFilename", ""}}) {
    // Each name is looked up in the table keyed by the block's only translation.
    const std::string* found = platform::findVersionString(*block, "040904E4", name);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_EQ(*found, value) << name;
  }
}

TEST(ProgramVersion, SurvivesStrip) {
  const QString strip = QStandardPaths::findExecutable(QStringLiteral("strip"));
  // A missing strip fails the test instead of skipping it.
  ASSERT_FALSE(strip.isEmpty()) << "strip (binutils) is needed";
  const QString copy = testing_support::makeTempDir(QStringLiteral("strip")) + QStringLiteral("/brevalto-pro");
  ASSERT_TRUE(QFile::copy(kProgram, copy));

  QProcess process;
  process.start(strip, {QStringLiteral("--strip-all"), copy});
  // waitForFinished takes milliseconds, so strip has 20 seconds.
  ASSERT_TRUE(process.waitForFinished(20000));
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  // Symbols and debug sections really went.
  ASSERT_LT(QFileInfo(copy).size(), QFileInfo(kProgram).size());

  // The stripped copy must still read as 2.0.0.20.
  EXPECT_EQ(readVersion(copy), QStringLiteral("2.0.0.20"));
}

TEST(AboutWindow, VersionLabelReadsTheProgramsVersion) {
  // ProgramFile::reset at the end undoes this override for later tests.
  ProgramFile::overrideForTests(kProgram);
  Tfrm_About about;
  about.show();
  const QLabel* label = about.findChild<QLabel*>(QStringLiteral("lbl_Version"));
  ASSERT_NE(label, nullptr);
  // The label is "Version " followed by what ReadFileVersion returned.
  EXPECT_EQ(label->text(), QStringLiteral("Version 2.0.0.20"));

  // Recomputed at every showing: a program file without a block reads as an
  // empty version.
  about.hide();
  // The label is read again through the same pointer, which shows the same widget is updated.
  ProgramFile::overrideForTests(writeFileWith("no version block in here"));
  about.show();
  EXPECT_EQ(label->text(), QStringLiteral("Version "));
  ProgramFile::reset();
}

struct FileCase {
  const char* name;
  std::function<QString()> makeFile;
  QString expected;
};

class VersionFile : public ::testing::TestWithParam<FileCase> {};

// An expected "untouched" means the reader left the preset buffer alone.
TEST_P(VersionFile, GivesTheFirstTranslationsFileVersion) {
  EXPECT_EQ(readVersion(GetParam().makeFile()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, VersionFile,
    ::testing::Values(FileCase{"TwoTranslations",
                               [] {
                                 platform::VersionBlock block = englishBlock("");
                                 // The list's order decides, not the order of the tables.
                                 block.translations = {{0x0407, 0x04B0}, {0x0409, 0x04E4}};
                                 block.stringTables = {table("040904E4", "9.9.9.9"), table("040704B0", "2.0.0.7")};
                                 return writeBlock(block);
                               },
                               QStringLiteral("2.0.0.7")},
                      FileCase{"LongVersionCutTo254", [] { return writeBlock(englishBlock(std::string(300, '7'))); },
                               QString(254, QLatin1Char('7'))},
                      FileCase{"VersionOf254Kept", [] { return writeBlock(englishBlock(std::string(254, '8'))); },
                               QString(254, QLatin1Char('8'))},
                      FileCase{"NoBlock", [] { return writeFileWith(QByteArray(4096, 'x')); }, kUntouched},
                      FileCase{"MissingFile", [] { return QStringLiteral("/nonexistent/brevalto-pro"); }, kUntouched},
                      FileCase{"EmptyPath", [] { return QString(); }, kUntouched},
                      FileCase{"NoTranslation",
                               [] {
                                 platform::VersionBlock block = englishBlock("2.0.0.20");
                                 // With no translation nothing picks a table, so the output stays
                                 // untouched even though a table with FileVersion exists.
                                 block.translations.clear();
                                 return writeBlock(block);
                               },
                               kUntouched},
                      FileCase{"FirstTranslationWithoutTable",
                               [] {
                                 platform::VersionBlock block = englishBlock("2.0.0.20");
                                 // The first translation now has no table, and the reader does not
                                 // fall back to the second one, whose table exists.
                                 block.translations.insert(block.translations.begin(), {0x0407, 0x04E4});
                                 return writeBlock(block);
                               },
                               kUntouched},
                      FileCase{"NoFileVersionEntry",
                               [] {
                                 platform::VersionBlock block = englishBlock("");
                                 // A table with the right key but no FileVersion entry also leaves
                                 // the output alone.
                                 block.stringTables = {{"040904E4", {{"ProductName", "Brevalto Pro"}}}};
                                 return writeBlock(block);
                               },
                               kUntouched},
                      FileCase{"BlockCutOffByTheEndOfTheFile",
                               [] {
                                 const auto bytes = platform::encodeVersionBlock(englishBlock("2.0.0.20"));
                                 const QString path = testing_support::makeTempDir(QStringLiteral("version")) +
                                                      QStringLiteral("/cut.bin");
                                 QFile file(path);
                                 EXPECT_TRUE(file.open(QIODevice::WriteOnly));
                                 file.write(QByteArray(100, 'x'));
                                 // Dropping the last 6 bytes makes the file end inside the block,
                                 // with no trailing bytes; the reader must leave the output alone.
                                 file.write(reinterpret_cast<const char*>(bytes.data()), bytes.size() - 6);
                                 return path;
                               },
                               kUntouched}),
    [](const ::testing::TestParamInfo<FileCase>& row) { return std::string(row.param.name); });

TEST(VersionFile, OutputUntouchedWithoutCapacity) {
  QString buffer = kUntouched;
  // A capacity of 0 writes nothing.
  Tfrm_About::ReadFileVersion(kProgram, buffer, 0);
  EXPECT_EQ(buffer, kUntouched);
  // A capacity of 4 keeps three characters, "2.0", so the capacity counts one place beyond the
  // text. That matches 254 characters kept in the cases above.
  Tfrm_About::ReadFileVersion(kProgram, buffer, 4);
  EXPECT_EQ(buffer, QStringLiteral("2.0"));
}

}  // namespace
