// What the tests that run the VEKload program share: a run with its exit code and output, and
// the requests a simulated controller received, read from its log.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "testkit/child_lines.h"
#include "testkit/isolation.h"
#include "vekload/request_client.h"

namespace vek::load::testing {

struct ProgramOutcome {
  int code = -1;
  std::string out, err;
};

/// Runs `program` with `arguments` in `workingDirectory` to its end (at most two minutes);
/// standard error goes through a file beside the test's root.
inline ProgramOutcome runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                 const std::string& workingDirectory) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  platform::ChildProcess::Options options;
  options.pipeStdout = true;
  options.stderrFile = std::string(std::getenv("VEK_TEST_ROOT")) + "/stderr.txt";
  options.workingDirectory = workingDirectory;
  platform::ChildProcess child;
  ProgramOutcome outcome;
  if (platform::ChildProcess::start(argv, options, child)) return outcome;
  testkit::readChildToEnd(child, outcome.out, 120000);
  child.wait(-1, outcome.code);
  outcome.err = testkit::readFile(options.stderrFile);
  return outcome;
}

/// Runs the VEKload program (by default the build's) with `arguments` to its end, at most a
/// minute, as a headless run: without a file it must not ask for one in a window.
inline ProgramOutcome runHeadless(const std::vector<std::string>& arguments,
                                  const std::string& program = VEKLOAD_PROGRAM) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  platform::ChildProcess::Options options;
  options.pipeStdout = true;
  options.stderrFile = std::string(std::getenv("VEK_TEST_ROOT")) + "/stderr.txt";
  options.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  platform::ChildProcess child;
  ProgramOutcome outcome;
  if (platform::ChildProcess::start(argv, options, child)) return outcome;
  testkit::readChildToEnd(child, outcome.out, 60000);
  child.wait(-1, outcome.code);
  outcome.err = testkit::readFile(options.stderrFile);
  return outcome;
}

/// The requests the controller received, in order, as lists of numbers; a page's bytes as their
/// count ("[1,2,140,3,0,+120 bytes]").
inline std::vector<std::string> receivedRequests(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("  # request ");
    if (at == std::string::npos || line.find(" rx ") == std::string::npos) continue;
    std::istringstream hex(line.substr(at + 12));
    std::vector<uint8_t> bytes;
    for (std::string b; hex >> b && b.size() == 2;) bytes.push_back(uint8_t(std::stoi(b, nullptr, 16)));
    if (bytes.size() < 3) continue;
    std::string text;
    if ((bytes[2] == 140 || bytes[2] == 143) && bytes.size() > 5) {
      text = RequestText({bytes.begin(), bytes.begin() + 5});
      text.insert(text.size() - 1, ",+" + std::to_string(bytes.size() - 5) + " bytes");
    } else {
      text = RequestText(bytes);
    }
    out.push_back(text);
  }
  return out;
}

}  // namespace vek::load::testing
