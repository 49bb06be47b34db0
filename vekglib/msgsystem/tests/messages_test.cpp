// The message system in one process: records, clients, message threads, putting and routing,
// assertions.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "msgsystem/message_buffers.h"
#include "msgsystem/msg_put.h"
#include "msgsystem/msg_system.h"
#include "platform/std_streams.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/message_box.h"
#include "vekglib/messages.h"
#include "vekglib/shared_heap.h"

using namespace vek;
using namespace vek::rt;
using namespace vek::msgsystem;
using vek::testkit::ScriptedMessageBox;

namespace {

// The title that captions show while no process client is registered. Boxes for buffer 2 add "
// Debug" to it.
constexpr const char kDefaultTitle[] = "Unregistered message client";

// Client 0 gives an empty title, so a missing client shows up as a failed comparison. language()
// below has no such check and needs a real client.
std::string title(uint32_t client) { return client ? msgClient(client)->title.c_str() : ""; }
std::string language(uint32_t client) { return msgClient(client)->language.c_str(); }

// What the heap's allocator shows of every allocation: the free-list heads and the committed size.
std::string heapState() {
  uint32_t* bitmap = nullptr;
  int32_t committed = 0, classCount = 0, headerSize = 0;
  uint32_t maximum = 0;
  const int32_t* classSizes = nullptr;
  void* heads = nullptr;
  uint8_t* pageClasses = nullptr;
  // Fills in pointers to the heap's own tables, so the bytes must be copied at once if two moments
  // are to be compared.
  VEKlibGetSharedHeapInfo(&bitmap, &committed, &maximum, &classSizes, &classCount, &heads, &pageClasses, &headerSize);
  // Built with an explicit length, eight bytes for each size class, because the heads are binary
  // and may contain zero bytes.
  std::string state(static_cast<const char*>(heads), size_t(classCount) * 8);
  // One 32-bit word of the bitmap covers 8192 committed bytes: 65536 committed bytes give 8 words,
  // or 32 bytes. A growing heap thus changes the length of the state as well.
  state.append(reinterpret_cast<const char*>(bitmap), size_t(committed) / 8192 * 4);
  return state;
}

// A job's collecting thread, as a job makes it: a clone of the current thread with bits 30 and
// 26 set, 29 cleared and the given buffer.
uint32_t collectingClone(uint32_t buffer) {
  // The clone carries one reference, which the test must release in addition to taking the thread
  // off the stack.
  const uint32_t job = VEKmsgCloneThread(VEKmsgGetCurThread(0, 0));
  const uint32_t a = VEKmsgGetThreadAttrs(job);
  // The old buffer number is cleared before the new one is put in, since the two would otherwise
  // mix. The number starts at bit 4, so buffer 2 becomes 0x20.
  VEKmsgSetThreadAttrs(
      job, ((a | MsgAttrRoute | MsgAttrCollect) & ~uint32_t(MsgAttrBox) & ~uint32_t(MsgAttrBuffer)) | (buffer << 4));
  return job;
}

// Standard output of a piece of code, caught in a file in this test's own machine folder
// (VEK_TEST_ROOT), so that tests started together never share it.
template <class F>
std::string captureStdout(F work) {
  // Numbers the files, so that several captures in one process do not write to the same one.
  static int captures = 0;
  const char* root = std::getenv("VEK_TEST_ROOT");
  const std::string path =
      std::string(root ? root : ::testing::TempDir().c_str()) + "/stdout-" + std::to_string(++captures) + ".txt";
  {
    // The inner block ends the redirection before the file is read back, and the code after it
    // prints to the real standard output again.
    platform::StandardOutputRedirect redirect(path);
    EXPECT_TRUE(redirect.active());
    work();
  }
  const std::string text = vek::testkit::readFile(path);
  std::remove(path.c_str());
  return text;
}

}  // namespace

// ---- records ----

TEST(MsgRecords, CategoriesCompareByGravity) {
  // An answer of -1 means yes. The rows give the order 3, 0, 1, 2 from the gravest down. Unknown
  // categories such as 5, 7 and -1 come after 2 and count as equal among themselves, so 5 against
  // 7 is yes but 5 against 2 is no.
  struct {
    int16_t a, b;
    int32_t expected;
  } cases[] = {
      {3, 0, -1}, {3, 1, -1}, {3, 2, -1}, {3, 3, -1}, {3, 9, -1}, {2, 0, 0}, {0, 2, -1}, {0, 3, 0},
      {1, 0, 0},  {0, 1, -1}, {2, 2, -1}, {5, 7, -1}, {5, 1, 0},  {5, 2, 0}, {2, 5, -1}, {0, -1, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(VEKmsgCatIsWorseOrEqual(c.a, c.b), c.expected) << c.a << "," << c.b;
}

TEST(MsgRecords, LogLineIsOneLineOfTabSeparatedFields) {
  MsgRecord* m = MsgRecord::create();
  m->text.assign("first\r\nsecond\nthird");
  m->clientTitle.assign("Tool");
  m->threadName.assign("Job");
  m->fromTitle.assign("Pump");
  m->attributes = 1;
  // Times are counted in days, so the clock time is a fraction: 9 h 5 min 7.25 s is 32707.25
  // seconds out of 86400.
  m->time = 45000.0 + (9 * 3600 + 5 * 60 + 7.25) / 86400.0;  // 09:05:07.250
  // Each carriage return and line feed turns into a space of its own, hence two spaces after
  // "first" and one after "second". The hour is padded with a space, not a zero.
  EXPECT_EQ(msgRecordLine(*m), "w\tfirst  second third\tTool\tJob\t 9:05:07.250\tPump");
  m->attributes = 3;
  m->text.assign("x");
  EXPECT_EQ(msgRecordLine(*m).substr(0, 5), "!!\tx\t");
  // An unknown category leaves its field empty but keeps the tab, so the columns stay in place.
  m->attributes = 7;
  EXPECT_EQ(msgRecordLine(*m).substr(0, 3), "\tx\t");
  EXPECT_EQ(std::string(kMsgLineHeader), "C\tText\tApplication\tEvent\tTime\tFrom");
  // Half a day after day 29221 is 43200 seconds, so the count starts at the beginning of that day.
  EXPECT_EQ(msgTimeToTsa(29221.5), 43200u);
  release(m);
}

TEST(MsgRecords, CopyHasAllTextsAndFields) {
  MsgRecord* m = MsgRecord::create();
  m->text.assign("t");
  m->threadName.assign("n");
  m->clientTitle.assign("c");
  m->fromTitle.assign("f");
  m->attributes = 0x40000021;
  m->promptAttributes = 0x104;
  m->code = -2;
  m->time = 45000.5;
  m->timeStatus = 3;
  m->ownerWindow = 77;
  // Taken while the record still exists, for the comparison after its release.
  const uint32_t offset = sharedOffset(m);
  MsgRecord* c = MsgRecord::copyOf(*m);
  release(m);  // the copy owns its own strings
  EXPECT_NE(sharedOffset(c), offset);
  EXPECT_STREQ(c->text.c_str(), "t");
  EXPECT_STREQ(c->threadName.c_str(), "n");
  EXPECT_STREQ(c->clientTitle.c_str(), "c");
  EXPECT_STREQ(c->fromTitle.c_str(), "f");
  EXPECT_EQ(c->attributes, 0x40000021u);
  EXPECT_EQ(c->promptAttributes, 0x104u);
  // The code is read as an unsigned 16-bit number, so -2 appears as 0xFFFE.
  EXPECT_EQ(VEKmsgGetMsgCode(sharedOffset(c)), 0xFFFE);
  EXPECT_EQ(c->time, 45000.5);
  EXPECT_EQ(c->timeStatus, 3);
  EXPECT_EQ(c->ownerWindow, 77u);
  // Only the category in the last hexadecimal digit changes: 0x40000021 becomes 0x40000022, and
  // the buffer number and the routing bit stay.
  VEKmsgSetMsgCat(sharedOffset(c), 2);
  EXPECT_EQ(VEKmsgGetMsgAttrs(sharedOffset(c)), 0x40000022u);
  EXPECT_EQ(VEKmsgGetMsgOriginCat(sharedOffset(c)), 2);
  release(c);
}

// ---- putting and routing ----

TEST(MsgPut, SuppressedMessageAnswersZeroAndAllocatesNothing) {
  ScriptedMessageBox boxes;
  const uint32_t before = msgbuf::addedCount(3);
  // Taken before the first put. An equal state afterwards shows that the four calls left no mark
  // in the shared heap.
  const std::string heap = heapState();
  EXPECT_EQ(VEKmsgPut("quiet", 0x80000000u), 0);
  // Suppression wins over the routing bit and even over the critical category 3. The next call
  // shows the same for the box bit together with a prompt.
  EXPECT_EQ(VEKmsgPut("quiet", 0x80000000u | 0x40000003u), 0);
  EXPECT_EQ(VEKmsgPutWithPrompt("quiet", 0xA0000000u, "really?", 4), 0);
  EXPECT_EQ(VEKmsgTaskPut(0, "quiet", 0x80000000u), 0);
  EXPECT_EQ(heapState(), heap);
  EXPECT_TRUE(boxes.shown().empty());
  EXPECT_EQ(msgbuf::addedCount(3), before);
}

TEST(MsgPut, CollectingJobThreadKeepsItsBufferAndRoutesOthers) {
  ScriptedMessageBox boxes;
  // Without a process client the fallback thread would stay current whatever is pushed, and the
  // job would collect nothing.
  VEKmsgRegProcClient("Tool", 0, nullptr, 0, 0);
  const uint32_t job = collectingClone(2);
  VEKmsgSetCurThread(0, job, 0, 0);
  // 0x20 names buffer 2, which is the job's own, so the message is collected. The answer 17 is the
  // OK button, 1, plus 16 for a message that nobody was asked about.
  EXPECT_EQ(VEKmsgPut("kept", 0x20), 17);
  EXPECT_EQ(VEKmsgThreadGetCount(job), 1);
  // Buffer 3 is not the job's, so the message goes on to that buffer and the job's count stays at
  // 1.
  EXPECT_EQ(VEKmsgPut("to the default buffer", 0x30), 17);
  EXPECT_EQ(VEKmsgThreadGetCount(job), 1);
  EXPECT_EQ(msgbuf::newestText(3), "to the default buffer");
  EXPECT_EQ(VEKmsgPut("no bits: the thread's buffer", 0x02), 17);
  EXPECT_EQ(VEKmsgThreadGetCount(job), 2);
  EXPECT_TRUE(boxes.shown().empty());
  uint32_t position = VEKmsgThreadGetStartPos(job);
  // The walk gives messages in the order they were put, because collect() appends at the tail.
  // Each call moves the position on, and after the last node it is 0.
  EXPECT_STREQ(VEKmsgGetMsgText(VEKmsgThreadGetNext(0, &position)), "kept");
  EXPECT_NE(position, 0u);
  EXPECT_STREQ(VEKmsgGetMsgText(VEKmsgThreadGetNext(0, &position)), "no bits: the thread's buffer");
  EXPECT_EQ(position, 0u);
  EXPECT_EQ(VEKmsgThreadGetNext(0, &position), 0u);
  VEKmsgRemoveCurThread(0, 0);
  // Taking the job off the stack gave up the stack's reference, so this release drops the last one
  // and returns 0.
  EXPECT_EQ(VEKmsgReleaseThread(job), 0);
}

TEST(MsgPut, FirstErrorStaysUntilReset) {
  ScriptedMessageBox boxes;
  VEKmsgRegProcClient("Tool", 0, nullptr, 0, 0);
  const uint32_t job = collectingClone(2);
  VEKmsgSetCurThread(0, job, 0, 0);
  // Category 1 is a warning. It is collected, but it does not count as the first error.
  VEKmsgPut("a warning", 0x21);
  EXPECT_EQ(VEKmsgThreadGetFirstError(job), 0u);
  VEKmsgPut("the first error", 0x20);
  // A graver message does not replace the error already noted: the first one stays, not the worst
  // one.
  VEKmsgPut("a critical error", 0x23);
  VEKmsgPut("routed, but an error", 0x30);
  const uint32_t first = VEKmsgThreadGetFirstError(job);
  ASSERT_NE(first, 0u);
  EXPECT_STREQ(VEKmsgGetMsgText(first), "the first error");
  // The warning, the first error and the critical error. The message for buffer 3 was routed on
  // and is not in the list.
  EXPECT_EQ(VEKmsgThreadGetCount(job), 3);
  const uint32_t clone = VEKmsgCloneThread(job);
  EXPECT_EQ(VEKmsgThreadGetCount(clone), 0);
  EXPECT_EQ(VEKmsgThreadGetFirstError(clone), 0u);
  EXPECT_EQ(VEKmsgGetThreadAttrs(clone), VEKmsgGetThreadAttrs(job));
  // Resetting releases the collected messages and clears the first error in one go, so the next
  // error, here a critical one, is noted as the first again.
  VEKmsgResetThread(job);
  EXPECT_EQ(VEKmsgThreadGetFirstError(job), 0u);
  EXPECT_EQ(VEKmsgThreadGetCount(job), 0);
  EXPECT_EQ(VEKmsgThreadGetStartPos(job), 0u);
  VEKmsgPut("a later critical error", 0x23);
  EXPECT_STREQ(VEKmsgGetMsgText(VEKmsgThreadGetFirstError(job)), "a later critical error");
  VEKmsgRemoveCurThread(0, 0);
  VEKmsgReleaseThread(clone);
  VEKmsgReleaseThread(job);
}

TEST(MsgPut, BoxOfAThreadThatDoesNotRouteAsksTheProvider) {
  ScriptedMessageBox boxes;
  boxes.answer({kIdCancel});
  EXPECT_EQ(VEKmsgPut("a warning", 1), kIdCancel);
  ASSERT_EQ(boxes.shown().size(), 1u);
  // 0x2000 makes the box task-modal and 0x30 is the warning icon. No button bits are set, which
  // means a single OK button.
  EXPECT_EQ(boxes.shown()[0].type, 0x2000u | 0x30u);
  EXPECT_EQ(boxes.shown()[0].caption, kDefaultTitle);
  EXPECT_EQ(boxes.shown()[0].text, "a warning");

  // The category picks the icon: 0x30 for an error, 0x40 for information, 0x10 for a critical
  // error. For the question, 0x104 is Yes/No with the second button as default; the question icon
  // 0x20 and the modality 0x2000 make it 0x2124. Attribute 0x1000 gives a system-modal box.
  struct {
    uint32_t attributes;
    const char* prompt;
    uint32_t promptAttributes;
    uint32_t type;
    const char* text;
  } cases[] = {
      {0, "", 0x2000, 0x2030, "t"},                     // error
      {2, "", 0x2000, 0x2040, "t"},                     // information
      {3, "", 0x2000, 0x2010, "t"},                     // critical error
      {0x1002, "", 0, 0x1040, "t"},                     // system-modal
      {0, "Go on?", 0x104, 0x2124, "t\r\n\r\nGo on?"},  // a question gets the question mark
      {3, "", 0x1, 0x2011, "t"},                        // OK/Cancel keeps the category's icon
  };
  for (const auto& c : cases) {
    // Forgets the boxes of the row before, so that index 0 belongs to this one.
    boxes.clear();
    VEKmsgPutWithPrompt("t", c.attributes, c.prompt, c.promptAttributes);
    ASSERT_EQ(boxes.shown().size(), 1u) << std::hex << c.attributes;
    EXPECT_EQ(boxes.shown()[0].type, c.type) << std::hex << c.attributes;
    EXPECT_EQ(boxes.shown()[0].text, c.text);
  }
}

TEST(MsgPut, RoutedMessageAnswersTheDefaultButtonPlusSixteen) {
  ScriptedMessageBox boxes;
  // 0x104 is Yes/No with the second button as default, which is No: 7 + 16 = 23. With 0x4 the
  // default is Yes, 6 + 16 = 22, and with 0x5 it is Retry, 4 + 16 = 20.
  EXPECT_EQ(VEKmsgPutWithPrompt("Replace?", 0x40000000u, "", 0x104), 23);
  EXPECT_EQ(VEKmsgPutWithPrompt("Replace?", 0x40000000u, "", 0x4), 22);
  EXPECT_EQ(VEKmsgPutWithPrompt("Retry?", 0x40000000u, "", 0x5), 20);
  // 0x204 asks for a third button that Yes/No does not have, so nothing is added to the 16.
  EXPECT_EQ(VEKmsgPutWithPrompt("Odd", 0x40000000u, "", 0x204), 16);  // no third button
  EXPECT_EQ(VEKmsgPut("plain", 0x40000002u), 17);
  EXPECT_TRUE(boxes.shown().empty());
  // None of the five messages names a buffer, and all of them end in buffer 3.
  EXPECT_EQ(msgbuf::addedCount(3), 5u);
  EXPECT_EQ(msgbuf::newestText(3), "plain");
}

TEST(MsgPut, DebugBufferBoxIsCaptionedDebug) {
  ScriptedMessageBox boxes;
  // 0x21 is a warning for buffer 2, whose boxes are marked as debug output. 0x11 is the same
  // warning for buffer 1 and keeps the plain caption.
  VEKmsgPut("for the developer", 0x21);
  VEKmsgPut("for the operator", 0x11);
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[0].caption, std::string(kDefaultTitle) + " Debug");
  EXPECT_EQ(boxes.shown()[1].caption, kDefaultTitle);
}

TEST(MsgPut, ConsoleGetsOneLinePerMessageInUtf8) {
  const std::string out = captureStdout([] {
    EXPECT_EQ(VEKmsgPut("two\r\nlines", MsgAttrConsole), 17);
    VEKmsgPut("ends in a line break\r\n", MsgAttrConsole | 1);
    VEKmsgPut("caf\xE9", MsgAttrConsole);
  });
  // Line breaks inside a text become spaces, those at its end are dropped, and one line feed
  // closes each message. The ANSI byte E9 is written as the UTF-8 pair C3 A9.
  EXPECT_EQ(out, "two  lines\nends in a line break\ncaf\xC3\xA9\n");
  EXPECT_EQ(consoleLine("a\rb\n\n"), "a b\n");
}

TEST(MsgPut, ThreadThatWritesToTheConsoleSendsEveryRoutedMessageThere) {
  ScriptedMessageBox boxes;
  const uint32_t thread = VEKmsgGetCurThread(0, 0);
  // Replaces all the attributes rather than adding a bit, so the thread is left with neither a box
  // nor a routing bit of its own.
  VEKmsgSetThreadAttrs(thread, MsgAttrConsole);
  const std::string out = captureStdout([] {
    VEKmsgPut("to the console", 1);
    // A box bit in the message itself wins over the console setting of the thread.
    VEKmsgPut("in a box all the same", MsgAttrBox);
  });
  EXPECT_EQ(out, "to the console\n");
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "in a box all the same");
  EXPECT_EQ(msgbuf::addedCount(3), 0u);
}

TEST(MsgPut, BufferThatForcesInteractivityTurnsMessagesIntoBoxes) {
  ScriptedMessageBox boxes;
  // The answers are handed out in order: Yes for the first box, OK for the second.
  boxes.answer({kIdYes, kIdOk});
  msgbuf::setForceInteractivity(3, true);
  // The message asks to be routed, yet the real answer comes back without the 16, since somebody
  // was asked.
  EXPECT_EQ(VEKmsgPutWithPrompt("asked after all", 0x40000000u, "", 0x104), kIdYes);
  // With the console bit, too, the message becomes a box and is not put again for ever.
  EXPECT_EQ(VEKmsgPut("console message", MsgAttrConsole | 0x30), kIdOk);
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[1].text, "console message");
  // A message turned into a box is not added to the buffer as well.
  EXPECT_EQ(msgbuf::addedCount(3), 0u);
  // With the setting off again the same kind of put is routed: it answers 17 and is counted in the
  // buffer.
  msgbuf::setForceInteractivity(3, false);
  EXPECT_EQ(VEKmsgPut("routed again", 0x40000000u), 17);
  EXPECT_EQ(msgbuf::addedCount(3), 1u);
}

TEST(MsgPut, ErrorForTheDebugBufferBreaksWhenTheThreadAsks) {
  ScriptedMessageBox boxes;
  const uint32_t thread = VEKmsgGetCurThread(0, 0);
  // Adds the bit to whatever the thread already has, so boxes and routing behave as before while
  // breaks are tested.
  VEKmsgSetThreadAttrs(thread, VEKmsgGetThreadAttrs(thread) | MsgAttrBreak);
  struct {
    uint32_t attributes;
    uint32_t breaks;
  } cases[] = {
      {0x20, 1},                   // error for buffer 2
      {0x20 | MsgAttrNoBreak, 0},  // the message says no
      {0x22, 0},                   // information never breaks
      {0x23, 1},                   // critical error
      {0x10, 0},                   // another buffer
      {0x40000020u, 1},            // routed to buffer 2
  };
  for (const auto& c : cases) {
    // The counter runs on through the whole test, so each row looks at its difference: 1 for a
    // break, 0 for none.
    const uint32_t before = debugBreakRequests();
    VEKmsgPut("t", c.attributes);
    EXPECT_EQ(debugBreakRequests() - before, c.breaks) << std::hex << c.attributes;
  }
  VEKmsgSetThreadAttrs(thread, VEKmsgGetThreadAttrs(thread) & ~uint32_t(MsgAttrBreak));
  const uint32_t before = debugBreakRequests();
  VEKmsgPut("t", 0x20);
  EXPECT_EQ(debugBreakRequests(), before);
  // The message can ask for the break itself: the thread's bit has just been cleared, and the
  // count still goes up by one.
  VEKmsgPut("t", 0x20 | MsgAttrBreak);
  EXPECT_EQ(debugBreakRequests(), before + 1);
}

TEST(MsgPut, WideFormsConvertToTheAnsiCodePage) {
  ScriptedMessageBox boxes;
  VEKmsgPutW(u"gr\u00FC\u00DF", 1);
  VEKmsgPutWithPromptExW(u"a", 1, u"\u00E9?", 0x2000, 5);
  ASSERT_EQ(boxes.shown().size(), 2u);
  // The umlaut and the sharp s become one byte each in the ANSI code page.
  EXPECT_EQ(boxes.shown()[0].text, "gr\xFC\xDF");
  // The prompt is converted too and follows the message after a blank line. The last argument, 5,
  // arrives as the owner window.
  EXPECT_EQ(boxes.shown()[1].text, "a\r\n\r\n\xE9?");
  EXPECT_EQ(boxes.shown()[1].owner, 5u);
}

TEST(MsgPut, ExistingRecordIsPutUnchanged) {
  ScriptedMessageBox boxes;
  MsgRecord* m = MsgRecord::create();
  m->text.assign("prepared");
  m->clientTitle.assign("Elsewhere");
  // The suppression bit is set on purpose: putting a finished record does not look at it, so the
  // box still appears.
  m->attributes = 0x80000001u;  // not tested here
  // The box's answer comes back as it is, without the 16 of a routed message.
  EXPECT_EQ(VEKmsgPutMsg(sharedOffset(m)), kIdIgnore);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].caption, "Elsewhere");
  EXPECT_NE(m->time, 0.0);
  release(m);
}

// ---- assertions ----

TEST(MsgAssert, AskedAgainAfterRetryAndGoesOnAfterIgnore) {
  ScriptedMessageBox boxes;
  boxes.answer({kIdRetry, kIdIgnore});
  const uint32_t breaks = debugBreakRequests();
  VEKmsgAssert("Internal error in 'X::Y'. Broken.", 0);
  ASSERT_EQ(boxes.shown().size(), 2u);
  EXPECT_EQ(boxes.shown()[0].text, "Internal error in 'X::Y'. Broken.");
  EXPECT_EQ(boxes.shown()[0].caption, std::string(kDefaultTitle) + " Debug");
  // System-modal 0x1000, the warning icon 0x30 and the buttons Abort, Retry and Ignore, 0x2.
  EXPECT_EQ(boxes.shown()[0].type, 0x1000u | 0x30u | 0x2u);
  // Two boxes were shown but just one break was requested.
  EXPECT_EQ(debugBreakRequests(), breaks + 1);
}

TEST(MsgAssert, AnyOtherAnswerIsTakenAsIgnore) {
  ScriptedMessageBox boxes;
  // OK is not among the buttons of an assertion box. The program goes on and does not ask a second
  // time.
  boxes.answer({kIdOk});
  VEKmsgAssert("odd answer", 3);
  EXPECT_EQ(boxes.shown().size(), 1u);
  // Collected by a job that does not route: the assertion answers its default + 16 and goes on.
  VEKmsgRegProcClient("Tool", 0, nullptr, 0, 0);
  // The job has the collecting bit and buffer 2 but no routing bit. The routing bit comes with the
  // assertion itself.
  const uint32_t job = VEKmsgNewThread(0, "job", MsgAttrCollect | 0x20, 0, 0);
  VEKmsgSetCurThread(0, job, 0, 0);
  VEKmsgAssert("collected", MsgAttrRoute);
  EXPECT_EQ(VEKmsgThreadGetCount(job), 1);
  EXPECT_EQ(boxes.shown().size(), 1u);
  VEKmsgRemoveCurThread(0, 0);
  VEKmsgReleaseThread(job);
  VEKmsgAssert("dropped", MsgAttrSuppress);
  EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST(MsgAssert, AssertionDuringAnAssertionIsShownPlainly) {
  // The provider reports a fault of its own while it shows the first assertion.
  class Nesting : public ScriptedMessageBox {
   public:
    int show(const MessageBoxRequest& r) override {
      // The box is recorded before the nested assertion starts, which is why "outer" comes first
      // in the list.
      const int answer = ScriptedMessageBox::show(r);
      if (!nested_) {
        // Set before the call, because the nested assertion comes back into this method. Otherwise
        // each box would start another assertion without end.
        nested_ = true;
        VEKmsgAssert("inner", 0);
      }
      return answer;
    }

   private:
    bool nested_ = false;
  } boxes;
  VEKmsgAssert("outer", 0);
  const auto shown = boxes.shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "outer");
  EXPECT_EQ(shown[1].text, "Serious Internal Error Condition: VEKmsgAssert during VEKmsgAssert!\n");
  EXPECT_EQ(shown[1].caption, "Internal Error");
  // 0x1012 is system-modal 0x1000, the stop icon 0x10 and the Abort, Retry and Ignore buttons 0x2.
  EXPECT_EQ(shown[1].type, 0x1012u);
  EXPECT_EQ(shown[2].text, "inner");
}

TEST(MsgAssert, ConsoleProviderIgnoresAnAssertionAndTakesOtherDefaults) {
  // The call returns the provider that was set before. Null here shows that the following boxes go
  // to the console provider and not to one left by another test.
  ASSERT_EQ(setMessageBoxProvider(nullptr), nullptr);
  // The first button of this box would be Abort, so an assertion needs its own rule. The question
  // below takes its stated default, the second button No, and the note takes OK.
  EXPECT_EQ(showMessageBox("assertion", "Internal Error", 0x1012), kIdIgnore);
  EXPECT_EQ(showMessageBox("question", "Tool", 0x104), kIdNo);
  EXPECT_EQ(showMessageBox("note", "Tool", 0x2040), kIdOk);
  VEKmsgAssert("an unattended program goes on", 0);
}

TEST(MsgAssert, NoUserInterfaceFlagIsReported) {
  EXPECT_EQ(VEKmsgSetNoUIAbortOnVEKMSGASSERT(1), -1);
  // Also turns the setting off again, so a later assertion in this process does not end it.
  EXPECT_EQ(VEKmsgSetNoUIAbortOnVEKMSGASSERT(0), 0);
}

// ---- clients ----

TEST(MsgClients, BeforeRegistrationMessagesCarryTheDefaultClient) {
  ScriptedMessageBox boxes;
  const uint32_t client = VEKmsgGetCurrentClient();
  ASSERT_NE(client, 0u);
  EXPECT_EQ(title(client), kDefaultTitle);
  EXPECT_EQ(msgClient(client)->attributes, 0x20000000u);
  // The default client is in the list as well, so the count starts at 1 and each registration adds
  // to it.
  EXPECT_EQ(VEKmsgGetNoOfClients(), 1);
  VEKmsgPut("before", 1);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].caption, kDefaultTitle);
  uint32_t attributes = 0;
  EXPECT_EQ(VEKmsgGetClientAttrs(&attributes), -1);
  EXPECT_EQ(attributes, 0x20000000u);
}

TEST(MsgClients, RegisteringGivesTheProcessItsOwnClient) {
  ScriptedMessageBox boxes;
  uint32_t client = 0;
  // Returns -1 for success and gives the client through the pointer, while VEKmsgRegProcClient
  // returns the client itself.
  EXPECT_EQ(VEKmsgRegClient("ChannelTool", 0x10, &client, 0, 0), -1);
  ASSERT_NE(client, 0u);
  EXPECT_EQ(VEKmsgGetCurrentClient(), client);
  EXPECT_EQ(VEKmsgGetNoOfClients(), 2);
  EXPECT_EQ(msgClient(client)->ownerPid, messageProcess().pid);
  uint32_t attributes = 0;
  VEKmsgGetClientAttrs(&attributes);
  EXPECT_EQ(attributes, 0x10u);
  VEKmsgPut("after", 1);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].caption, "ChannelTool");
  // The next put already carries the new title, with no need to register again.
  VEKmsgSetClientTitle("ChannelTool 2");
  VEKmsgPut("renamed", 1);
  EXPECT_EQ(boxes.shown()[1].caption, "ChannelTool 2");

  // The first call removes the registered client and the second finds none left. The default
  // client cannot be unregistered this way, so the count ends at 1.
  EXPECT_EQ(VEKmsgUnregClient(), -1);
  EXPECT_EQ(VEKmsgUnregClient(), 0);  // only the default client is left
  EXPECT_EQ(VEKmsgUnRegProcClient(0, 0), 0);
  EXPECT_EQ(title(VEKmsgGetCurrentClient()), kDefaultTitle);
  EXPECT_EQ(VEKmsgGetNoOfClients(), 1);
  EXPECT_EQ(VEKmsgRegProcClient("Again", 0, "DEU", 0, 0) != 0, true);
  EXPECT_EQ(language(VEKmsgGetCurrentClient()), "DEU");
  // This form answers 1 for success where VEKmsgUnregClient answers -1.
  EXPECT_EQ(VEKmsgUnRegProcClient(0, 0), 1);
}

namespace {

// An OS thread of the test that runs what it is given, one piece at a time, until it is destroyed.
class OsThread {
 public:
  OsThread() : thread_([this] { loop(); }) {}
  ~OsThread() {
    // The stop flag is set by the worker itself, as its last piece of work, so the loop sees it at
    // its next test and join() can return.
    run([this] { stop_ = true; });
    thread_.join();
  }
  // Blocks until the work is done. Only a pointer to the function is kept, so a temporary made for
  // the call lives long enough, and the work may use the caller's locals.
  void run(const std::function<void()>& work) {
    std::unique_lock<std::mutex> l(m_);
    work_ = &work;
    cv_.notify_all();
    cv_.wait(l, [&] { return work_ == nullptr; });
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> l(m_);
    while (!stop_) {
      // The condition is tested before waiting, so work handed over before the thread got here is
      // not missed.
      cv_.wait(l, [&] { return work_ != nullptr; });
      (*work_)();
      // Null is the signal for "done" that run() waits for, and it is set while the mutex is still
      // held.
      work_ = nullptr;
      cv_.notify_all();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  const std::function<void()>* work_ = nullptr;
  bool stop_ = false;
  // Must stay the last member: members are built in the order of declaration, and the thread
  // starts using the mutex, the condition and the flags at once.
  std::thread thread_;
};

// The current client's title and the caption a put of the calling OS thread shows.
std::pair<std::string, std::string> clientSeen(ScriptedMessageBox& boxes) {
  boxes.clear();
  VEKmsgPut("which client", 1);
  const std::vector<MessageBoxRequest> shown = boxes.shown();
  // A put that shows no box, or more than one, gives the text "no box", so the comparison fails
  // instead of reading past the end of the list.
  return {title(VEKmsgGetCurrentClient()), shown.size() == 1 ? shown[0].caption : "no box"};
}

}  // namespace

TEST(MsgClients, ARegistrationWhileAnotherHoldsServesPutsAndTheCurrentClientUntilItIsUnregistered) {
  ScriptedMessageBox boxes;
  OsThread early;  // its stack exists before the process registers
  early.run([] { VEKmsgGetCurThread(0, 0); });
  std::unique_ptr<OsThread> late;  // its stack is made while the second client is registered
  // Registrations nest: each unregistration brings back the client that was registered before, and
  // the default client returns after A. The third column is what every thread must see after the
  // step.
  const struct {
    const char* step;
    std::function<void()> act;
    const char* expected;
  } steps[] = {
      {"register A", [] { EXPECT_NE(VEKmsgRegProcClient("A", 0, nullptr, 0, 0), 0u); }, "A"},
      {"register B", [] { EXPECT_NE(VEKmsgRegProcClient("B", 0, nullptr, 0, 0), 0u); }, "B"},
      {"unregister B", [] { EXPECT_EQ(VEKmsgUnRegProcClient(0, 0), 1); }, "A"},
      {"register C", [] { EXPECT_EQ(VEKmsgRegClient("C", 0, nullptr, 0, 0), -1); }, "C"},
      {"unregister C", [] { EXPECT_EQ(VEKmsgUnregClient(), -1); }, "A"},
      {"unregister A", [] { EXPECT_EQ(VEKmsgUnRegProcClient(0, 0), 1); }, kDefaultTitle},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    s.act();
    if (!late && std::string(s.step) == "register B") {
      late = std::make_unique<OsThread>();
      late->run([] { VEKmsgGetCurThread(0, 0); });
    }
    const std::pair<std::string, std::string> expected{s.expected, s.expected};
    EXPECT_EQ(clientSeen(boxes), expected) << "registering thread";
    // run() waits for the end of the work, so capturing the locals of this loop by reference is
    // sound.
    early.run([&] { EXPECT_EQ(clientSeen(boxes), expected) << "thread from before"; });
    if (late) late->run([&] { EXPECT_EQ(clientSeen(boxes), expected) << "thread from during B"; });
  }
  EXPECT_EQ(VEKmsgUnRegProcClient(0, 0), 0);
  early.run([] { VEKmsgGetCurThread(0, 0); });
  // Ends the OS thread. Its stack entries are set aside and released by the next message-system
  // call, which is why the reference count is checked after one.
  late.reset();
  VEKmsgGetCurThread(0, 0);  // lets go of what the ended thread held
  EXPECT_EQ(VEKmsgGetNoOfClients(), 1);
  EXPECT_EQ(sharedRefCount(VEKmsgGetCurrentClient()), 3);  // the client list and the fallback thread's two
}

TEST(MsgClients, ARegistrationWhileAnotherHoldsLeavesAPushedJobCurrent) {
  VEKmsgRegProcClient("A", 0x40000000u, nullptr, 0, 0);
  const uint32_t a = VEKmsgGetDefaultThread(0, 0);
  const uint32_t job = VEKmsgAddCurThread(0, "job", 0x40000000u, 0, 0);
  VEKmsgRegProcClient("B", 0x40000000u, nullptr, 0, 0);
  EXPECT_EQ(VEKmsgGetCurThread(0, 0), job);
  // The current client comes from the bottom of the stack, not from its top. B therefore takes
  // effect although the job pushed under A is still the current thread.
  EXPECT_EQ(title(VEKmsgGetCurrentClient()), "B");
  EXPECT_EQ(VEKmsgUnRegProcClient(0, 0), 1);
  EXPECT_EQ(VEKmsgGetCurThread(0, 0), job);
  EXPECT_EQ(VEKmsgGetDefaultThread(0, 0), a);  // the same default thread as before B
  VEKmsgRemoveCurThread(0, 0);
  EXPECT_EQ(VEKmsgGetCurThread(0, 0), a);
  // A sub client cannot take the earlier process client away while it waits.
  VEKmsgRegProcClient("B", 0x40000000u, nullptr, 0, 0);
  // Read from the default thread of A, whose offset is still held in the test, while B is the
  // registered client.
  const uint32_t clientA = existing(msgThread(a))->client;
  VEKmsgUnRegSubClient(clientA, 0, 0);
  const std::vector<uint32_t>& clients = messageProcess().clients;
  EXPECT_NE(std::find(clients.begin(), clients.end(), clientA), clients.end());
  EXPECT_EQ(VEKmsgUnRegProcClient(0, 0), 1);
  EXPECT_EQ(title(VEKmsgGetCurrentClient()), "A");
  EXPECT_EQ(VEKmsgUnRegProcClient(0, 0), 1);
  EXPECT_EQ(VEKmsgGetNoOfClients(), 1);
}

TEST(MsgClients, LanguagesFollowTheLocaleOrStayAsSet) {
  const uint32_t client = VEKmsgRegProcClient("Tool", 0, "", 0, 0);
  const uint32_t sub = VEKmsgRegSubClient("Pump", 0, 0);
  const std::string locale = localeLanguage();
  EXPECT_EQ(language(client), locale);
  EXPECT_EQ(msgClient(client)->followsLocale, 1);
  // One call sets the language of the process client and of its sub client, and both stop
  // following the locale.
  EXPECT_EQ(VEKmsgSetClientLang("SVE"), -1);
  EXPECT_EQ(language(client), "SVE");
  EXPECT_EQ(language(sub), "SVE");
  EXPECT_EQ(msgClient(sub)->followsLocale, 0);
  EXPECT_EQ(VEKmsgSetClientLangLCID(0x0407), -1);
  EXPECT_EQ(language(sub), "DEU");
  // An unknown locale number is refused with 0 and the languages stay as they were.
  EXPECT_EQ(VEKmsgSetClientLangLCID(0x7F7F), 0);
  EXPECT_EQ(language(sub), "DEU");
  // An empty name means following the locale again, as it does when registering.
  VEKmsgSetClientLang("");
  EXPECT_EQ(language(sub), locale);
  EXPECT_EQ(msgClient(sub)->followsLocale, 1);
  // Clients that follow the locale get it again; one set explicitly keeps its language.
  msgClient(sub)->language.assign("XXX");
  const uint32_t other = createClient("Other", 0);
  // Setting a language explicitly ends following the locale for this client, so
  // VEKmsgSetDefaultLang leaves NLD alone while the altered "XXX" is replaced.
  setClientLanguage(msgClient(other), "NLD");
  EXPECT_EQ(VEKmsgSetDefaultLang(), -1);
  EXPECT_EQ(language(sub), locale);
  EXPECT_EQ(language(other), "NLD");
  releaseShared(other);
}

TEST(MsgClients, SubClientMisuseIsReported) {
  ScriptedMessageBox boxes;
  VEKmsgUnRegSubClient(0, 0, 0);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Input error in 'VEKmsgUnRegSubClient'. pClient is NULL!");
  const uint32_t sub = VEKmsgRegSubClient("Pump", 0, 0);
  EXPECT_EQ(VEKmsgGetNoOfClients(), 2);
  VEKmsgUnRegSubClient(sub, 0, 0);
  EXPECT_EQ(VEKmsgGetNoOfClients(), 1);
  EXPECT_EQ(boxes.shown().size(), 1u);
  // A client of another process is reported and not released by this one.
  const uint32_t foreign = createClient("Foreign", 0);
  // Another owner is only pretended, by a process number that differs from this one.
  msgClient(foreign)->ownerPid = messageProcess().pid + 1;
  VEKmsgUnRegSubClient(foreign, 0, 0);
  EXPECT_TRUE(boxes.sawText("VEKmsgUnRegSubClient called from the wrong process"));
  EXPECT_EQ(sharedRefCount(foreign), 1);
  // The number is put back first, so the client belongs to this process again when its last
  // reference goes.
  msgClient(foreign)->ownerPid = messageProcess().pid;
  releaseShared(foreign);
}

TEST(MsgClients, TaskPutReportsOnBehalfOfASubClient) {
  ScriptedMessageBox boxes;
  VEKmsgRegProcClient("Tool", 0x04000020, nullptr, 0, 0);  // collects what goes to buffer 2
  const uint32_t sub = VEKmsgRegSubClient("Pump", 0, 0);
  const uint32_t thread = VEKmsgGetDefaultThread(0, 0);
  VEKmsgTaskPut(sub, "on behalf", 0x40000020u);
  // The client given to the task put stays in force, so this ordinary put is still reported for
  // "Pump".
  VEKmsgPut("later", 0x40000020u);
  ASSERT_EQ(VEKmsgThreadGetCount(thread), 2);
  uint32_t position = VEKmsgThreadGetStartPos(thread);
  // The two calls run in the order written, because each initializer in a declaration is complete
  // before the next one starts.
  const uint32_t first = VEKmsgThreadGetNext(0, &position), second = VEKmsgThreadGetNext(0, &position);
  EXPECT_STREQ(VEKmsgGetMsgThrProcName(first), "Tool");
  EXPECT_STREQ(VEKmsgGetMsgProcName(first), "Pump");
  EXPECT_STREQ(VEKmsgGetMsgProcName(second), "Pump");
  EXPECT_EQ(VEKmsgGetCurThread(0, 0), thread);  // the push is undone
  // Client 0 brings the thread back to its own client. The name is then empty, since it is filled
  // in only for a client other than the thread's own.
  VEKmsgTaskPut(0, "own client again", 0x40000020u);
  VEKmsgPut("own", 0x40000020u);
  EXPECT_EQ(VEKmsgThreadGetCount(thread), 4);
  position = VEKmsgThreadGetStartPos(thread);
  // Skips the three messages already accounted for, so the next call gives the fourth, "own".
  for (int i = 0; i < 3; ++i) VEKmsgThreadGetNext(0, &position);
  EXPECT_STREQ(VEKmsgGetMsgProcName(VEKmsgThreadGetNext(0, &position)), "");
}

TEST(MsgClients, SixteenBitProgramsBecomeSubClients) {
  EXPECT_EQ(_1VEKmsgUnRegProcClient16(0, 0), 0);
  EXPECT_EQ(_1VEKmsgUnregClient16(), 0);
  // Starts at a value other than 0, so the check shows that the call really wrote its result.
  int32_t error = 5;
  const uint32_t a = _1VEKmsgRegProcClient16("Old A", 0x40000000u, "FIN", 0, &error);
  EXPECT_EQ(error, 0);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(language(a), "FIN");
  EXPECT_EQ(title(VEKmsgGetCurrentClient()), "Old A");
  uint32_t b = 0;
  EXPECT_EQ(_1VEKmsgRegClient16("Old B", 0, &b, 0, nullptr), -1);
  EXPECT_EQ(title(VEKmsgGetCurrentClient()), "Old B");
  EXPECT_EQ(VEKmsgGetNoOfClients(), 4);  // default, "16-bit" and the two programs
  // Taking the programs away leaves the "16-bit" client current and answers -1. The next call
  // removes that client too and answers 1.
  EXPECT_EQ(_1VEKmsgUnRegProcClient16(0, 0), -1);
  EXPECT_EQ(title(VEKmsgGetCurrentClient()), "16-bit");
  EXPECT_EQ(_1VEKmsgUnRegProcClient16(0, 0), 1);
  EXPECT_EQ(title(VEKmsgGetCurrentClient()), kDefaultTitle);
  EXPECT_EQ(_1VEKmsgUnregClient16(), 0);
}

// ---- message threads and event stacks ----

TEST(MsgThreads, WithoutProcessClientEveryThreadUsesTheFallback) {
  const uint32_t fallback = VEKmsgGetCurThread(0, 0);
  ASSERT_NE(fallback, 0u);
  EXPECT_EQ(VEKmsgGetDefaultThread(0, 0), fallback);
  // The push succeeds, but while no process client is registered the lookups do not consult the
  // stack, so the fallback stays both current and default.
  const uint32_t pushed = VEKmsgAddCurThread(0, "job", 0, 0, 0);
  ASSERT_NE(pushed, 0u);
  EXPECT_EQ(VEKmsgGetCurThread(0, 0), fallback);
  EXPECT_EQ(VEKmsgGetDefaultThread(0, 0), fallback);
  // Another OS thread gets the very same fallback thread. Copies are made only once a process
  // client exists.
  std::thread([&] { EXPECT_EQ(VEKmsgGetCurThread(0, 0), fallback); }).join();
  VEKmsgRemoveCurThread(0, 0);
  VEKmsgRemoveCurThread(0, 0);  // an empty stack has nothing to pop
}

TEST(MsgThreads, StackOfAProcessWithAClient) {
  const uint32_t client = VEKmsgRegProcClient("Tool", 0x40000000u, nullptr, 0, 0);
  const uint32_t base = VEKmsgGetDefaultThread(0, 0);
  EXPECT_EQ(VEKmsgGetCurThread(0, 0), base);
  EXPECT_EQ(msgThread(base)->client, client);
  EXPECT_EQ(VEKmsgGetThreadAttrs(base), 0x40000000u);
  const uint32_t job = VEKmsgAddCurThread(0, "Load", 0x40000030u, 0, 0);
  EXPECT_EQ(VEKmsgGetCurThread(0, 0), job);
  EXPECT_STREQ(VEKmsgGetThreadName(job), "Load");
  EXPECT_EQ(std::u16string(VEKmsgGetThreadNameW(job)), u"Load");
  VEKmsgSetThreadNameW(job, u"L\u00E4s");
  EXPECT_STREQ(VEKmsgGetThreadName(job), "L\xE4s");
  EXPECT_EQ(VEKmsgGetDefaultThread(0, 0), base);
  // A thread made current with client 0 reports for the current client from then on.
  const uint32_t sub = VEKmsgRegSubClient("Pump", 0, 0);
  const uint32_t other = VEKmsgNewThread(sub, "other", 0x40000000u, 0, 0);
  // Creating a thread for a client sets both its client and its current client.
  EXPECT_EQ(msgThread(other)->currentClient, sub);
  VEKmsgSetCurThread(0, other, 0, 0);
  EXPECT_EQ(VEKmsgGetCurThread(0, 0), other);
  EXPECT_EQ(msgThread(other)->currentClient, client);
  VEKmsgRemoveCurThread(0, 0);
  EXPECT_EQ(VEKmsgGetCurThread(0, 0), job);
  // Taking a thread off the stack does not undo the change of client that came with making it
  // current.
  EXPECT_EQ(msgThread(other)->currentClient, client);
  VEKmsgSetThreadCurCli(other, sub);
  EXPECT_EQ(msgThread(other)->currentClient, sub);
  // The stack held the sole reference to "Load", so that thread ends here and its offset must not
  // be used afterwards.
  VEKmsgRemoveCurThread(0, 0);
  EXPECT_EQ(VEKmsgGetCurThread(0, 0), base);
  EXPECT_EQ(VEKmsgReleaseThread(other), 0);
}

TEST(MsgThreads, OtherOsThreadsGetCopiesOfTheDefaultThread) {
  std::mutex m;
  std::condition_variable cv;
  int step = 0;
  uint32_t seenDefault = 0;
  std::thread early([&] {
    VEKmsgGetCurThread(0, 0);  // its stack exists before the process registers
    std::unique_lock<std::mutex> l(m);
    step = 1;
    cv.notify_all();
    cv.wait(l, [&] { return step == 2; });
    seenDefault = VEKmsgGetDefaultThread(0, 0);
  });
  {
    std::unique_lock<std::mutex> l(m);
    // The condition is checked first, so it does not matter whether the other thread signals
    // before or after this wait begins.
    cv.wait(l, [&] { return step == 1; });
  }
  const uint32_t client = VEKmsgRegProcClient("Tool", 0x40000010u, nullptr, 0, 0);
  const uint32_t mine = VEKmsgGetDefaultThread(0, 0);
  {
    std::lock_guard<std::mutex> l(m);
    step = 2;
  }
  cv.notify_all();
  early.join();
  ASSERT_NE(seenDefault, 0u);
  // The other OS thread works on a copy with an offset of its own, so pushes and attribute changes
  // there do not touch this one.
  EXPECT_NE(seenDefault, mine);
  uint32_t late = 0;
  std::thread([&] { late = VEKmsgGetDefaultThread(0, 0); }).join();
  EXPECT_NE(late, mine);
  VEKmsgGetCurThread(0, 0);  // lets go of what the ended threads held
  // Releasing the copies of the ended threads leaves this thread and its client as they were.
  EXPECT_EQ(msgThread(mine)->client, client);
  EXPECT_EQ(VEKmsgGetThreadAttrs(mine), 0x40000010u);
}

TEST(MsgThreads, EndedOsThreadLetsGoOfItsStack) {
  VEKmsgRegProcClient("Tool", 0x40000000u, nullptr, 0, 0);
  const uint32_t job = VEKmsgNewThread(0, "job", 0x40000000u, 0, 0);
  std::thread([&] {
    VEKmsgSetCurThread(0, job, 0, 0);
    // The same thread may be on a stack more than once. Each entry holds a reference, so the count
    // is 1 for the test plus 2 for the entries.
    VEKmsgSetCurThread(0, job, 0, 0);
    EXPECT_EQ(VEKmsgGetCurThread(0, 0), job);
  }).join();
  EXPECT_EQ(sharedRefCount(job), 3);  // the ended thread's entries wait for the next call
  VEKmsgGetCurThread(0, 0);
  EXPECT_EQ(sharedRefCount(job), 1);
  EXPECT_EQ(VEKmsgReleaseThread(job), 0);
}

TEST(MsgThreads, UnregisteringTakesTheDefaultThreadOffEveryStack) {
  VEKmsgRegProcClient("Tool", 0x40000000u, nullptr, 0, 0);
  const uint32_t base = VEKmsgGetDefaultThread(0, 0);
  const uint32_t job = VEKmsgAddCurThread(0, "job", 0x40000000u, 0, 0);
  // Keeps the thread alive beyond the unregistration, so its count can still be read.
  VEKmsgAddRefThread(base);
  EXPECT_EQ(VEKmsgUnRegProcClient(0, 0), 1);
  EXPECT_EQ(sharedRefCount(base), 1);  // only the test's reference is left
  // Registering again puts the new default thread under the job that is still pushed.
  VEKmsgRegProcClient("Tool again", 0x40000000u, nullptr, 0, 0);
  // The new default thread goes in at the bottom, so the job stays current while the default
  // lookup already finds "Tool again".
  EXPECT_EQ(VEKmsgGetCurThread(0, 0), job);
  EXPECT_EQ(title(existing(msgThread(VEKmsgGetDefaultThread(0, 0)))->client), "Tool again");
  VEKmsgRemoveCurThread(0, 0);
  VEKmsgReleaseThread(base);
}

TEST(MsgThreads, ManyOsThreadsPutWhileTheProcessRegistersAndUnregisters) {
  ScriptedMessageBox boxes;
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  std::atomic<int> collected{0};
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      for (int round = 0; !stop.load(); ++round) {
        const uint32_t job = VEKmsgNewThread(0, "job", MsgAttrRoute | MsgAttrCollect | 0x20, 0, 0);
        VEKmsgSetCurThread(0, job, 0, 0);
        for (int i = 0; i < 20; ++i) VEKmsgPut("collected or routed", 0x40000020u);
        // The sum is not fixed at 20 a round: while no process client is registered the fallback
        // thread is current, and the puts go past the job.
        collected += VEKmsgThreadGetCount(job);
        VEKmsgRemoveCurThread(0, 0);
        VEKmsgReleaseThread(job);
        VEKmsgTaskPut(0, "to the default buffer", 0x40000031u);
      }
    });
  for (int i = 0; i < 30; ++i) {
    ASSERT_NE(VEKmsgRegProcClient("Tool", 0x40000000u, nullptr, 0, 0), 0u);
    // Leaves the workers time to run in the registered state before it changes again.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(VEKmsgUnRegProcClient(0, 0), 1);
  }
  stop = true;
  for (auto& t : workers) t.join();
  VEKmsgGetCurThread(0, 0);
  EXPECT_GT(collected.load(), 0);
  // Every message in this test is meant to be collected or routed, so any box is a report of
  // something that went wrong, and its text is printed.
  for (const auto& b : boxes.shown()) ADD_FAILURE() << b.text;
  EXPECT_EQ(VEKmsgGetNoOfClients(), 1);
  EXPECT_EQ(sharedRefCount(VEKmsgGetCurrentClient()), 3);  // the client list and the fallback thread's two
}
