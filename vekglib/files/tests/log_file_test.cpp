// Rolling log files with a set clock: names of periods, extensions, headers, UTF-16 and 8-bit
// files, the clean-up of old files, and two processes writing through one shared object.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <utility>

#include "file_test_support.h"
#include "files/log_file.h"
#include "paths/virtual_path.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "vekglib/host_path.h"
#include "vekglib/log_files.h"
#include "vekglib/tsa.h"

namespace {

// Log files are written under a clock that the tests set, so the period in a file's name can be
// predicted exactly. The fixture puts setClock in place of the log code's clock, and a test moves
// time on by assigning clockNow between two WriteLine calls. The tests then compare names and raw
// bytes on the test's own drive C:. The last part leaves the fixture and lets two real processes
// write into one log at the same time, checking that no line is torn, lost or out of order.
uint32_t clockNow = 0;
uint32_t setClock() { return clockNow; }

// Gives a calendar time in the unit of the log clock, seconds, with the seconds part always zero.
// t starts at 0, so that is the answer if the conversion writes nothing.
uint32_t at(int y, int mo, int d, int h = 0, int mi = 0) {
  uint32_t t = 0;
  VEKYMS2TSA(y, mo, d, h, mi, 0, &t, 0);
  return t;
}

class LogFileTest : public filetest::FileTest {
 protected:
  // The base goes first because it makes drive C:; the clock found here is kept for TearDown to
  // put back.
  void SetUp() override {
    FileTest::SetUp();
    previousClock_ = vek::files::setLogClockForTesting(&setClock);
  }
  // Undoes SetUp in reverse order, the clock before the drive.
  void TearDown() override {
    vek::files::setLogClockForTesting(previousClock_);
    FileTest::TearDown();
  }
  // The caller owns the returned object and ends its use with Release.
  VEKlib::ILogToFile* log(const char16_t* name, const char16_t* header, int32_t keep, int32_t period,
                          uint32_t flags = 0) {
    VEKlib::ILogToFile* l = VEKfileCreateLogFileInterface(name, header, keep, period, flags);
    EXPECT_NE(l, nullptr);
    return l;
  }

 private:
  vek::files::LogClock previousClock_ = nullptr;
};

// Keep lengths and periods are both counted in seconds, so a week is 7 * kDay.
constexpr int32_t kDay = 86400;

}  // namespace

// With a keep length of seven days and the clock at 24 November 13:05, the file of the 16th goes
// and that of the 18th stays. Files with another extension, another log name or no period in the
// name must survive whatever their age.
TEST_F(LogFileTest, OneFilePerDayAndFilesBeyondTheKeepLengthGo) {
  write("logs\\Buffer3 2010-11-16 0000-0000.txt", "eight days old\r\n");
  write("logs\\Buffer3 2010-11-18 0000-0000.txt", "six days old\r\n");
  write("logs\\Buffer3 2010-11-10 0000-0000.log", "another extension\r\n");
  write("logs\\Other 2010-11-10 0000-0000.txt", "another log\r\n");
  write("logs\\Buffer3 old.txt", "not a period\r\n");
  // By its name the link belongs to a period 23 days back, so a clean-up that looked at names
  // alone would take it.
  std::filesystem::create_symlink(host("logs/Other 2010-11-10 0000-0000.txt"),
                                  host("logs/Buffer3 2010-11-01 0000-0000.txt"));
  clockNow = at(2010, 11, 24, 13, 5);
  VEKlib::ILogToFile* l = log(u"C:\\logs\\Buffer3", u"head\r\n", 7 * kDay, kDay);
  l->WriteLine(u"first");
  // One minute before midnight still falls into the file of the 24th; two minutes later the same
  // object starts the file of the 25th and writes the header again.
  clockNow = at(2010, 11, 24, 23, 59);
  l->WriteLine(u"second");
  clockNow = at(2010, 11, 25, 0, 1);
  l->WriteLine(u"third");
  l->Release();
  EXPECT_EQ(read("logs\\Buffer3 2010-11-24 0000-0000.txt"), "head\r\nfirst\r\nsecond\r\n");
  EXPECT_EQ(read("logs\\Buffer3 2010-11-25 0000-0000.txt"), "head\r\nthird\r\n");
  // Six names were set up and two were created by the log; the seven left lack just the one of 16
  // November. listing sorts them, so the order here must be sorted too.
  EXPECT_EQ(listing("logs"),
            (std::vector<std::string>{"Buffer3 2010-11-01 0000-0000.txt", "Buffer3 2010-11-10 0000-0000.log",
                                      "Buffer3 2010-11-18 0000-0000.txt", "Buffer3 2010-11-24 0000-0000.txt",
                                      "Buffer3 2010-11-25 0000-0000.txt", "Buffer3 old.txt",
                                      "Other 2010-11-10 0000-0000.txt"}));
  // The link was left alone, and so was the file behind it.
  EXPECT_TRUE(std::filesystem::is_symlink(host("logs/Buffer3 2010-11-01 0000-0000.txt")));
  EXPECT_EQ(read("logs\\Other 2010-11-10 0000-0000.txt"), "another log\r\n");
}

TEST_F(LogFileTest, NamesExtensionsAndPeriods) {
  clockNow = at(2010, 11, 24, 13, 5);
  // At 13:05 an hour's period runs 1300-1400 and a quarter's 1300-1315, while a day shows
  // 0000-0000 and a month starts on its first day. An extension in the name moves behind the
  // period; without one the file gets .txt.
  struct {
    const char16_t* name;
    int32_t period;
    std::string file;
  } const cases[] = {
      {u"C:\\l\\Messages.log", kDay, host("l/Messages 2010-11-24 0000-0000.log")},
      {u"C:\\l\\Plain", 3600, host("l/Plain 2010-11-24 1300-1400.txt")},
      {u"C:\\l\\Quarter", 900, host("l/Quarter 2010-11-24 1300-1315.txt")},
      {u"C:\\l\\Month", VEK_TIMELEN_MONTHS(1), host("l/Month 2010-11-01 0000-0000.txt")},
  };
  for (const auto& c : cases) {
    VEKlib::ILogToFile* l = log(c.name, u"", 30 * kDay, c.period);
    l->WriteLine(u"x");
    l->Release();
    EXPECT_TRUE(std::filesystem::exists(c.file)) << c.file;
  }
  // The class is made directly here because the test asks for its base path and extension. A name
  // without a folder lands in the log folder of the virtual path Machine:, and no line is written.
  auto* relative = new vek::files::CVEKfileLogFile(u"Messages.log", u"", kDay, kDay, 0);
  EXPECT_EQ(relative->basePath(),
            vek::files::toHostPath(vek::paths::translateVirtualPath("Machine:\\VekLogFiles\\Messages")));
  EXPECT_EQ(relative->extension(), ".log");
  relative->Release();
}

TEST_F(LogFileTest, Utf16OnlyInNewFilesAndHeadersOnlyInEmptyOnes) {
  clockNow = at(2010, 11, 24, 13, 5);
  // The expected 24 bytes are the mark (2), the header of four characters (8), the first line with
  // its line end (8) and the second (6). The length is given because the text contains zero bytes.
  VEKlib::ILogToFile* wide = log(u"C:\\w\\Wide", u"H\u00e9\r\n", kDay, kDay, VEK_LOG_UTF16);
  wide->WriteLine(u"a\u20ac");
  wide->WriteLine(u"b");
  wide->Release();
  EXPECT_EQ(read("w\\Wide 2010-11-24 0000-0000.txt"),
            std::string("\xFF\xFEH\0\xE9\0\r\0\n\0a\0\xAC\x20\r\0\n\0b\0\r\0\n\0", 24));

  // The file already holds 8-bit text, so the UTF-16 flag gives way and é is stored as the single
  // byte E9. No header is added, as the file is not empty.
  write("w\\Narrow 2010-11-24 0000-0000.txt", "old\r\n");
  VEKlib::ILogToFile* narrow = log(u"C:\\w\\Narrow", u"H\r\n", kDay, kDay, VEK_LOG_UTF16 | VEK_LOG_KEEP_OPEN);
  narrow->WriteLine(u"\u00e9");
  narrow->WriteLine(u"z");
  narrow->Release();
  EXPECT_EQ(read("w\\Narrow 2010-11-24 0000-0000.txt"), "old\r\n\xE9\r\nz\r\n");
}

TEST_F(LogFileTest, TheLogFolderIsPrivateToTheUser) {
  clockNow = at(2010, 11, 24);
  VEKlib::ILogToFile* l = log(u"C:\\new\\deeper\\Log", u"", kDay, kDay);
  l->WriteLine(u"x");
  l->Release();
  namespace fs = std::filesystem;
  // Both levels were missing and are made by the log, so each must have mode 0750, not just the
  // innermost.
  for (const char* folder : {"new", "new/deeper"})
    EXPECT_EQ(fs::status(host(folder)).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec)
        << folder;
}

TEST_F(LogFileTest, AFolderThatCannotBeMadeMovesTheLogToTheRuntimeFolder) {
  // A plain file takes the folder's name, which makes creating the folder impossible.
  write("blocked", "a file where the folder should be");
  clockNow = at(2010, 11, 24);
  auto* l = new vek::files::CVEKfileLogFile(u"C:\\blocked\\Log", u"", kDay, kDay, 0);
  l->WriteLine(u"kept");
  // The path is copied before Release, after which the object must not be used.
  const std::string base = l->basePath();
  l->Release();
  EXPECT_NE(base.find("/Log"), std::string::npos);
  EXPECT_EQ(base.find("blocked"), std::string::npos) << base;
  std::ifstream in(base + " 2010-11-24 0000-0000.txt");
  std::string line;
  std::getline(in, line);
  // getline removes the line feed and leaves the carriage return of the CR LF pair.
  EXPECT_EQ(line, "kept\r");
  std::filesystem::remove(base + " 2010-11-24 0000-0000.txt");
}

namespace {

// Two test hosts each write 300 lines "<tag> <i> ........" into one log through `lockA` and
// `lockB` (the start of their write commands); every line must come out whole and in order.
void expectWholeLinesFromTwoWriters(
    const std::function<std::pair<std::string, std::string>(vek::testkit::HostProcess&, vek::testkit::HostProcess&)>&
        commands) {
  vek::testkit::IsolatedMachine machine;
  vek::testkit::HostProcess a(machine), b(machine);
  // The callback may prepare something in a host first; it returns the start of each write
  // command, to which file name, line count and tag are added.
  const auto [lockA, lockB] = commands(a, b);
  const std::string name = machine.root() + "/shared/Both";
  // Both commands are sent before either answer is awaited, so the two writers run side by side.
  a.send(lockA + " " + name + " 300 A");
  b.send(lockB + " " + name + " 300 B");
  EXPECT_EQ(a.readLine(30000), "ok done");
  EXPECT_EQ(b.readLine(30000), "ok done");
  // Counts the next expected number for each tag, starting at 0. Lines of A and B may mix freely,
  // but within one tag a gap, a repeat or a swap fails.
  std::map<char, int> next;
  int lines = 0;
  for (const auto& e : std::filesystem::directory_iterator(machine.root() + "/shared")) {
    std::ifstream in(e.path());
    std::string line;
    while (std::getline(in, line)) {
      ++lines;
      std::istringstream words(line);
      char tag = 0;
      int i = -1;
      std::string dots;
      words >> tag >> i >> dots;
      // A foreign tag means a torn line; the assertion leaves the helper at once, which is
      // possible because it returns void.
      ASSERT_TRUE(tag == 'A' || tag == 'B') << line;
      EXPECT_EQ(i, next[tag]++) << line;  // each writer's lines in the order written
      EXPECT_EQ(dots, std::string(40, '.')) << line;
      EXPECT_EQ(line.back(), '\r') << line;
    }
  }
  // Two writers of 300 lines each: a lost line, or two run together, changes the sum.
  EXPECT_EQ(lines, 600);
}

}  // namespace

TEST(LogFileProcesses, TwoWritersThroughOneSharedObjectKeepWholeLines) {
  expectWholeLinesFromTwoWriters([](vek::testkit::HostProcess& a, vek::testkit::HostProcess&) {
    // One host makes the shared object and both get the same reply text to find it by.
    const std::string object = a.command("log-object");
    return std::pair{"log-write " + object, "log-write " + object};
  });
}

TEST(LogFileProcesses, TwoWritersThroughOneNamedMutexKeepWholeLines) {
  expectWholeLinesFromTwoWriters([](vek::testkit::HostProcess&, vek::testkit::HostProcess&) {
    // Nothing is prepared here; the common mutex name is the sole link between the two writers.
    return std::pair{std::string("log-write-mutex LogMutex"), std::string("log-write-mutex LogMutex")};
  });
}

// A null name and an empty one are both refused with a null result, though the remaining arguments
// are the same as for a log that could be made.
TEST(LogFile, AMutexLogNeedsAMutexName) {
  EXPECT_EQ(VEKfileCreateMutexLockLogFile(nullptr, u"Log", u"", 1, 3600, 0), nullptr);
  EXPECT_EQ(VEKfileCreateMutexLockLogFile("", u"Log", u"", 1, 3600, 0), nullptr);
}
