// The server program with and without its window: headless it loads no Qt; --window loads the
// window module and shows the window (offscreen here); without a display --window says so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/process.h"
#include "testkit/child_lines.h"
#include "testkit/isolation.h"

namespace {

// A server process and the text carried from one readChildLine call to the next; the two must stay
// together for as long as its output is read.
struct Started {
  vek::platform::ChildProcess child;
  std::string pending;
};

// VEK_PRODUCT_DIR must be set in the environment of the tests.
std::string serverProgram() { return std::string(std::getenv("VEK_PRODUCT_DIR")) + "/System/VEKcom32"; }

/// Starts the server on `machine` with `extra` environment; true once it said it is ready.
bool startServer(const vek::testkit::IsolatedMachine& machine, const std::vector<std::string>& args,
                 const std::vector<std::pair<std::string, std::string>>& extra, Started& s) {
  vek::platform::ChildProcess::Options options;
  options.setEnvironment = machine.environment();
  for (const auto& kv : extra) options.setEnvironment.push_back(kv);
  // The ready line is read from this pipe.
  options.pipeStdout = true;
  std::vector<std::string> argv{serverProgram(), "--verbose"};
  argv.insert(argv.end(), args.begin(), args.end());
  if (vek::platform::ChildProcess::start(argv, options, s.child)) return false;
  // The 20 s limit applies to each line, not to the whole start. The ready line must match in
  // full.
  for (std::string line; vek::testkit::readChildLine(s.child, s.pending, 20000, line);)
    if (line == "VEKcom32: ready") return true;
  return false;
}

// Looks for the library among the files mapped into the process, so it has to be called while the
// server is running.
bool loadsQt(unsigned pid) {
  return vek::testkit::readFile("/proc/" + std::to_string(pid) + "/maps").find("libQt6") != std::string::npos;
}

// Sends SIGTERM and waits up to 20 s. The result is the exit code, or -1 when the server did not
// end, so expecting 0 covers both an end in time and a good exit code.
int stop(Started& s) {
  s.child.kill(15);
  int code = -1;
  return s.child.wait(20000, code) ? code : -1;
}

TEST(ServerWindowProgram, TheHeadlessServerLoadsNoQt) {
  vek::testkit::IsolatedMachine machine;
  Started s;
  ASSERT_TRUE(startServer(machine, {}, {}, s));
  EXPECT_FALSE(loadsQt(s.child.pid()));
  EXPECT_EQ(stop(s), 0);
}

// The offscreen platform lets Qt open a window without a display. The memory map is read before
// the stop, while the process still exists, and must show both the window module and Qt's widgets.
TEST(QtServerWindowProgram, WindowShowsOffscreenAndTheServerStopsInOrder) {
  vek::testkit::IsolatedMachine machine;
  Started s;
  ASSERT_TRUE(startServer(machine, {"--window"}, {{"QT_QPA_PLATFORM", "offscreen"}}, s));
  const std::string maps = vek::testkit::readFile("/proc/" + std::to_string(s.child.pid()) + "/maps");
  EXPECT_NE(maps.find("libVEKcom32Window.so"), std::string::npos);
  EXPECT_NE(maps.find("libQt6Widgets"), std::string::npos);
  EXPECT_EQ(stop(s), 0);
}

TEST(QtServerWindowProgram, WindowWithoutADisplayEndsWithAMessage) {
  vek::testkit::IsolatedMachine machine;
  vek::platform::ChildProcess::Options options;
  options.setEnvironment = machine.environment();
  // All three must go: either display variable could lead Qt to a real screen, and an inherited
  // QT_QPA_PLATFORM such as offscreen would let the window open without one.
  options.unsetEnvironment = {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"};
  vek::platform::ChildProcess child;
  ASSERT_FALSE(vek::platform::ChildProcess::start({serverProgram(), "--window"}, options, child));
  int code = -1;
  ASSERT_TRUE(child.wait(20000, code));
  // The server has to end by itself with code 2, as no signal is sent to it here.
  EXPECT_EQ(code, 2);
}

}  // namespace
