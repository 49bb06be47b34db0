// The message buffers: rings per category, views with filters, exclusive views, the start of the
// viewer program, the buffer log files, and producers and viewers in separate processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "msgsystem/message_buffers.h"
#include "paths/virtual_path.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/host_path.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"
#include "vekglib/shared_heap.h"
#include "vekglib/vmsg.h"

namespace msgbuf = vek::msgsystem::msgbuf;

namespace {

constexpr uint32_t kRoute = 0x40000000u;
// The buffer number sits four bits up and the category in the lowest bits, so kBuffer3 | kWarning
// is 0x40000031, the value that the process tests below write out.
constexpr uint32_t kBuffer3 = kRoute | 0x30;
// The values serve as indexes into the viewed categories and give the reading order within one
// second. They are no scale of gravity: an error is 0 and a warning 1.
enum : uint32_t { kError = 0, kWarning = 1, kInfo = 2, kCritical = 3 };

// Callers write the settings before a view or a put makes the buffer. The folder is created first
// because opening a file for writing doesn't create it; an earlier file is replaced.
void writeSettings(const std::string& text) {
  const std::string path = vek::files::toHostPath(vek::paths::translateVirtualPath("CurrentUser:\\VEKVMsg.Ini"));
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

// The category starts at -1, which no message has, so the check for 0 at the end of a read proves
// that the call wrote it. The time is an int32_t because the reads pass flags of 0.
struct Read {
  int16_t category = -1;
  std::string text, client;
  int32_t time = 0;
};

// Reads until the view has nothing more. With `fromStart` the first round restarts the view and
// the later rounds go on from there; otherwise it begins where the last read stopped.
std::vector<Read> readAll(uint32_t view, bool fromStart = false) {
  std::vector<Read> all;
  for (bool first = fromStart;; first = false) {
    Read r;
    const char *text = nullptr, *thread = nullptr, *client = nullptr, *from = nullptr;
    int16_t code = 0;
    const int32_t got =
        first ? VEKVMsgGetFirstMsg(view, &r.category, &text, &thread, &client, &from, &r.time, &code, 0, 0, 0)
              : VEKVMsgGetNextMsg(view, &r.category, &text, &thread, &client, &from, &r.time, &code, 0, 0, 0);
    // The end isn't silent: the call resets the category to 0 and hands out an empty text.
    if (!got) {
      EXPECT_EQ(r.category, 0);
      EXPECT_STREQ(text, "");
      return all;
    }
    // The texts are copied at once, because the pointers lead to result slots that the next call
    // fills again.
    r.text = text;
    r.client = client;
    all.push_back(r);
  }
}

// The view has no callback, so a test must poll it. The caller has to unregister it, as an open
// view keeps the buffer and its messages alive for later tests.
uint32_t additionalView(int buffer = 3) {
  uint32_t view = 0;
  EXPECT_EQ(VEKVMsgRegViewW(nullptr, buffer, &view, 0, VEK_VIEW_ADDITIONAL, 0, nullptr), -1);
  EXPECT_NE(view, 0u);
  return view;
}

// VEK_TEST_ROOT must be set before the tests run, since a string can't be made from a null
// pointer.
std::string testRoot() { return std::getenv("VEK_TEST_ROOT"); }

// Waits for the wall clock's next second, so that the puts that follow share one time stamp
// (records are ordered by their second first, and a busy machine can take a while for a few puts).
void startAtANewSecond() {
  using namespace std::chrono;
  // At 12:00:00.400 this sleeps until 12:00:01.001; the extra millisecond puts the wake-up past
  // the boundary and not on it.
  const auto now = system_clock::now();
  std::this_thread::sleep_until(ceil<seconds>(now) + milliseconds(1));
}

// One line stands for one start of the viewer. A file that doesn't exist yet can't be read from
// and gives an empty list, which counts as no starts.
std::vector<std::string> viewerStarts() {
  std::ifstream in(testRoot() + "/viewer-starts.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits (at most ten seconds) until the stand-in viewer has written `count` lines.
std::vector<std::string> waitForViewerStarts(size_t count) {
  // The steady clock keeps the limit right when the wall clock is set. On a timeout the lines
  // found so far come back, so callers must check the number themselves; a count of 0 returns
  // without waiting.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (viewerStarts().size() < count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return viewerStarts();
}

}  // namespace

TEST(MsgBuffers, TheRingKeepsTheNewestMessagesOfEachCategory) {
  vek::testkit::ScriptedMessageBox boxes;
  const uint32_t view = additionalView();
  // The loop puts 201 errors into a ring that holds 200, so "error 0" is lost. With the warning,
  // which has a ring of its own, 201 messages remain to be read.
  for (int i = 0; i <= 200; ++i) VEKmsgPut(("error " + std::to_string(i)).c_str(), kBuffer3 | kError);
  VEKmsgPut("a warning", kBuffer3 | kWarning);
  const std::vector<Read> read = readAll(view);
  ASSERT_EQ(read.size(), 201u);
  EXPECT_EQ(read.front().text, "error 1");  // the 201st overwrote the first
  EXPECT_EQ(read[199].text, "error 200");
  EXPECT_EQ(read.back().text, "a warning");
  // Reading moved the view's position to the end, but took nothing out of the rings.
  EXPECT_TRUE(readAll(view).empty());
  // Read again from the start: everything the rings hold.
  EXPECT_EQ(readAll(view, true).size(), 201u);
  VEKVMsgUnRegView(view, 0, 0, 0);
}

TEST(MsgBuffers, CapacitiesComeFromTheSettingsAndAreAtLeastOne) {
  vek::testkit::ScriptedMessageBox boxes;
  // The sizes 0 and -5 are both raised to 1, while 3 is taken as it is. Five rounds of puts
  // therefore leave one error, one warning and three critical errors.
  writeSettings("[DEFAULT]\r\nBufferSizeErrors=0\r\nBufferSizeWarnings=-5\r\nBufferSizeCritErrors=3\r\n");
  const uint32_t view = additionalView();
  // The expected order needs one common second. If the clock ticked after c3 was put, c2 and c3
  // would be read before e4 and w4.
  startAtANewSecond();
  for (int i = 0; i < 5; ++i) {
    VEKmsgPut(("e" + std::to_string(i)).c_str(), kBuffer3 | kError);
    VEKmsgPut(("w" + std::to_string(i)).c_str(), kBuffer3 | kWarning);
    VEKmsgPut(("c" + std::to_string(i)).c_str(), kBuffer3 | kCritical);
  }
  std::vector<std::string> texts;
  for (const Read& r : readAll(view)) texts.push_back(r.text);
  // Oldest first; within one second errors, warnings, information, critical errors.
  EXPECT_EQ(texts, (std::vector<std::string>{"e4", "w4", "c2", "c3", "c4"}));
  VEKVMsgUnRegView(view, 0, 0, 0);
}

TEST(MsgBuffers, FiltersChooseWhatAViewReads) {
  vek::testkit::ScriptedMessageBox boxes;
  const uint32_t view = additionalView();
  for (int i = 0; i < 300; ++i) VEKmsgPut("information", kBuffer3 | kInfo);
  EXPECT_TRUE(readAll(view).empty());  // new views filter information with "None"
  VEKmsgRegProcClient("Tool", 0, nullptr, 0, 0);
  // Opening the filter doesn't bring back the 300 messages put before: the read below finds just
  // "seen".
  VEKVMsgSetView(view, kInfo, "All", 0, 0, 0);
  VEKVMsgSetView(view, kError, "Other tool", 0, 0, 0);
  VEKmsgPut("seen", kBuffer3 | kInfo);
  VEKmsgPut("not from the other tool", kBuffer3 | kError);
  const std::vector<Read> read = readAll(view);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].text, "seen");
  EXPECT_EQ(read[0].client, "Tool");
  // Filters match a client's name without regard to case: "tool" lets the messages of "Tool"
  // through. The error that the earlier filter held back doesn't return.
  VEKVMsgSetView(view, kError, "tool", 0, 0, 0);
  VEKmsgPut("from the tool", kBuffer3 | kError);
  ASSERT_EQ(readAll(view).size(), 1u);
  VEKVMsgUnRegView(view, 0, 0, 0);
}

// A buffer shows a message as it was put, also when whoever still holds the record changes it
// afterwards: a thread's first error, or a record put as it is.
TEST(MsgBuffers, AMessageStaysAsItWasPutWhenItsHoldersChangeIt) {
  vek::testkit::ScriptedMessageBox boxes;
  VEKmsgRegProcClient("Tool", 0, nullptr, 0, 0);
  const uint32_t view = additionalView();
  // New views leave information out, so without this the record that is later turned into
  // information would be missing from the read.
  VEKVMsgSetView(view, kInfo, "All", 0, 0, 0);
  // The thread routes to buffer 3 and is made current before the puts, so that it is the one to
  // remember the first error. The later error doesn't replace it.
  const uint32_t job = VEKmsgNewThread(0, "job", kRoute | 0x30, 0, 0);
  VEKmsgSetCurThread(0, job, 0, 0);
  VEKmsgPut("the first error", kBuffer3 | kError);
  VEKmsgPut("a later error", kBuffer3 | kError);
  VEKmsgRemoveCurThread(0, 0);
  const uint32_t first = VEKmsgThreadGetFirstError(job);
  ASSERT_NE(first, 0u);
  // The thread's record is changed after its put; the buffer must go on showing the old text and
  // category.
  VEKmsgSetMsgText(first, "the first error, changed");
  VEKmsgSetMsgCat(first, kInfo);
  // This adds a further message and doesn't update the earlier one, so the buffer ends up with
  // both "the first error" and "the first error, changed".
  EXPECT_EQ(VEKmsgPutMsg(first), 17);  // put again as it is now
  vek::msgsystem::MsgRecord* own = vek::msgsystem::MsgRecord::create("prepared", "", "Elsewhere");
  own->attributes = kBuffer3 | kWarning;
  EXPECT_EQ(VEKmsgPutMsg(vek::sharedOffset(own)), 17);
  // The test still owns this record, and changes text and category before giving up its reference.
  // The view must read "prepared" as a warning all the same.
  own->text.assign("prepared, changed");
  own->attributes = kBuffer3 | kError;
  vek::msgsystem::release(own);
  VEKmsgSetMsgText(first, "changed once more");
  // Sorting by text makes the comparison independent of the clock, since the reading order changes
  // when a second passes between the puts.
  std::vector<std::pair<std::string, int16_t>> read;
  for (const Read& r : readAll(view, true)) read.emplace_back(r.text, r.category);
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, (std::vector<std::pair<std::string, int16_t>>{{"a later error", kError},
                                                                {"prepared", kWarning},
                                                                {"the first error", kError},
                                                                {"the first error, changed", kInfo}}));
  VEKVMsgUnRegView(view, 0, 0, 0);
  VEKmsgReleaseThread(job);
}

// Threads that put into one buffer while a view reads: every message read is whole and comes
// from one of the puts, each thread's messages in the order it put them, and the buffer counts
// every put; a slot's earlier message goes while its reader may still be at the next one.
TEST(MsgBuffers, ThreadsPutIntoOneBufferWhileAViewReads) {
  vek::testkit::ScriptedMessageBox boxes;
  VEKmsgRegProcClient("Tool", 0, nullptr, 0, 0);
  // A ring of 16 for 1600 puts is overwritten about a hundred times, which makes slots change
  // while the view is reading.
  writeSettings("[DEFAULT]\r\nBufferSizeWarnings=16\r\n");
  const uint32_t view = additionalView();
  constexpr int kThreads = 4, kPuts = 400;
  // The count is taken before the threads start, so the check at the end looks at the difference
  // and not at an assumed zero.
  const uint32_t before = msgbuf::addedCount(3);
  // The counter starts at the full number of threads, so the reading loop can't see 0 before the
  // threads have begun.
  std::atomic<int> putting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &putting] {
      for (int i = 0; i < kPuts; ++i)
        VEKmsgPut(("thread " + std::to_string(t) + " message " + std::to_string(i)).c_str(), kBuffer3 | kWarning);
      --putting;
    });
  // The index of the last message read from each thread, or -1 when there is none yet.
  std::array<int, kThreads> last;
  int read = 0, bad = 0;
  // From the start, older messages come round again, so the remembered indexes must be reset or
  // good messages would count as bad.
  auto drain = [&](bool fromStart) {
    if (fromStart) last.fill(-1);
    for (const Read& r : readAll(view, fromStart)) {
      // Gaps are allowed because the ring overwrites what wasn't read in time: after message 7 of
      // a thread, 12 is fine, but 7 or 5 again is bad. A text mixed from two puts fails the scan
      // or the range checks.
      int t = -1, i = -1;
      if (std::sscanf(r.text.c_str(), "thread %d message %d", &t, &i) != 2 || t < 0 || t >= kThreads ||
          r.client != "Tool" || r.category != kWarning || i <= last[size_t(t)]) {
        ++bad;
        continue;
      }
      last[size_t(t)] = i;
      ++read;
    }
  };
  last.fill(-1);
  while (putting > 0) {
    VEKlibDoMsgQueue();  // a put that finds the view full waits until its thread has answered
    drain(false);
  }
  for (std::thread& t : threads) t.join();
  // Messages put after the loop's last read are still waiting, and with the threads joined no more
  // can arrive.
  drain(false);
  EXPECT_EQ(bad, 0);
  EXPECT_GT(read, 0);
  EXPECT_EQ(msgbuf::addedCount(3) - before, uint32_t(kThreads * kPuts));
  // Read again from the start: the ring holds the newest 16, whole and in order.
  read = 0;
  drain(true);
  EXPECT_EQ(bad, 0);
  // The number is exact here, unlike in the loop, because nothing is being put during this read.
  EXPECT_EQ(read, 16);
  VEKVMsgUnRegView(view, 0, 0, 0);
}

TEST(MsgBuffers, OnlyOneExclusiveViewAndTheLastViewTakesTheBufferAlong) {
  vek::testkit::ScriptedMessageBox boxes;
  // `second` starts at 7 so that the check for 0 below proves that a refused registration clears
  // the handle.
  uint32_t first = 0, second = 7;
  EXPECT_EQ(VEKVMsgRegViewW(nullptr, 3, &first, 0, VEK_VIEW_EXCLUSIVE, 0, nullptr), -1);
  // The buffer may also be given in its attribute position: 0x30 means buffer 3 here, and so it
  // collides with the first view.
  EXPECT_EQ(VEKVMsgRegViewW(nullptr, 0x30, &second, 0, VEK_VIEW_EXCLUSIVE, 0, nullptr), 0);
  EXPECT_EQ(second, 0u);
  EXPECT_TRUE(boxes.sawText("Another View is connected to the buffer number 3"));
  // An exclusive view shuts out another exclusive one, but not an additional one.
  const uint32_t extra = additionalView();
  VEKmsgPut("kept while viewed", kBuffer3 | kWarning);
  // The exclusive view goes first, which shows that a remaining additional view is enough to keep
  // the buffer.
  EXPECT_EQ(VEKVMsgUnRegView(first, 0, 0, 0), -1);
  EXPECT_TRUE(msgbuf::exists(3));
  EXPECT_EQ(VEKVMsgUnRegView(extra, 0, 0, 0), -1);
  EXPECT_FALSE(msgbuf::exists(3));
  // A fresh buffer holds nothing of the old one.
  const uint32_t again = additionalView();
  // Reading from the start looks at what the rings hold, so an empty result means that the message
  // is gone and not merely behind the view's position.
  EXPECT_TRUE(readAll(again, true).empty());
  VEKVMsgUnRegView(again, 0, 0, 0);
}

TEST(MsgBuffers, BadArgumentsAreInputErrors) {
  vek::testkit::ScriptedMessageBox boxes;
  struct {
    std::function<int32_t()> call;
    const char* text;
  } const cases[] = {
      {[] { return VEKVMsgClearBuffer(0); }, "Input error in 'VEKVMsgClearBuffer'. Buffer must be between 1 and 15!"},
      {[] { return VEKVMsgClearBuffer(16); }, "Input error in 'VEKVMsgClearBuffer'. Buffer must be between 1 and 15!"},
      {[] {
         uint32_t v = 0;
         // The text names VEKVMsgRegView although the wide form was called; the two share one
         // check and one name in it.
         return VEKVMsgRegViewW(nullptr, 17, &v, 0, 1, 0, nullptr);
       },
       "Input error in 'VEKVMsgRegView'. Buffer must be between 1 and 15!"},
      {[] { return VEKVMsgUnRegView(0, 0, 0, 0); },
       "Input error in 'VEKVMsgUnRegView'. The View Handle (hView) is NULL!"},
      {[] { return VEKVMsgGetNextMsg(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0); },
       "Input error in 'VEKVMsgGetNextMsg'. The View Handle (hView) is NULL!"},
      {[] { return VEKVMsgSetView(0, 0, "All", 0, 0, 0); },
       "Input error in 'VEKVMsgSetView'. The View Handle (hView) is NULL!"},
      {[] {
         const char* t = nullptr;
         return VEKVMsgGetFirstClient(0, &t, 0, 0, 0);
       },
       "Input error in 'VEKVMsgGetFirstClient'. The View Handle (hView) is NULL!"},
      {[] {
         const char16_t* t = nullptr;
         return VEKVMsgGetFirstClientW(0, &t, 0, 0, 0);
       },
       "Input error in 'VEKVMsgGetFirstClient'. The View Handle (hView) is NULL!"},
      {[] {
         const char* t = nullptr;
         return VEKVMsgGetNextClient(0, &t, 0, 0, 0);
       },
       "Input error in 'VEKVMsgGetNextClient'. The View Handle (hView) is NULL!"},
  };
  for (const auto& c : cases) {
    // Without clearing, a text shown for an earlier case could satisfy this one, as both
    // ClearBuffer cases expect the same words.
    boxes.clear();
    EXPECT_EQ(c.call(), 0) << c.text;
    EXPECT_TRUE(boxes.sawText(c.text)) << c.text;
  }
  // The number 5 is in range and the answer is still 0, so the answer alone doesn't tell a bad
  // number from a buffer that isn't there.
  EXPECT_EQ(VEKVMsgClearBuffer(5), 0);  // a buffer that does not exist
}

TEST(MsgBuffers, WideFormsGiveUtf16TextsAndTheDate) {
  vek::testkit::ScriptedMessageBox boxes;
  const uint32_t view = additionalView();
  EXPECT_EQ(VEKVMsgSetViewW(view, kInfo, u"All", 0, 0, 0), -1);
  // The literal is split because a hex escape takes in as many hex digits as follow: written in
  // one piece, the final "e" would become part of \xDF.
  VEKmsgPut(
      "Gr\xFC\xDF"
      "e",
      kBuffer3 | kInfo);
  int16_t category = -1, code = 0;
  const char16_t *text = nullptr, *thread = nullptr, *client = nullptr, *from = nullptr;
  double date = 0;
  ASSERT_EQ(VEKVMsgGetFirstMsgW(view, &category, &text, &thread, &client, &from, &date, &code, 0, 0, 0), -1);
  EXPECT_EQ(std::u16string(text), u"Gr\u00FC\u00DFe");
  EXPECT_EQ(category, int16_t(kInfo));
  // Day 40000 lies in July 2009, so a zero or a bare time of day would fail here.
  EXPECT_GT(date, 40000.0);  // days since 1899-12-30
  EXPECT_EQ(VEKVMsgGetNextMsgW(view, &category, &text, &thread, &client, &from, &date, &code, 0, 0, 0), 0);
  EXPECT_EQ(std::u16string(text), u"");
  VEKVMsgUnRegView(view, 0, 0, 0);
}

TEST(MsgBuffers, AViewWalksTheClientsThatPutIntoItsBuffer) {
  vek::testkit::ScriptedMessageBox boxes;
  const uint32_t view = additionalView();
  const uint32_t other = additionalView(5);
  // The attributes decide which buffer a client belongs to: 0x30 puts Alpha and Gamma in buffer 3,
  // and 0x50 puts Beta in buffer 5, so a walk on `view` steps over Beta.
  VEKmsgRegProcClient("Alpha", 0x30, nullptr, 0, 0);
  VEKmsgRegProcClient("Beta", 0x50, nullptr, 0, 0);
  VEKmsgRegProcClient("Gamma", 0x30, nullptr, 0, 0);
  // Each step: first or next, narrow or wide, on which view; the answer and the title.
  struct {
    bool first, wide;
    uint32_t view;
    int32_t result;
    const char* title;
  } const steps[] = {
      {true, false, view, -1, "Alpha"},  {false, false, view, -1, "Gamma"},
      {false, false, view, 0, ""},      // the end of the list
      {false, false, view, 0, ""},      // and it stays at the end
      {true, true, view, -1, "Alpha"},  // first restarts the walk
      {false, true, view, -1, "Gamma"},  {false, true, view, 0, ""},
      {false, false, other, -1, "Beta"},  // each view walks on its own position
      {false, false, other, 0, ""},      {true, true, other, -1, "Beta"},
  };
  int i = 0;
  for (const auto& s : steps) {
    // The starting text differs from the expected ones, so an answer of "" must really have come
    // from the call.
    std::string title = "unset";
    int32_t got = 0;
    if (s.wide) {
      const char16_t* t = nullptr;
      got = s.first ? VEKVMsgGetFirstClientW(s.view, &t, 0, 0, 0) : VEKVMsgGetNextClientW(s.view, &t, 0, 0, 0);
      // The pointer must be set at the end of the walk too, where the title is empty and the
      // result 0.
      ASSERT_NE(t, nullptr) << i;
      // Copying the units one by one narrows them without conversion, which is enough for these
      // plain ASCII titles.
      title.assign(t, t + std::char_traits<char16_t>::length(t));
    } else {
      const char* t = nullptr;
      got = s.first ? VEKVMsgGetFirstClient(s.view, &t, 0, 0, 0) : VEKVMsgGetNextClient(s.view, &t, 0, 0, 0);
      ASSERT_NE(t, nullptr) << i;
      title = t;
    }
    EXPECT_EQ(got, s.result) << "step " << i;
    EXPECT_EQ(title, s.title) << "step " << i;
    ++i;
  }
  // A client that goes away while a walk is under way is simply no longer listed.
  const char* t = nullptr;
  ASSERT_EQ(VEKVMsgGetFirstClient(view, &t, 0, 0, 0), -1);
  EXPECT_STREQ(t, "Alpha");
  // Unregistering takes the latest registration first, so Gamma goes and Alpha, where the walk
  // stands, remains.
  VEKmsgUnRegProcClient(0, 0);  // Gamma
  EXPECT_EQ(VEKVMsgGetNextClient(view, &t, 0, 0, 0), 0);
  EXPECT_STREQ(t, "");
  // The other two registrations are undone as well, so that later tests in this process don't meet
  // these clients.
  VEKmsgUnRegProcClient(0, 0);
  VEKmsgUnRegProcClient(0, 0);
  VEKVMsgUnRegView(other, 0, 0, 0);
  VEKVMsgUnRegView(view, 0, 0, 0);
}

TEST(MsgBuffers, ViewedCategoriesOfTheCurrentThread) {
  vek::testkit::ScriptedMessageBox boxes;
  VEKmsgRegProcClient("Tool", 0, nullptr, 0, 0);
  const uint32_t thread = VEKmsgGetCurThread(0, 0);
  // The thread outlives this test, so its attributes are kept here and put back at the end.
  const uint32_t attributes = VEKmsgGetThreadAttrs(thread);
  std::array<int32_t, 4> viewed{};
  VEKmsgSetThreadAttrs(thread, attributes & ~uint32_t(MsgAttrBuffer));
  VEKmsgGetViewedCategories(viewed.data(), 0);
  // With no buffer in the thread's attributes, errors and critical errors count as viewed, and
  // warnings and information don't.
  EXPECT_EQ(viewed, (std::array<int32_t, 4>{1, 0, 0, 1}));
  VEKmsgSetThreadAttrs(thread, (attributes & ~uint32_t(MsgAttrBuffer)) | 0x50);
  VEKmsgGetViewedCategories(viewed.data(), 0);
  EXPECT_TRUE(msgbuf::exists(5));  // made by the question
  // The buffer exists now but has no view, which is why the four answers are 0.
  EXPECT_EQ(viewed, (std::array<int32_t, 4>{0, 0, 0, 0}));
  const uint32_t view = additionalView(5);
  VEKVMsgSetView(view, kWarning, "tool", 0, 0, 0);
  VEKVMsgSetView(view, kCritical, "Another tool", 0, 0, 0);
  VEKmsgGetViewedCategories(viewed.data(), 0);
  // Errors pass by a new view's default filter and warnings because "tool" matches the client;
  // information is off by default, and critical errors are kept for another client.
  EXPECT_EQ(viewed, (std::array<int32_t, 4>{1, 1, 0, 0}));
  VEKVMsgUnRegView(view, 0, 0, 0);
  VEKmsgSetThreadAttrs(thread, attributes);
}

TEST(MsgBuffers, ClearingMakesTheRingsStartAgain) {
  vek::testkit::ScriptedMessageBox boxes;
  const uint32_t view = additionalView();
  VEKmsgPut("old", kBuffer3 | kError);
  // Clearing leaves the view registered.
  EXPECT_EQ(VEKVMsgClearBuffer(3), -1);
  EXPECT_TRUE(readAll(view).empty());
  // The view's old position must not hide this message, although the rings begin again from their
  // start.
  VEKmsgPut("new", kBuffer3 | kError);
  const std::vector<Read> read = readAll(view);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].text, "new");
  VEKVMsgUnRegView(view, 0, 0, 0);
}

TEST(MsgBuffers, GraveMessagesStartTheViewerUnlessAViewIsExclusive) {
  vek::testkit::ScriptedMessageBox boxes;
  // The setting is a threshold by gravity and not by number: errors start the viewer too, although
  // their value 0 is below the warning's 1.
  writeSettings("[DEFAULT]\r\nAutoStartCategory=warning\r\n");
  struct {
    uint32_t category;
    bool starts;
  } const cases[] = {{kInfo, false}, {kWarning, true}, {kError, true}, {kCritical, true}};
  size_t starts = 0;
  for (const auto& c : cases) {
    VEKmsgPut("grave?", kBuffer3 | c.category);
    if (c.starts) ++starts;
    // A view arriving ends the outstanding start; closing it discards the buffer.
    const std::vector<std::string> seen = waitForViewerStarts(starts);
    // For information the expected number is 0 and the wait returns at once. A wrong start that
    // shows up late would still upset the exact counts of the following rounds.
    EXPECT_EQ(seen.size(), starts) << c.category;
    const uint32_t view = additionalView();
    VEKVMsgUnRegView(view, 0, 0, 0);
  }
  EXPECT_EQ(viewerStarts(), std::vector<std::string>(3, " /B = 3"));

  // While an exclusive view is connected, even an error starts no viewer.
  uint32_t exclusive = 0;
  VEKVMsgRegViewW(nullptr, 3, &exclusive, 0, VEK_VIEW_EXCLUSIVE, 0, nullptr);
  VEKmsgPut("viewed already", kBuffer3 | kError);
  VEKVMsgUnRegView(exclusive, 0, 0, 0);
  ::setenv("VEK_SERVICE", "1", 1);
  VEKmsgPut("in a service", kBuffer3 | kCritical);
  ::unsetenv("VEK_SERVICE");
  // One more start afterwards shows that the ones before it were not made.
  VEKmsgPut("again", kRoute | (4u << 4) | kError);
  // Buffer 4 gives this start a line of its own. A start from one of the two puts before it would
  // add a line for buffer 3, and the total would no longer be 4.
  EXPECT_EQ(waitForViewerStarts(4).back(), " /B = 4");
  EXPECT_EQ(viewerStarts().size(), 4u);
}

TEST(MsgBuffers, SavedMessagesGoToTheBufferLogFile) {
  vek::testkit::ScriptedMessageBox boxes;
  const std::string folder = testRoot() + "/logs";
  // Saving is switched on in general and off for warnings, which is why the file must hold the
  // error and the information but not the warning.
  writeSettings("[DEFAULT]\r\nSaveMessages=Yes\r\nSaveWarnings=None\r\nSaveTimePerFile=24\r\n");
  ::setenv("VEK_DRIVE_MAP", ("L=" + folder).c_str(), 1);
  const uint32_t view = additionalView();
  VEKmsgPut("saved error", kBuffer3 | kError);
  VEKmsgPut("not saved warning", kBuffer3 | kWarning);
  // The view leaves information out by default, yet the message reaches the file: saving doesn't
  // follow the view's filter.
  VEKmsgPut("saved information", kBuffer3 | kInfo);
  VEKmsgPut("critical errors are never saved", kBuffer3 | kCritical);
  VEKVMsgUnRegView(view, 0, 0, 0);
  ::unsetenv("VEK_DRIVE_MAP");
  const std::string logs = vek::files::toHostPath(vek::paths::translateVirtualPath("Machine:\\VekLogFiles"));
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(logs)) names.push_back(e.path().filename());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].rfind("DEFAULT ", 0), 0u) << names[0];
  // The ending compared is 14 characters long: a space, the nine of "0000-0000" and the four of
  // ".txt".
  EXPECT_EQ(names[0].substr(names[0].size() - 14), " 0000-0000.txt") << names[0];
  const std::string text = vek::testkit::readFile(logs + "/" + names[0]);
  EXPECT_EQ(text.rfind("\tMessages for buffer \"DEFAULT\" from computer ", 0), 0u) << text;
  EXPECT_NE(text.find("\r\nC\tText\tApplication\tEvent\tTime\tFrom\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("saved error"), std::string::npos);
  EXPECT_NE(text.find("saved information"), std::string::npos);
  EXPECT_EQ(text.find("not saved"), std::string::npos);
  EXPECT_EQ(text.find("never saved"), std::string::npos);
}

TEST(MsgBufferProcesses, AProducersMessagesReachTheViewersCallbackInItsThread) {
  // The machine is declared before the processes, so it is destroyed after them and outlasts both.
  vek::testkit::IsolatedMachine machine;
  vek::testkit::HostProcess viewer(machine), producer(machine);
  EXPECT_NE(viewer.command("bufreg 3"), "0");
  // The last digit is the category: 1 for the warnings, 0 for the error and 3 for the critical
  // error, with buffer 3 in the digit before it.
  producer.command("bufput 0x40000031 first warning");
  producer.command("bufput 0x40000030 then an error");
  producer.command("bufput 0x40000033 then a critical error");
  producer.command("bufput 0x40000031 last warning");
  // The reply holds the number of callback calls, then 1 if they came in the registering thread,
  // then the texts joined by bars.
  std::istringstream reply(viewer.command("bufpump 4 10000"));
  int calls = 0, sameThread = 0;
  std::string texts;
  reply >> calls >> sameThread;
  std::getline(reply >> std::ws, texts);
  // One call can stand for several messages, so four puts needn't give four calls.
  EXPECT_GE(calls, 1);
  EXPECT_EQ(sameThread, 1);
  // Oldest first by the second; within a second errors, warnings, information, critical errors.
  std::vector<std::string> read;
  // Splits at the bars: the last piece has none after it, so its end becomes the length of the
  // text, and `from` then lies one past that and ends the loop.
  for (size_t from = 0; from <= texts.size();) {
    const size_t bar = std::min(texts.find('|', from), texts.size());
    read.push_back(texts.substr(from, bar - from));
    from = bar + 1;
  }
  ASSERT_EQ(read.size(), 4u) << texts;
  // A text that isn't found gives the position past the last one, which is 4 here.
  auto at = [&](const std::string& t) { return std::find(read.begin(), read.end(), t) - read.begin(); };
  // These pairs hold even if a second passes between the puts. The first warning and the error
  // aren't compared, because their order depends on whether they share a second.
  EXPECT_LT(at("first warning"), at("last warning"));
  EXPECT_LT(at("then an error"), at("last warning"));
  EXPECT_LT(at("first warning"), at("then a critical error"));
  EXPECT_EQ(at("then a critical error"), 3);
}

TEST(MsgBufferProcesses, AViewOfAProcessThatDiedIsDroppedAtTheNextAdd) {
  // Told of a message before it died (a notification pending) or not.
  for (bool toldBefore : {false, true}) {
    // Each pass gets a machine of its own, so the buffer and the dead view of the first pass can't
    // affect the second.
    vek::testkit::IsolatedMachine machine;
    vek::testkit::HostProcess producer(machine);
    {
      vek::testkit::HostProcess viewer(machine);
      EXPECT_NE(viewer.command("bufview 3"), "0");
      if (toldBefore) producer.command("bufput 0x40000031 unread");
      // The kill signal gives the viewer no chance to unregister its view. Waiting for the exit
      // makes sure that the process is gone before the producer goes on.
      viewer.kill(9);
      viewer.waitExit();
    }
    // The death alone changes nothing: the buffer stays until somebody puts a message and the dead
    // view is noticed.
    EXPECT_EQ(producer.command("bufexists 3"), "1") << toldBefore;
    producer.command("bufput 0x40000031 nobody reads this");
    EXPECT_EQ(producer.command("bufexists 3"), "0") << toldBefore;  // its only view went, and the buffer with it
  }
}
