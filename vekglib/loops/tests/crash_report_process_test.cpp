// The crash report of real processes: a fault in code without symbols and an assertion without
// user interface write the "Crash" log, owner-only, with the fault, the instruction window, the
// back trace and every message the machine's buffers hold, whichever process put it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/filesystem.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"

using namespace vek::testkit;

namespace {

/// The one crash log in the machine's log folder, and its path.
std::string crashLog(const std::string& folder, std::string* path = nullptr) {
  // Returns the first entry whose name starts with "Crash ", or an empty text when there is none.
  // An empty text gives no lines, which is how the tests notice a missing log.
  std::vector<std::string> names;
  vek::platform::listDirectory(folder, names);
  for (const std::string& name : names) {
    if (name.rfind("Crash ", 0) != 0) continue;
    if (path) *path = folder + "/" + name;
    return readFile(folder + "/" + name);
  }
  return {};
}

// The log ends its lines with CR LF and getline removes only the LF, so the CR is taken off here.
// Blank lines are kept: "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// rfind with position 0 can match only at the start of the line, which makes it a prefix test
// without searching the rest.
size_t countStarting(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

}  // namespace

TEST(CrashReportProcess, FaultWithoutSymbolsWritesTheLogThenTheBufferedMessages) {
  IsolatedMachine machine;
  HostProcess host(machine);
  const std::string folder = host.command("hostpath Machine:\\VekLogFiles");
  host.command("bufferput 16 first routed message");
  host.command("bufferput 50 second routed message");
  // Sent without waiting as command does, because the host answers "ok" and then dies. The answer
  // is read first, with a limit of 10 seconds, and then the exit is awaited.
  host.send("nosymfault");
  EXPECT_EQ(host.readLine(10000), "ok");
  EXPECT_NE(host.waitExit(), 0);

  std::string path;
  const std::vector<std::string> lines = linesOf(crashLog(folder, &path));
  ASSERT_FALSE(lines.empty()) << folder;
  EXPECT_EQ(vek::testkit::permissionBits(path), 0600);
  EXPECT_EQ(lines[0].rfind("Crash dump. Please send this file to ", 0), 0u) << lines[0];
  const std::string text = crashLog(folder);
  EXPECT_NE(text.find("\r\nAn exception has occured. \r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nException number: c0000005 (access violation)\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nfunction: <nosymbols>\r\n"), std::string::npos);
  EXPECT_EQ(countStarting(lines, "FAULT ->"), 1u);
  size_t window = 0;
  // Counts the lines of the instruction window. "FAULT ->" is 8 characters wide, and the other
  // lines have 8 blanks in its place. After those come 16 hexadecimal digits, so the first
  // character that is not one must stand at index 24. The limits are loose, as the number of
  // instructions around the fault depends on the build.
  for (const auto& l : lines)
    window += l.rfind("FAULT ->", 0) == 0 ||
              (l.rfind("        ", 0) == 0 && l.size() > 24 && l.find_first_not_of("0123456789abcdef", 8) == 24);
  EXPECT_GE(window, 5u);
  EXPECT_LE(window, 41u);
  for (const auto& l : lines) {
    if (l.rfind("FAULT ->", 0) == 0) {
      EXPECT_NE(l.find("mov"), std::string::npos) << l;
    }
  }
  if (std::getenv("VEK_SHOW_CRASH_LOG")) std::cout << text;
  const size_t trace = text.find("*----> Stack Back Trace <----*");
  ASSERT_NE(trace, std::string::npos);
  // The search starts at the trace heading, so a mention of the host program earlier in the log
  // does not satisfy it.
  EXPECT_NE(text.find("vek-testhost!", trace), std::string::npos);  // frames with symbols further up
  const size_t first = text.find("first routed message");
  const size_t second = text.find("second routed message");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  // Both messages must come after the back trace and in the order they were put, although they
  // went to different buffers, 16 and 50.
  EXPECT_LT(trace, first);
  EXPECT_LT(first, second);
}

// Three messages from two processes go to buffers 48, 18 and 80. The order wanted, other, own,
// other, can come neither from listing one process after the other nor from the buffer numbers,
// only from merging by time.
TEST(CrashReportProcess, MessagesThatAnotherProcessBufferedAppearInTimeOrder) {
  IsolatedMachine machine;
  HostProcess other(machine);
  HostProcess crashing(machine);
  const std::string folder = crashing.command("hostpath Machine:\\VekLogFiles");
  // Buffers 3 and 5 from the other process around one of the crashing process's own, each in a
  // millisecond of its own: the time stamps count milliseconds, and the dump merges by them.
  const auto nextMillisecond = [] { std::this_thread::sleep_for(std::chrono::milliseconds(3)); };
  other.command("bufferput 48 earliest from the other process");
  nextMillisecond();
  crashing.command("bufferput 18 own message in between");
  nextMillisecond();
  other.command("bufferput 80 latest from the other process");
  crashing.send("nosymfault");
  EXPECT_EQ(crashing.readLine(10000), "ok");
  EXPECT_NE(crashing.waitExit(), 0);
  other.command("bufferput 48 the other process lives on");  // after the crash: not in its log

  const std::string text = crashLog(folder);
  const size_t trace = text.find("*----> Stack Back Trace <----*");
  // The tabs on both sides make the search match the whole message field, not a part of a longer
  // text.
  const size_t earliest = text.find("\tearliest from the other process\t");
  const size_t own = text.find("\town message in between\t");
  const size_t latest = text.find("\tlatest from the other process\t");
  // Checked before the next line, whose failure text calls substr(trace), which would throw if the
  // heading were missing.
  ASSERT_NE(trace, std::string::npos);
  ASSERT_NE(earliest, std::string::npos) << text.substr(trace);
  ASSERT_NE(own, std::string::npos);
  ASSERT_NE(latest, std::string::npos);
  EXPECT_LT(trace, earliest);
  EXPECT_LT(earliest, own);
  EXPECT_LT(own, latest);
  EXPECT_EQ(text.find("the other process lives on"), std::string::npos);
  // Each message is one line of the log in the buffer log's form.
  for (const std::string& line : linesOf(text.substr(earliest - 1))) {
    // The text examined starts one character before the tab in front of the earliest message, so
    // its first line begins with the last character of the column before. For the later line of
    // the other process the check covers the whole first column, which must be exactly "x". The
    // crashing process's own line does not contain the searched words and is passed over.
    if (line.find("other process") != std::string::npos) {
      EXPECT_EQ(line.rfind("x\t", 0), 0u) << line;
    }
  }
}

TEST(CrashReportProcess, FaultWithoutMessagesWritesNoMessageLines) {
  IsolatedMachine machine;
  HostProcess host(machine);
  const std::string folder = host.command("hostpath Machine:\\VekLogFiles");
  host.send("nosymfault");
  EXPECT_EQ(host.readLine(10000), "ok");
  host.waitExit();
  const std::vector<std::string> lines = linesOf(crashLog(folder));
  ASSERT_FALSE(lines.empty());
  // After the last thread's registers nothing but blank lines.
  size_t last = 0;
  // Finds the last line that belongs to the thread dumps, by a register line or a raw stack
  // heading. Message lines contain tabs, so no tab may follow it. If neither kind of line were
  // found, last would stay 0 and nearly the whole log would be checked.
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("cs=", 0) == 0 || lines[i].rfind("*----> Raw Stack Dump", 0) == 0) last = i;
  for (size_t i = last + 1; i < lines.size(); ++i)
    if (lines[i].find('\t') != std::string::npos) ADD_FAILURE() << "message line " << lines[i];
}

TEST(CrashReportProcess, AssertionWithoutInterfacePutsItsTextFirst) {
  IsolatedMachine machine;
  HostProcess host(machine);
  const std::string folder = host.command("hostpath Machine:\\VekLogFiles");
  host.send("assertnoui Internal error in 'Job::Run'. Lost.");
  // An exit status keeps only the low 8 bits: 989 - 3 * 256 = 221.
  EXPECT_EQ(host.waitExit(), 989 & 255);
  const std::vector<std::string> lines = linesOf(crashLog(folder));
  ASSERT_GE(lines.size(), 4u);
  bool found = false;
  // Looks at pairs of neighbouring lines, since the assertion text has to stand directly above the
  // exception line. The bound i + 1 keeps the second of the pair inside the list.
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].find("Internal error in 'Job::Run'. Lost.") != std::string::npos &&
        lines[i + 1] == "An exception has occured. ")
      found = true;
  EXPECT_TRUE(found);
}

TEST(CrashReportProcess, AFaultNamesTheRegisteredClientAndTheSystem) {
  IsolatedMachine machine;
  HostProcess host(machine);
  const std::string folder = host.command("hostpath Machine:\\VekLogFiles");
  host.command("regclient Plant tool");
  host.send("nosymfault");
  EXPECT_EQ(host.readLine(10000), "ok");
  EXPECT_NE(host.waitExit(), 0);
  const std::vector<std::string> lines = linesOf(crashLog(folder));
  // The pid is part of the prefix, so the line must name this very host and not just the client
  // name.
  EXPECT_EQ(countStarting(lines, "App: Plant tool (pid=" + std::to_string(host.pid()) + ")"), 1u);
  EXPECT_EQ(countStarting(lines, "        Windows Version: Linux "), 1u);
}

TEST(CrashReportProcess, AnExceptionInAMainLoopIsReportedAndTheLoopGoesOn) {
  IsolatedMachine machine;
  HostProcess host(machine);
  const std::string folder = host.command("hostpath Machine:\\VekLogFiles");
  host.command("regclient Plant tool");
  // The idle routine throws at its first call; the default routine reports it as handled, so the
  // loop calls it a second time, when it ends the loop.
  EXPECT_EQ(host.command("loopthrow Valve 3 stuck"), "0 2");
  EXPECT_EQ(host.command("reportunhandled 0x12345678"), "1");  // the process lives on
  const std::string text = crashLog(folder);
  // The three lines are searched as one piece, which proves that the thrown text, the exception
  // line and the client follow each other with nothing in between.
  EXPECT_NE(text.find("\r\nUnhandled exception: Valve 3 stuck\r\nAn exception has occured. \r\nApp: Plant tool (pid="),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\r\nException number: e0564b43 (unknown exception)\r\n"), std::string::npos);
  // The export's own report of the second call follows in the same log.
  EXPECT_NE(text.find("\r\nException number: 12345678 (unknown exception)\r\n"), std::string::npos);
  host.send("exit");
  EXPECT_EQ(host.waitExit(), 0);
}

// Four threads with ten exceptions each make 40 reports. Both the text line and the exception line
// are counted, so a report that was lost or cut short while another was being written would show
// in one of the counts.
TEST(CrashReportProcess, ReportsOfThreadsThatThrowAtOnceAreAllWritten) {
  IsolatedMachine machine;
  HostProcess host(machine);
  const std::string folder = host.command("hostpath Machine:\\VekLogFiles");
  EXPECT_EQ(host.command("loopsthrow 4 10", 60000), "44");
  const std::vector<std::string> lines = linesOf(crashLog(folder));
  EXPECT_EQ(countStarting(lines, "Unhandled exception: Thread failed"), 40u);
  EXPECT_EQ(countStarting(lines, "An exception has occured. "), 40u);
}

TEST(CrashReportProcess, AFaultWhileTheReportIsWrittenEndsTheProcessWith999) {
  IsolatedMachine machine;
  HostProcess host(machine);
  host.send("reportunreadable");
  // 999 - 3 * 256 = 231, which differs from the 221 of an assertion, so the two ways of ending can
  // be told apart.
  EXPECT_EQ(host.waitExit(), 999 & 255);
}

TEST(CrashReportProcess, CrashLogsOlderThanAMonthGoWhenTheWriterIsInstalled) {
  IsolatedMachine machine;
  std::string folder;
  {
    // This host only tells where the log folder is. It has to be gone before the files are made,
    // because the clean-up under test happens when the next host starts.
    HostProcess first(machine);
    folder = first.command("hostpath Machine:\\VekLogFiles");
    first.send("exit");
    first.waitExit();
  }
  std::filesystem::create_directories(folder);
  const std::time_t now = std::time(nullptr);
  // Builds a log name from a base and the local hour of a time, such as "Crash 2024-05-07
  // 0900-1000.txt". The remainder by 24 turns the hour after 23 into 00, giving "2300-0000".
  const auto name = [](const char* base, std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%s %04d-%02d-%02d %02d00-%02d00.txt", base, local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, (local.tm_hour + 1) % 24);
    return std::string(text);
  };
  // 86400 is the seconds of a day: one crash log is 40 days old, one 2 days, and a log with
  // another base is 40 days old too.
  const std::string old = name("Crash", now - 40 * 86400), recent = name("Crash", now - 2 * 86400),
                    other = name("Other", now - 40 * 86400);
  // The files are written now, so their modification times are all fresh and only the date in the
  // name can make one old.
  for (const std::string& file : {old, recent, other}) std::ofstream(folder + "/" + file) << "x";
  HostProcess host(machine);
  // The answer shows that the host is up, so the folder is not looked at before its start-up has
  // run.
  host.command("hostpath Machine:\\VekLogFiles");
  EXPECT_FALSE(std::filesystem::exists(folder + "/" + old));
  EXPECT_TRUE(std::filesystem::exists(folder + "/" + recent));
  // As old as the deleted one, so age alone must not be enough: only crash logs are removed.
  EXPECT_TRUE(std::filesystem::exists(folder + "/" + other));
}
