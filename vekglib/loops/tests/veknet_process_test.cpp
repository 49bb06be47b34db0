// The network-call front between real processes: one load of the layer for two starts, its stop
// after the last stop, calls run in the layer's thread in the helper, and the failure paths.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "platform/socket.h"
#include "runtime/shared_registry.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/network_names.h"
#include "vekglib/veknet.h"

using namespace vek;
using namespace vek::testkit;

namespace {

// The test library whose procedures the host processes have run in the layer.
const std::string kLibrary = "Prod:\\System\\LoopsTestLibrary.dll";

// Reads the whole file anew at each call, so a search also finds lines from earlier steps of the
// same test.
std::string log(const IsolatedMachine& machine) { return readFile(machine.root() + "/loops-library.log"); }

// Sleeps between checks instead of pumping, since what it waits for happens in other processes.
// The condition is checked at least once, even with a time of 0.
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
  // The start values differ from the expected answer, so a reply that cannot be parsed fails the
  // checks below.
  int count = -2;
  unsigned thread = 0;
  state >> count >> thread;
  EXPECT_EQ(count, 0);
  ASSERT_NE(thread, 0u);
  EXPECT_EQ(second.command("netstart"), "0");
  // The count is one less than the number of starts: 0 after the first, 1 after the second. The
  // same thread number shows that both share one layer.
  EXPECT_EQ(second.command("netstate"), "1 " + std::to_string(thread));

  // Run in the layer's thread, the helper's main thread: the layer was started once.
  EXPECT_EQ(first.command("netcall " + kLibrary + " LoopsTestNetProbe 0 1"), "0");
  EXPECT_NE(log(machine).find("probe 1 " + std::to_string(thread) + " " + std::to_string(thread)), std::string::npos)
      << log(machine);

  EXPECT_EQ(first.command("netstop"), "0");
  // One stop of two lowers the count to 0 and leaves the layer running in the same thread.
  EXPECT_EQ(first.command("netstate"), "0 " + std::to_string(thread));
  EXPECT_EQ(second.command("netstop"), "0");
  // After the last stop the count is -1 and no thread is recorded.
  EXPECT_EQ(second.command("netstate"), "-1 0");
  // The layer's thread is the helper's main thread, so its number serves here as the process id.
  EXPECT_TRUE(waitFor([&] { return !platform::isProcessAlive(thread, 0); })) << "the helper did not end";
}

TEST(NetworkFront, CallWithoutWaitReturnsAtOnceAndRunsInTheLayer) {
  IsolatedMachine machine;
  HostProcess tool(machine);
  EXPECT_EQ(tool.command("netstart"), "0");
  // A layer operation from the tool's own thread: 0, status 0.
  EXPECT_EQ(tool.command("netclient"), "0 0");
  EXPECT_EQ(tool.command("netcall " + kLibrary + " LoopsTestNetProbe 0 0"), "0");
  // The call did not wait for the procedure, so the log line may come later than the answer.
  EXPECT_TRUE(waitFor([&] { return log(machine).find("probe 1") != std::string::npos; })) << log(machine);
  // A procedure that does not exist also answers 0, and the layer can still be stopped normally
  // afterwards.
  EXPECT_EQ(tool.command("netcall " + kLibrary + " NoSuchProcedure 0 1"), "0");
  EXPECT_EQ(tool.command("netstop"), "0");
  EXPECT_EQ(tool.command("netstate"), "-1 0");
}

TEST(NetworkFront, CallBeforeTheLayerStartedIsAnAssertion) {
  testkit::ScriptedMessageBox boxes;
  EXPECT_EQ(VEKnetCallInVEKnetProcess(kLibrary.c_str(), "LoopsTestNetProbe", 0, 1), 0);
  EXPECT_TRUE(boxes.sawText("Callback in VEKnet process requested before VEKnet started."));
  // Starts at 7 so that the 0 expected below must have been written by the call.
  int32_t status = 7;
  EXPECT_EQ(VEKnetCreateClient2(1, 2, 3, 4, 5, 6, 7, 8, &status), 0);
  EXPECT_EQ(status, 0);
  VEKnetStopVEKnet(0, &status);  // a stop without a start changes nothing
  EXPECT_EQ(status, 0);
  // The count stays at -1, its value with no start, and is not lowered by the extra stop.
  EXPECT_EQ(rt::libSharedBlock()->vekNetUseCount, -1);
}

// ---- packets between processes and machines through the layer ----

namespace {

// Waits until the layer has written its port, then strips the line end so that the number can go
// into a host list. If nothing comes in time the result is empty, which callers check.
std::string publishedPort(const IsolatedMachine& machine) {
  std::string port;
  waitFor([&] {
    port = readFile(machine.userRuntimeDirectory() + "/VEKnet.port");
    return !port.empty();
  });
  while (!port.empty() && (port.back() == '\n' || port.back() == '\r')) port.pop_back();
  return port;
}

// Writes the key, the password and the packet on a line each, in that order. An empty value still
// takes its line, so the others keep their places.
void request(const IsolatedMachine& machine, const char* file, const std::string& key, const std::string& password,
             const std::string& hexPacket = "") {
  machine.writeFile(file, key + "\n" + password + "\n" + hexPacket + "\n");
}

bool logged(const IsolatedMachine& machine, const std::string& line) {
  // The added space closes the last field: "got 01" does not match a line that begins "got 0100".
  return waitFor([&] { return log(machine).find(line + " ") != std::string::npos; });
}

// A loopback port nobody listens on.
std::string closedPort() {
  platform::startSockets();
  platform::TcpSocket probe;
  platform::Ipv4Endpoint at;
  // Port 0 has the system choose a free port, which is then read back. A true result means
  // failure, so if any step fails the number falls back to 9.
  if (platform::TcpSocket::create(probe) || probe.bind({platform::kLoopback, 0}) || probe.localEndpoint(at))
    at.port = 9;
  // Closing the socket leaves a port number that was just free and has no listener.
  probe.close();
  platform::endSockets();
  return std::to_string(at.port);
}

// Each layer gets a port of its own choosing, so several can run side by side; `publishedPort`
// finds out which.
const HostProcess::Environment kFreePort = {{"VEK_NET_PORT", "0"}};

}  // namespace

TEST(NetworkLayer, TwoProcessesOfOneMachineExchangeAPacket) {
  IsolatedMachine machine;
  HostProcess server(machine, kFreePort), sender(machine, kFreePort);
  ASSERT_EQ(server.command("netstart"), "0");
  ASSERT_EQ(sender.command("netstart"), "0");
  // A key is the computer's name followed directly by the service in braces.
  const std::string key = std::string(VEKlibGetComputerName()) + "{5EC0A7F1-TEST}";
  request(machine, "net-serve.txt", key, "");
  ASSERT_EQ(server.command("netcall " + kLibrary + " LoopsTestNetServe 0 3"), "0");
  // The service has to be reported as served before the other process posts to it.
  ASSERT_TRUE(logged(machine, "serve 1 0")) << log(machine);
  EXPECT_NE(publishedPort(machine), "");

  request(machine, "net-post.txt", key, "", "0000");
  EXPECT_EQ(sender.command("netcall " + kLibrary + " LoopsTestNetPost 0 1"), "0");
  EXPECT_TRUE(logged(machine, "posted 0")) << log(machine);
  EXPECT_TRUE(logged(machine, "connect TESTPC")) << log(machine);
  EXPECT_TRUE(logged(machine, "got 0000")) << log(machine);

  // A one-byte packet arrives as it is (what it means is its server's business).
  request(machine, "net-post.txt", key, "", "01");
  // The second post uses the same service again, so one packet does not use it up.
  EXPECT_EQ(sender.command("netcall " + kLibrary + " LoopsTestNetPost 0 1"), "0");
  EXPECT_TRUE(logged(machine, "got 01")) << log(machine);

  // The service is withdrawn while the layer still runs, before either process stops it.
  EXPECT_EQ(server.command("netcall " + kLibrary + " LoopsTestNetUnserve 0 1"), "0");
  EXPECT_EQ(sender.command("netstop"), "0");
  EXPECT_EQ(server.command("netstop"), "0");
  // The published port must be gone after the last stop, or a later reader would take it for a
  // running layer.
  EXPECT_TRUE(waitFor([&] { return readFile(machine.userRuntimeDirectory() + "/VEKnet.port").empty(); }));
}

TEST(NetworkLayer, TwoMachinesOnLoopbackExchangeAPacketAndAnUnreachableOneIsNotReached) {
  // Two isolated roots stand for two machines, each with its own layer, log and port.
  IsolatedMachine a, b;
  HostProcess toolA(a, kFreePort);
  ASSERT_EQ(toolA.command("netstart"), "0");
  request(a, "net-serve.txt", "MACHA{5EC0A7F1-TEST}", "");
  ASSERT_EQ(toolA.command("netcall " + kLibrary + " LoopsTestNetServe 0 3"), "0");
  ASSERT_TRUE(logged(a, "serve 1 0")) << log(a);
  // The port must be known before the second tool is created, because it is passed in that
  // process's environment.
  const std::string port = publishedPort(a);
  ASSERT_NE(port, "");

  HostProcess toolB(
      b, {{"VEK_NET_PORT", "0"}, {"VEK_NET_HOSTS", "MACHA=127.0.0.1:" + port + ";NOWHERE=127.0.0.1:" + closedPort()}});
  ASSERT_EQ(toolB.command("netstart"), "0");
  const struct {
    const char* key;
    const char* packet;
    const char* result;
  } cases[] = {
      {"MACHA{5EC0A7F1-TEST}", "0000", "posted 0"},
      {"macha{5EC0A7F1-TEST}", "0001", "posted 0"},     // computer names without case
      {"MACHA{OTHER}", "0002", "posted -2"},            // no server of that service there
      {"NOWHERE{5EC0A7F1-TEST}", "0003", "posted -1"},  // nobody listens
  };
  for (const auto& c : cases) {
    request(b, "net-post.txt", c.key, "", c.packet);
    EXPECT_EQ(toolB.command("netcall " + kLibrary + " LoopsTestNetPost 0 1"), "0");
    EXPECT_TRUE(logged(b, c.result)) << c.key << "\n" << log(b);
    // Removes the sender's log after each case; otherwise the first "posted 0" would also satisfy
    // the second case.
    std::filesystem::remove(b.root() + "/loops-library.log");
  }
  EXPECT_TRUE(logged(a, "got 0000")) << log(a);
  EXPECT_TRUE(logged(a, "got 0001")) << log(a);
  // The post to the other service has already been answered with -2, so its packet must not appear
  // at the receiver.
  EXPECT_EQ(log(a).find("got 0002"), std::string::npos);
  EXPECT_EQ(toolB.command("netstop"), "0");
  EXPECT_EQ(toolA.command("netcall " + kLibrary + " LoopsTestNetUnserve 0 1"), "0");
  EXPECT_EQ(toolA.command("netstop"), "0");
}

TEST(NetworkLayer, APasswordFileIsUsedOnlyWhenItIsTheOwnersAlone) {
  IsolatedMachine a, b;
  a.writeFile("net-password", "s3cret\n");
  const std::string file = a.root() + "/net-password";
  namespace fs = std::filesystem;
  const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
  // Group and others may read the file at first, and serving then fails with -3.
  fs::permissions(file, owner | fs::perms::group_read | fs::perms::others_read);
  HostProcess toolA(a, {{"VEK_NET_PORT", "0"}, {"VEK_NET_PASSWORD_FILE", file}});
  ASSERT_EQ(toolA.command("netstart"), "0");
  request(a, "net-serve.txt", "MACHA{5EC0A7F1-TEST}", "");
  ASSERT_EQ(toolA.command("netcall " + kLibrary + " LoopsTestNetServe 0 3"), "0");
  EXPECT_TRUE(logged(a, "serve 0 -3")) << "a file others may read is refused\n" << log(a);

  // Narrowing the permissions is enough: the next request to serve succeeds in the same running
  // layer, without a restart.
  fs::permissions(file, owner);
  ASSERT_EQ(toolA.command("netcall " + kLibrary + " LoopsTestNetServe 0 3"), "0");
  ASSERT_TRUE(logged(a, "serve 1 0")) << log(a);
  const std::string port = publishedPort(a);

  HostProcess toolB(b, {{"VEK_NET_PORT", "0"}, {"VEK_NET_HOSTS", "MACHA=127.0.0.1:" + port}});
  ASSERT_EQ(toolB.command("netstart"), "0");
  const struct {
    const char* password;
    const char* packet;
    const char* result;
  } cases[] = {
      {"", "0010", "posted -2"},  // with a password even this machine's peers must prove it
      {"wrong", "0011", "posted -2"},
      {"s3cret", "0012", "posted 0"},
  };
  // A missing password and a wrong one give the same -2, so the sender cannot tell them apart; the
  // right one gives 0.
  for (const auto& c : cases) {
    request(b, "net-post.txt", "MACHA{5EC0A7F1-TEST}", c.password, c.packet);
    EXPECT_EQ(toolB.command("netcall " + kLibrary + " LoopsTestNetPost 0 1"), "0");
    EXPECT_TRUE(logged(b, c.result)) << c.password << "\n" << log(b);
    // Keeps the -2 of the first case from being found again in the second.
    std::filesystem::remove(b.root() + "/loops-library.log");
  }
  // The accepted packet is the last one sent. Once it is logged, the absence of the two before it
  // means that they were refused, not merely late.
  EXPECT_TRUE(logged(a, "got 0012")) << log(a);
  EXPECT_EQ(log(a).find("got 0010"), std::string::npos);
  EXPECT_EQ(log(a).find("got 0011"), std::string::npos);
  EXPECT_EQ(toolB.command("netstop"), "0");
  EXPECT_EQ(toolA.command("netcall " + kLibrary + " LoopsTestNetUnserve 0 1"), "0");
  EXPECT_EQ(toolA.command("netstop"), "0");
}
