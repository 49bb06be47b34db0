// The VEKline controller simulator (testkit/sim/vekline_sim.py) as a process a test drives.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace vek::testkit {

/// A request that a simulator's log records: its bytes in hex, and whether the simulator answered
/// it (a request for an address it does not stand for is logged unanswered).
struct LoggedRequest {
  std::string hex;
  bool answered = false;
};
/// The requests a simulator's log (its --log) records, in order.
std::vector<LoggedRequest> loggedRequestsIn(const std::string& log);
/// The requests a simulator's log (its --log) records, in hex ("01 02 07 03 0a"), in order.
std::vector<std::string> requestsIn(const std::string& log);
/// Writes a file whole: a temporary file renamed over it, so that a server that watches it never
/// reads half of it.
void writeFile(const std::string& path, const std::string& text);

class LineSimulator {
 public:
  using Environment = std::vector<std::pair<std::string, std::string>>;

  /// Whether the build found Python and the simulator (tests skip themselves without them).
  static bool available();

  /// Starts the simulator with `args`, its role first ({"serial", "--address", "1:2"}, or
  /// {"slave", "--password-env", "PW", "--require-password"}), with `extra` environment, and
  /// waits for its ready line. It gets a time limit of 30 s unless `args` give another one.
  /// Throws when it cannot start or does not get ready.
  explicit LineSimulator(const std::vector<std::string>& args, const Environment& extra = {});
  /// Waits for the simulator to end (it ends by itself once its peer has gone), killing it
  /// only when it outlives its time limit.
  ~LineSimulator();
  LineSimulator(const LineSimulator&) = delete;
  LineSimulator& operator=(const LineSimulator&) = delete;

  /// The role from the ready line: "serial", "slave", "backconnect" or "master".
  const std::string& role() const { return role_; }
  /// Where it is: the pty path of a serial simulator, else "127.0.0.1 <port>".
  const std::string& where() const { return where_; }
  /// The pty path of a serial simulator.
  const std::string& ptyPath() const { return where_; }
  /// The TCP port of the ready line (a slave's own port, the server's for the others).
  int port() const;

  /// The next line of its output without the line end ("" after `timeoutMs` or at its end):
  /// a master's CAPS, LOGON and ANSWER lines.
  std::string readLine(int timeoutMs);
  /// Waits for it to end and returns its exit code (-1 after `timeoutMs`).
  int waitExit(int timeoutMs);

 private:
  platform::ChildProcess child_;
  std::string pending_;
  std::string role_;
  std::string where_;
  bool exited_ = false;
  int exitCode_ = -1;
};

}  // namespace vek::testkit
