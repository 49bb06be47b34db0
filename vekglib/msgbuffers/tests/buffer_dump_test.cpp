// The dump of the message buffers that the crash report writes: every buffer merged in time
// order, read while another thread holds a buffer's lock, and records that are being rewritten
// giving bounded lines instead of a fault.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "msgsystem/buffer_dump.h"
#include "msgsystem/msg_record.h"
#include "runtime/shared_objects_internal.h"
#include "runtime/shared_registry.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/messages.h"
#include "vekglib/shared_heap.h"
#include "vekglib/shared_objects.h"

namespace msgbuf = vek::msgsystem::msgbuf;

namespace {

constexpr uint32_t kRoute = 0x40000000u;
constexpr uint32_t kWarning = 1, kInfo = 2;

std::vector<std::string> dumpedLines() {
  std::vector<std::string> lines;
  msgbuf::dumpBuffers(
      [](const msgbuf::DumpedMessage& m, void* out) {
        char line[2048];
        msgbuf::dumpedMessageLine(m, line, sizeof line);
        static_cast<std::vector<std::string>*>(out)->push_back(line);
      },
      &lines);
  return lines;
}

void putSpaced(const char* text, uint32_t attributes) {
  VEKmsgPut(text, attributes | kRoute);
  std::this_thread::sleep_for(std::chrono::milliseconds(3));  // a time stamp of its own
}

uint32_t bufferOffset(int number) { return vek::rt::libSharedBlock()->messageBuffers[number]; }

// The ring slots of one category of a buffer, by the buffer record's layout: the rings start at
// byte 216, 68 bytes each, with the offset of their slots at byte 48.
uint32_t* ringSlots(int number, int category) {
  const uint32_t ring = bufferOffset(number) + 216 + 68 * uint32_t(category);
  uint32_t slots = 0;
  std::memcpy(&slots, VEKlibSharedBase + ring + 48, sizeof slots);
  return vek::sharedAddress<uint32_t>(slots);
}

}  // namespace

TEST(MsgBufferDump, AllBuffersMergeInTimeOrderWhileALockIsHeld) {
  vek::testkit::ScriptedMessageBox boxes;
  EXPECT_TRUE(dumpedLines().empty());
  putSpaced("one", 0x30 | kInfo);
  putSpaced("two\r\nlines", 0x50 | kWarning);
  putSpaced("three", 0x30 | kInfo);
  ASSERT_NE(bufferOffset(3), 0u);
  ASSERT_NE(bufferOffset(5), 0u);
  // A thread that ended with a buffer's lock held must not stop the dump.
  auto* header = vek::sharedAddress<vek::SharedObjectHeader>(bufferOffset(3));
  vek::SharedObjLock(header);
  auto dump = std::async(std::launch::async, dumpedLines);
  const bool finished = dump.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  vek::SharedObjUnlock(header);
  ASSERT_TRUE(finished);
  const std::vector<std::string> lines = dump.get();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("i\tone\t", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("w\ttwo  lines\t", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("i\tthree\t", 0), 0u) << lines[2];
  // The rest of the line as the buffer log writes it: client, thread, time of day, from-title.
  EXPECT_NE(lines[0].find("\tUnregistered message client\t"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].size() - lines[0].rfind(':'), 8u) << "\":ss.mmm\" and the tab before the empty from-title";
}

TEST(MsgBufferDump, TornRecordsGiveBoundedLinesAndTheRestFollows) {
  vek::testkit::ScriptedMessageBox boxes;
  putSpaced("first", 0x30 | kInfo);
  putSpaced("second", 0x30 | kInfo);
  putSpaced("third", 0x30 | kInfo);
  uint32_t* slots = ringSlots(3, kInfo);
  ASSERT_NE(slots, nullptr);
  vek::msgsystem::MsgRecord* first = vek::msgsystem::msgRecord(slots[0]);
  ASSERT_NE(first, nullptr);
  ASSERT_STREQ(first->text.c_str(), "first");
  vek::msgsystem::MsgRecord* second = vek::msgsystem::msgRecord(slots[1]);
  ASSERT_NE(second, nullptr);
  const vek::SharedString keptText = first->text;
  const vek::SharedString keptThread = second->threadName;
  const uint32_t keptSlot = slots[2];
  // The text of the first points outside the heap, the second's thread name claims a huge
  // length over the second's text, and the third slot names no record in the heap.
  first->text.chars = 0xFFFFFF00u;
  first->text.length = 0x7FFFFFFFu;
  second->threadName.chars = second->text.chars;
  second->threadName.length = 100000;
  slots[2] = 0xFFFFFFF0u;
  const std::vector<std::string> lines = dumpedLines();
  first->text = keptText;
  second->threadName = keptThread;
  slots[2] = keptSlot;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("i\t\t", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("i\tsecond\t", 0), 0u) << lines[1];
  EXPECT_LT(lines[1].size(), 2048u);
  EXPECT_EQ(dumpedLines().size(), 3u);
}

TEST(MsgBufferDump, LinesAreCutToTheirBuffer) {
  msgbuf::DumpedMessage m;
  m.attributes = 3;  // critical error
  std::snprintf(m.text, sizeof m.text, "%s", "a long text");
  m.time = 40000.5;  // noon
  char line[16];
  EXPECT_EQ(msgbuf::dumpedMessageLine(m, line, sizeof line), 15u);
  EXPECT_STREQ(line, "!!\ta long text\t");
  char full[256];
  msgbuf::dumpedMessageLine(m, full, sizeof full);
  EXPECT_STREQ(full, "!!\ta long text\t\t\t12:00:00.000\t");
}
