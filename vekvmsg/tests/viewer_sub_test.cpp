// The viewer's logic over a recording window: start-up, the list as messages arrive, the pause,
// the options and the settings file, copying and the text export.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "fake_window.h"
#include "testkit/scripted_message_box.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/host_path.h"
#include "vekglib/messages.h"
#include "vekglib/virtual_drives.h"
#include "vekglib/vmsg.h"
#include "viewer_sub.h"

using namespace vek::vekvmsg;
using vek::vekvmsg::testing::FakeWindow;
using vek::vekvmsg::testing::RecordingSounds;

namespace {

// Tests the viewer's logic with a fake window and sound player but with real message buffers and a
// real settings file. A message goes in by VEKmsgPut, ViewCallback drains it into the grid, and
// the tests then read the grid, the window's fields or the stored settings. Messages start at grid
// row 1, and the end marker sits one row past rowCount(). Start-up loads the settings and shutdown
// stores them, so a test writes its settings before it builds a Viewer and lets the Viewer go
// before it checks the stored place.
constexpr uint32_t kRoute = 0x40000000u;
// Buffer 3 with category 0 gives 0x40000030. The category must stay within 0 to 15, or it would
// run into the buffer number.
uint32_t toBuffer(int buffer, int16_t category) { return kRoute | (uint32_t(buffer) << 4) | uint32_t(category); }

// Resolves the virtual drive first and then converts the result into a path that the standard file
// functions can open.
std::string settingsPath() {
  return vek::files::toHostPath(VEKTransVirtDrive("CurrentUser:\\VEKVMsg.Ini", 0, nullptr));
}

// Replaces the whole file. The parent folder may not exist yet, and binary mode keeps the line
// ends exactly as given. The temporary stream closes at the end of the statement, so the text is
// on disk before a Viewer is built.
void writeSettings(const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(settingsPath()).parent_path());
  std::ofstream(settingsPath(), std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, so a missing file shows up as a failed
// comparison.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string setting(const char* section, const char* key) {
  return vek::toolcommon::toAnsi(vek::toolcommon::GenSub1::GetProfileSetting(
      u"VEKVMsg.Ini", vek::toolcommon::fromAnsi(section), vek::toolcommon::fromAnsi(key), u"<none>"));
}

std::string narrow(const std::u16string& text) { return vek::toolcommon::toAnsi(text); }

// A started viewer for one test. The logic holds on to the window and the sounds, so they are
// declared before it and outlive it, and Shutdown runs in the destructor while all three still
// exist. The default line shows information too, which the viewer otherwise hides.
struct Viewer {
  FakeWindow window;
  RecordingSounds sounds;
  VEKviewMessageSub sub{window, sounds};
  explicit Viewer(const std::u16string& line = u"/B=3 /Info=All") {
    EXPECT_EQ(sub.ViewerStartUp(line), VEKviewMessageSub::StartResult::Running);
  }
  ~Viewer() { sub.Shutdown(); }
};

}  // namespace

TEST(ViewerStartUp, TheSwitchesChooseBufferTitleAndInformationFilter) {
  // Words and numbers both choose a buffer. Halves round to the even number, so 2.5 gives 2 while
  // 3.5 gives 4. Zero, negative numbers and unknown words fall back to buffer 3. Buffers 1 to 3
  // have titles of their own, and the higher ones shown here are named by number.
  struct {
    const char16_t* line;
    int buffer;
    const char* title;
    const char* info;
  } const cases[] = {
      {u"", 3, "Default Messages", "None"},         {u"/B=runtime", 1, "Run-time messages", "None"},
      {u"/B=vek4", 1, "Run-time messages", "None"}, {u"/B=1", 1, "Run-time messages", "None"},
      {u"/B=debug", 2, "Debug Messages", "None"},   {u"/B=7", 7, "Buffer7 Messages", "None"},
      {u"/B=0", 3, "Default Messages", "None"},     {u"/B=-2", 3, "Default Messages", "None"},
      {u"/B=xyz", 3, "Default Messages", "None"},   {u"/B=2.5", 2, "Debug Messages", "None"},
      {u"/B=3.5", 4, "Buffer4 Messages", "None"},   {u" /B = 3", 3, "Default Messages", "None"},
      {u"/Info=ALL", 3, "Default Messages", "All"}, {u"/B=2 /Info=Tool", 2, "Debug Messages", "Tool"},
  };
  for (const auto& c : cases) {
    FakeWindow window;
    RecordingSounds sounds;
    VEKviewMessageSub sub(window, sounds);
    ASSERT_EQ(sub.ViewerStartUp(c.line), VEKviewMessageSub::StartResult::Running) << narrow(c.line);
    EXPECT_EQ(sub.buffer(), c.buffer) << narrow(c.line);
    EXPECT_EQ(narrow(sub.title()), c.title) << narrow(c.line);
    EXPECT_EQ(narrow(window.caption), c.title) << narrow(c.line);
    // Filter 0 is for errors, 1 for warnings and 2 for information; the /Info switch sets the
    // last.
    EXPECT_EQ(narrow(window.filters[2]), c.info) << narrow(c.line);
    EXPECT_EQ(narrow(window.filters[1]), "All");
    EXPECT_EQ(narrow(window.filters[0]), "All");
    EXPECT_EQ(narrow(sub.lastExportFile()), "C:\\Msg0001.Txt");
    // Gives up the buffer's view. Several cases use the same buffer, and the next start on it
    // would be refused while this view is held.
    sub.Shutdown();
  }
}

TEST(ViewerStartUp, ABufferAboveFifteenShowsBufferThreeWithAWarning) {
  // An additional view can exist beside the viewer's own. It is registered before the start so
  // that it is there when the warning is put.
  const uint32_t watch = [] {
    uint32_t v = 0;
    VEKVMsgRegViewW(nullptr, 3, &v, 0, VEK_VIEW_ADDITIONAL, 0, nullptr);
    return v;
  }();
  ASSERT_NE(watch, 0u);
  vek::testkit::ScriptedMessageBox boxes;
  FakeWindow window;
  RecordingSounds sounds;
  VEKviewMessageSub sub(window, sounds);
  ASSERT_EQ(sub.ViewerStartUp(u"/B=20"), VEKviewMessageSub::StartResult::Running);
  EXPECT_EQ(sub.buffer(), 3);
  bool warned = false;
  const char *text = nullptr, *t = nullptr, *a = nullptr, *f = nullptr;
  int16_t category = 0, code = 0;
  int32_t time = 0;
  // Reads on until nothing is left, since other messages may lie around the warning. Both the text
  // and category 1, a warning, must match.
  while (VEKVMsgGetNextMsg(watch, &category, &text, &t, &a, &f, &time, &code, 0, 0, 0))
    if (std::string(text).find("Buffer numbers go from 1 to 15") != std::string::npos) warned = category == 1;
  EXPECT_TRUE(warned);
  sub.Shutdown();
  VEKVMsgUnRegView(watch, 0, 0, 0);
}

TEST(ViewerStartUp, ASecondViewOfTheBufferIsRefused) {
  vek::testkit::ScriptedMessageBox boxes;
  Viewer first;
  FakeWindow window;
  RecordingSounds sounds;
  VEKviewMessageSub second(window, sounds);
  // The first viewer holds the view of buffer 3, so this start must end as refused and not as
  // running.
  EXPECT_EQ(second.ViewerStartUp(u"/B=3"), VEKviewMessageSub::StartResult::ViewRefused);
}

TEST(ViewerStartUp, StoredSizesThatAreNoNumbersGiveTheirDefaults) {
  // Each bad value falls back by itself: a width that is a word gives 10590, and a height of
  // 99999, though a number, gives 5000. The valid column width of 1500 between them is still
  // taken.
  writeSettings(
      "[Default]\r\nWindowWidth=wide\r\nWindowHeight=99999\r\nWindowTop=120\r\nWindowLeft=1e9\r\n"
      "ColWidthText=abc\r\nColWidthApp=1500\r\nTimeOut=lots\r\n");
  // With no switch this is buffer 3, whose settings are in the Default section.
  Viewer v(u"");
  EXPECT_EQ(v.window.rect[2], 10590);
  EXPECT_EQ(v.window.rect[3], 5000);
  EXPECT_EQ(v.window.widths[1], 4405);  // left at the grid's own width
  EXPECT_EQ(v.window.widths[2], 1500);
  EXPECT_EQ(v.sub.pauseTimeOut(), 6);
}

TEST(ViewerShutdown, StoresWidthsAndThePlaceOnlyInTheNormalState) {
  {
    Viewer v(u"/B=7");
    v.window.widths[1] = 3000;
    v.window.rect[0] = 1500;
    v.window.rect[1] = 2500;
    // Column widths are stored in any state, but the place is not, because the place of a window
    // that is not in its normal state is not the one to return to.
    v.window.normal = false;
  }
  EXPECT_EQ(setting("Buffer7", "ColWidthText"), "3000");
  EXPECT_EQ(setting("Buffer7", "WindowTop"), "<none>");
  {
    Viewer v(u"/B=7");
    v.window.rect[0] = 1500;
    v.window.rect[1] = 2500;
  }
  // The rectangle is left, top, width, height, so the top comes from element 1.
  EXPECT_EQ(setting("Buffer7", "WindowTop"), "2500");
  EXPECT_EQ(setting("Buffer7", "WindowLeft"), "1500");
}

TEST(ViewerFilters, AFilterChangeRefillsAndStoresWarningsAndInformation) {
  Viewer v;
  VEKmsgPut("a warning", toBuffer(3, kWarning));
  VEKmsgPut("an error", toBuffer(3, kError));
  v.sub.ViewCallback();
  EXPECT_EQ(v.sub.rowCount(), 2);
  // Changes the text as a user would; SetViewFilter then reads it back from the window, stores it
  // and refills the list.
  v.window.filters[1] = u"None";
  v.sub.SetViewFilter(1);
  // The refill goes back to the buffer, so the error is listed again and the warning is left out.
  EXPECT_EQ(v.sub.rowCount(), 1);
  EXPECT_EQ(narrow(v.sub.grid()[1].cells[1]), "an error");
  EXPECT_EQ(setting("Default", "ViewCategory1"), "None");
  v.window.filters[0] = u"None";
  v.sub.SetViewFilter(0);
  // The error filter works for the running viewer but is not stored, unlike the other two.
  EXPECT_EQ(setting("Default", "ViewCategory0"), "<none>");
  EXPECT_EQ(v.sub.rowCount(), 0);
  // This text is not one of the fixed entries. Filling the list must leave it in the box, with All
  // and None still first.
  v.window.filters[2] = u"Who";
  v.sub.FillFilterList(2);
  ASSERT_GE(v.window.items[2].size(), 2u);
  EXPECT_EQ(narrow(v.window.items[2][0]), "All");
  EXPECT_EQ(narrow(v.window.items[2][1]), "None");
  EXPECT_EQ(narrow(v.window.filters[2]), "Who");
}

TEST(ViewerList, RowsShowGlyphColourAndTheDrainPlaysItsWorstSoundOnce) {
  Viewer v;
  VEKmsgPut("an error", toBuffer(3, kError));
  VEKmsgPut("a warning", toBuffer(3, kWarning));
  VEKmsgPut("an information", toBuffer(3, kInformation));
  v.sub.ViewCallback();
  v.sub.AddMessageRow(7, u"category seven", u"", u"", u"", 0);  // the buffers take categories 0-3 only
  v.sub.WriteEndMarker();
  ASSERT_EQ(v.sub.rowCount(), 4);
  struct {
    const char16_t* glyph;
    // Colours are red, green and blue from the high byte down: 0xFF8080 is 255, 128, 128.
    uint32_t colour;
  } const looks[] = {{u"\u00D7", 0xFF8080}, {u"w", 0xFFFF80}, {u" i", 0xEAF0E8}, {u"\u00BF", 0xFFC040}};
  for (int r = 1; r <= 4; ++r) {
    EXPECT_EQ(v.sub.grid()[size_t(r)].cells[0], looks[r - 1].glyph) << r;
    EXPECT_EQ(v.sub.grid()[size_t(r)].colour, looks[r - 1].colour) << r;
  }
  EXPECT_EQ(narrow(v.sub.grid()[5].cells[1]), "--- End of message list ---");
  // The three messages came in one drain, which plays only the sound of the gravest, here the
  // error. The row added by hand plays none.
  EXPECT_EQ(v.sounds.played, std::vector<std::u16string>{u"SystemExclamation"});
  // Painting is switched off while rows are added, so it must be on again after the drain.
  EXPECT_TRUE(v.window.painting);
  EXPECT_EQ(narrow(v.window.caption), "Default Messages");
}

TEST(ViewerList, ACriticalErrorSoundsTheHandAndPopsAMinimisedWindowUp) {
  Viewer v;
  // A critical error restores the window in both cases. It is brought to the front only when it is
  // not already kept on top.
  struct {
    bool onTop, paused, front;
  } const cases[] = {{false, false, true}, {true, false, false}};
  for (const auto& c : cases) {
    v.sub.SetAlwaysOnTop(c.onTop);
    v.window.minimised = true;
    v.window.inFront = false;
    // The recorder gathers over both rounds, so the earlier sound is removed first.
    v.sounds.played.clear();
    VEKmsgPut("critical", toBuffer(3, kCritical));
    v.sub.ViewCallback();
    EXPECT_EQ(v.sounds.played, std::vector<std::u16string>{u"SystemHand"});
    EXPECT_FALSE(v.window.minimised);
    EXPECT_EQ(v.window.inFront, c.front);
  }
}

TEST(ViewerList, InformationSoundsOnlyWhenTheSoundOptionIsInformation) {
  Viewer v;
  VEKmsgPut("info", toBuffer(3, kInformation));
  v.sub.ViewCallback();
  EXPECT_TRUE(v.sounds.played.empty());
  // Index 0 is information in the option's list. The change takes effect through SaveOptions, not
  // by setting the field.
  v.sub.options().soundIndex = 0;
  ASSERT_TRUE(v.sub.SaveOptions());
  VEKmsgPut("info", toBuffer(3, kInformation));
  v.sub.ViewCallback();
  EXPECT_EQ(v.sounds.played, std::vector<std::u16string>{u"SystemAsterisk"});
}

TEST(ViewerList, PastAThousandGridRowsAScreenfulOfTheOldestGoes) {
  Viewer v;
  int n = 0;
  const auto add = [&] {
    // Numbered texts let the first remaining row tell how many rows were dropped.
    v.sub.AddMessageRow(kError, u"m" + vek::toolcommon::fromAnsi(std::to_string(++n)), u"", u"", u"", 0);
  };
  while (v.sub.grid().size() <= 1000) add();
  EXPECT_EQ(narrow(v.sub.grid()[1].cells[1]), "m1");
  // A row in the middle, well away from the oldest rows that will go.
  v.window.current = 500;
  const std::u16string held = v.sub.grid()[500].cells[1];
  const int before = v.sub.rowCount();
  add();
  // One row is added and a screenful removed. With a screenful of 10, for example, m1 to m10 go
  // and m11 becomes the first.
  EXPECT_EQ(v.sub.rowCount(), before + 1 - v.sub.screenful());
  EXPECT_EQ(narrow(v.sub.grid()[1].cells[1]), "m" + std::to_string(1 + v.sub.screenful()));
  // The current row number must move up with its message, or the user's place in the list would
  // jump.
  EXPECT_EQ(v.sub.grid()[size_t(v.window.current)].cells[1], held);
  EXPECT_LE(v.sub.grid().size(), 1001u + size_t(v.sub.screenful()));
}

TEST(ViewerList, ACallbackInsideARefillWithoutMessagesFinishesTheList) {
  Viewer v;
  VEKmsgPut("one", toBuffer(3, kError));
  VEKmsgPut("two", toBuffer(3, kError));
  v.sub.ViewCallback();
  // The fake window runs this once, from within the refill's processEvents. The nested callback
  // finds nothing to drain but must not leave the list half done: painting, caption and end marker
  // are checked below.
  v.window.onProcessEvents = [&] { v.sub.ViewCallback(); };  // nothing new waits
  v.sub.RefillList();
  EXPECT_FALSE(v.sub.draining());
  EXPECT_TRUE(v.window.painting);
  EXPECT_EQ(narrow(v.window.caption), "Default Messages");
  // The end marker follows directly after the last message.
  EXPECT_EQ(narrow(v.sub.grid()[size_t(v.sub.rowCount() + 1)].cells[1]), "--- End of message list ---");
}

TEST(ViewerList, ThreeLinesInAWideColumnAreThreeLineHeightsAndTheMargin) {
  Viewer v;
  EXPECT_EQ(v.sub.TextRowHeight(u"one\r\ntwo\r\nthree", 1), 3 * 200 + 60);
  // A text without characters has no line height at all, only the margin.
  EXPECT_EQ(v.sub.TextRowHeight(u"", 1), 60);
  // 50 characters are 5000 twips: in a column of 4405 that wraps to two lines.
  EXPECT_EQ(v.sub.TextRowHeight(std::u16string(50, u'x'), 1), 2 * 200 + 60);
}

TEST(ViewerPause, AClickPausesForTheTimeOutsTicksAndZeroTurnsPausingOff) {
  Viewer v;
  v.sub.HoldPause();
  EXPECT_TRUE(v.sub.paused());
  EXPECT_TRUE(v.window.pauseButton);
  EXPECT_EQ(narrow(v.window.pauseMenu), "&Run");
  int ticks = 0;
  // Ticks are called by hand, so no real time passes. The limit of 20 ends the loop if the pause
  // is never released.
  while (v.sub.paused() && ticks < 20) {
    v.sub.PauseTick();
    ++ticks;
  }
  EXPECT_EQ(ticks, 7);  // six ticks down, the seventh releases
  EXPECT_EQ(narrow(v.window.pauseMenu), "&Pause");
  v.sub.options().timeOutText = u"0";
  ASSERT_TRUE(v.sub.SaveOptions());
  // With a time-out of 0 the hold has no effect: the button stays up and the menu keeps its text.
  v.sub.HoldPause();
  EXPECT_FALSE(v.sub.paused());
  EXPECT_FALSE(v.window.pauseButton);
  EXPECT_EQ(narrow(v.window.pauseMenu), "&Pause");
}

TEST(ViewerOptions, TheChecksRefuseWhatTheyMustAndStoreNormalisedTexts) {
  vek::testkit::ScriptedMessageBox boxes;
  Viewer v;
  // A time-out must be a multiple of 10 and not negative. A number without a unit takes the
  // field's own: the interval 30 is read as 30 hours and is too long, while the deletion time 3
  // becomes 3 m. In the interval, 1 m is a month, not a minute, so it is refused as well. Texts in
  // brackets are stored as they stand.
  struct {
    const char16_t* timeOut;
    const char16_t* interval;
    const char16_t* deletion;
    bool stored;
    const char* interval_stored;
    const char* deletion_stored;
  } const cases[] = {
      {u"25", u"1 h", u"1 m", false, "", ""},  {u"-10", u"1 h", u"1 m", false, "", ""},
      {u"abc", u"1 h", u"1 m", false, "", ""}, {u"60", u"30", u"1 m", false, "", ""},
      {u"60", u"1 m", u"1 m", false, "", ""},  {u"60", u"30min", u"3", true, "30 min", "3 m"},
      {u"60", u"1 h", u"11 y", false, "", ""}, {u"0", u"", u"(Default 1 m)", true, "", "(Default 1 m)"},
  };
  for (const auto& c : cases) {
    // Drops the edits of the round before, so a refused text cannot spoil the next case.
    v.sub.LoadOptions();
    v.sub.options().timeOutText = c.timeOut;
    v.sub.options().interval = c.interval;
    v.sub.options().deletion = c.deletion;
    EXPECT_EQ(v.sub.SaveOptions(), c.stored) << narrow(c.timeOut) << " " << narrow(c.interval);
    // Only accepted rows name a stored text to compare, which is the normalised form and not what
    // was typed.
    if (c.stored) {
      EXPECT_EQ(setting("Default", "SaveTimePerFile"), c.interval_stored);
      EXPECT_EQ(setting("Default", "SaveDeleteTime"), c.deletion_stored);
    }
  }
}

TEST(ViewerOptions, TheCheckMessagesAreTheOnesOfTheDialog) {
  vek::testkit::ScriptedMessageBox boxes;
  const uint32_t watch = [] {
    uint32_t view = 0;
    VEKVMsgRegViewW(nullptr, 3, &view, 0, VEK_VIEW_ADDITIONAL, 0, nullptr);
    return view;
  }();
  Viewer v;
  // One field at a time is wrong, and it is put right before the next is spoiled, so each refusal
  // comes from its own check.
  v.sub.options().timeOutText = u"25";
  EXPECT_FALSE(v.sub.SaveOptions());
  v.sub.options().timeOutText = u"60";
  v.sub.options().interval = u"30";
  EXPECT_FALSE(v.sub.SaveOptions());
  v.sub.options().interval = u"1 h";
  v.sub.options().deletion = u"11 y";
  EXPECT_FALSE(v.sub.SaveOptions());
  std::string all;
  const char *text = nullptr, *t = nullptr, *a = nullptr, *f = nullptr;
  int16_t category = 0, code = 0;
  int32_t time = 0;
  while (VEKVMsgGetNextMsg(watch, &category, &text, &t, &a, &f, &time, &code, 0, 0, 0)) all += std::string(text) + "\n";
  // A message counts whether it reached the buffer or a message box.
  const auto seen = [&](const std::string& s) { return all.find(s) != std::string::npos || boxes.sawText(s); };
  EXPECT_TRUE(seen("The The scroll lock time-out must be a factor of 10 seconds.")) << all;
  EXPECT_TRUE(seen("The 'Interval to start a new file' must be in the range '1 min' to '1 h'."));
  EXPECT_TRUE(seen("The setting 'Delete files older than' must be in the range '1 d' to '10 y'."));
  VEKVMsgUnRegView(watch, 0, 0, 0);
}

TEST(ViewerOptions, WordsAndCategoriesConvertIgnoringCase) {
  // List indexes and categories are different numberings: index 0 is information, while category 0
  // is an error. They agree for warnings, 1, and critical errors, 3. An unknown word gives 0 in
  // both, and so a different meaning in each.
  EXPECT_EQ(ListIndexFromWord(u"critical error"), 3);
  EXPECT_EQ(ListIndexFromWord(u"whatever"), 0);
  EXPECT_EQ(CategoryFromWord(u"warning"), kWarning);
  EXPECT_EQ(CategoryFromWord(u"whatever"), kError);
  EXPECT_EQ(narrow(WordFromListIndex(3)), "CRITICAL ERROR");
  EXPECT_EQ(narrow(WordFromCategory(kInformation)), "INFORMATION");
  writeSettings("[Default]\r\nSoundCategory=warning\r\nTimeFormat=time and date\r\nSaveMessages=...\r\n");
  Viewer v;
  EXPECT_EQ(v.sub.options().soundIndex, 1);
  EXPECT_EQ(v.sub.soundCategory(), kWarning);
  EXPECT_TRUE(v.sub.dateAndTime());
  // The three dots load as state 2 and must be written back unchanged by the save below.
  EXPECT_EQ(v.sub.options().saveState, 2);
  v.sub.options().popUpIndex = 3;
  ASSERT_TRUE(v.sub.SaveOptions());
  EXPECT_EQ(setting("Default", "AutoStartCategory"), "CRITICAL ERROR");
  EXPECT_EQ(setting("Default", "SoundCategory"), "WARNING");
  EXPECT_EQ(setting("Default", "SaveMessages"), "...");
}

TEST(ViewerCommands, CopyTakesTheSelectedRowsAndBeepsOnNothing) {
  Viewer v;
  v.sub.CopyAll();
  EXPECT_EQ(v.window.beeps, 1);
  for (int i = 1; i <= 10; ++i)
    v.sub.AddMessageRow(kError, u"row " + vek::toolcommon::fromAnsi(std::to_string(i)), u"", u"app", u"", 0);
  v.sub.WriteEndMarker();
  // Rows 5 to 9 with both ends included make five lines, without a heading line.
  v.window.current = 5;
  v.window.selectionEnd = 9;
  v.sub.CopySelection();
  std::string copied = narrow(v.window.clipboard);
  EXPECT_EQ(std::count(copied.begin(), copied.end(), '\n'), 5);
  // The glyph is one byte and a tab follows, so the text starts at offset 2. The search for the
  // next tab starts at 3 to pass over the first.
  EXPECT_EQ(copied.substr(0, copied.find('\t', 3) + 1).find("row 5"), 2u) << copied;
  // Ten messages fill rows 1 to 10, so row 11 is the end marker, which is not a message and cannot
  // be copied.
  v.window.current = v.window.selectionEnd = 11;  // the end row
  v.sub.CopySelection();
  EXPECT_EQ(v.window.beeps, 2);
  v.sub.CopyAll();
  // Copying everything puts the column headings first, unlike copying a selection.
  EXPECT_EQ(narrow(v.window.clipboard).rfind("C\tText\tApplication\tEvent\tTime\tFrom\r\n", 0), 0u);
}

TEST(ViewerExport, PrintToFileNowDumpsTheListAndAddsNoRow) {
  Viewer v;
  VEKmsgPut("first line\r\nsecond line", toBuffer(3, kError));
  v.sub.ViewCallback();
  // The request is an ordinary message recognised by its text, whatever the case of its letters.
  // The drain writes the dump and lists no row for it.
  VEKmsgPut("pRINT TO FILE NOW!", toBuffer(3, kInformation));
  v.sub.ViewCallback();
  EXPECT_EQ(v.sub.rowCount(), 1);
  const std::string folder = VEKviewMessageSub::dumpFolder();
  const std::string dump = readFile(folder + "/Msg0001.Txt");
  EXPECT_EQ(dump.substr(0, dump.find("\r\n") + 2), "C\tText\tApplication\tEvent\tTime\tFrom\r\n");
  // Each of the two characters of the line break becomes a space, which keeps a message on one
  // line of the dump.
  EXPECT_NE(dump.find("\tfirst line  second line\t"), std::string::npos) << dump;
  // One line for the headings and one for the single message.
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 2);
  v.sub.DumpToFile();
  EXPECT_TRUE(std::filesystem::exists(folder + "/Msg0002.Txt"));
  v.window.saveAnswer = u"";
  v.sub.SaveAs();
  // Save As proposes the name of the last dump, not the next free one.
  EXPECT_EQ(narrow(v.window.proposedFile), "Msg0002.Txt");
  EXPECT_EQ(narrow(v.window.proposedFolder), folder);
  // A refill lists the request as a row.
  v.sub.RefillList();
  EXPECT_EQ(v.sub.rowCount(), 2);
}

TEST(ViewerExport, TheDumpReplacesALinkInsteadOfWritingThroughIt) {
  Viewer v;
  const std::string folder = VEKviewMessageSub::dumpFolder();
  // No dump has been made yet, so the folder may be missing.
  std::filesystem::create_directories(folder);
  const std::string elsewhere = folder + "/elsewhere.txt";
  std::ofstream(elsewhere) << "keep";
  // The link stands where the first dump will go. Writing through it would overwrite the text in
  // the other file; the dump must put a regular file in its place.
  std::filesystem::create_symlink(elsewhere, folder + "/Msg0001.Txt");
  v.sub.DumpToFile();
  EXPECT_EQ(readFile(elsewhere), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(folder + "/Msg0001.Txt"));
}

TEST(ViewerExport, AFileThatCannotBeWrittenIsReported) {
  const uint32_t watch = [] {
    uint32_t view = 0;
    VEKVMsgRegViewW(nullptr, 3, &view, 0, VEK_VIEW_ADDITIONAL, 0, nullptr);
    return view;
  }();
  Viewer v;
  // The folders in this path do not exist, so the file cannot be created. The failure is reported
  // as a message, which the additional view picks up.
  v.window.saveAnswer = vek::toolcommon::fromAnsi(VEKviewMessageSub::dumpFolder() + "/no/such/folder/x.txt");
  v.sub.SaveAs();
  bool reported = false;
  const char *text = nullptr, *t = nullptr, *a = nullptr, *f = nullptr;
  int16_t category = 0, code = 0;
  int32_t time = 0;
  while (VEKVMsgGetNextMsg(watch, &category, &text, &t, &a, &f, &time, &code, 0, 0, 0))
    if (std::string(text).find("could not be written") != std::string::npos) reported = true;
  EXPECT_TRUE(reported);
  VEKVMsgUnRegView(watch, 0, 0, 0);
}

TEST(ViewerExport, TheTenThousandthDumpKeepsTheLastFourDigits) {
  Viewer v;
  for (int i = 0; i < 10000; ++i) v.sub.DumpToFile();
  // The name keeps four digits, so 10000 appears as 0000 while the counter itself goes on.
  EXPECT_EQ(narrow(v.sub.lastExportFile()), "c:\\Msg0000.Txt");
  EXPECT_EQ(v.sub.dumpCounter(), 10000u);
}

TEST(ViewerTimeLength, TheCheckNormalisesAcceptedTexts) {
  // The unit applies to a number given without one: 30 with h means 30 hours and is over the
  // limit, while 3 with m becomes 3 m.
  struct {
    const char16_t* text;
    const char16_t* unit;
    const char16_t* low;
    const char16_t* high;
    bool ok;
    const char* out;
  } const cases[] = {
      {u"30min", u"h", u"1 min", u"1 h", true, "30 min"}, {u"30", u"h", u"1 min", u"1 h", false, ""},
      {u"1 m", u"h", u"1 min", u"1 h", false, ""},        {u"3", u"m", u"1 d", u"10 y", true, "3 m"},
      {u"11 y", u"m", u"1 d", u"10 y", false, ""},        {u"(default)", u"m", u"1 d", u"10 y", true, "(default)"},
  };
  for (const auto& c : cases) {
    // The check rewrites its argument, so each case works on a copy.
    std::u16string text = c.text;
    EXPECT_EQ(CheckTimeLength(text, c.unit, c.low, c.high), c.ok) << narrow(c.text);
    // After a refusal the content of the text is not checked.
    if (c.ok) {
      EXPECT_EQ(narrow(text), c.out);
    }
  }
}

TEST(ViewerOptions, ViewOpensTheLogFolderWithTheDesktopsOpener) {
  // The test run must set this variable, since a string cannot be built from a null pointer.
  const std::string root = std::getenv("VEK_TEST_ROOT");
  const std::string opener = root + "/opener.sh";
  // The script stands in for the desktop's opener and writes its first argument to a file, where
  // the test can read which folder was asked for.
  std::ofstream(opener) << "#!/bin/sh\necho \"$1\" > \"" << root << "/opened.txt\"\n";
  // The script must be executable before the viewer can run it.
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  ::setenv("VEK_DESKTOP_OPENER", opener.c_str(), 1);
  Viewer v;
  EXPECT_TRUE(v.sub.ViewLogFolder());
  std::string opened;
  // The opener may finish after the call has returned, so the file is polled for about 10 seconds,
  // 500 times 20 ms. An empty result also means waiting on, since the shell creates the file
  // before it writes the line.
  for (int i = 0; i < 500 && opened.empty(); ++i) {
    opened = readFile(root + "/opened.txt");
    if (opened.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ::unsetenv("VEK_DESKTOP_OPENER");
  EXPECT_NE(opened.find("VEKlogFiles"), std::string::npos) << opened;
  EXPECT_EQ(opened.find('\\'), std::string::npos) << opened;  // the host form of the folder
}
