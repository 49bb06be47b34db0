// Private networks for tests: unshare -rn around this test program, then loopback up and the
// limited broadcast routed to it, set by ip inside.
#include "testkit/private_network.h"

#include <cstdlib>
#include <unistd.h>

#include <vector>

#include "platform/net_info.h"
#include "platform/process.h"

namespace vek::testkit {

namespace {
// Starts this test program again under unshare, with one test selected, and tells the inner copy
// by an environment variable which kind of run it is in. The two runTest functions set the marker
// outside; inPrivateNetwork and withoutNetworkRights read it inside. preparePrivateNetwork belongs
// to the inner run and changes the network only after it has seen that the namespace holds nothing
// but loopback.
constexpr char kUnshare[] = "/usr/bin/unshare";
constexpr char kIp[] = "/usr/sbin/ip";
constexpr char kMarker[] = "VEK_PRIVATE_NETWORK";

// Gives the exit code, or -1 when the program cannot start or outlasts its time; then it is killed
// and waited for once more, so that it does not stay behind as a zombie.
int run(const std::vector<std::string>& argv, int timeoutMs,
        const std::vector<std::pair<std::string, std::string>>& environment = {}) {
  platform::ChildProcess::Options options;
  options.setEnvironment = environment;
  platform::ChildProcess child;
  if (platform::ChildProcess::start(argv, options, child)) return -1;
  int code = -1;
  if (!child.wait(timeoutMs, code)) {
    child.kill(9);
    child.wait(5000, code);
    return -1;
  }
  return code;
}

}  // namespace

bool privateNetworkAvailable() {
  // Static, so the trial run of unshare happens once per process and later calls reuse its answer.
  static const int answer =
      ::access(kUnshare, X_OK) == 0 && ::access(kIp, X_OK) == 0 ? run({kUnshare, "-rn", "--", "/bin/true"}, 10000) : -1;
  return answer == 0;
}

bool inPrivateNetwork() {
  const char* v = std::getenv(kMarker);
  // Looks at the first character alone; "unprivileged" does not match, so the two kinds of run
  // exclude each other.
  return v && *v == '1';
}

int runTestInPrivateNetwork(const std::string& testName, int timeoutMs) {
  const std::string self = platform::currentProgramPath();
  if (self.empty()) return -1;
  return run({kUnshare, "-rn", "--", self, "--gtest_filter=" + testName}, timeoutMs, {{kMarker, "1"}});
}

int runTestWithoutNetworkRights(const std::string& testName, int timeoutMs) {
  const std::string self = platform::currentProgramPath();
  if (self.empty()) return -1;
  // Without -n the program keeps the network namespace it came from while being root only in a new
  // user namespace, which gives it no rights over that network.
  return run({kUnshare, "-r", "--", self, "--gtest_filter=" + testName}, timeoutMs, {{kMarker, "unprivileged"}});
}

bool withoutNetworkRights() {
  const char* v = std::getenv(kMarker);
  return v && std::string(v) == "unprivileged";
}

bool preparePrivateNetwork() {
  // The interfaces of this namespace (sysfs would show those of the namespace that mounted it).
  std::vector<platform::NetworkAdapter> adapters;
  if (platform::systemNetInfo().adapters(adapters)) return false;
  // Any other adapter means this is not a fresh namespace, and the ip commands below would change
  // a network in real use.
  for (const platform::NetworkAdapter& a : adapters)
    if (!a.loopback) return false;
  return run({kIp, "link", "set", "lo", "up"}, 10000) == 0 &&
         run({kIp, "route", "replace", "255.255.255.255/32", "dev", "lo"}, 10000) == 0;
}

}  // namespace vek::testkit
