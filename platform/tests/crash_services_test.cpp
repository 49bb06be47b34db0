// What the crash report reads of the process without the heap: its threads and modules from
// /proc, decoded instructions, symbols with readable C++ names, the local time and owner-only
// log files.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <exception>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "platform/crash.h"

namespace crash = vek::platform::crash;

namespace {

// Calls the crash report's services from a healthy process and compares them with what the C and
// C++ libraries say about the same things. The tests that need the services set up call install
// first, with this handler that does nothing, since no fault is expected. Thread, module, symbol
// and instruction results go into tables or objects the caller provides, so the tests also check
// that a given limit is kept.
void ignoreFaults(const crash::Fault&) {}

}  // namespace

TEST(CrashServices, ThreadsModulesAndSymbolsComeWithoutTheHeap) {
  crash::install(&ignoreFaults);
  std::atomic<uint32_t> other{0};
  std::atomic<bool> stop{false};
  std::thread t([&] {
    // Zero means "not started yet": the main thread spins until the id is there, so the list below
    // is taken while both threads live.
    other = crash::currentThreadId();
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!other) std::this_thread::yield();
  uint32_t ids[64];
  const size_t count = crash::threadIds(ids, 64);
  // Stopped and joined before the first expectation, so no later failure can leave the thread
  // running.
  stop = true;
  t.join();
  bool self = false, second = false;
  // The comma joins two independent updates, so one pass looks for both ids in whatever order they
  // come.
  for (size_t i = 0; i < count; ++i) self |= ids[i] == crash::currentThreadId(), second |= ids[i] == other;
  EXPECT_TRUE(self);
  EXPECT_TRUE(second);
  // At least two threads were listed above when this test holds, yet room for one must give one.
  EXPECT_EQ(crash::threadIds(ids, 1), 1u) << "never more than asked for";

  static crash::Module modules[256];
  const size_t n = crash::modules(modules, 256);
  // Resolves the link to the real path, the form in which the module list is expected to name the
  // program.
  const std::string program = std::filesystem::canonical("/proc/self/exe").string();
  bool found = false;
  for (size_t i = 0; i < n; ++i)
    if (program == modules[i].path) {
      found = true;
      EXPECT_LT(modules[i].start, modules[i].end);
    }
  EXPECT_TRUE(found) << program;
  char name[64];
  crash::programName(name, sizeof name);
  EXPECT_EQ(std::filesystem::path(program).filename().string(), name);

  // A C++ function of a shared library comes with its readable name and its module.
  crash::Symbol symbol;
  void (*terminate)() = &std::terminate;
  const auto address = uint64_t(reinterpret_cast<uintptr_t>(terminate));
  // One byte past the start stands for an address inside the function; the symbol found must still
  // report the function's first byte as its start.
  crash::symbolAt(address + 1, symbol);
  ASSERT_TRUE(symbol.found);
  EXPECT_STREQ(symbol.name, "std::terminate()");
  EXPECT_EQ(symbol.start, address);
  // rfind from position 0 tests for a prefix, so the library's version suffix does not matter.
  EXPECT_EQ(std::string(symbol.module).rfind("libstdc++", 0), 0u) << symbol.module;
}

TEST(CrashServices, InstructionsDecodeIntoTheCallersTable) {
  crash::install(&ignoreFaults);
  const uint8_t code[] = {0x55, 0x48, 0x89, 0xE5, 0x48, 0x8B, 0x04, 0x25, 0, 0, 0, 0, 0xFF, 0xFF};
  crash::Instruction out[8];
  // `max` is the room offered: with 8 the code ends the decoding at three instructions, with 2 the
  // table does, and with 0 none may be counted.
  struct {
    size_t max;
    size_t expected;
  } cases[] = {{8, 3}, {2, 2}, {0, 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(crash::decode(code, sizeof code, 0x1000, out, c.max), c.expected) << c.max;
  }
  // The last case had no room and the one before it only two places, so the table is filled again
  // before its entries are checked.
  crash::decode(code, sizeof code, 0x1000, out, 8);
  EXPECT_STREQ(out[0].mnemonic, "push");
  // The base 0x1000 plus the one byte of the first instruction.
  EXPECT_EQ(out[1].address, 0x1001u);
  EXPECT_STREQ(out[2].mnemonic, "mov");
  EXPECT_STREQ(out[2].operands, "rax, qword ptr [0]");
  EXPECT_EQ(out[2].size, 8u);
}

TEST(CrashServices, LocalTimeMatchesTheCLibrarys) {
  crash::install(&ignoreFaults);
  // The C library's view just before and just after: the hour may turn in between.
  auto split = [](time_t at) {
    struct tm local {};
    localtime_r(&at, &local);
    return local;
  };
  const struct tm before = split(std::time(nullptr));
  // Taken between the two library readings, so it must agree with at least one of them even if the
  // minute turns meanwhile.
  const crash::ClockTime t = crash::localTimeNow();
  const struct tm after = split(std::time(nullptr));
  auto same = [&t](const struct tm& l) {
    // The C library counts years from 1900 and months from 0, while ClockTime holds the calendar
    // numbers.
    return t.year == l.tm_year + 1900 && t.month == l.tm_mon + 1 && t.day == l.tm_mday && t.hour == l.tm_hour &&
           t.minute == l.tm_min;
  };
  EXPECT_TRUE(same(before) || same(after))
      << t.year << "-" << t.month << "-" << t.day << " " << t.hour << ":" << t.minute;
  EXPECT_LT(t.millisecond, 1000);
}

TEST(CrashServices, LogFilesAreOwnerOnlyAndLinksAreRefused) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vek-crash-services-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // Clears what an earlier run with the same seed may have left, or `created` could be false at
  // the first open.
  std::filesystem::remove_all(dir);
  // Neither "a" nor its parent exists yet, so one call must create the whole chain.
  crash::makeFolder((dir / "a" / "b").c_str());
  ASSERT_TRUE(std::filesystem::is_directory(dir / "a" / "b"));
  const std::string path = (dir / "a" / "b" / "log.txt").string();
  bool created = false;
  int file = crash::openPrivateLog(path.c_str(), created);
  ASSERT_GE(file, 0);
  EXPECT_TRUE(created);
  crash::writeAll(file, "one\r\n", 5);
  crash::closeLog(file);
  // The second open must find the file and keep its text: two writes of 5 bytes give the 10
  // checked below.
  file = crash::openPrivateLog(path.c_str(), created);
  EXPECT_FALSE(created);
  crash::writeAll(file, "two\r\n", 5);
  crash::closeLog(file);
  EXPECT_EQ(std::filesystem::file_size(path), 10u);
  struct stat info {};
  ::stat(path.c_str(), &info);
  // Neither group nor others may have a permission bit.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string link = (dir / "link.txt").string();
  std::filesystem::create_symlink(path, link);
  // The link points to a log that could be opened directly a moment ago, so the refusal is due to
  // the link itself.
  EXPECT_LT(crash::openPrivateLog(link.c_str(), created), 0);
  EXPECT_LT(crash::openPrivateLog(nullptr, created), 0);
  std::filesystem::remove_all(dir);
}
