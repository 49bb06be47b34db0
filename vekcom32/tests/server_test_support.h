// What the server's tests share: settings sections from a table, a free loopback port, a
// file's text, whether a tool is installed, the server program run with --verbose, bounded waits
// for a condition and the test host's answer to an identification.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/socket.h"
#include "routing/settings_model.h"
#include "settings_test_support.h"
#include "testkit/child_lines.h"
#include "testkit/isolation.h"

namespace vek::server::test_support {

/// A settings section whose keys come from a table, others from their defaults.
using comsettings::settings_tests::section;

/// A port of 127.0.0.1 that was free a moment ago (0 when none could be had).
/// Bytes as the test host writes them, in lower-case hex.
inline std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

/// What a tool's "comsynch" of an identification (command 25) answers when it succeeds.
inline std::string identified(const std::string& ident) {
  return "-1 0 0 0 " + std::to_string(ident.size()) + " " + hex(ident);
}

/// Whether `pred` comes true within `ms`, looking every 20 ms.
template <class Pred>
bool waitUntil(Pred pred, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

inline uint16_t freePort() {
  platform::startSockets();
  platform::TcpSocket s;
  if (platform::TcpSocket::create(s)) return 0;
  if (s.bind({platform::kLoopback, 0})) return 0;
  platform::Ipv4Endpoint local;
  if (s.localEndpoint(local)) return 0;
  return local.port;
}

inline std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline bool haveTool(const char* name) {
  const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

/// VEKcom32 --verbose, started by a test on its machine, and every line it has said.
class VerboseServer {
 public:
  /// Starts it with `extra` environment; true once it said it is ready.
  bool start(const testkit::IsolatedMachine& machine, const std::vector<std::pair<std::string, std::string>>& extra) {
    platform::ChildProcess::Options options;
    options.setEnvironment = machine.environment();
    for (const auto& kv : extra) options.setEnvironment.push_back(kv);
    options.pipeStdout = true;
    const std::string program = std::string(std::getenv("VEK_PRODUCT_DIR")) + "/System/VEKcom32";
    if (platform::ChildProcess::start({program, "--verbose"}, options, child_)) return false;
    started_ = true;
    return !waitFor("VEKcom32: ready").empty();
  }
  /// Reads on until a line starts with `front` (a line said since the last match counts): that
  /// line, or "" when none came within 20 s.
  std::string waitFor(const std::string& front) {
    for (size_t i = seen_; i < said_.size(); ++i) {
      if (startsWith(said_[i], front)) {
        seen_ = i + 1;
        return said_[i];
      }
    }
    seen_ = said_.size();
    for (std::string line; testkit::readChildLine(child_, pending_, 20000, line);) {
      said_.push_back(line);
      seen_ = said_.size();
      if (startsWith(line, front)) return line;
    }
    return {};
  }
  /// Stops it with SIGTERM and reads what it says until its end: its exit code, -1 when it did
  /// not end.
  int stop() {
    if (!started_) return -1;
    started_ = false;
    child_.kill(15);
    for (std::string line; testkit::readChildLine(child_, pending_, 20000, line);) said_.push_back(line);
    int code = -1;
    return child_.wait(20000, code) ? code : -1;
  }
  /// Whether it said exactly this line.
  bool saidLine(const std::string& line) const { return std::find(said_.begin(), said_.end(), line) != said_.end(); }
  /// Whether any line it said starts with `front`.
  bool said(const std::string& front) const {
    return std::any_of(said_.begin(), said_.end(), [&](const std::string& l) { return startsWith(l, front); });
  }
  static bool startsWith(const std::string& text, const std::string& front) { return text.rfind(front, 0) == 0; }
  ~VerboseServer() { (void)stop(); }

 private:
  platform::ChildProcess child_;
  std::string pending_;
  std::vector<std::string> said_;
  size_t seen_ = 0;
  bool started_ = false;
};

}  // namespace vek::server::test_support
