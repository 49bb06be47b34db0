// File watches in one process: kick ids and their order, kick ids read while another thread
// kicks, the re-entry rule, two watches of one client, a queued kick of a removed watch, misuse of
// handles.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "loops/filewatch/file_watch.h"
#include "loops/tests/loops_test_support.h"
#include "testkit/isolation.h"
#include "vekglib/file_watch.h"

namespace {

// Checks the file watches through their exported functions, with this process as both watcher and
// changer. The callbacks are plain functions without a context, so they record into these globals,
// which the fixture empties before each test. A change declared in the registering thread runs the
// callbacks before the call returns, while one declared in another thread is queued until this
// thread pumps its messages. Tests that use a second thread therefore join it first and then pump.
std::vector<uint32_t> g_kicks;
std::vector<std::string> g_reports;
// The watch whose kick declares the file changed once more; 0 for none.
uint32_t g_redeclareOn = 0;
std::string g_file;

// Clears g_redeclareOn before declaring the change, so that the nested call happens once even if
// the same watch is kicked again.
int32_t onKick(uint32_t wParam, uint32_t watch) {
  EXPECT_EQ(wParam, 1u);
  g_kicks.push_back(watch);
  if (watch == g_redeclareOn) {
    g_redeclareOn = 0;
    FileWatchFileChanged(g_file.c_str(), nullptr);
  }
  return 1;
}

// Joins attributes and text into one string, such as "32:Use of a non-registred VEKfileWatch
// client", so a test can compare both at once.
void onReport(const std::string& text, uint32_t attributes) {
  g_reports.push_back(std::to_string(attributes) + ":" + text);
}

class FileWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.writeFile("x.ini", "[a]\r\n");
    g_file = machine_.root() + "/x.ini";
    g_kicks.clear();
    g_reports.clear();
    // Set before the client is registered, so that reports of the registration are recorded as
    // well.
    previous_ = vek::loops::setWatchReportHookForTesting(onReport);
    ASSERT_EQ(
        FileWatchRegClient(&client_, reinterpret_cast<uintptr_t>(&onKick), nullptr, FWE_Callback, 0, nullptr, "t"), -1);
  }
  void TearDown() override {
    // Unregisters while the test's hook is still in place, and only then puts back the previous
    // one.
    FileWatchUnRegClient(client_);
    vek::loops::setWatchReportHookForTesting(previous_);
  }
  uint32_t add() {
    uint32_t watch = 0;
    // The tag 77 is read back by the test of two watches.
    EXPECT_EQ(FileWatchAddItem(client_, &watch, g_file.c_str(), 1, 77, 0, nullptr, nullptr), -1);
    return watch;
  }

  vek::testkit::IsolatedMachine machine_;  // for its folder
  uint32_t client_ = 0;
  vek::loops::WatchReportHook previous_ = nullptr;
};

TEST(FileWatchKickIds, CompareInSerialOrder) {
  struct Case {
    uint32_t a, b;
    int sign;
  };
  // The ids compare by their distance modulo 2^32: 1 - 0xFFFFFFFF is 2, so 1 is the later one
  // although its plain value is smaller. This keeps the order right across a wrap.
  const Case cases[] = {{0, 0, 0}, {0, 5, -1}, {5, 0, 1}, {1, 0xFFFFFFFFu, 1}, {0xFFFFFFFFu, 1, -1},
                        {7, 7, 0}, {8, 7, 1}};
  for (const Case& c : cases) {
    const int32_t r = FileWatchCompareKickIDs(c.a, c.b);
    // Reduces the result to -1, 0 or 1, as only its sign counts.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
  }
}

TEST_F(FileWatch, TwoWatchesAreKickedInOrderAndTheKickIdWraps) {
  const uint32_t first = add(), second = add();
  uint32_t tag = 0;
  EXPECT_EQ(FileWatchGetWatchTag(first, &tag), -1);
  EXPECT_EQ(tag, 77u);
  // Set through the first watch and read through the second: both watch the same file and share
  // its kick id. The next id after 0xFFFFFFFF is 1, not 0.
  vek::loops::setKickIdForTesting(first, 0xFFFFFFFFu);
  EXPECT_EQ(FileWatchFileChanged(g_file.c_str(), nullptr), -1);
  EXPECT_EQ(g_kicks, (std::vector<uint32_t>{first, second}));
  uint32_t id = 0;
  EXPECT_EQ(FileWatchGetWatchKickID(second, &id), -1);
  EXPECT_EQ(id, 1u);
}

TEST_F(FileWatch, ChangeDeclaredDuringTheKickTellsTheWatchesUpToTheLastCompletedAgain) {
  const uint32_t w1 = add(), w2 = add(), w3 = add();
  g_redeclareOn = w2;
  FileWatchFileChanged(g_file.c_str(), nullptr);
  // The second change is declared while w2 is being told. w1 was already done and is told again at
  // the end; w3 comes after the declaration, so its one call covers both changes. The kick id
  // still counts two.
  EXPECT_EQ(g_kicks, (std::vector<uint32_t>{w1, w2, w3, w1}));
  EXPECT_EQ(
      g_reports,
      (std::vector<std::string>{
          "1073741858:VEKfileWatch: File marked changed during change notification. Is there really a change???"}));
  uint32_t id = 0;
  FileWatchGetWatchKickID(w3, &id);
  EXPECT_EQ(id, 2u);
}

TEST_F(FileWatch, RemovingAWatchDropsItsQueuedKick) {
  const uint32_t doomed = add();
  std::thread([] { FileWatchFileChanged(g_file.c_str(), nullptr); }).join();
  EXPECT_TRUE(g_kicks.empty());  // queued for this thread
  EXPECT_EQ(FileWatchRemoveItem(doomed), -1);
  // Gives a kick that was still queued the time to arrive. The second half of the test then shows
  // that the same pumping does deliver the kick of a living watch.
  vek::loops::testing::pumpFor(200);
  EXPECT_TRUE(g_kicks.empty());
  const uint32_t kept = add();
  std::thread([] { FileWatchFileChanged(g_file.c_str(), nullptr); }).join();
  EXPECT_TRUE(vek::loops::testing::pumpUntil([] { return !g_kicks.empty(); }));
  EXPECT_EQ(g_kicks, (std::vector<uint32_t>{kept}));
}

// A watch's kick id is read without the table lock while another thread kicks the file.
TEST_F(FileWatch, TheKickIdIsReadWhileAnotherThreadKicks) {
  const uint32_t watch = add();
  constexpr uint32_t kKicks = 200;
  std::atomic<bool> kicked{false};
  std::thread kicker([&kicked] {
    for (uint32_t i = 0; i < kKicks; ++i) FileWatchFileChanged(g_file.c_str(), nullptr);
    kicked = true;
  });
  uint32_t last = 0;
  for (bool done = false; !done;) {
    // Read before the kick id: once it is true all kicks have been made, so the id fetched in that
    // last pass is the final one and must equal kKicks.
    done = kicked;
    uint32_t id = 0;
    EXPECT_EQ(FileWatchGetWatchKickID(watch, &id), -1);
    EXPECT_GE(FileWatchCompareKickIDs(id, last), 0) << "kick ids only grow";
    last = id;
  }
  kicker.join();
  EXPECT_EQ(last, kKicks);
  EXPECT_EQ(FileWatchRemoveItem(watch), -1);
}

TEST_F(FileWatch, NothingWatchedMeansNoLookUp) {
  const uint32_t w = add();
  EXPECT_EQ(FileWatchRemoveItem(w), -1);
  // The counter must not move: without any watch, the declaration ends before the file is looked
  // up.
  const uint64_t before = vek::loops::watchedFileLookups();
  FileWatchFileChanged(g_file.c_str(), nullptr);
  EXPECT_EQ(vek::loops::watchedFileLookups(), before);
  EXPECT_TRUE(g_kicks.empty());
}

TEST_F(FileWatch, MisusedHandles) {
  // Handle 0 and an unknown handle are treated differently: unregistering 0 succeeds silently,
  // while client_ + 8 fails with a report. The outputs start at 9 to show that failing calls set
  // them to 0. The six calls leave just two reports.
  EXPECT_EQ(FileWatchUnRegClient(0), -1);
  EXPECT_EQ(FileWatchUnRegClient(client_ + 8), 0);
  uint32_t attrs = 9, watch = 9;
  EXPECT_EQ(FileWatchGetClientAttrs(0, &attrs), 0);
  EXPECT_EQ(attrs, 0u);
  EXPECT_EQ(FileWatchAddItem(client_ + 8, &watch, g_file.c_str(), 1, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(watch, 0u);
  EXPECT_EQ(FileWatchRemoveItem(0), -1);
  EXPECT_EQ(FileWatchGetWatchName(0), nullptr);
  EXPECT_EQ(g_reports, (std::vector<std::string>{"32:Unregistring a non-registred VEKfileWatch client",
                                                 "32:Use of a non-registred VEKfileWatch client"}));
  EXPECT_STREQ(FileWatchGetClientName(client_), "t");
}

TEST_F(FileWatch, NamesAndTheListOfWatchedFiles) {
  EXPECT_EQ(FileWatchSetClientNameW(client_, u"renamed"), -1);
  EXPECT_STREQ(FileWatchGetClientName(client_), "renamed");
  uint32_t watch = 0;
  // Widens byte by byte, which is right only for a path of ASCII characters.
  const std::u16string file(g_file.begin(), g_file.end());
  EXPECT_EQ(FileWatchAddItemW(client_, &watch, file.c_str(), 1, 0, 0, nullptr, u"my watch"), -1);
  EXPECT_STREQ(FileWatchGetWatchName(watch), "my watch");
  const std::string canonical = FileWatchGetFileName(watch);
  EXPECT_EQ(_FileWatchGetFirstFilePos(), -1);
  // All bits set, the same value as the -1 of _FileWatchGetFirstFilePos, starts the walk. The
  // position is 0 after the only file, which marks the end of the list.
  uint32_t position = 0xFFFFFFFFu;
  const char* name = nullptr;
  const uint32_t record = _FileWatchGetNextFile(&position, &name);
  ASSERT_NE(record, 0u);
  EXPECT_EQ(name, canonical);
  EXPECT_EQ(position, 0u);
  uint32_t at = _FileWatchGetFirstFileClientPos(record);
  EXPECT_STREQ(_FileWatchGetFileClient(0, &at), "renamed");
  EXPECT_EQ(at, 0u);
  EXPECT_EQ(FileWatchFileChangedW(file.c_str(), nullptr), -1);
  EXPECT_EQ(g_kicks, (std::vector<uint32_t>{watch}));
  EXPECT_EQ(FileWatchSetClientNameW(client_ + 8, u"x"), 0);
  EXPECT_EQ(g_reports.back(), "32:Changing name of a non-registred VEKfileWatch client");
}

}  // namespace
