// System information and small services: family and bitness, process ids behind handles, the
// default printer without a print server, the firewall call, bringing windows forward through
// the window directory, keeping rectangles on a desktop of two monitors, and the block copy.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "components/variants.h"
#include "platform/local_event.h"
#include "platform/process.h"
#include "platform/process_handle.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/loops.h"
#include "vekglib/sysinfo.h"

using namespace vek;

// The address and thread checkers bring allocators of their own: they keep no statistics of the
// C library's heap and end the process on an allocation too large to make.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEK_OWN_ALLOCATOR 1
#endif

TEST(SystemInfo, FamilyAndBitness) {
  EXPECT_EQ(VEKlibIsNT(), -1);
  EXPECT_EQ(VEKlibIsWow64(), 0);
}

TEST(SystemInfo, ProcessIdBehindAHandle) {
  platform::UniqueHandle own;
  ASSERT_FALSE(platform::openProcessHandle(platform::currentProcessId(), 0, own));
  // An event supplies a handle that is open but has no process behind it, which is a different
  // case from a closed descriptor.
  platform::LocalEvent event;
  ASSERT_FALSE(platform::LocalEvent::create(false, event));
  struct Case {
    const char* name;
    intptr_t handle;
    uint32_t expected;
  } cases[] = {
      {"own pseudo handle", -1, platform::currentProcessId()},
      {"own process handle", intptr_t(own.get()), platform::currentProcessId()},
      {"null", 0, 0},
      {"not a process", intptr_t(event.handle()), 0},
      {"closed descriptor", 100000, 0},
      {"negative", -5, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VEKlibGetProcessIdFromHandle(c.handle), c.expected) << c.name;
}

TEST(SystemInfo, NoDefaultPrinterWithoutAPrintServer) {
  // The variables must be set before the first printer call. CUPS is pointed at a socket path
  // under the test root, and HOME, LPDEST and PRINTER, which can otherwise select a default
  // printer, are taken out of play, so the machine's own setup does not decide the result.
  const std::string root = std::getenv("VEK_TEST_ROOT");
  ::setenv("CUPS_SERVER", (root + "/no-print-server.sock").c_str(), 1);
  ::setenv("HOME", root.c_str(), 1);
  ::unsetenv("LPDEST");
  ::unsetenv("PRINTER");
  EXPECT_STREQ(VEKlibGetCurrentPrinterName(), "");
  EXPECT_STREQ(VEKlibGetCurrentPrinterDriver(), "");
  EXPECT_STREQ(VEKlibGetCurrentPrinterPort(), "");
}

TEST(SystemInfo, FirewallCallAnswersWithoutChangingAnything) {
  // Records the boxes shown while it is in scope, so the last check can prove that both calls
  // stayed silent.
  testkit::ScriptedMessageBox boxes;
  EXPECT_EQ(VEKlibAllowApplicationInICF("/opt/vek/System/VEKcom32", "VEKcom32", 0), -1);
  EXPECT_EQ(VEKlibAllowApplicationInICFW(u"/opt/vek/System/VEKcom32", u"VEKcom32", 2), -1);
  EXPECT_TRUE(boxes.shown().empty());
}

TEST(SystemInfo, UnknownWindowIsReported) {
  struct Case {
    // Activate and restore share one signature, so a single table can drive both exports.
    int32_t (*call)(const char*, int32_t, int32_t*);
    int32_t flags;
    bool message;
  } cases[] = {
      {VEKlibAppActivate, 0, true},
      {VEKlibAppActivate, 1, true},
      {VEKlibAppRestore, 0, true},
      {VEKlibAppActivate, int32_t(0x80000000u), false},
      {VEKlibAppRestore, int32_t(0x80000001u), false},
  };
  for (const Case& c : cases) {
    testkit::ScriptedMessageBox boxes;
    // A value that the call never produces: reading 1 afterwards proves that the old content was
    // cleared and not merely combined with the error bit.
    int32_t bits = -7;
    EXPECT_EQ(c.call("No window has this title", c.flags, &bits), 0);
    EXPECT_EQ(bits, 1);
    EXPECT_EQ(boxes.sawText("VEKlib: Failing window operation by name: Window not found."), c.message) << c.flags;
    // Repeats the call with a null `errorBits`, which must be tolerated, and with the silencing
    // bit so that no further message is put.
    EXPECT_EQ(c.call("No window has this title", c.flags | int32_t(0x80000000u), nullptr), 0);
  }
}

namespace {

struct Request {
  uintptr_t token;
  intptr_t operation;
};
// Filled by onRequest without a lock, which relies on the callback running in the thread that
// pumps the queue and reads the list.
std::vector<Request> g_requests;
intptr_t onRequest(uint32_t, uintptr_t token, intptr_t operation) {
  g_requests.push_back({token, operation});
  return 0;
}

}  // namespace

TEST(WindowDirectory, FoundWindowsGetTheRequestInTheirThread) {
  uint32_t window = 0, number = 0;
  // Yields the help window and message number that the directory entries below carry. A request
  // posted to that pair arrives in onRequest with the entry's token.
  ASSERT_EQ(VEKlibCallbackForNewMsg(&window, &number, onRequest), -1);
  const uint32_t hidden = windows::enter("Channel settings", "CChannelFrame", false, window, number, 41);
  const uint32_t shown = windows::enter("Route settings", "CRouteFrame", true, window, number, 42);
  ASSERT_NE(hidden, 0u);
  ASSERT_NE(shown, 0u);
  g_requests.clear();
  int32_t bits = -1;
  // Bit 2 comes from the visible flag given to enter: the first window was entered as hidden, the
  // second as visible.
  EXPECT_EQ(VEKlibAppRestore("Channel settings", 0, &bits), -1);
  EXPECT_EQ(bits, 2);  // it had not been visible
  EXPECT_EQ(VEKlibAppRestore("Route settings", 0, &bits), -1);
  EXPECT_EQ(bits, 0);
  EXPECT_EQ(VEKlibAppActivate("CRouteFrame", 1, &bits), -1);
  EXPECT_EQ(bits, 0);
  // A title is not a class name, and names compare exactly.
  EXPECT_EQ(VEKlibAppActivate("CRouteFrame", int32_t(0x80000000u), &bits), 0);
  EXPECT_EQ(VEKlibAppActivate("route settings", int32_t(0x80000000u), &bits), 0);
  // Requests wait in the queue until it is pumped. Three calls above found a window and the two
  // silenced ones did not, hence exactly three requests, in the order of the calls.
  VEKlibDoMsgQueue();
  ASSERT_EQ(g_requests.size(), 3u);
  EXPECT_EQ(g_requests[0].token, 41u);
  EXPECT_EQ(g_requests[0].operation, windows::kRestore);
  EXPECT_EQ(g_requests[1].token, 42u);
  EXPECT_EQ(g_requests[2].operation, windows::kActivate);
  // Title and visible flag change together under the same entry number: the new title is found,
  // and bit 2 is gone because the window now counts as visible.
  windows::update(hidden, "Channel settings - plant 3", true);
  EXPECT_EQ(VEKlibAppRestore("Channel settings - plant 3", 0, &bits), -1);
  EXPECT_EQ(bits, 0);
  // The entries would otherwise stay findable for as long as this process and its help window
  // live.
  windows::remove(hidden);
  windows::remove(shown);
  EXPECT_EQ(VEKlibAppActivate("Route settings", int32_t(0x80000000u), &bits), 0);
  EXPECT_EQ(bits, 1);
}

namespace {

// Two monitors side by side; the second's work area leaves out a panel at its top.
class TwoMonitors : public DesktopProvider {
 public:
  std::vector<Monitor> monitors() override {
    return {{{0, 0, 1000, 800}, {0, 0, 1000, 760}}, {{1000, 0, 2000, 800}, {1000, 40, 2000, 800}}};
  }
  // The resolutions differ so that mixing up the axes shows in the twips case: 15 twips per pixel
  // across, 12 down.
  int dpiX() override { return 96; }
  int dpiY() override { return 120; }
};

}  // namespace

TEST(DesktopRects, KeptInsideTheNearestWorkArea) {
  TwoMonitors desktopOfTwo;
  // The provider is a local object, so the previous one must be back before the function returns.
  // Only EXPECT checks stand in between, and a failed one does not leave the function early.
  DesktopProvider* previous = setDesktopProvider(&desktopOfTwo);
  // {940, 100, 1030, 200} overlaps the first monitor by 6000 and the second by 3000, so it moves
  // left by 30 on the first. The twips case becomes {-100, 0, 900, 100} in pixels, moves right by
  // 100 and returns as {0, 0, 15000, 1200}.
  struct Case {
    const char* name;
    VEKRECT given;
    int32_t flags;
    VEKRECT expected;
  } cases[] = {
      {"larger than the work area", {-50, -50, 1100, 900}, 0, {0, 0, 1000, 760}},
      {"partly off the right edge", {940, 100, 1030, 200}, 0, {910, 100, 1000, 200}},
      {"off the bottom", {100, 700, 300, 800}, 0, {100, 660, 300, 760}},
      {"off the left and top", {-30, -20, 70, 80}, 0, {0, 0, 100, 100}},
      {"on the second monitor under its panel", {1500, 10, 1600, 110}, 0, {1500, 40, 1600, 140}},
      {"off the right of the second monitor", {1950, 100, 2050, 200}, 0, {1900, 100, 2000, 200}},
      {"twips at 96 and 120 dpi", {-1500, 0, 13500, 1200}, 1, {0, 0, 15000, 1200}},
  };
  for (const Case& c : cases) {
    VEKRECT r = c.given;
    int32_t out = -1;
    VEKlibAdjustPositionRect(&r, c.flags, &out);
    EXPECT_EQ(out, 0) << c.name;
    EXPECT_EQ(r.left, c.expected.left) << c.name;
    EXPECT_EQ(r.top, c.expected.top) << c.name;
    EXPECT_EQ(r.right, c.expected.right) << c.name;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
  }
  // Null for both pointers has to be accepted without touching anything.
  VEKlibAdjustPositionRect(nullptr, 0, nullptr);
  setDesktopProvider(previous);
}

TEST(SystemInfo, BigCopyOfEveryAlignment) {
  // The largest access is 3 + 1000 bytes in the source and 17 + 1000 plus one check byte in the
  // target, so both buffers have room to spare.
  std::vector<uint8_t> source(1200), target(1300);
  // Because 7 is odd, the pattern repeats only after 256 bytes, so a copy taken from a slightly
  // wrong offset does not compare equal.
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7 + 1);
  for (size_t offset : {0u, 1u, 15u, 16u, 17u}) {
    for (unsigned count : {0u, 15u, 16u, 127u, 128u, 1000u}) {
      // Zeroing before each round makes the byte just behind the copy a guard: if it is no longer
      // 0, too much was written.
      std::fill(target.begin(), target.end(), 0);
      EXPECT_EQ(VEKlibBigMemCpy(target.data() + offset, source.data() + 3, count), target.data() + offset);
      EXPECT_EQ(std::memcmp(target.data() + offset, source.data() + 3, count), 0) << offset << " " << count;
      EXPECT_EQ(target[offset + count], 0) << offset << " " << count;
    }
  }
}

TEST(SystemInfo, HeapReportIsAnInformationMessage) {
#if defined(VEK_OWN_ALLOCATOR)
  GTEST_SKIP() << "the checker's allocator keeps no statistics of the C library's heap";
#endif
  testkit::ScriptedMessageBox boxes;
  // Keeps heap memory in use during the report, since a count of 0 would take the branch that
  // shows a box.
  std::vector<char> keep(100000, 'x');
  VEKGLibShowHeap();
  EXPECT_TRUE(boxes.shown().empty());
}

TEST(SmallServices, AllocationThatFailsTwiceWarnsOnce) {
  testkit::ScriptedMessageBox boxes;
  void* block = DPmalloc(64);
  ASSERT_NE(block, nullptr);
  DPfree(block);
  DPfree(nullptr);
  EXPECT_TRUE(boxes.shown().empty());
#if defined(VEK_OWN_ALLOCATOR)
  GTEST_SKIP() << "the checker's allocator ends the process on an allocation of this size";
#else
  // 2^62 bytes are more than a process can map, so both attempts fail, yet only one box may
  // appear.
  EXPECT_EQ(DPmalloc(size_t(1) << 62), nullptr);
  ASSERT_EQ(boxes.shown().size(), 1u);
  EXPECT_EQ(boxes.shown()[0].text, "Fatal memory allocation error");
  EXPECT_EQ(boxes.shown()[0].caption, "VEKlib.DPmalloc");
#endif
}

TEST(SmallServices, StringHolderKeepsOneStringAndItsLength) {
  CBstrHolder holder;
  EXPECT_EQ(holder.Get(), nullptr);
  // The explicit length keeps the embedded null. A view made from the bare literal would end after
  // the first letter.
  holder.Assign(std::u16string_view(u"a\0b", 3));
  EXPECT_EQ(holder.length(), 3u);
  EXPECT_EQ(bstrView(holder.Get()), std::u16string_view(u"a\0b", 3));
  holder.Replace(u"second");
  EXPECT_EQ(bstrView(holder.Get()), u"second");
  holder.AssignAnsi("caf\xE9");
  EXPECT_EQ(bstrView(holder.Get()), u"caf\u00E9");
  // Empty differs from freed: an empty holder still has a string of length 0, while after Free the
  // pointer is null.
  holder.AssignEmpty();
  ASSERT_NE(holder.Get(), nullptr);
  EXPECT_EQ(holder.length(), 0u);
  VARIANT number;
  component::variantInit(&number);
  // An integer is no BSTR, so this goes through the variant conversion and not the direct path.
  number.vt = VT_I4;
  number.lVal = 42;
  holder.AssignVariant(number);
  EXPECT_EQ(bstrView(holder.Get()), u"42");
  holder.Free();
  EXPECT_EQ(holder.Get(), nullptr);
  EXPECT_EQ(holder.length(), 0u);
}
