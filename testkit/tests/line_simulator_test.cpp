// The controller simulator started from C++ as the server's tests start it.
#include "testkit/line_simulator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace vek::testkit {
namespace {

/// Bytes from `fd` until a ">" arrived or `timeoutMs` passed.
std::string readAnswer(int fd, int timeoutMs) {
  std::string got;
  // Whatever arrived in the same read behind the ">" is returned too, so a comparison with the
  // whole answer also catches surplus bytes.
  while (got.find('>') == std::string::npos) {
    struct pollfd p {
      fd, POLLIN, 0
    };
    // The time counts anew for each piece; on a time-out the part received so far is returned and
    // shows up in the failed comparison.
    if (::poll(&p, 1, timeoutMs) <= 0) break;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  return got;
}

TEST(LineSimulator, SerialControllerOnAPtyAnswersThePoll) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no Python for the simulator";
  LineSimulator sim({"serial", "--address", "1:2", "--linger", "0.2"});
  EXPECT_EQ(sim.role(), "serial");
  // rfind with position 0 matches at the very start only, so this tests the prefix.
  ASSERT_EQ(sim.ptyPath().rfind("/dev/", 0), 0u) << sim.ptyPath();
  int fd = ::open(sim.ptyPath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // Bytes 01 02 are the address 1:2 given above, and 01 + 02 + 98 = 9b in hex: the last byte
  // before ">" is the sum of the three before it.
  const std::string request = "<\x01\x02\x98\x9b>";
  ASSERT_EQ(::write(fd, request.data(), request.size()), ssize_t(request.size()));
  EXPECT_EQ(readAnswer(fd, 5000), "=>");
  ::close(fd);
  EXPECT_EQ(sim.waitExit(10000), 0);  // the port was closed: it ends by itself
}

TEST(LineSimulator, MasterReadsFromSlaveAfterThePasswordProof) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no Python for the simulator";
  // Both simulators get the same variable and are told its name, so the password itself is not on
  // their command lines.
  const LineSimulator::Environment env{{"VEK_SIM_TEST_PW", "Plant-7"}};
  LineSimulator slave(
      {"slave", "--address", "3:1", "--password-env", "VEK_SIM_TEST_PW", "--require-password", "--linger", "0.2"}, env);
  // The slave's constructor has returned, so its ready line has been read and the port is known
  // before the master is started against it. A place without a port would give -1 here.
  ASSERT_GT(slave.port(), 0);
  LineSimulator master({"master", "--port", std::to_string(slave.port()), "--password-env", "VEK_SIM_TEST_PW",
                        "--request", "030107f101"},
                       env);
  EXPECT_EQ(master.role(), "master");
  EXPECT_EQ(master.readLine(10000), "CAPS 0x021c");
  EXPECT_EQ(master.readLine(10000), "LOGON ok");
  // The lines are read in the order they are printed; one left out would make the comparison after
  // it fail.
  EXPECT_EQ(master.readLine(10000), "ANSWER 0101");  // ELA 1 and its check byte
  // waitExit gives -1 for a process still running, so 0 shows that each side ended by itself.
  EXPECT_EQ(master.waitExit(10000), 0);
  EXPECT_EQ(slave.waitExit(10000), 0);
}

TEST(LineSimulator, ARefusedStartIsAnError) {
  if (!LineSimulator::available()) GTEST_SKIP() << "no Python for the simulator";
  // The constructor throws when the first line is not a ready line.
  EXPECT_THROW(LineSimulator({"slave", "--fault", "152:explode"}), std::runtime_error);
}

}  // namespace
}  // namespace vek::testkit
