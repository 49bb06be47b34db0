// What the tests of the temporary network session share: the settings of VEKcom32, the question
// whether a controller answers through it, and the end of the server a test started.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "comclient/request_queue.h"
#include "platform/process.h"
#include "testkit/line_simulator.h"
#include "vekglib/comsynch.h"

namespace vek::tn471x::test {

using testkit::LineSimulator;

constexpr char kIdent[] = "SIMP 43-2  ";

#define NEED_LINE_SIMULATOR() \
  if (!LineSimulator::available()) GTEST_SKIP() << "no Python for the controller simulator"

inline void writeSettings(const std::string& channels, const std::string& routes) {
  const std::string machine = std::getenv("VEK_MACHINE_FOLDER");
  std::ofstream(machine + "/VEKcom.ini") << channels;
  std::ofstream(machine + "/VEKcomRouting.ini") << routes;
}

/// Whether PLA:ELA answers its identification through the server.
inline bool identifies(uint8_t pla, uint8_t ela) {
  const uint8_t request[3] = {pla, ela, 25};
  uint8_t answer[128] = {};
  uint16_t length = 0, com = 0, mod = 0;
  int32_t combined = 0;
  return VEKcomSynch(request, 3, 1, answer, &length, &com, &mod, 0x80000000u, &combined, "") == VEK_TRUE &&
         std::string(reinterpret_cast<char*>(answer), length) == kIdent;
}

/// The server the first request started ends with the test.
struct StopsServer {
  ~StopsServer() {
    const uint32_t pid = com::recordedServer().pid;
    if (!pid) return;
    (void)platform::signalProcess(pid, 15);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (platform::isProcessAlive(pid, 0) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};

}  // namespace vek::tn471x::test
