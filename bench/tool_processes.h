// What the benchmarks across processes share: the stand-in server a benchmark starts beside it
// (vek-comserver, vek-session-host) and stops with the server's stop request, and the tool
// processes it starts from its own program ("<self> --tool <count>").
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/process.h"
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

}  // namespace vek::bench
