// What the benchmarks across processes share: the stand-in server a benchmark starts beside it
// (vek-comserver, vek-session-host) and stops with the server's stop request, and the tool
// processes it starts from its own program ("<self> --tool <count>", with "--ready" when they
// are to be started before the clock runs).
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "testkit/plain_io.h"
#include "vekglib/comclient.h"
#include "vekglib/comsynch.h"

namespace vek::bench {

/// The folder of a program's path, where the build puts its sibling programs.
inline std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

/// A stand-in server from the benchmark's own folder; it counts as up once the server record
/// exists, and goes with the stop request (killed when it has not gone within 10 s).
class StandInServer {
 public:
  StandInServer(const std::string& self, const char* program,
                std::vector<std::pair<std::string, std::string>> environment) {
    platform::ChildProcess::Options options;
    options.setEnvironment = std::move(environment);
    ok_ = !platform::ChildProcess::start({folderOf(self) + "/" + program}, options, child_);
    for (int i = 0; ok_ && VEKcom32_GetExistenceCount() < 0 && i < 5000; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ok_ = ok_ && VEKcom32_GetExistenceCount() >= 0;
  }
  ~StandInServer() {
    if (!ok_) return;
    const uint8_t stop[8] = {1, 2, 0xFE, 0, 0, 0, 0, 1};
    uint8_t answer[128];
    uint16_t length = 0, com = 0, mod = 0;
    int32_t combined = 0;
    VEKcomSynch(stop, 8, 0, answer, &length, &com, &mod, 0x80000000u, &combined, "");
    int code = 0;
    if (!child_.wait(10000, code)) child_.kill(9);
  }
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;
  bool ok() const { return ok_; }

 private:
  platform::ChildProcess child_;
  bool ok_ = false;
};

/// Starts `tools` processes of "<self> --tool <count>" and waits for them; true when every one
/// ended with 0 within `timeoutMs`.
inline bool runToolProcesses(const std::string& self, int tools, int count, int timeoutMs) {
  std::vector<platform::ChildProcess> children(static_cast<size_t>(tools));
  for (auto& t : children) platform::ChildProcess::start({self, "--tool", std::to_string(count)}, {}, t);
  bool ok = true;
  for (auto& t : children) {
    int code = 0;
    ok = t.wait(timeoutMs, code) && code == 0 && ok;
  }
  return ok;
}

/// Tool processes of "<self> --tool <count> --ready" that are started, and have made a first
/// request, before the clock runs: each writes 'r' once it is ready, waits for a byte on its
/// input, makes its requests and writes 'd' (or 'f' when one failed). So only the requests are
/// timed, as the reference times only its round trips and not the start of its children.
class ReadyTools {
 public:
  ReadyTools(const std::string& self, int tools, int count) : children_(static_cast<size_t>(tools)) {
    platform::ChildProcess::Options options;
    options.pipeStdin = options.pipeStdout = true;
    for (auto& t : children_)
      ok_ = !platform::ChildProcess::start({self, "--tool", std::to_string(count), "--ready"}, options, t) && ok_;
    for (auto& t : children_) ok_ = ok_ && said(t, 'r');
  }
  ReadyTools(const ReadyTools&) = delete;
  ReadyTools& operator=(const ReadyTools&) = delete;
  bool ok() const { return ok_; }

  /// Lets every tool go and waits until each has done its requests: the seconds that took, or -1
  /// when a tool failed.
  double run() {
    if (!ok_) return -1;
    const auto start = std::chrono::steady_clock::now();
    for (auto& t : children_) ok_ = !t.writeStdin("g") && ok_;
    for (auto& t : children_) ok_ = said(t, 'd') && ok_;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    for (auto& t : children_) {
      int code = 0;
      ok_ = t.wait(10000, code) && code == 0 && ok_;
    }
    return ok_ ? took.count() : -1;
  }

  /// The tool's side: says it is ready, waits for the start, runs `requests` and says how it went.
  template <class Requests>
  static int serve(Requests requests) {
    char c = 'r';
    if (!testkit::plainWriteAll(1, &c, 1) || !testkit::plainReadExactly(0, &c, 1)) return 1;
    const bool done = requests();
    c = done ? 'd' : 'f';
    return testkit::plainWriteAll(1, &c, 1) && done ? 0 : 1;
  }

 private:
  static bool said(platform::ChildProcess& t, char expected) {
    char c = 0;
    return testkit::plainReadExactly(t.stdoutFd(), &c, 1) && c == expected;
  }

  std::vector<platform::ChildProcess> children_;
  bool ok_ = true;
};

}  // namespace vek::bench
