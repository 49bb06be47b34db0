// The viewer program among other processes: a producer's messages reach the running viewer, a
// grave message starts the viewer, a second start gives way to the first, dumps on request.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTerminate = 15;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string viewerProgram() {
  const char* product = std::getenv("VEK_TEST_PRODUCT_DIR");
  return std::string(product ? product : ".") + "/System/VEKVMsg";
}

// Waits (at most 20 seconds) until `done` holds.
bool waitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The first file of that name below the machine's root ("" when none).
std::string findFile(const vek::testkit::IsolatedMachine& machine, const std::string& name) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(machine.root(), ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename() == name && fs::is_regular_file(it->path())) return it->path().string();
  return {};
}

// Viewer programs running on the machine: their process ids, found by their namespace.
std::vector<unsigned> viewersOf(const vek::testkit::IsolatedMachine& machine) {
  std::vector<unsigned> pids;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string comm = readFile(it->path().string() + "/comm");
    if (comm.rfind("VEKVMsg", 0) != 0) continue;
    const std::string environ = readFile(it->path().string() + "/environ");
    if (environ.find(std::string("VEK_NAMESPACE=") + machine.ns() + '\0') != std::string::npos)
      pids.push_back(unsigned(std::stoul(pid)));
  }
  return pids;
}

int& starts() {
  static int n = 0;
  return n;
}

struct Viewer {
  vek::platform::ChildProcess child;
  bool ended = false;
  int code = -1;
  Viewer(const vek::testkit::IsolatedMachine& machine, const std::vector<std::string>& args,
         const std::vector<std::pair<std::string, std::string>>& extra) {
    vek::platform::ChildProcess::Options options;
    options.setEnvironment = machine.environment();
    for (const auto& e : extra) options.setEnvironment.push_back(e);
    options.stderrFile = machine.root() + "/viewer" + std::to_string(++starts()) + ".err";
    std::vector<std::string> argv{viewerProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_FALSE(vek::platform::ChildProcess::start(argv, options, child));
  }
  int wait() {
    if (!ended) {
      ended = child.wait(30000, code);
    }
    return code;
  }
  ~Viewer() {
    if (!ended) {
      vek::platform::signalProcess(child.pid(), kTerminate);
      wait();
    }
  }
};

std::vector<std::pair<std::string, std::string>> windowEnvironment(const vek::testkit::IsolatedMachine& machine) {
  return {{"QT_QPA_PLATFORM", "offscreen"},
          {"VEK_SOUND_LOG", machine.root() + "/sounds.log"},
          {"VEK_VIEWER_LIFETIME", "90"}};
}

bool windowShown(vek::testkit::HostProcess& host, const std::string& title) {
  return waitFor(
      [&] { return host.command("appactivate " + std::to_string(0x80000000u) + " " + title).rfind("0 ", 0) != 0; });
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

TEST(ViewerProgram, AProducersMessagesAppearLiveAndADumpWritesThem) {
  vek::testkit::IsolatedMachine machine;
  vek::testkit::HostProcess producer(machine);
  ASSERT_EQ(producer.command("regclient Producer Tool").rfind("-1 ", 0), 0u);
  Viewer viewer(machine, {"/B=3", "/Info=All"}, windowEnvironment(machine));
  ASSERT_TRUE(windowShown(producer, "Default Messages")) << readFile(machine.root() + "/viewer1.err");
  producer.command("bufput 0x40000030 an error");
  producer.command("bufput 0x40000031 a warning");
  producer.command("bufput 0x40000032 an information");
  ASSERT_TRUE(waitFor([&] { return !readFile(machine.root() + "/sounds.log").empty(); }));
  producer.command("bufput 0x40000032 Print To File Now!");
  std::string dump;
  ASSERT_TRUE(waitFor([&] { return !(dump = findFile(machine, "Msg0001.Txt")).empty(); }));
  ASSERT_TRUE(waitFor([&] { return lines(readFile(dump)).size() == 4; })) << readFile(dump);
  const std::vector<std::string> rows = lines(readFile(dump));
  EXPECT_EQ(rows[0], "C\tText\tApplication\tEvent\tTime\tFrom\r");
  EXPECT_EQ(rows[1].rfind("\xD7\tan error\tProducer Tool\t", 0), 0u) << rows[1];
  EXPECT_EQ(rows[2].rfind("w\ta warning\tProducer Tool\t", 0), 0u) << rows[2];
  EXPECT_EQ(rows[3].rfind(" i\tan information\tProducer Tool\t", 0), 0u) << rows[3];
  // The drain that took the error played its sound; a later drain may have taken the
  // information alone, but none of them had anything critical.
  const std::vector<std::string> played = lines(readFile(machine.root() + "/sounds.log"));
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.front(), "SystemExclamation");
  for (const std::string& sound : played) EXPECT_NE(sound, "SystemHand");

  // A second start with the same title gives way and leaves the settings file as it was.
  const std::string ini = findFile(machine, "VEKVMsg.Ini");
  const std::string before = ini.empty() ? std::string() : readFile(ini);
  Viewer second(machine, {"/B=3"}, windowEnvironment(machine));
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(ini.empty() ? std::string() : readFile(ini), before);

  vek::platform::signalProcess(viewer.child.pid(), kTerminate);
  EXPECT_EQ(viewer.wait(), 0);
  const std::string stored = readFile(findFile(machine, "VEKVMsg.Ini"));
  EXPECT_NE(stored.find("ColWidthText="), std::string::npos) << stored;
}

TEST(ViewerProgram, AGraveMessageStartsTheViewerWhichHoldsTheView) {
  vek::testkit::IsolatedMachine machine;
  vek::testkit::HostProcess producer(machine, windowEnvironment(machine));
  producer.command("regclient Starter");
  producer.command("bufput 0x40000030 grave enough to start a viewer");
  ASSERT_TRUE(windowShown(producer, "Default Messages"));
  const std::vector<unsigned> started = viewersOf(machine);
  ASSERT_EQ(started.size(), 1u);
  vek::testkit::HostProcess other(machine);
  EXPECT_EQ(other.command("bufreg 3"), "0");  // the started viewer holds the buffer's view
  // Started without /Info, the viewer hides information: the request comes as an error.
  producer.command("bufput 0x40000030 print to file now!");
  std::string dump;
  EXPECT_TRUE(waitFor([&] {
    return !(dump = findFile(machine, "Msg0001.Txt")).empty() &&
           readFile(dump).find("\tgrave enough to start a viewer\tStarter\t") != std::string::npos;
  })) << (dump.empty() ? std::string() : readFile(dump));
  vek::platform::signalProcess(started[0], kTerminate);
  EXPECT_TRUE(waitFor([&] { return viewersOf(machine).empty(); }));
}

TEST(ViewerProgram, WithPopUpOnCriticalErrorsOnlyACriticalErrorStartsTheViewer) {
  vek::testkit::IsolatedMachine machine;
  machine.writeFile("machine/VEKVMsg.Ini", "[Default]\r\nAutoStartCategory=CRITICAL ERROR\r\n");
  vek::testkit::HostProcess producer(machine, windowEnvironment(machine));
  producer.command("bufput 0x40000030 only an error");
  EXPECT_TRUE(viewersOf(machine).empty());  // a start happens inside the put
  producer.command("bufput 0x40000033 a critical error");
  ASSERT_TRUE(windowShown(producer, "Default Messages"));
  const std::vector<unsigned> started = viewersOf(machine);
  ASSERT_EQ(started.size(), 1u);
  vek::platform::signalProcess(started[0], kTerminate);
  EXPECT_TRUE(waitFor([&] { return viewersOf(machine).empty(); }));
}

// On a machine without a display (as when the message system starts the viewer from a headless
// tool) the viewer says so on its standard error and ends with code 2, without a crash.
TEST(ViewerProgram, WithoutADisplayItEndsWithAMessage) {
  vek::testkit::IsolatedMachine machine;
  vek::platform::ChildProcess::Options options;
  options.setEnvironment = machine.environment();
  options.unsetEnvironment = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
  options.stderrFile = machine.root() + "/viewer.err";
  vek::platform::ChildProcess child;
  ASSERT_FALSE(vek::platform::ChildProcess::start({viewerProgram(), " /B = 1"}, options, child));
  int code = -1;
  ASSERT_TRUE(child.wait(30000, code));
  EXPECT_EQ(code, 2);
  EXPECT_NE(readFile(options.stderrFile).find("no display"), std::string::npos) << readFile(options.stderrFile);
}
