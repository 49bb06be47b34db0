// The headless host of the model, started as a test starts it: one answer line per command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "haldacore/tes_tool.h"
#include "platform/process.h"
#include "testkit/child_lines.h"

namespace halda_test {
namespace {

using namespace vek::halda;

// Runs the host executable as a child process, one fresh process for each test. Commands go down
// its stdin through send(), and answers come back one line per call of next(), so a test must read
// the lines in the order the host prints them. A missing line fails the test after 20 s. TearDown
// also checks that the host ends by itself with exit code 0.
class HaldaHost : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::platform::ChildProcess::Options options;
    options.pipeStdin = true;
    options.pipeStdout = true;
    ASSERT_FALSE(vek::platform::ChildProcess::start({VEK_HALDA_HOST}, options, host_));
  }
  void TearDown() override {
    // End of input is what ends a host that was never sent "quit"; without it the wait below would
    // run into its 20 s limit.
    host_.closeStdin();
    int code = -1;
    EXPECT_TRUE(host_.wait(20000, code));
    EXPECT_EQ(code, 0);
  }
  void send(const std::string& line) { ASSERT_FALSE(host_.writeStdin(line + "\n")); }
  std::string next() {
    std::string line;
    EXPECT_TRUE(vek::testkit::readChildLine(host_, pending_, 20000, line)) << "no answer";
    return line;
  }
  // Splits at tabs and keeps empty fields: "a\t\tb" gives "a", "" and "b", and an empty line gives
  // one empty column.
  static std::vector<std::string> columns(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      out.push_back(line.substr(start, tab - start));
    out.push_back(line.substr(start));
    return out;
  }

  vek::platform::ChildProcess host_;
  std::string pending_;
};

TEST_F(HaldaHost, AnswersTheCatalogue) {
  send("catalogue");
  int supported = 0;
  for (int n = 0; n < TesTool::kParamCount; ++n) {
    const std::vector<std::string> c = columns(next());
    // Asserted rather than expected, because the checks below index up to c[8].
    ASSERT_EQ(c.size(), 9u) << n;
    EXPECT_EQ(c[0], std::to_string(n));
    supported += c[2] == "1";
    if (n == 645) {
      EXPECT_EQ(c[1], "timedp.posts(23).T4");
    }
    if (n == 550) {
      EXPECT_EQ(c[5], "T");
    }
    if (n == 646) {
      EXPECT_EQ(c[5], "Dt");
    }
    if (n == 102) {
      EXPECT_EQ(c[5].substr(0, 4), "E-1:");
    }
    if (n == 340) {
      EXPECT_EQ(c[5].substr(0, 2), "D:");
      EXPECT_NE(c[5].find(":6801\\6802\\"), std::string::npos);
      EXPECT_EQ(c[5].substr(c[5].size() - 5), "\\6205");
    }
    if (n == 343) {
      EXPECT_EQ(c[7], "1..254");
    }
    if (n == 19) {
      // The five columns joined hold two characters, so at least three of them must be empty.
      EXPECT_EQ(c[1] + c[5] + c[7] + c[6] + c[8], "00");
    }
  }
  EXPECT_EQ(supported, 328);
  EXPECT_EQ(next(), "END");
}

TEST_F(HaldaHost, ShowsTheMessageOfARefusedTimeBeforeItsAnswer) {
  TesTool texts;
  const std::string expected = texts.ReplaceTags(
      texts.GetText(340), {"@Expected", texts.ReplaceTags(texts.GetText(344), {"@Start", "00:00", "@Stop", "24:00"})});
  send("valid 550 7:30");
  EXPECT_EQ(next(), "MSG " + expected);
  EXPECT_EQ(next(), "VALID 0");
  send("valid 550 07:30");
  EXPECT_EQ(next(), "VALID 1");
}

TEST_F(HaldaHost, ResolvesTheVariablesOfItsProject) {
  const std::string vars = ::testing::TempDir() + "halda_host_vars_" +
                           std::string(std::getenv("VEK_NAMESPACE") ? std::getenv("VEK_NAMESPACE") : "") + ".txt";
  // The stream is a temporary, so the file is closed at the end of this statement, before the host
  // is told to read it.
  std::ofstream(vars) << "QSystem.PLA X\nHaldaPIDPGain R\n";
  send("vars " + vars);
  EXPECT_EQ(next(), "OK");
  send("open-params");
  EXPECT_EQ(next(), "OPENED 2");
  // One above the range 1..254 that the catalogue gives for this parameter.
  send("valid 343 255");
  EXPECT_EQ(next().substr(0, 4), "MSG ");
  EXPECT_EQ(next(), "VALID 0");
  send("set 343 0 12");
  EXPECT_EQ(next(), "SET 1\t12\t12");
  send("decimals 1");
  EXPECT_EQ(next(), "OK");
  send("set 410 0 2.25");
  // The second column keeps the value as set; the third follows the one decimal chosen above,
  // where the tie 2.25 comes out as 2.2.
  EXPECT_EQ(next(), "SET 1\t2.25\t2.2");
  send("nonsense");
  EXPECT_EQ(next().substr(0, 4), "ERR ");
  send("quit");
}

}  // namespace
}  // namespace halda_test
