// A test host: a real second process that links VEKGLib and obeys line commands.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace vek::testkit {

class IsolatedMachine;

class HostProcess {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;

  /// Starts the host program ($VEK_TESTHOST) on `machine` with `extra` environment.
  explicit HostProcess(const IsolatedMachine& machine, const Environment& extra = {});
  ~HostProcess();

  /// Sends one command line and returns the reply line without "ok " (throws on "err" or
  /// silence longer than `timeoutMs`).
  std::string command(const std::string& line, int timeoutMs = 20000);
  /// Sends a command without waiting for its reply.
  void send(const std::string& line);
  /// Reads the next reply line ("" after `timeoutMs`).
  std::string readLine(int timeoutMs);
  /// Reads the host's output until its end, when no process holds it open any longer: false
  /// when it has not come after `timeoutMs`.
  bool readToEnd(int timeoutMs);
  /// Waits for the host to end and returns its exit code (-1 after `timeoutMs`).
  int waitExit(int timeoutMs = 20000);
  void kill(int signal);
  unsigned pid() const { return child_.pid(); }

 private:
  platform::ChildProcess child_;
  std::string pending_;
  bool exited_ = false;
  int exitCode_ = -1;
};

/// Path of the host program.
std::string testHostPath();

}  // namespace vek::testkit
