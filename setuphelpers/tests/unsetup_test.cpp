// The removal helper: the server's lines leave the start-up batch file when the removal log says
// the installation added one.
#include <gtest/gtest.h>

#include "platform/process.h"
#include "setup_core.h"
#include "setup_test_support.h"
#include "testkit/child_lines.h"
#include "testkit/isolation.h"

using namespace setup_test;

namespace {

// Checks the removal helper through the files it touches. A test lays out a batch file and a small
// answer file beside the removal log, passes a command line that names the log, and then compares
// the batch file and looks whether the answer file is gone. Two tests call the path and
// line-editing functions directly, and the last one goes through the exports in a child process.
const std::string kBatch =
    "REM start-up\r\nC:\\VEK\\VEKCOMNT.EXE /S\r\n\r\nc:\\vek\\vekcom.exe\r\nlh VekComNt\r\nSET PLANT=1";
// Both lines with "vekcomnt" in any case are gone, while "vekcom.exe" stays because it lacks the
// "nt". The last line had no line end and gains one in the rewrite.
const std::string kEdited = "REM start-up\r\n\r\nc:\\vek\\vekcom.exe\r\nSET PLANT=1\r\n";

std::string batchFile() { return system() + "/system/autoexec.nt"; }
std::string logFile() { return root() + "/removal/Uninst.isu"; }
std::string vulFile() { return root() + "/removal/Uninst.vul"; }

// The search takes the first "-f", so the program's path must not contain one. The log path comes
// out with its closing quote, which goes when the extension is replaced by ".vul".
std::string commandLine() { return "\"/opt/vek/removal program\" -f\"" + logFile() + "\" -c -x"; }

}  // namespace

TEST(SetupHelpers, TheRemovalLogDecidesWhetherTheServersLinesGo) {
  const struct {
    const char* value;
    bool removes;
  } cases[] = {
      {"Yes", true}, {"JA", true},  {"sAnT", true}, {"true", true}, {"1", true},
      {"y", false},  {"on", false}, {"NO", false},  {"", false},
  };
  for (const auto& c : cases) {
    // Each round needs both files anew: the call deletes the answer file whatever the answer is,
    // and may have edited the batch file.
    write(batchFile(), kBatch);
    write(vulFile(), std::string("[BATCH_FILE]\r\nVEKCOM=") + c.value + "\r\n");
    EXPECT_EQ(vek::setup::unsetupInitialize(commandLine()), 1) << c.value;
    EXPECT_EQ(read(batchFile()), c.removes ? kEdited : kBatch) << c.value;
    EXPECT_FALSE(exists(vulFile())) << c.value;
  }
}

TEST(SetupHelpers, WithoutARemovalLogNothingIsEdited) {
  write(batchFile(), kBatch);
  write(vulFile(), "[BATCH_FILE]\r\nVEKCOM=yes\r\n");
  // The first line has no "-f", the second no " -c" after it, and the third neither; each gives an
  // empty log path, so the answer file is neither read nor deleted.
  for (const char* line : {"removal -c", "removal -fUninst.isu", ""}) {
    EXPECT_EQ(vek::setup::unsetupInitialize(line), 1);
    EXPECT_EQ(read(batchFile()), kBatch) << line;
  }
  EXPECT_TRUE(exists(vulFile()));
  // A log that is missing reads as "NO".
  vek::platform::removeFile(vulFile());
  EXPECT_EQ(vek::setup::unsetupInitialize(commandLine()), 1);
  EXPECT_EQ(read(batchFile()), kBatch);
}

TEST(SetupHelpers, ABatchFileThatCannotBeOpenedStaysAsItIs) {
  write(vulFile(), "[BATCH_FILE]\r\nVEKCOM=yes\r\n");
  // The failed edit does not show in the result, which is 1 either way, and the answer file is
  // still deleted.
  made(batchFile());  // a folder where the file should be
  EXPECT_EQ(vek::setup::unsetupInitialize(commandLine()), 1);
  EXPECT_EQ(vek::platform::fileKind(batchFile()), vek::platform::FileKind::Directory);
  EXPECT_FALSE(exists(vulFile()));
  // And a missing one is not made.
  vek::platform::removeFile(vulFile());
  vek::testkit::removeTree(batchFile());
  write(vulFile(), "[BATCH_FILE]\r\nVEKCOM=yes\r\n");
  EXPECT_EQ(vek::setup::unsetupInitialize(commandLine()), 1);
  EXPECT_FALSE(exists(batchFile()));
}

TEST(SetupHelpers, LongLinesAreReadWhole) {
  // The name stands at the very end of a line of 2509 characters, so reading in shorter pieces
  // would miss it or leave the line's start behind.
  const std::string longKept(3000, 'x'), longDropped = std::string(2500, 'y') + " vekcomnt";
  write(batchFile(), "a\r\n" + longKept + "\r\n" + longDropped + "\r\nb\r\n");
  EXPECT_TRUE(vek::setup::removeProgramLines(batchFile(), "vekcomnt"));
  EXPECT_EQ(read(batchFile()), "a\r\n" + longKept + "\r\nb\r\n");
  // A file without the name is left alone, a short last line without its end included.
  write(batchFile(), "a\r\nb");
  // A rewrite would drop the one-character "b", as an unended last line is kept only above 2
  // characters; without a match nothing is written.
  EXPECT_FALSE(vek::setup::removeProgramLines(batchFile(), "vekcomnt"));
  EXPECT_EQ(read(batchFile()), "a\r\nb");
}

TEST(SetupHelpers, TheLogPathLiesBetweenTheSwitches) {
  // In "/a.b/log" the dot lies before the last slash, so it starts no extension and ".vul" is
  // appended. An empty log path still gives ".vul", so callers must test the log path itself for
  // emptiness.
  const struct {
    const char* line;
    const char* log;
    const char* vul;
  } cases[] = {
      {"setup -fC:\\Temp\\Uninst.isu -c", "C:\\Temp\\Uninst.isu", "C:\\Temp\\Uninst.vul"},
      {"setup -f \"/var/lib/x y/Uninst.isu\" -c", "/var/lib/x y/Uninst.isu\"", "/var/lib/x y/Uninst.vul"},
      {"setup -f/a.b/log -c", "/a.b/log", "/a.b/log.vul"},
      {"setup -f/a/log.isu", "", ".vul"},
      {"setup /a/log.isu -c", "", ".vul"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vek::setup::logPathFromCommandLine(c.line), c.log) << c.line;
    EXPECT_EQ(vek::setup::vulPath(vek::setup::logPathFromCommandLine(c.line)), c.vul) << c.line;
  }
}

TEST(SetupHelperProcesses, TheRemovalProgramLoadsTheHelperAndCallsItsExports) {
  write(batchFile(), kBatch);
  write(vulFile(), "[BATCH_FILE]\r\nVEKCOM=Sant\r\n");
  vek::platform::ChildProcess::Options options;
  options.pipeStdout = true;
  vek::platform::ChildProcess child;
  // The call returns an error value, so false means the child has started.
  ASSERT_FALSE(vek::platform::ChildProcess::start({VEK_UNSETUP_PROGRAM, "-f", logFile(), "-c"}, options, child));
  std::string out;
  // The output is read to its end before the wait, so the child cannot block on a full pipe.
  vek::testkit::readChildToEnd(child, out, 20000);
  int code = -1;
  ASSERT_TRUE(child.wait(20000, code));
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out, "UnsetupInitialize 1, UnsetupUnInitialize 0\n");
  EXPECT_EQ(read(batchFile()), kEdited);
  EXPECT_FALSE(exists(vulFile()));
}
