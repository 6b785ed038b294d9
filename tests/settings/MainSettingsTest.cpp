/*
 * Tests how the main window's choices are saved to and restored from the settings store, through
 * LoadSettings, SaveSettings, LoadStoredSource, LoadPageTools and StoreFindDocument.
 * FakeMainWindow supplies the controls with known items and defaults. Each test prepares the store
 * with RegistryKey, raw bytes or a save, then loads into a fresh fake window and checks what came
 * back. Choices are written at every save but restored only while "Save" is set. Units, blank-page
 * skipping, page tools and window size come back regardless. Damaged, out-of-range or unwritable
 * stores must leave the defaults and still let a later save succeed.
 */
#include "SettingsStoreFixture.h"

#include "platform/MessageBox.h"
#include "platform/RegistryKey.h"
#include "settings/MainSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QWidget>

#include <climits>
#include <optional>
#include <utility>

namespace {

// The main window's controls with their items and defaults, and the feeder
// box's handling: duplex is enabled exactly when the feeder is ticked.
struct FakeMainWindow {
  // The minimum of 790 x 570 is the floor the window-size tests expect a loaded size to keep.
  FakeMainWindow() {
    window.setMinimumSize(790, 570);
    window.resize(790, 570);
    sources.addItems({QStringLiteral("Scanner A"), QStringLiteral("Scanner B")});
    sources.setCurrentIndex(0);
    mode.addItems({QStringLiteral("Black & White"), QStringLiteral("Gray"), QStringLiteral("Color")});
    mode.setCurrentIndex(2);
    resolution.addItems({"75", "100", "150", "200", "300", "400", "600", "800", "1200", "2400"});
    resolution.setCurrentIndex(4);
    // Sixteen size entries, so stored positions such as 0 and 1 are in range and larger ones are
    // not.
    for (int i = 0; i < 16; ++i) size.addItem(QStringLiteral("size %1").arg(i));
    size.setCurrentIndex(1);
    format.addItems({QStringLiteral("BMP (Windows Bitmap)"), QStringLiteral("JPG (JPEG)"),
                     QStringLiteral("TIFF (Tag Image File Format)")});
    format.setCurrentIndex(0);
    fileName.setText(QStringLiteral("Brevalto"));
    destination.setText(QStringLiteral("/home/user/Pictures"));
    duplex.setEnabled(false);
    // This mirrors a real feeder click: duplex can be used only with the feeder ticked, and
    // unticking the feeder also unticks duplex. Counting the runs lets tests tell whether loading
    // set the feeder as a click would.
    QObject::connect(&adf, &QCheckBox::toggled, [this] {
      ++adfClicks;
      duplex.setEnabled(adf.isChecked());
      if (!adf.isChecked()) duplex.setChecked(false);
    });
  }

  // Brace initialisation fills MainSettingsControls' members in this order, so the order here must
  // match its declaration.
  MainSettingsControls controls() {
    return {&window, &sources, &mode, &resolution, &size, &format, &fileName, &destination, &adf, &duplex};
  }

  // Every control is a child of the window, so window.size() is the size the settings save and
  // restore.
  QWidget window;
  QComboBox sources{&window}, mode{&window}, resolution{&window}, size{&window}, format{&window};
  QLineEdit fileName{&window}, destination{&window};
  QCheckBox adf{&window}, duplex{&window};
  // Counts emissions of the feeder's toggled signal, not the times the box was set.
  int adfClicks = 0;
};

class MainSettingsTest : public SettingsStoreFixture {
 protected:
  // An ASSERT in a void helper only returns from the helper; the test itself carries on after a
  // failed close.
  void store(std::initializer_list<std::pair<const char*, int>> integers) {
    platform::RegistryKey key;
    for (const auto& [name, value] : integers) key.writeInteger(QString::fromLatin1(name), value);
    ASSERT_TRUE(key.close());
  }

  // LoadSettings writes displayUnits and skipBlankPages back through these members, which the
  // checks below read.
  void load(FakeMainWindow& main) { LoadSettings(main.controls(), displayUnits, skipBlankPages); }

  // displayUnits is expected to be 1 even with nothing stored: it starts at the sentinel 99, and
  // the stored default 0 maps to 0 + 1.
  void expectDefaults(FakeMainWindow& main) {
    EXPECT_EQ(main.sources.currentIndex(), 0);
    EXPECT_EQ(main.mode.currentIndex(), 2);
    EXPECT_EQ(main.resolution.currentIndex(), 4);
    EXPECT_EQ(main.size.currentIndex(), 1);
    EXPECT_EQ(main.format.currentIndex(), 0);
    EXPECT_EQ(main.fileName.text(), QStringLiteral("Brevalto"));
    EXPECT_EQ(main.destination.text(), QStringLiteral("/home/user/Pictures"));
    EXPECT_FALSE(main.adf.isChecked());
    EXPECT_FALSE(main.duplex.isChecked());
    EXPECT_FALSE(main.duplex.isEnabled());
    EXPECT_EQ(displayUnits, 1);
    EXPECT_FALSE(skipBlankPages);
  }

  // 99 is no value LoadSettings would produce from an empty store, so a load that forgot to set it
  // shows up.
  int displayUnits = 99;
  bool skipBlankPages = false;
};

// With no store yet, loading creates an empty file and leaves every control and the window size as
// they were.
TEST_F(MainSettingsTest, FirstStartCreatesAnEmptyStoreAndKeepsTheDefaults) {
  FakeMainWindow main;
  load(main);
  expectDefaults(main);
  EXPECT_EQ(main.window.size(), QSize(790, 570));
  EXPECT_TRUE(QFileInfo(storePath()).isFile());
  EXPECT_TRUE(storeBytes().isEmpty());
}

// Every choice reaches the disk even though "Save" was never set. A later load without "Save"
// keeps the defaults and brings back only the window size. With "Save" set, everything returns
// without any list emitting currentIndexChanged.
TEST_F(MainSettingsTest, ChoicesAreSavedAlwaysButComeBackOnlyWithSave) {
  {
    FakeMainWindow main;
    main.sources.setCurrentIndex(1);
    main.mode.setCurrentIndex(0);
    main.resolution.setCurrentIndex(9);
    main.size.setCurrentIndex(0);
    main.format.setCurrentIndex(2);
    main.fileName.setText(QStringLiteral("receipt"));
    main.destination.setText(QStringLiteral("/tmp/scans"));
    main.adf.setChecked(true);
    main.duplex.setChecked(true);
    // Within the test screen (800 x 600): larger sizes are fitted to it.
    main.window.resize(795, 590);
    SaveSettings(main.controls());
  }
  // The values as the store holds them on disk, in text form. The feeder and duplex are written as
  // "1".
  const std::pair<const char*, const char*> onDisk[] = {{"Scanner", "1"},
                                                        {"Mode", "0"},
                                                        {"Resolution", "9"},
                                                        {"Size", "0"},
                                                        {"Format", "2"},
                                                        {"FileName", "receipt"},
                                                        {"Destination", "/tmp/scans"},
                                                        {"ADF", "1"},
                                                        {"Duplex", "1"},
                                                        {"WWidth", "795"},
                                                        {"WHeight", "590"}};
  for (const auto& [name, value] : onDisk)
    EXPECT_EQ(storedOnDisk(QString::fromLatin1(name)), QString::fromLatin1(value)) << name;
  // SaveSettings writes neither "Save" nor "Units"; those keys come only from elsewhere.
  EXPECT_FALSE(storedOnDisk(QStringLiteral("Save")).has_value());
  EXPECT_FALSE(storedOnDisk(QStringLiteral("Units")).has_value());

  FakeMainWindow without;
  load(without);
  expectDefaults(without);
  EXPECT_EQ(without.window.size(), QSize(795, 590));

  // Only "Save" is added; the choices written by the save above are still in the store.
  store({{"Save", 1}});
  FakeMainWindow with;
  // The spies are attached before loading, so any signal that restoring the lists emits is
  // counted.
  QSignalSpy sizePicked(&with.size, &QComboBox::currentIndexChanged);
  QSignalSpy sourcePicked(&with.sources, &QComboBox::currentIndexChanged);
  load(with);
  EXPECT_EQ(with.sources.currentIndex(), 1);
  EXPECT_EQ(with.mode.currentIndex(), 0);
  EXPECT_EQ(with.resolution.currentIndex(), 9);
  EXPECT_EQ(with.size.currentIndex(), 0);
  EXPECT_EQ(with.format.currentIndex(), 2);
  EXPECT_EQ(with.fileName.text(), QStringLiteral("receipt"));
  EXPECT_EQ(with.destination.text(), QStringLiteral("/tmp/scans"));
  EXPECT_TRUE(with.adf.isChecked());
  EXPECT_TRUE(with.duplex.isChecked());
  EXPECT_EQ(sizePicked.count(), 0) << "restoring a list must not run its change handling";
  EXPECT_EQ(sourcePicked.count(), 0);
}

// "Save" true with hand-set feeder and duplex states.
struct FeederCase {
  // An empty optional leaves that key out of the store entirely.
  std::optional<int> adf;
  std::optional<int> duplex;
  bool adfTicked, duplexTicked, duplexEnabled;
  int handlerRuns;
};

class MainSettingsFeederTest : public MainSettingsTest, public ::testing::WithParamInterface<FeederCase> {};

// The second case, feeder 0 with duplex 1, shows duplex set directly from its value without the
// handler running, so it stays ticked yet disabled. The third case shows any non-zero feeder value
// ticking the box through one handler run, which enables duplex.
TEST_P(MainSettingsFeederTest, BoxesAreSetAsAClickWould) {
  {
    // No explicit close: the key leaves scope before loading, and the test relies on its
    // destruction putting the values on disk.
    platform::RegistryKey key;
    key.writeBool(QStringLiteral("Save"), true);
    if (GetParam().adf) key.writeInteger(QStringLiteral("ADF"), *GetParam().adf);
    if (GetParam().duplex) key.writeInteger(QStringLiteral("Duplex"), *GetParam().duplex);
  }
  FakeMainWindow main;
  load(main);
  EXPECT_EQ(main.adf.isChecked(), GetParam().adfTicked);
  EXPECT_EQ(main.duplex.isChecked(), GetParam().duplexTicked);
  EXPECT_EQ(main.duplex.isEnabled(), GetParam().duplexEnabled);
  EXPECT_EQ(main.adfClicks, GetParam().handlerRuns);
}

INSTANTIATE_TEST_SUITE_P(States, MainSettingsFeederTest,
                         ::testing::Values(FeederCase{1, 1, true, true, true, 1},
                                           FeederCase{0, 1, false, true, false, 0},  // hand-edited: ticked yet disabled
                                           FeederCase{5, 0, true, false, true, 1},   // any non-zero is ticked
                                           FeederCase{std::nullopt, std::nullopt, false, false, false, 0}));

TEST_F(MainSettingsTest, PositionsOutsideTheListsLeaveThemWithoutSelection) {
  // Scanner 3 lies past two entries, Resolution 10 past ten, and -1 and INT_MIN lie before the
  // start. Each of these must give no selection rather than wrap or clamp, while Format 1 is in
  // range and restored.
  store({{"Save", 1}, {"Scanner", 3}, {"Mode", -1}, {"Resolution", 10}, {"Size", INT_MIN}, {"Format", 1}});
  FakeMainWindow main;
  load(main);
  EXPECT_EQ(main.sources.currentIndex(), -1);
  EXPECT_EQ(main.mode.currentIndex(), -1);
  EXPECT_EQ(main.resolution.currentIndex(), -1);
  EXPECT_EQ(main.size.currentIndex(), -1);
  EXPECT_EQ(main.format.currentIndex(), 1);
}

// An unselected list is saved as "-1" and comes back as no selection. The other lists still get
// their saved positions, here mode's default 2.
TEST_F(MainSettingsTest, AListWithoutSelectionIsStoredAsMinusOneAndRestoredAsNone) {
  {
    FakeMainWindow main;
    main.sources.setCurrentIndex(-1);
    SaveSettings(main.controls());
  }
  EXPECT_EQ(storedOnDisk(QStringLiteral("Scanner")), QStringLiteral("-1"));
  store({{"Save", 1}});
  FakeMainWindow next;
  load(next);
  EXPECT_EQ(next.sources.currentIndex(), -1);
  EXPECT_EQ(next.mode.currentIndex(), 2);
}

// The scanner comes back by its device name wherever the list now has it;
// a stored name the list lacks (or none, as an older store has) leaves the
// position to decide.
TEST_F(MainSettingsTest, TheScannerComesBackByItsDeviceNameWhileTheListHasIt) {
  {
    FakeMainWindow main;
    // The item data holds each entry's device name, which SaveSettings stores as "ScannerName"
    // beside the position.
    main.sources.setItemData(0, QStringLiteral("test:0"));
    main.sources.setItemData(1, QStringLiteral("test:1"));
    main.sources.setCurrentIndex(1);
    SaveSettings(main.controls());
  }
  EXPECT_EQ(storedOnDisk(QStringLiteral("ScannerName")), QStringLiteral("test:1"));
  struct Case {
    const char* what;
    std::optional<QString> name;
    int position;
    QStringList listed;  // the device names of the list now
    int selected;
  };
  // In the first case the position 1 would now pick test:0. The name finds test:1 at index 2
  // instead. The position is used only when the name is absent, empty or no longer listed.
  const Case cases[] = {
      {"a backend listed first since: found by name", QStringLiteral("test:1"), 1, {"pnm:0", "test:0", "test:1"}, 2},
      {"the other scanner gone: found by name", QStringLiteral("test:1"), 1, {"test:1"}, 0},
      {"gone itself: the position", QStringLiteral("test:1"), 1, {"pnm:0", "pnm:1"}, 1},
      {"gone, position outside: nothing", QStringLiteral("test:1"), 3, {"pnm:0"}, -1},
      {"no name stored: the position", std::nullopt, 0, {"pnm:0", "test:1"}, 0},
      {"an empty name: the position", QString(), 1, {"pnm:0", "test:1"}, 1},
  };
  for (const Case& c : cases) {
    // Each case starts from no file, so no key from an earlier case carries over.
    QFile::remove(storePath());
    {
      platform::RegistryKey key;
      key.writeBool(QStringLiteral("Save"), true);
      key.writeInteger(QStringLiteral("Scanner"), c.position);
      if (c.name) key.writeText(QStringLiteral("ScannerName"), *c.name);
      ASSERT_TRUE(key.close());
    }
    QComboBox sources;
    // All entries share one display text, so only the device name in the item data can tell them
    // apart.
    for (const QString& device : c.listed) sources.addItem(QStringLiteral("Noname frontend-tester"), device);
    QSignalSpy picked(&sources, &QComboBox::currentIndexChanged);
    LoadStoredSource(&sources);
    EXPECT_EQ(sources.currentIndex(), c.selected) << c.what;
    // Restoring must set the index without emitting currentIndexChanged, so the list's change
    // handling does not run.
    EXPECT_EQ(picked.count(), 0) << c.what;
  }
}

// sane-airscan numbers its devices in the order it finds them: the stored
// scanner comes back under its new number by the rest of its name and its
// vendor and model, when exactly one entry fits; never another scanner.
TEST_F(MainSettingsTest, ARenumberedNetworkScannerComesBackByItsNameAndModel) {
  {
    FakeMainWindow main;
    // Drops the fake window's two placeholder entries so the saved list has device names in its
    // item data.
    main.sources.clear();
    main.sources.addItem(QStringLiteral("HP LaserJet MFP"), QStringLiteral("airscan:e0:Hall printer"));
    main.sources.addItem(QStringLiteral("Canon MF440"), QStringLiteral("airscan:e1:Office MFP"));
    main.sources.setCurrentIndex(1);
    SaveSettings(main.controls());
  }
  EXPECT_EQ(storedOnDisk(QStringLiteral("ScannerName")), QStringLiteral("airscan:e1:Office MFP"));
  // The item's display text is kept as the scanner's product, next to its device name.
  EXPECT_EQ(storedOnDisk(QStringLiteral("ScannerProduct")), QStringLiteral("Canon MF440"));
  using Entry = std::pair<const char*, const char*>;  // product, device name
  struct Case {
    const char* what;
    std::optional<QString> product;  // none: a store from before products were kept
    QList<Entry> listed;
    int selected;
  };
  // office0 is the stored scanner now numbered e0 instead of e1, and hall1 is the other scanner
  // renumbered the other way. The stored position 1 therefore points at the wrong one in the
  // renumbered lists.
  const Entry office0{"Canon MF440", "airscan:e0:Office MFP"}, hall1{"HP LaserJet MFP", "airscan:e1:Hall printer"};
  // An expected 0 means the name-and-model match won over the stored position 1; an expected 1
  // means the match was refused and the position decided. In "a longer name", only the entry whose
  // name matches apart from its number counts, so office0 at 2 is chosen. In "the exact name
  // first", the exact device name at 0 wins over a renumbered match.
  const Case cases[] = {
      {"renumbered: found by name and model", QStringLiteral("Canon MF440"), {office0, hall1}, 0},
      {"renumbered, WSD numbering",
       QStringLiteral("Canon MF440"),
       {{"Canon MF440", "airscan:w7:Office MFP"}, hall1},
       0},
      {"no product stored: by the name alone", std::nullopt, {office0, hall1}, 0},
      {"the same name, another model: the position",
       QStringLiteral("Canon MF440"),
       {{"Canon MF750", "airscan:e0:Office MFP"}, hall1},
       1},
      {"two alike: the position",
       QStringLiteral("Canon MF440"),
       {office0, {"Canon MF440", "airscan:e2:Office MFP"}},
       1},
      {"a longer name is another scanner",
       QStringLiteral("Canon MF440"),
       {{"Canon MF440", "airscan:e0:Office MFP 2"}, hall1, office0},
       2},
      {"the exact name first", QStringLiteral("Canon MF440"), {{"Canon MF440", "airscan:e1:Office MFP"}, office0}, 0},
  };
  for (const Case& c : cases) {
    QFile::remove(storePath());
    {
      platform::RegistryKey key;
      key.writeBool(QStringLiteral("Save"), true);
      key.writeInteger(QStringLiteral("Scanner"), 1);  // found otherwise: another position
      key.writeText(QStringLiteral("ScannerName"), QStringLiteral("airscan:e1:Office MFP"));
      if (c.product) key.writeText(QStringLiteral("ScannerProduct"), *c.product);
      ASSERT_TRUE(key.close());
    }
    QComboBox sources;
    for (const Entry& e : c.listed) sources.addItem(QString::fromUtf8(e.first), QString::fromUtf8(e.second));
    QSignalSpy picked(&sources, &QComboBox::currentIndexChanged);
    LoadStoredSource(&sources);
    EXPECT_EQ(sources.currentIndex(), c.selected) << c.what;
    EXPECT_EQ(picked.count(), 0) << c.what;
  }
}

// Only the segment right after "airscan:" is emptied, whatever its letter and digit count. Later
// colons are left alone, as with "Office: 2nd floor". Names of other backends keep their digits,
// even where those look like numbering.
TEST(StoredSource, OnlyTheNumberOfADeviceNameIsLeftOut) {
  const std::pair<const char*, const char*> cases[] = {
      {"airscan:e0:Office MFP", "airscan::Office MFP"},
      {"airscan:w12:Office: 2nd floor", "airscan::Office: 2nd floor"},
      {"test:0", "test:0"},
      {"net:host:test:0", "net:host:test:0"},
      {"genesys:libusb:001:004", "genesys:libusb:001:004"},
  };
  for (const auto& [name, without] : cases)
    EXPECT_EQ(settings::deviceNameWithoutNumber(QString::fromUtf8(name)), QString::fromUtf8(without)) << name;
}

TEST_F(MainSettingsTest, UnitsAndBlankPagesAreRestoredWithoutSave) {
  // Neither key needs "Save": a stored unit of 1 comes back as displayUnits 2, and a SkipBlank of
  // 1 ticks blank-page skipping.
  store({{"Units", 1}, {"SkipBlank", 1}});
  FakeMainWindow main;
  load(main);
  EXPECT_EQ(displayUnits, 2);
  EXPECT_TRUE(skipBlankPages);
}

// The page tools stay off until the user turns them on, and come back at
// every start, whatever "Save" holds.
TEST_F(MainSettingsTest, PageToolsAreOffUnlessStoredAndComeBackWithoutSave) {
  // With no store values, each tool reads as off.
  EXPECT_FALSE(LoadPageTools().findDocument);
  EXPECT_FALSE(LoadPageTools().straighten);
  EXPECT_FALSE(LoadPageTools().turnUpright);
  store({{"FindDocument", 1}, {"Straighten", 1}, {"TurnUpright", 1}});
  EXPECT_TRUE(LoadPageTools().findDocument);
  EXPECT_TRUE(LoadPageTools().straighten);
  EXPECT_TRUE(LoadPageTools().turnUpright);
  // "yes" is not an integer, so FindDocument falls back to off, like the zeros beside it.
  writeStoreBytes("[General]\nFindDocument=yes\nStraighten=0\nTurnUpright=0\n");
  EXPECT_FALSE(LoadPageTools().findDocument);
  EXPECT_FALSE(LoadPageTools().straighten);
  EXPECT_FALSE(LoadPageTools().turnUpright);

  FakeMainWindow main;
  // StoreFindDocument writes only its own key to disk at once. Straighten keeps the 0 from the
  // bytes written above.
  StoreFindDocument(&main.window, true);
  EXPECT_EQ(storedOnDisk(QStringLiteral("FindDocument")), QStringLiteral("1"));
  StoreFindDocument(&main.window, false);
  EXPECT_EQ(storedOnDisk(QStringLiteral("FindDocument")), QStringLiteral("0"));
  EXPECT_EQ(storedOnDisk(QStringLiteral("Straighten")), QStringLiteral("0"));
}

// The shown value is the stored one plus one. INT_MAX must come out as INT_MIN, and -1 as 0.
TEST(DisplayUnitsFromStored, IsOneMoreWithoutOverflow) {
  EXPECT_EQ(settings::displayUnitsFromStored(0), 1);
  EXPECT_EQ(settings::displayUnitsFromStored(1), 2);
  EXPECT_EQ(settings::displayUnitsFromStored(7), 8);
  EXPECT_EQ(settings::displayUnitsFromStored(-1), 0);
  EXPECT_EQ(settings::displayUnitsFromStored(INT_MAX), INT_MIN);
}

TEST_F(MainSettingsTest, WindowSizeKeepsTheMinimumAndEachSideOnItsOwn) {
  // The sides are handled one by one: a stored width of 300 below the minimum gives 790, while the
  // height of 590 is kept.
  store({{"WWidth", 300}, {"WHeight", 590}});
  FakeMainWindow main;
  load(main);
  EXPECT_EQ(main.window.size(), QSize(790, 590));

  // With no width stored, the window keeps its current width of 790 and only the height is
  // applied.
  writeStoreBytes("[General]\nWHeight=580\n");
  FakeMainWindow heightOnly;
  load(heightOnly);
  EXPECT_EQ(heightOnly.window.size(), QSize(790, 580));
}

// A stored size larger than the screen comes back no larger than the screen's
// free area (and so is saved again no larger); the window's minimum still holds.
TEST_F(MainSettingsTest, WindowSizeBeyondTheScreenIsFittedToIt) {
  // The screen's free area; the assert makes sure 40000 really exceeds it.
  const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
  ASSERT_LT(screen.width(), 40000);
  struct Case {
    int width, height;
    QSize expected;
  };
  // Oversized sides are cut to the free area one by one, as in the third case where the height of
  // 580 stays. INT_MIN on both sides gives the 790 x 570 minimum.
  const Case cases[] = {
      {40000, 40000, screen},
      {INT_MAX, INT_MAX, screen},
      {40000, 580, {screen.width(), 580}},
      {INT_MIN, INT_MIN, {790, 570}},
  };
  for (const Case& c : cases) {
    store({{"WWidth", c.width}, {"WHeight", c.height}});
    FakeMainWindow main;
    load(main);
    EXPECT_EQ(main.window.size(), c.expected) << c.width << " x " << c.height;
    // Saving right after checks that the fitted size, not the stored one, goes back to disk.
    SaveSettings(main.controls());
    EXPECT_EQ(storedOnDisk(QStringLiteral("WWidth")), QString::number(c.expected.width()));
  }
}

// A damaged store: everything unusable keeps its default, nothing crashes,
// and the next close still writes a good file.
struct DamagedStore {
  // Also serves as the test's name suffix, through the name generator below.
  const char* name;
  QByteArray bytes;
};

class MainSettingsDamagedStoreTest : public MainSettingsTest, public ::testing::WithParamInterface<DamagedStore> {};

// After loading a damaged store, a save must leave a store file that passes storeFileIsValid and
// holds the newly picked Mode of 1.
TEST_P(MainSettingsDamagedStoreTest, DefaultsStayAndTheNextCloseRepairsTheFile) {
  writeStoreBytes(GetParam().bytes);
  FakeMainWindow main;
  load(main);
  expectDefaults(main);
  EXPECT_EQ(main.window.size(), QSize(790, 570));
  main.mode.setCurrentIndex(1);
  SaveSettings(main.controls());
  EXPECT_TRUE(storeFileIsValid());
  EXPECT_EQ(storedOnDisk(QStringLiteral("Mode")), QStringLiteral("1"));
}

// 2048 bytes from a fixed formula, so the garbage is the same at every run.
QByteArray binaryGarbage() {
  QByteArray bytes;
  for (int i = 0; i < 2048; ++i) bytes.append(char((i * 151 + 7) & 0xff));
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Stores, MainSettingsDamagedStoreTest,
    ::testing::Values(DamagedStore{"Garbage", binaryGarbage()},
                      DamagedStore{"TextInMode", "[General]\nSave=1\nMode=abc\nUnits=mm\nSkipBlank=yes\n"},
                      DamagedStore{"HugeNumbers",
                                   "[General]\nSave=1\nMode=99999999999\nResolution=4294967300\nWWidth=5000000000\n"
                                   "WHeight=-99999999999\nUnits=2147483648\n"},
                      DamagedStore{"Lists", "[General]\nSave=1\nFileName=a, b\nDestination=x, y, z\nMode=1, 2\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// The window still closes, and the user learns once per run that the
// choices are not kept, not at every later save again.
TEST_F(MainSettingsTest, AStoreThatCantBeWrittenStillLetsTheWindowCloseAndSaysSoOnce) {
  // A plain file where the program's store folder should be, so the store can't be written.
  QFile blocker(configDir + QStringLiteral("/Quellmark"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // Clears the once-per-run report so this test sees a first failure again.
  platform::forgetUnsavedPreferencesReport();
  // Message boxes are answered with Ok without showing, and each one is recorded.
  platform::MessageBoxSeam::answerAlways(platform::MessageAnswer::Ok);
  platform::MessageBoxSeam::clearShown();
  FakeMainWindow main;
  load(main);
  expectDefaults(main);
  SaveSettings(main.controls());
  // The second failing save must not show the warning again.
  SaveSettings(main.controls());
  EXPECT_TRUE(QFileInfo(configDir + QStringLiteral("/Quellmark")).isFile());
  const auto shown = platform::MessageBoxSeam::shown();
  // The seam is removed before the asserts, so a failing ASSERT can't leave it installed for later
  // tests.
  platform::MessageBoxSeam::uninstall();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].text.contains(storePath())) << shown[0].text.toStdString();
  EXPECT_EQ(shown[0].icon, platform::MessageIcon::Warning);
}

// A value of someone else's that can't be written back as it was must not
// keep the program's own values from the disk, nor make the save look failed.
TEST_F(MainSettingsTest, AForeignValueThatCantBeWrittenBackDoesNotBlockTheSave) {
  // The empty key name and the escaped backslash key are ones QSettings reads but can't write back
  // as they were. "Other" is a foreign value that does survive a rewrite.
  writeStoreBytes("[General]\n=x\nSave=1\n\\\\=y\nOther=kept\n");
  platform::forgetUnsavedPreferencesReport();
  platform::MessageBoxSeam::answerAlways(platform::MessageAnswer::Ok);
  platform::MessageBoxSeam::clearShown();
  FakeMainWindow main;
  main.mode.setCurrentIndex(1);
  main.destination.setText(QStringLiteral("/srv/scans"));
  SaveSettings(main.controls());
  const auto shown = platform::MessageBoxSeam::shown();
  platform::MessageBoxSeam::uninstall();
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_EQ(storedOnDisk(QStringLiteral("Mode")), QStringLiteral("1"));
  EXPECT_EQ(storedOnDisk(QStringLiteral("Destination")), QStringLiteral("/srv/scans"));
  EXPECT_EQ(storedOnDisk(QStringLiteral("Save")), QStringLiteral("1"));
  EXPECT_EQ(storedOnDisk(QStringLiteral("Other")), QStringLiteral("kept"));
}

}  // namespace
