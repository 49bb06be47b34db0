// The test host as a person at its prompt meets it: help, sentences for malformed lines, and a
// lifetime only where one is given.
#include <gtest/gtest.h>

#include <string>

#include "testkit/host_process.h"
#include "testkit/isolation.h"

namespace vek::testkit {
namespace {

// Talks to the test host over its line protocol and checks its help, its error sentences and its
// lifetime. Each test makes its IsolatedMachine before the hosts, so the hosts are destroyed
// first. reply() reads a single line, so an answer of several lines must be read to its end before
// the next command, or every later reply would be off.
std::string reply(HostProcess& host, const std::string& line) {
  host.send(line);
  return host.readLine(20000);
}

TEST(TestHost, HelpExplainsComsynchAndItsReply) {
  IsolatedMachine machine;
  HostProcess host(machine);
  EXPECT_EQ(reply(host, "help comsynch").rfind("ok comsynch needs the request bytes in hex", 0), 0u);
  std::string text;
  // Reads the rest of the help text up to the line that begins with "Example:", which is taken
  // from the stream but not kept; the next reply then belongs to the next command.
  for (std::string line; (line = host.readLine(2000)).rfind("Example:", 0) != 0 && !line.empty();) text += line + "\n";
  EXPECT_NE(text.find("result    -1 when the request succeeded"), std::string::npos) << text;
  EXPECT_NE(text.find("length    the answer's length"), std::string::npos) << text;
  EXPECT_EQ(reply(host, "help").rfind("ok commands: ", 0), 0u);
  EXPECT_EQ(reply(host, "help nothing"), "err unknown command nothing (help lists the commands)");
}

TEST(TestHost, MalformedLinesAnswerASentence) {
  IsolatedMachine machine;
  HostProcess host(machine);
  // Only the beginning of the sentence; the loop below cuts each reply to the length of the
  // expected text before comparing.
  const std::string needs = "err comsynch needs the request bytes in hex";
  struct {
    const char* line;
    std::string expected;
  } cases[] = {
      {"comsynch", needs},
      {"comsynch 01021", needs},
      {"comsynch xyz 0", needs},
      {"comsynch 010219 flags", needs},
      {"comsynch 01 0", "err a request holds 2 to 127 bytes (PLA, ELA, command, data); this one has 1"},
      {"frobnicate 1", "err unknown command frobnicate (help lists the commands)"},
  };
  for (const auto& c : cases) EXPECT_EQ(reply(host, c.line).substr(0, c.expected.size()), c.expected) << c.line;
  // 280 digits are 140 bytes, well formed but above 127, so the reply names the size instead of
  // the general sentence.
  EXPECT_EQ(reply(host, "comsynch " + std::string(280, '1') + " 0"),
            "err a request holds 2 to 127 bytes (PLA, ELA, command, data); this one has 140");
}

TEST(TestHost, EndsByItselfOnlyWhenGivenALifetime) {
  IsolatedMachine machine;
  HostProcess unlimited(machine, {{"VEK_TESTHOST_LIFETIME", ""}});
  // The host sets an alarm of one second and does not catch the signal, which therefore ends it.
  HostProcess limited(machine, {{"VEK_TESTHOST_LIFETIME", "1"}});
  EXPECT_EQ(limited.waitExit(30000), 128 + 14);  // SIGALRM
  // This host was started before the limited one and is asked after that one has ended, so it has
  // outlived the other's limit.
  EXPECT_EQ(reply(unlimited, "help").rfind("ok commands: ", 0), 0u);
}

}  // namespace
}  // namespace vek::testkit
