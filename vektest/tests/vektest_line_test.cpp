// Documents run through vek-vektest-host against VEKcom32 and the simulated controller 1:2 on a
// pty: what the grid shows, what the controller received and what the run log holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plant_project.h"
#include "platform/process.h"
#include "testkit/child_lines.h"
#include "testkit/line_simulator.h"

using vek::testkit::LineSimulator;

namespace {

std::string root() {
  const char* r = std::getenv("VEK_TEST_ROOT");
  return r ? r : "/tmp";
}

using vek::testkit::writeFile;

// Read as binary so that CR and LF can be compared byte for byte. A file that cannot be opened
// gives an empty text.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using vek::testkit::requestsIn;

/// One row of a document: command, controller, file, variable, value, run-once.
struct Line {
  // The default controller is the simulated one, so {"POLL"} alone is a full line. Any text in
  // runOnce marks the line.
  std::string command, module = "1:2", file, variable, value, runOnce;
};

// Writes the lines in the field order of the file, which is not that of Line: run-once, the two
// parts of the controller, command, file, variable, value and an empty description. {"RXV", "1:2",
// "3", "10"} gives 0, 1, 2, RXV, 3, 10 and two empty fields, with TABs between them. A line
// without a command becomes an empty row.
std::string vte(const std::vector<Line>& lines) {
  std::string text;
  for (const Line& l : lines) {
    if (l.command.empty()) {
      text += "\r\n";
      continue;
    }
    const size_t colon = l.module.find(':');
    const std::string pla = colon == std::string::npos ? l.module : l.module.substr(0, colon);
    const std::string ela = colon == std::string::npos ? "" : l.module.substr(colon + 1);
    text += (l.runOnce.empty() ? "0" : "-1") + std::string("\t") + pla + "\t" + ela + "\t" + l.command + "\t" + l.file +
            "\t" + l.variable + "\t" + l.value + "\t\r\n";
  }
  return text;
}

/// The host: a command and its answer line; message lines kept apart.
class Host {
 public:
  Host() {
    vek::platform::ChildProcess::Options options;
    options.pipeStdin = true;
    options.pipeStdout = true;
    // Commands can therefore name files relative to root(), as "open Test.Vte" does.
    options.workingDirectory = root();
    // Numbers the error files, so that two hosts alive at the same time do not write into one.
    static int hosts = 0;
    errors_ = root() + "/host" + std::to_string(++hosts) + ".err";
    options.stderrFile = errors_;
    const std::string program = std::string(std::getenv("VEK_PRODUCT_DIR")) + "/System/vek-vektest-host";
    started_ = !vek::platform::ChildProcess::start({program}, options, child_);
  }
  ~Host() {
    if (started_) quit();
  }
  // For commands with exactly one answer line. After "run" followed by "stop" a second line is
  // due, which next() has to fetch, or it would be taken for the answer of the following command.
  std::string command(const std::string& line) {
    if (!send(line)) return {};
    return next();
  }
  /// Sends a command without reading its answer.
  bool send(const std::string& line) { return !child_.writeStdin(line + "\n"); }
  // Returns the next line that is not a message; messages are collected on the way. The default
  // wait is longer than the host's 60 seconds for a run, so a run that hangs shows up as RUN
  // TIMEOUT and not as silence. An empty text means that no answer came.
  std::string next(int timeoutMs = 90000) {
    for (std::string answer; vek::testkit::readChildLine(child_, pending_, timeoutMs, answer);) {
      if (answer.rfind("MSG ", 0) == 0) {
        messages.push_back(answer.substr(4));
        continue;
      }
      return answer;
    }
    // What the host said before it went quiet shows why.
    std::cerr << "vek-vektest-host gave no answer; its standard error:\n" << readFile(errors_) << "\n";
    return {};
  }
  /// The cells of every row: [row][0..9], RunOnce to Receive.
  std::vector<std::vector<std::string>> rows() {
    std::vector<std::vector<std::string>> out;
    if (child_.writeStdin("rows\n")) return out;
    // The line that ends the loop is used up too: END normally, or an empty text when the host is
    // silent.
    for (std::string line = next(); line.rfind("ROW ", 0) == 0; line = next()) {
      std::vector<std::string> cells;
      // Begins at the first TAB, which drops "ROW n", and takes the text between each TAB and the
      // next; an empty cell stays an empty text and keeps its place.
      size_t at = line.find('\t');
      while (at != std::string::npos) {
        const size_t end = line.find('\t', at + 1);
        cells.push_back(line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
        at = end;
      }
      // Makes indexing by Cell valid even for a row that came too short.
      cells.resize(10);
      out.push_back(cells);
    }
    return out;
  }
  // Ends the host and gives its exit code, or -1 if it did not end in time. started_ is cleared
  // first so that the destructor does not do it again. Closing the input ends the host as well,
  // should the quit line not have got through.
  int quit() {
    started_ = false;
    (void)child_.writeStdin("quit\n");
    child_.closeStdin();
    int code = -1;
    return child_.wait(90000, code) ? code : -1;
  }
  std::vector<std::string> messages;

 private:
  vek::platform::ChildProcess child_;
  std::string pending_;
  std::string errors_;
  bool started_ = false;
};

// Positions in a row as the host prints it; has to follow the order of the columns in the host's
// rows().
enum Cell { kRunOnce, kCommand, kModule, kFile, kVariable, kValue, kDescription, kResult, kSend, kReceive };

// Gives each test its own simulator and log. start() must come before the host runs a document,
// since it writes the settings that lead requests to the simulator's pty.
class VekTestLine : public ::testing::Test {
 protected:
  void start(std::vector<std::string> extra) {
    log = root() + "/sim.log";
    // Requests left from an earlier test would otherwise be counted in this one.
    std::remove(log.c_str());
    std::vector<std::string> args{"serial", "--address", "1:2", "--log", log, "--time-limit", "150"};
    args.insert(args.end(), extra.begin(), extra.end());
    sim = std::make_unique<LineSimulator>(args);
    const char* machine = std::getenv("VEK_MACHINE_FOLDER");
    writeFile(std::string(machine) + "/VEKcom.ini", "[Device]\nName=Lines\nPort=COM1\n");
    // Sends all PLA from 1 to 255 to the one pty, so a request to 9:9 also goes out on the line
    // and simply finds nobody to answer it.
    writeFile(std::string(machine) + "/VEKcomRouting.ini",
              "[Routing Entry]\nDevice=Lines\nMinPLA=1\nMaxPLA=255\nAddress=" + sim->ptyPath() + "\n");
    ::setenv("VEK_COMSERVER_IDLE", "20", 1);  // outlasts a slow step under the thread checker
  }
  /// Writes the document and opens it in the host.
  void open(Host& host, const std::vector<Line>& lines, const std::string& name = "Test.Vte") {
    writeFile(root() + "/" + name, vte(lines));
    // The key 1 holds only for the first document of a host, so this helper serves once per host.
    // A failed ASSERT leaves only this function, not the test calling it.
    ASSERT_EQ(host.command("open " + name).substr(0, 7), "OPEN 1 ");
  }
  std::vector<std::string> requests() { return requestsIn(log); }

  std::string log;
  std::unique_ptr<LineSimulator> sim;
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function the
// test itself would go on.
#define NEEDS_SIMULATOR() \
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator"

TEST_F(VekTestLine, ReadsShowTheCellsInTheChosenFormsAndWritesAndPollsAnswerOk) {
  NEEDS_SIMULATOR();
  start({"--cell", "3:10=42", "--cell", "4:5=268", "--cell", "5:6=1.5", "--cell", "3:11=0"});
  Host host;
  open(host, {{"RXV", "1:2", "3", "10"},
              {"RIV", "1:2", "4", "5"},
              {"RRV", "1:2", "5", "6"},
              {"SXV", "1:2", "3", "11", "10h"},
              {"POLL"}});
  ASSERT_EQ(host.command("run times 1"), "RUN 0");
  auto rows = host.rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0][kResult], "42");
  EXPECT_EQ(rows[0][kSend], "01 02 07 03 0A");
  EXPECT_EQ(rows[0][kReceive], "2A");
  EXPECT_EQ(rows[1][kResult], "268");
  // 268 is 010Ch and comes low byte first, so Receive shows 0C 01, while the hex form of the
  // result below shows the high byte first, 01 0C.
  EXPECT_EQ(rows[1][kReceive], "0C 01");
  EXPECT_EQ(rows[2][kResult], "1.5");
  // 1.5 as a 32-bit float is 3FC00000h, here again low byte first.
  EXPECT_EQ(rows[2][kReceive], "00 00 C0 3F");
  EXPECT_EQ(rows[3][kResult], "Ok!");
  EXPECT_EQ(rows[4][kResult], "Ok!");
  EXPECT_EQ(rows[4][kReceive], "");
  const std::vector<std::string> sent = requests();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[3].substr(sent[3].size() - 2), "10");  // the write of 10h

  ASSERT_EQ(host.command("format hex"), "OK");
  ASSERT_EQ(host.command("run times 1"), "RUN 0");
  rows = host.rows();
  EXPECT_EQ(rows[1][kResult], "01 0C");
  EXPECT_EQ(rows[0][kResult], "2A");
  ASSERT_EQ(host.command("format both"), "OK");
  ASSERT_EQ(host.command("run times 1"), "RUN 0");
  rows = host.rows();
  EXPECT_EQ(rows[1][kResult], "268 ;  01 0C");
  EXPECT_EQ(rows[2][kResult], "1.5 ;  00 00 C0 3F");
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(VekTestLine, PassesRepeatTheRangeAndTheLogHoldsOnePassALine) {
  NEEDS_SIMULATOR();
  start({"--cell", "3:10=42"});
  Host host;
  open(host, {{"RXV", "1:2", "3", "10"}, {"POLL"}, {"RXV", "1:2", "3", "10"}});
  ASSERT_EQ(host.command("run times 3 log pass.log"), "RUN 0");
  // Three lines in each of three passes.
  EXPECT_EQ(requests().size(), 9u);
  // The log starts with a line break; then each pass is one line with a TAB after each result, the
  // last included.
  EXPECT_EQ(readFile(root() + "/pass.log"), "\r\n42\tOk!\t42\t\r\n42\tOk!\t42\t\r\n42\tOk!\t42\t\r\n");
  EXPECT_EQ(host.command("caption"), "CAPTION Test.Vte");

  // The clipboard as the log: each answer appended.
  ASSERT_EQ(host.command("run times 2 log clipboard"), "RUN 0");
  EXPECT_EQ(host.command("clipboard"), "CLIPBOARD \\n42\\tOk!\\t42\\t\\n42\\tOk!\\t42\\t\\n");
}

TEST_F(VekTestLine, RunOnceLinesRunOnceAndARangeWithoutRunnableLinesStops) {
  NEEDS_SIMULATOR();
  start({});
  {
    Host host;
    open(host, {{"POLL", "1:2", "", "", "", "*"}, {"RXV", "1:2", "3", "10"}});
    ASSERT_EQ(host.command("run times 3"), "RUN 0");
    const std::vector<std::string> sent = requests();
    // The run-once poll is sent in the first pass only and the read in all three: 1 + 3 = 4
    // requests.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], "01 02 98");
    EXPECT_EQ(sent[1], "01 02 07 03 0a");
    EXPECT_EQ(sent[3], "01 02 07 03 0a");
  }
  Host host;
  // No line here can be run, and "run" without "times" sets no limit, so the run has to end by
  // itself instead of going round for good.
  open(host, {{"NOSUCHWORD"}, {""}, {"FOO"}}, "Empty.Vte");
  EXPECT_EQ(host.command("run"), "RUN 0");
}

/// Waits until the controller has received at least `count` requests (bounded: 600 looks).
bool waitForRequests(const std::string& log, size_t count) {
  // At 50 ms a look this gives up after about 30 seconds.
  for (int i = 0; i < 600; ++i) {
    if (requestsIn(log).size() >= count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST_F(VekTestLine, TimesZeroAndJumpBackRunUntilStopped) {
  NEEDS_SIMULATOR();
  start({});
  Host host;
  open(host, {{"POLL"}, {"POLL"}, {"JUMP", "", "-1"}});
  // Passes without limit: the JUMP repeats the second poll, the first one runs once.
  ASSERT_TRUE(host.send("run"));
  // The two polls make two requests and each jump adds one, so four prove that the jump was taken
  // at least twice.
  ASSERT_TRUE(waitForRequests(log, 4));
  // The stop's answer and the run's.
  EXPECT_EQ(host.command("stop"), "RUN 0");
  EXPECT_EQ(host.next(), "RUN 0");
  const size_t sent = requests().size();
  // The round trip gives a run that was still going the chance to send more; the count must not
  // have moved.
  EXPECT_EQ(host.command("caption"), "CAPTION Test.Vte");
  EXPECT_EQ(requests().size(), sent);
  EXPECT_EQ(host.rows()[2][kResult], "Ok!");
}

TEST_F(VekTestLine, StepModeSendsOneLineForEachContinue) {
  NEEDS_SIMULATOR();
  start({"--cell", "3:10=42"});
  Host host;
  open(host, {{"POLL"}, {"RXV", "1:2", "3", "10"}, {"POLL"}});
  // Step mode breaks before the first line, so nothing has been sent yet; from then on each
  // continue sends one request.
  EXPECT_EQ(host.command("run step"), "RUN 2");
  EXPECT_EQ(host.command("caption"), "CAPTION Test.Vte (Break)");
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(host.command("continue"), "RUN 2");
  EXPECT_EQ(requests().size(), 1u);
  EXPECT_EQ(host.command("continue"), "RUN 2");
  EXPECT_EQ(requests().size(), 2u);
  EXPECT_EQ(host.rows()[1][kResult], "42");
  EXPECT_EQ(host.command("stop"), "RUN 0");
  EXPECT_EQ(host.command("caption"), "CAPTION Test.Vte");
  // The third line was waiting when the stop came and must not go out.
  EXPECT_EQ(requests().size(), 2u);
}

TEST_F(VekTestLine, AStopWhileAnAnswerIsOutstandingReturnsOnceItIsShown) {
  NEEDS_SIMULATOR();
  start({});
  Host host;
  // Nobody answers 9:9: its request stays outstanding until the line gives it up.
  open(host, {{"POLL", "9:9"}, {"POLL"}});
  ASSERT_TRUE(host.send("run"));
  // Sent without reading the run's answer first: the host takes a stop while that answer is due.
  // Two lines follow, the stop's and the run's.
  ASSERT_TRUE(host.send("stop"));
  EXPECT_EQ(host.next(), "RUN 0");
  EXPECT_EQ(host.next(), "RUN 0");
  const auto rows = host.rows();
  EXPECT_FALSE(rows[0][kResult].empty());
  EXPECT_EQ(host.command("colors 1").substr(0, 11), "COLORS 255 ");
  // The second line was not reached: its cell is empty, and no poll to 1:2 stands in the log.
  EXPECT_EQ(rows[1][kResult], "");
  for (const std::string& r : requests()) EXPECT_NE(r, "01 02 98");
}

TEST_F(VekTestLine, ErrorsAreShownInTheirColoursAndTheRunGoesOn) {
  NEEDS_SIMULATOR();
  start({"--fault", "7:moderr:4", "--cell", "3:10=42"});
  Host host;
  // One line for each outcome: an error reported by the controller, an address nobody answers, a
  // file that cannot be evaluated, and a good poll showing that the run went on. The first two
  // differ in their background colour.
  open(host, {{"RXV", "1:2", "3", "10"}, {"POLL", "9:9"}, {"RXV", "1:2", "A", "5"}, {"POLL"}});
  ASSERT_EQ(host.command("run times 1 log err.log"), "RUN 0");
  const auto rows = host.rows();
  EXPECT_FALSE(rows[0][kResult].empty());
  EXPECT_EQ(host.command("colors 1"), "COLORS 65535 0");
  EXPECT_FALSE(rows[1][kResult].empty());
  EXPECT_EQ(host.command("colors 2").substr(0, 11), "COLORS 255 ");
  EXPECT_EQ(rows[3][kResult], "Ok!");
  // The evaluation error is never sent.
  const std::vector<std::string> sent = requests();
  for (const std::string& r : sent) EXPECT_EQ(r.find("01 02 07 0a"), std::string::npos);
  // Three results for four lines: the line that could not be evaluated leaves no entry in the log.
  EXPECT_EQ(readFile(root() + "/err.log"), "\r\n" + rows[0][kResult] + "\t" + rows[1][kResult] + "\tOk!\t\r\n");
}

TEST_F(VekTestLine, ConditionsRunTheirBlocksAndReportTheirErrors) {
  NEEDS_SIMULATOR();
  start({"--cell", "3:10=42", "--cell", "3:11=10", "--cell", "3:12=0"});
  Host host;
  // The first read gives 42, so "=42" holds, 1 is written and the ELSE part skipped. The second
  // read gives 10 and ">5" fails, so the inner IF is passed over with its ENDIF. Of the two ELSE
  // parts that follow, only the last one's write, 5, is sent.
  open(host, {{"RXV", "1:2", "3", "10"},
              {"IF", "", "", "", "=42"},
              {"SXV", "1:2", "3", "12", "1"},
              {"ELSE"},
              {"SXV", "1:2", "3", "12", "2"},
              {"ENDIF"},
              {"RXV", "1:2", "3", "11"},
              {"IF", "", "", "", ">5"},
              {"IF", "", "", "", "=1"},
              {"SXV", "1:2", "3", "12", "3"},
              {"ENDIF"},
              {"ELSE"},
              {"SXV", "1:2", "3", "12", "4"},
              {"ELSE"},
              {"SXV", "1:2", "3", "12", "5"},
              {"ENDIF"},
              {"IF", "", "", "", "?1"},
              {"IF", "", "", "", "=1"}});
  ASSERT_EQ(host.command("run times 1"), "RUN 0");
  std::vector<std::string> writes;
  for (const std::string& r : requests())
    if (r.rfind("01 02 02 03 0c", 0) == 0 || r.find(" 03 0c ") != std::string::npos) writes.push_back(r);
  // The first block's write, then the later ELSE of the second IF (">5" is false for "10").
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].substr(writes[0].size() - 2), "01");
  EXPECT_EQ(writes[1].substr(writes[1].size() - 2), "05");
  const auto rows = host.rows();
  // An unknown operator does not end the run: the next line is still evaluated and reports its own
  // error.
  EXPECT_EQ(rows[16][kResult], "Unknown logic operator");
  EXPECT_EQ(rows[17][kResult], "IF without ENDIF");
}

TEST_F(VekTestLine, AConditionWithoutAValueLineAndAStoppedWait) {
  NEEDS_SIMULATOR();
  start({});
  Host host;
  open(host, {{"IF", "", "", "", "=1"}, {"ENDIF"}, {"POLL"}, {"WAIT", "", "", "", "600"}});
  ASSERT_TRUE(host.send("run"));
  // The poll behind the IF block has arrived, so the error in the first line did not stop the run.
  // The stop then has to cut short a wait of 600.
  ASSERT_TRUE(waitForRequests(log, 1));
  EXPECT_EQ(host.command("stop"), "RUN 0");
  EXPECT_EQ(host.next(), "RUN 0");
  const auto rows = host.rows();
  EXPECT_EQ(rows[0][kResult], "There is no line returning a value");
  EXPECT_EQ(rows[3][kResult], "Ok!");
}

TEST_F(VekTestLine, TheDocumentFileRoundTripsAndASecondHostReadsItReadOnly) {
  NEEDS_SIMULATOR();
  start({});
  // Written by hand because vte() cannot produce these cases: a run-once field other than 0 or -1,
  // a second controller part with a colon in it, a byte outside ASCII, and a last line without a
  // line end.
  const std::string text = "-1\t1\t2\tPOLL\t\t\t\t\x8e\r\n7\t12\t34\tRXV\t3\t10\t\t\r\n\r\n0\t1\t2:3\tPOLL\t\t\t\t";
  writeFile(root() + "/Doc.Vte", text);
  Host host;
  // The empty line counts as a row, and so does the last one without CRLF.
  ASSERT_EQ(host.command("open Doc.Vte"), "OPEN 1 4 rw");
  auto rows = host.rows();
  EXPECT_EQ(rows[0][kRunOnce], "*");
  EXPECT_EQ(rows[0][kDescription], "\xc4");  // the OEM byte 8E is the letter A with diaeresis
  // The field holds 7: any number other than 0 is read as "*", and SaveVteFile writes "*" as -1.
  EXPECT_EQ(rows[1][kRunOnce], "*");
  EXPECT_EQ(rows[1][kModule], "12:34");
  EXPECT_EQ(rows[2][kCommand], "");
  // "1" and "2:3" are joined to 1:2:3. Saving cuts at the first colon, which gives the same two
  // fields again.
  EXPECT_EQ(rows[3][kModule], "1:2:3");
  EXPECT_EQ(rows[3][kRunOnce], "");
  {
    // Opened while the first host still holds its lock, so only reading can be had, and the
    // caption goes into parentheses.
    Host second;
    EXPECT_EQ(second.command("open Doc.Vte"), "OPEN 1 4 ro");
    EXPECT_FALSE(second.messages.empty());
    EXPECT_EQ(second.command("caption"), "CAPTION (Doc.Vte)");
  }
  EXPECT_EQ(host.command("save Copy.Vte"), "SAVE 1");
  EXPECT_EQ(readFile(root() + "/Copy.Vte"),
            "-1\t1\t2\tPoll\t\t\t\t\x8e\r\n-1\t12\t34\tRXV\t3\t10\t\t\r\n\r\n0\t1\t2:3\tPOLL\t\t\t\t\r\n");
}

TEST_F(VekTestLine, PagesGoBetweenCodeFilesAndTheController) {
  NEEDS_SIMULATOR();
  start({"--task", "3:4"});
  std::string load(240, '\0');
  // Each byte holds its own offset, so the bytes of a request show which part of the file they
  // came from.
  for (size_t i = 0; i < load.size(); ++i) load[i] = char(i);
  writeFile(root() + "/Load.Tsc", load);
  // A file left from an earlier run would make the size check below pass without a read.
  std::remove((root() + "/Read.Tsc").c_str());
  Host host;
  open(host, {{"READT", "1:2", "3", "3", root() + "/Read.Tsc"},
              {"LOADT", "1:2", "1", "0", root() + "/Load.Tsc"},
              {"LOADT", "1:2", "1", "1", root() + "/Load.Tsc"},
              {"POLL"}});
  ASSERT_EQ(host.command("run times 1"), "RUN 0");
  const auto rows = host.rows();
  EXPECT_EQ(rows[0][kResult], "Ok!");
  // Page 0 is sent as bytes 120 to 239, so page n begins at 120 * (n + 1). Page 3 then ends at
  // 600, the size expected here, and page 1 of the 240-byte Load.Tsc would begin right at its end,
  // hence the file error.
  EXPECT_EQ(readFile(root() + "/Read.Tsc").size(), 600u);
  EXPECT_EQ(rows[2][kResult], "LOADx file error.");
  EXPECT_EQ(host.command("colors 3").substr(0, 11), "COLORS 255 ");
  const std::vector<std::string> sent = requests();
  // The run stopped at the page behind the end: the poll was never sent.
  ASSERT_EQ(sent.size(), 2u);
  std::string page = "01 02 8c 01 00";
  for (int i = 120; i < 240; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02x", i);
    page += hex;
  }
  EXPECT_EQ(sent[1], page);
}

TEST_F(VekTestLine, ARequestTooLongForTheBlockStopsTheRunUnsent) {
  NEEDS_SIMULATOR();
  start({});
  Host host;
  // The text of 124 characters makes the request too long. A single request in the log shows both
  // that it was not sent and that the last poll was not reached.
  open(host, {{"POLL"}, {"S$V", "1:2", "2", "", std::string(124, 'a')}, {"POLL"}});
  ASSERT_EQ(host.command("run times 1"), "RUN 0");
  EXPECT_EQ(host.rows()[1][kResult], "VEKcom parameter error.");
  // The block's previous request (the poll) is not sent again in its place.
  EXPECT_EQ(requests(), std::vector<std::string>{"01 02 98"});
}

TEST_F(VekTestLine, AWaitLetsItsTimePassBeforeTheNextLine) {
  NEEDS_SIMULATOR();
  start({});
  Host host;
  open(host, {{"POLL"}, {"WAIT", "", "", "", "2.5"}, {"POLL"}});
  ASSERT_EQ(host.command("run times 1"), "RUN 0");
  EXPECT_EQ(host.rows()[1][kResult], "Ok!");
  // The simulator's own clock stamps each request it received.
  std::vector<double> stamps;
  std::ifstream in(log);
  // The stamp stands at the start of the line, where atof reads it and stops at the text behind
  // it.
  for (std::string line; std::getline(in, line);)
    if (line.find("# request ") != std::string::npos) stamps.push_back(std::atof(line.c_str()));
  ASSERT_EQ(stamps.size(), 2u);
  // Only a lower bound, since a slow machine may add any delay.
  EXPECT_GE(stamps[1] - stamps[0], 2.5);
}

TEST_F(VekTestLine, AnImportedDataPackageReadsEveryVariableOfItsFile) {
  NEEDS_SIMULATOR();
  // Setp of the plant's Boiler1 (5:1): Temp, b, c, Five and Arr(0) in segment 12, on three pages.
  start({"--address", "5:1", "--cell", "12:5=7", "--cell", "12:65=8"});
  const std::string project = vek::nam::fixture::writePlantProject(root() + "/Plant");
  Host host;
  ASSERT_EQ(host.command("module " + project + "/Boiler1"), "MODULE 5:1");
  // Three pages of five variables with an empty row between them: 3 * 5 + 2 = 17. The pages start
  // at rows 0, 6 and 12, so Five is in row 3 and again in row 9.
  ASSERT_EQ(host.command("import " + project + "/Boiler1/Setp.Dpe"), "IMPORT 1 17");
  ASSERT_EQ(host.command("run times 1"), "RUN 0");
  const auto rows = host.rows();
  ASSERT_EQ(rows.size(), 17u);
  std::vector<std::string> sent;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r == 5 || r == 11) {
      EXPECT_EQ(rows[r][kCommand], "") << r;  // the rows between the pages
      continue;
    }
    EXPECT_EQ(rows[r][kCommand], "RV") << r;
    EXPECT_EQ(rows[r][kFile], "Setp") << r;
    EXPECT_EQ(rows[r][kSend].substr(0, 5), "05 01") << r << ": " << rows[r][kResult];
    EXPECT_FALSE(rows[r][kReceive].empty()) << r << ": " << rows[r][kResult];
    sent.push_back(rows[r][kSend]);
  }
  EXPECT_EQ(rows[3][kVariable], "Five");
  EXPECT_EQ(rows[3][kResult], "7");
  EXPECT_EQ(rows[9][kVariable], "Pages(1).Five");
  EXPECT_EQ(rows[9][kResult], "8");
  std::vector<std::string> received = requests();
  // The simulator logs hex digits in lower case, the Send cells show them in upper case.
  for (std::string& r : received) std::transform(r.begin(), r.end(), r.begin(), ::toupper);
  // Compares number and order as well, so an extra or repeated request fails the test.
  EXPECT_EQ(received, sent);
  // messages[0] is evaluated only when the check fails, and then there is at least one message.
  EXPECT_TRUE(host.messages.empty()) << host.messages[0];
}

TEST(VekTestHost, LoadsNoQtAndSaysWhatItDoes) {
  const std::string program = std::string(std::getenv("VEK_PRODUCT_DIR")) + "/System/vek-vektest-host";
  // Runs a program and returns what it prints, or an empty text if it cannot be started.
  const auto output = [](const std::vector<std::string>& argv) {
    vek::platform::ChildProcess::Options options;
    options.pipeStdout = true;
    vek::platform::ChildProcess child;
    std::string text;
    if (vek::platform::ChildProcess::start(argv, options, child)) return text;
    vek::testkit::readChildToEnd(child, text, 30000);
    int code = -1;
    child.wait(30000, code);
    return text;
  };
  // ldd also lists what the libraries themselves need, so Qt would be found if it came in through
  // another library.
  const std::string libraries = output({"ldd", program});
  // Guards the check after it, which an empty output would pass.
  EXPECT_NE(libraries.find("libVEKGLib.so"), std::string::npos) << libraries;
  EXPECT_EQ(libraries.find("libQt"), std::string::npos) << libraries;
  EXPECT_NE(output({program, "--help"}).find("run [times N]"), std::string::npos);
}

}  // namespace
