// The channels and routes written through vek-comtools-host are what VEKcom32 serves: two
// simulators on pty pairs, a route to the second, everything else to the default channel, and a
// route changed while the server runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/process.h"
#include "testkit/child_lines.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "testkit/line_simulator.h"

using vek::testkit::HostProcess;
using vek::testkit::IsolatedMachine;
using vek::testkit::LineSimulator;

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

/// vek-comtools-host on the machine: a command and its answer line, message lines kept apart.
class ComTools {
 public:
  ComTools(const IsolatedMachine& machine, const Environment& extra) {
    vek::platform::ChildProcess::Options options;
    options.setEnvironment = machine.environment();
    for (const auto& kv : extra) options.setEnvironment.push_back(kv);
    options.pipeStdin = true;
    options.pipeStdout = true;
    const std::string program = std::string(std::getenv("VEK_PRODUCT_DIR")) + "/System/vek-comtools-host";
    started_ = !vek::platform::ChildProcess::start({program}, options, child_);
  }
  ~ComTools() {
    if (started_) quit();
  }
  bool started() const { return started_; }
  std::string command(const std::string& line) {
    if (child_.writeStdin(line + "\n")) return {};
    return next();
  }
  /// The next answer line.
  std::string next() {
    for (std::string answer; vek::testkit::readChildLine(child_, pending_, 20000, answer);) {
      if (answer.rfind("MSG ", 0) == 0) {
        messages.push_back(answer);
        continue;
      }
      return answer;
    }
    return {};
  }
  int quit() {
    started_ = false;
    (void)child_.writeStdin("quit\n");
    child_.closeStdin();
    int code = -1;
    return child_.wait(20000, code) ? code : -1;
  }
  std::vector<std::string> messages;

 private:
  vek::platform::ChildProcess child_;
  std::string pending_;
  bool started_ = false;
};

/// The hex digits of a text, as the test host shows an answer.
std::string hex(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

bool contains(std::string text, const std::string& part) {
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text.find(part) != std::string::npos;
}

constexpr char kFirst[] = "SIMA 43-2  ";
constexpr char kSecond[] = "SIMB 43-2  ";

}  // namespace

TEST(ComToolsRoundTrip, TheServerRoutesWhatTheToolsWroteAndFollowsASavedRoute) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no simulator";
  LineSimulator first({"serial", "--address", "1:2", "--address", "3:1", "--ident", kFirst, "--time-limit", "120"});
  LineSimulator second({"serial", "--address", "1:2", "--ident", kSecond, "--time-limit", "120"});
  IsolatedMachine machine;
  // The server that the first request starts ends by itself once the test is done.
  const Environment environment{{"VEK_SERIAL_MAP", "COM5=" + first.ptyPath() + ";COM7=" + second.ptyPath()},
                                {"VEK_COMSERVER_IDLE", "10"}};
  {
    ComTools tools(machine, environment);
    ASSERT_TRUE(tools.started());
    ASSERT_EQ(tools.command("channels"), "OPEN 1 rw");
    ASSERT_EQ(tools.command("add Name=Sim\tType=*WinPort\tPort=COM5"), "ADD 1 1");
    ASSERT_EQ(tools.command("add Name=Second\tType=*WinPort\tPort=com07"), "ADD 1 2");
    ASSERT_EQ(tools.command("save"), "SAVE 1");
    ASSERT_EQ(tools.command("routes"), "OPEN 1 rw");
    ASSERT_EQ(tools.command("add MinPLA=1\tMinELA=2\tDevice=Second"), "ADD 1 1");
    ASSERT_EQ(tools.command("list"), "ITEM 1\t1\\t2\\tSecond");
    ASSERT_EQ(tools.next(), "END");
    ASSERT_EQ(tools.command("save"), "SAVE 1");
    EXPECT_EQ(tools.quit(), 0);
  }
  const std::string text = vek::testkit::readFile(machine.machineFolder() + "/VEKcom.Ini");
  EXPECT_NE(text.find("Port = \"Com7\""), std::string::npos) << text;

  HostProcess tool(machine, environment);
  std::string answer = tool.command("comsynch 010219 0x80000000");
  EXPECT_TRUE(contains(answer, hex(kSecond))) << answer;
  answer = tool.command("comsynch 030119 0x80000000");
  EXPECT_TRUE(contains(answer, hex(kFirst))) << answer;

  {
    ComTools tools(machine, environment);
    ASSERT_EQ(tools.command("routes"), "OPEN 1 rw");
    ASSERT_EQ(tools.command("change 1\tDevice=Sim"), "CHANGE 1");
    ASSERT_EQ(tools.command("save"), "SAVE 1");
    EXPECT_EQ(tools.quit(), 0);
  }
  // The server reloads the routes when it is told of the change; until then 1:2 may still go to
  // the second simulator, so the test asks again a bounded number of times.
  bool moved = false;
  for (int i = 0; i < 50 && !moved; ++i) {
    answer = tool.command("comsynch 010219 0x80000000");
    moved = contains(answer, hex(kFirst));
  }
  EXPECT_TRUE(moved) << answer;
  tool.command("exit");
  EXPECT_EQ(tool.waitExit(), 0);
}

TEST(ComToolsHost, MessagesAnswersAndTheBoundModeQuestion) {
  IsolatedMachine machine;
  machine.writeFile("machine/VEKcom.Ini", "[VEKcom]\r\nDefault = \"Sim\"\r\n\r\n[Device]\r\nName = \"Sim\"\r\n\r\n");
  machine.writeFile("machine/Morvane.Ini", "[VEKcom]\r\nBoundMode=Yes\r\n[Morvane]\r\nHostBind=PC1\r\n");
  ComTools tools(machine, {});
  ASSERT_TRUE(tools.started());
  // Cancel, the default button of the question: nothing opens, the file stays.
  EXPECT_EQ(tools.command("answer cancel"), "OK");
  EXPECT_EQ(tools.command("channels"), "OPEN 0 rw");
  ASSERT_EQ(tools.messages.size(), 1u);
  EXPECT_EQ(
      tools.messages[0].rfind("MSG Can not open to configure the communication channels.\\n\\nThis (physical)", 0), 0u);
  // No: read-only, and the tool refuses to change or save.
  EXPECT_EQ(tools.command("answer no"), "OK");
  EXPECT_EQ(tools.command("channels"), "OPEN 1 ro");
  EXPECT_EQ(tools.command("list"), "ITEM 1\t* Sim");
  EXPECT_EQ(tools.next(), "END");
  EXPECT_EQ(tools.command("add Name=X"), "ADD 0");
  EXPECT_EQ(tools.command("save"), "SAVE 0");
  EXPECT_EQ(tools.command("answer no"), "OK");
  EXPECT_EQ(tools.command("routes"), "OPEN 1 ro");
  EXPECT_NE(tools.messages.back().find("communication routings."), std::string::npos);
  // Yes: the binding program is started and the host ends.
  EXPECT_EQ(tools.command("answer yes"), "OK");
  EXPECT_EQ(tools.command("channels"), "EXIT");
  EXPECT_EQ(tools.quit(), 0);
  EXPECT_EQ(vek::testkit::readFile(machine.machineFolder() + "/VEKcom.Ini"),
            "[VEKcom]\r\nDefault = \"Sim\"\r\n\r\n[Device]\r\nName = \"Sim\"\r\n\r\n");
}

TEST(ComToolsHost, EnteredChannelsAndRoutesWithTheirEventCodes) {
  IsolatedMachine machine;
  // Stamped current, so that the tool's start-up check leaves it as it is.
  machine.writeFile("machine/VEKcom.Ini",
                    "[VEKcom]\r\nAutoCheck = \"5\"\r\n\r\n[Device]\r\nName = \"Sim\"\r\nType = \"*WinPort\"\r\n\r\n");
  ComTools tools(machine, {});
  ASSERT_TRUE(tools.started());
  EXPECT_EQ(tools.command("channels"), "OPEN 1 rw");
  EXPECT_EQ(tools.command("add Name=Lines\tPort=com007\tBitRate=149"), "ADD 0");
  EXPECT_EQ(tools.messages.back(),
            "MSG The Bit rate must be a numerical value between 150 and 115200 (bits per second).");
  EXPECT_EQ(tools.command("focus 0"), "OK");
  EXPECT_EQ(tools.command("add Name=Lines\tPort=com007\tBitRate=09600"), "ADD 1 1");
  EXPECT_EQ(tools.command("change 2\tPort=Com0"), "CHANGE 0");
  EXPECT_EQ(tools.command("answer ok"), "OK");
  EXPECT_EQ(tools.command("change 2\tPort=Com0"), "CHANGE 1");
  EXPECT_EQ(tools.command("delete 2"), "OK");
  EXPECT_EQ(tools.command("save"), "SAVE 1");
  EXPECT_EQ(vek::testkit::readFile(machine.machineFolder() + "/VEKcom.Ini"),
            "[VEKcom]\r\nDefault = \"Lines\"\r\nAutoCheck = \"5\"\r\n\r\n[Device]\r\nName = \"Lines\"\r\nType = "
            "\"*WinPort\"\r\n"
            "Port = \"Com7\"\r\nBitRate = \"9600\"\r\n\r\n");
  EXPECT_EQ(tools.command("routes"), "OPEN 1 rw");
  EXPECT_EQ(tools.command("add MinPLA=ab"), "ADD 0");
  EXPECT_EQ(tools.messages.back(), "MSG The Min PLA must be a numeric value between 0 and 255.\"");
  EXPECT_EQ(tools.command("add MinPLA=10\tMaxPLA=10\tAddress=com3"), "ADD 1 1");
  EXPECT_EQ(tools.command("list"), "ITEM 1\t10\\t0-255\\t(Lines):COM3");
  EXPECT_EQ(tools.next(), "END");
  EXPECT_EQ(tools.command("save"), "SAVE 1");
  EXPECT_EQ(vek::testkit::readFile(machine.machineFolder() + "/VEKcomRouting.Ini"),
            "[Routing Entry]\r\nMinPLA = \"10\"\r\nAddress = \"COM3\"\r\n\r\n");
  EXPECT_EQ(tools.quit(), 0);
}
