// Starting the board simulator and reading its ready line and its log of requests.
#include "testkit/board_simulator.h"

#include <stdexcept>
#include <unistd.h>

#include "testkit/child_lines.h"

namespace vek::testkit {

namespace {
// Runs the simulator script as a child process and talks to it over pipes. The constructor sends
// the configuration, then blocks until the ready line gives the port; after that the same output
// carries the event lines. The constructor and readEvent share pending_, which keeps whatever
// arrived beyond the last line taken, so no byte is lost between them. waitExit remembers the exit
// code, and the destructor does nothing for a child already known to have ended.
constexpr int kReadyTimeoutMs = 20000;
constexpr int kTimeLimitS = 30;
#if defined(VEK_BOARD_SIM_PYTHON) && defined(VEK_BOARD_SIM_SCRIPT)
constexpr const char* kPython = VEK_BOARD_SIM_PYTHON;
constexpr const char* kScript = VEK_BOARD_SIM_SCRIPT;
#else
constexpr const char* kPython = "";
constexpr const char* kScript = "";
#endif
}  // namespace

bool BoardSimulator::available() { return *kPython && ::access(kPython, X_OK) == 0 && ::access(kScript, R_OK) == 0; }

BoardSimulator::BoardSimulator(const std::string& configJson, const std::vector<std::string>& args) {
  if (!available()) throw std::runtime_error("the build found no Python for the board simulator");
  std::vector<std::string> argv{
      kPython, kScript, "serve", "--port", "0", "--time-limit", std::to_string(kTimeLimitS), "--config", "-"};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ChildProcess::Options options;
  options.setEnvironment.emplace_back("PYTHONDONTWRITEBYTECODE", "1");
  options.pipeStdin = true;
  options.pipeStdout = true;
  if (auto ec = platform::ChildProcess::start(argv, options, child_))
    throw std::runtime_error("cannot start the board simulator: " + ec.message());
  // The configuration on standard input: it may hold passwords, which a command line shows.
  if (auto ec = child_.writeStdin(configJson + "\n"))
    throw std::runtime_error("cannot give the board simulator its boards: " + ec.message());
  std::string ready;
  readChildLine(child_, pending_, kReadyTimeoutMs, ready);
  if (ready.rfind("READY ", 0) != 0) throw std::runtime_error("the board simulator did not get ready: '" + ready + "'");
  // For "READY 40123" the text from index 6 on is "40123"; stoi throws when no number stands
  // there.
  port_ = std::stoi(ready.substr(6));
}

BoardSimulator::~BoardSimulator() {
  if (exited_) return;
  child_.closeStdin();
  // Waits (30 + 10) * 1000 = 40000 ms, 10 s beyond the limit handed to the script, before killing
  // it. exited_ is checked too, because -1 alone does not tell a timeout from a stored exit code
  // of -1.
  if (waitExit((kTimeLimitS + 10) * 1000) < 0 && !exited_) {
    child_.kill(9);
    waitExit(5000);
  }
}

std::string BoardSimulator::readEvent(int timeoutMs) {
  std::string line;
  return readChildLine(child_, pending_, timeoutMs, line) ? line : std::string();
}

// The timeout starts afresh for each event, so the whole call can last longer. A timeout also
// returns the events so far: the caller must look at the last one to learn whether `fragment`
// came.
std::vector<std::string> BoardSimulator::readEventsUntil(const std::string& fragment, int timeoutMs) {
  std::vector<std::string> events;
  for (;;) {
    std::string e = readEvent(timeoutMs);
    if (e.empty()) return events;
    events.push_back(e);
    if (e.find(fragment) != std::string::npos) return events;
  }
}

int BoardSimulator::waitExit(int timeoutMs) {
  if (exited_) return exitCode_;
  int code = -1;
  if (!child_.wait(timeoutMs, code)) return -1;
  exited_ = true;
  exitCode_ = code;
  return code;
}

std::string BoardSimulator::helper(const std::vector<std::string>& args) {
  if (!available()) throw std::runtime_error("the build found no Python for the board simulator");
  std::vector<std::string> argv{kPython, kScript};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ChildProcess::Options options;
  options.setEnvironment.emplace_back("PYTHONDONTWRITEBYTECODE", "1");
  options.pipeStdout = true;
  platform::ChildProcess child;
  if (auto ec = platform::ChildProcess::start(argv, options, child))
    throw std::runtime_error("cannot start the board simulator: " + ec.message());
  std::string pending, line;
  // Only the first output line is taken; it stays empty when none came in time.
  readChildLine(child, pending, kReadyTimeoutMs, line);
  int code = -1;
  child.wait(kReadyTimeoutMs, code);
  return line;
}

}  // namespace vek::testkit
