// The network-call front between real processes: one load of the layer for two starts, its stop
// after the last stop, calls run in the layer's thread in the helper, and the failure paths.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "runtime/shared_registry.h"
#include "vekglib/veknet.h"

using namespace vek;
using namespace vek::testkit;

namespace {

const std::string kLibrary = "Prod:\\System\\LoopsTestLibrary.dll";

std::string log(const IsolatedMachine& machine) { return readFile(machine.root() + "/loops-library.log"); }

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

TEST(NetworkFront, TwoStartsLoadTheLayerOnceAndItStopsAfterTheLastStop) {
  IsolatedMachine machine;
  HostProcess first(machine), second(machine);
  EXPECT_EQ(first.command("netstart"), "0");
  std::istringstream state(first.command("netstate"));
  int count = -2;
  unsigned thread = 0;
  state >> count >> thread;
  EXPECT_EQ(count, 0);
  ASSERT_NE(thread, 0u);
  EXPECT_EQ(second.command("netstart"), "0");
  EXPECT_EQ(second.command("netstate"), "1 " + std::to_string(thread));

  // Run in the layer's thread, the helper's main thread: the layer was started once.
  EXPECT_EQ(first.command("netcall " + kLibrary + " LoopsTestNetProbe 0 1"), "0");
  EXPECT_NE(log(machine).find("probe 1 " + std::to_string(thread) + " " + std::to_string(thread)), std::string::npos)
      << log(machine);

  EXPECT_EQ(first.command("netstop"), "0");
  EXPECT_EQ(first.command("netstate"), "0 " + std::to_string(thread));
  EXPECT_EQ(second.command("netstop"), "0");
  EXPECT_EQ(second.command("netstate"), "-1 0");
  EXPECT_TRUE(waitFor([&] { return !platform::isProcessAlive(thread, 0); })) << "the helper did not end";
}

TEST(NetworkFront, CallWithoutWaitReturnsAtOnceAndRunsInTheLayer) {
  IsolatedMachine machine;
  HostProcess tool(machine);
  EXPECT_EQ(tool.command("netstart"), "0");
  // A layer operation from the tool's own thread: 0, status 0.
  EXPECT_EQ(tool.command("netclient"), "0 0");
  EXPECT_EQ(tool.command("netcall " + kLibrary + " LoopsTestNetProbe 0 0"), "0");
  EXPECT_TRUE(waitFor([&] { return log(machine).find("probe 1") != std::string::npos; })) << log(machine);
  EXPECT_EQ(tool.command("netcall " + kLibrary + " NoSuchProcedure 0 1"), "0");
  EXPECT_EQ(tool.command("netstop"), "0");
  EXPECT_EQ(tool.command("netstate"), "-1 0");
}

TEST(NetworkFront, CallBeforeTheLayerStartedIsAnAssertion) {
  testkit::ScriptedMessageBox boxes;
  EXPECT_EQ(VEKnetCallInVEKnetProcess(kLibrary.c_str(), "LoopsTestNetProbe", 0, 1), 0);
  EXPECT_TRUE(boxes.sawText("Callback in VEKnet process requested before VEKnet started."));
  int32_t status = 7;
  EXPECT_EQ(VEKnetCreateClient2(1, 2, 3, 4, 5, 6, 7, 8, &status), 0);
  EXPECT_EQ(status, 0);
  VEKnetStopVEKnet(0, &status);  // a stop without a start changes nothing
  EXPECT_EQ(status, 0);
  EXPECT_EQ(rt::libSharedBlock()->vekNetUseCount, -1);
}
