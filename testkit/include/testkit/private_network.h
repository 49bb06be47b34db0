// A private user and network namespace for tests that need real broadcasts or the rights to
// change the host's network tables: its only interface is loopback, up, with the limited
// broadcast routed to it, so nothing a test sends there reaches the machine's own networks.
#pragma once

#include <string>

namespace vek::testkit {

/// Whether this machine lets an unprivileged process make user and network namespaces.
bool privateNetworkAvailable();
/// Whether this process runs inside one made by `runTestInPrivateNetwork`.
bool inPrivateNetwork();
/// Runs the test `testName` ("Suite.Case") of this test program inside a new private network and
/// gives its exit code (-1 when it could not run or did not end within `timeoutMs`).
int runTestInPrivateNetwork(const std::string& testName, int timeoutMs);
/// Runs the test `testName` in a new user namespace alone: the machine's network is there, but
/// the test has no right to change it, so privileged calls are refused.
int runTestWithoutNetworkRights(const std::string& testName, int timeoutMs);
/// Whether this process runs inside one made by `runTestWithoutNetworkRights`.
bool withoutNetworkRights();
/// Inside: brings loopback up and routes 255.255.255.255 to it. False, and nothing done, when
/// the namespace holds any interface but loopback.
bool preparePrivateNetwork();

}  // namespace vek::testkit
