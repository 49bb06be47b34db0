// The board simulator (testkit/sim/board_sim.py) as a process a test drives.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace vek::testkit {

class BoardSimulator {
 public:
  /// Whether the build found Python and the simulator (tests skip themselves without them).
  static bool available();

  /// Starts the simulator on 127.0.0.1 and a free port with the boards of `configJson` and the
  /// further `args` ({"--sessions", "3"}, {"--reply-port", "4000"}), and waits for its ready line.
  /// Throws when it cannot start or does not get ready. It ends by itself after 30 s at most.
  explicit BoardSimulator(const std::string& configJson, const std::vector<std::string>& args = {});
  /// Closes its input, on which it ends, and waits for it.
  ~BoardSimulator();
  BoardSimulator(const BoardSimulator&) = delete;
  BoardSimulator& operator=(const BoardSimulator&) = delete;

  int port() const { return port_; }
  /// The next JSON line it logged ("" after `timeoutMs` or at its end).
  std::string readEvent(int timeoutMs);
  /// The events up to and including the first that contains `fragment` (all of them when none
  /// does within `timeoutMs`).
  std::vector<std::string> readEventsUntil(const std::string& fragment, int timeoutMs);
  /// Waits for it to end and returns its exit code (-1 after `timeoutMs`).
  int waitExit(int timeoutMs);

  /// Runs one of its helper commands ({"frame", "--decode", "..."}) and gives its output line.
  static std::string helper(const std::vector<std::string>& args);

 private:
  platform::ChildProcess child_;
  std::string pending_;
  int port_ = -1;
  bool exited_ = false;
  int exitCode_ = -1;
};

}  // namespace vek::testkit
