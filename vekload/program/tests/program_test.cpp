// The VEKload program: its command line, its output and its exit codes, run as a process of its
// own over the component library beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "load_program.h"
#include "platform/filesystem.h"
#include "platform/process.h"
#include "program_run.h"
#include "testkit/child_lines.h"
#include "vekglib/messages.h"

using namespace vek;
using namespace vek::load::program;

namespace {

// Checks the program from two sides: as a child process, by exit code, output and error text, and
// in this process, by calling ParseCommandLine and ExitCodeOf directly. The process tests use a
// fixture that prepares a module folder under the test root, and they look for catalogue message
// 1002 in the output to tell whether the load phases ran. The command-line tests need neither
// folder nor library.
std::string root() { return std::getenv("VEK_TEST_ROOT"); }

using testkit::readFile;

// A catalogue text of the component's message file, beside the library.
std::string catalogue(uint32_t n) {
  std::string library = VEKLOAD_LIBRARY;
  const std::string client = library.substr(0, library.rfind('/') + 1) + "VEKload";
  return VEKmsgGetClientMsg(client.c_str(), n, 0, nullptr);
}

using Outcome = vek::load::testing::ProgramOutcome;

// The program can be replaced by another path, which the test without the component uses to start
// a copy.
Outcome run(const std::vector<std::string>& arguments, const std::string& program = VEKLOAD_PROGRAM) {
  return vek::load::testing::runHeadless(arguments, program);
}

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = root() + "/Plant/M";
    platform::makeDirectories(module_, 0700);
    std::ofstream(root() + "/Plant/Modules.Dir", std::ios::binary);
  }
  std::string module_;
};

TEST_F(Program, AFileWithoutConverterRunsThePhasesAndEndsWithNothingLoaded) {
  const Outcome o = run({"-m", module_, "-e", "Mod:Load", "x.txt"});
  EXPECT_EQ(o.code, kExitOk) << o.err;
  EXPECT_NE(o.out.find(catalogue(1002) + "\n"), std::string::npos) << o.out;
  // With nothing loaded none of these four totals may be printed. Each is searched for without its
  // first three characters.
  for (uint32_t total : {1021u, 1022u, 1024u, 1025u})
    EXPECT_EQ(o.out.find(catalogue(total).substr(3)), std::string::npos) << total;
  EXPECT_EQ(o.err, "");
  // The global error file of the module, opened and truncated for the run.
  EXPECT_TRUE(platform::pathExists(module_ + "/Load.Err"));
}

// Each case must give the usage exit code and name its mistake on standard error. The empty first
// list stands for a call without arguments; the last case shows that a single bad switch refuses
// the whole "/L /Q", although /L alone is accepted.
TEST_F(Program, UsageErrorsRunNothing) {
  const struct {
    std::vector<std::string> arguments;
    const char* said;
  } cases[] = {
      {{}, "no file to load"},
      {{"-z", "x.txt"}, "unknown option '-z'"},
      {{"-m"}, "option '-m' needs a value"},
      {{"-r", "two", "x.txt"}, "'-r two'"},
      {{"--answer", "maybe", "x.txt"}, "yes, no, cancel or retry"},
      {{"-m", "", "-s", "/L /Q", "x.txt"}, "unknown job switch in '/L /Q'"},
  };
  for (const auto& c : cases) {
    const Outcome o = run(c.arguments);
    EXPECT_EQ(o.code, kExitUsage) << c.said;
    EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find(catalogue(1002)), std::string::npos) << c.said;  // nothing ran
  }
}

TEST_F(Program, HelpShowsAWorkedExample) {
  const Outcome o = run({"--help"});
  EXPECT_EQ(o.code, kExitOk);
  EXPECT_NE(o.out.find("usage: VEKload [options] FILE..."), std::string::npos);
  EXPECT_NE(o.out.find("Example: VEKload -m"), std::string::npos);
}

// Copies the program alone into a folder of its own, where the component library is not beside it,
// and starts that copy.
TEST_F(Program, WithoutTheComponentTheProgramEndsWith69) {
  const std::string alone = root() + "/alone/VEKload";
  platform::makeDirectories(root() + "/alone", 0700);
  // copy_file throws when the target already exists, so the test needs a root in which "alone"
  // holds no earlier copy.
  std::filesystem::copy_file(VEKLOAD_PROGRAM, alone);  // keeps its mode
  const Outcome o = run({"x.txt"}, alone);
  EXPECT_EQ(o.code, kExitNoSession) << o.err;
  EXPECT_NE(o.err.find("\"VEKload.Session\" cannot be created"), std::string::npos) << o.err;
}

// A -s applies to the files after it until another replaces it: a.tse comes before it and has no
// switches, while b.dpe and c.txe both get "/L /R". After "--" a leading dash no longer marks an
// option, so "-odd.tse" is taken as a file.
TEST(ProgramCommandLine, OptionsAndTheSwitchesOfTheFilesThatFollow) {
  Options o;
  std::string error;
  ASSERT_TRUE(ParseCommandLine({"-m",
                                "/p/M",
                                "-r",
                                "7",
                                "-c",
                                "-e",
                                "E",
                                "--append-errors",
                                "-l",
                                "L",
                                "--append-list",
                                "--no-list-files",
                                "a.tse",
                                "-s",
                                "/L /R",
                                "b.dpe",
                                "c.txe",
                                "--answer",
                                "no",
                                "--",
                                "-odd.tse"},
                               o, error))
      << error;
  EXPECT_EQ(o.moduleFolder, "/p/M");
  EXPECT_EQ(o.route, 7);
  EXPECT_TRUE(o.cleanLoad && o.appendErrors && o.appendList && o.noListFiles);
  EXPECT_EQ(o.errorFile, "E");
  EXPECT_EQ(o.listFile, "L");
  // This 7 is the number for the answer "no"; it only happens to equal the route given with -r.
  EXPECT_EQ(o.answer, 7);
  ASSERT_EQ(o.files.size(), 4u);
  EXPECT_EQ(o.files[0].switches, "");
  EXPECT_EQ(o.files[1].switches, "/L /R");
  EXPECT_EQ(o.files[2].switches, "/L /R");
  EXPECT_EQ(o.files[3].file, "-odd.tse");
}

// A first argument of 1 gives 1 whatever the flag says; the flag matters only when the first
// argument is 0, where false turns the result into 2.
TEST(ProgramCommandLine, ExitCodes) {
  EXPECT_EQ(ExitCodeOf(0, true), 0);
  EXPECT_EQ(ExitCodeOf(1, false), 1);
  EXPECT_EQ(ExitCodeOf(1, true), 1);
  EXPECT_EQ(ExitCodeOf(0, false), 2);
}

}  // namespace
