// Starting the VEKline controller simulator and reading its ready line and results.
#include "testkit/line_simulator.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <unistd.h>
#include <utility>

#include "testkit/child_lines.h"

namespace vek::testkit {

namespace {
// Runs the simulator script under Python as a child process and turns its printed lines into
// results for a test. The constructor waits for the ready line and splits it into role_ and
// where_, from which port() takes its number. It shares child_ and pending_ with readLine, so both
// read on in one stream of output. waitExit keeps the exit code once it has it, and the destructor
// goes by that record when it decides whether to wait and kill. The free functions pick the
// requests out of a log and write files for tests.
constexpr int kReadyTimeoutMs = 20000;
constexpr int kDefaultTimeLimitS = 30;
#if defined(VEK_LINE_SIM_PYTHON) && defined(VEK_LINE_SIM_SCRIPT)
constexpr const char* kPython = VEK_LINE_SIM_PYTHON;
constexpr const char* kScript = VEK_LINE_SIM_SCRIPT;
#else
constexpr const char* kPython = "";
constexpr const char* kScript = "";
#endif
}  // namespace

bool LineSimulator::available() { return *kPython && ::access(kPython, X_OK) == 0 && ::access(kScript, R_OK) == 0; }

LineSimulator::LineSimulator(const std::vector<std::string>& args, const Environment& extra) {
  if (!*kPython) throw std::runtime_error("the build found no Python for the line simulator");
  std::vector<std::string> argv{kPython, kScript, "--time-limit", std::to_string(kDefaultTimeLimitS)};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ChildProcess::Options options;
  options.setEnvironment = extra;
  // Keeps Python from writing its bytecode files beside the script.
  options.setEnvironment.emplace_back("PYTHONDONTWRITEBYTECODE", "1");
  options.pipeStdout = true;
  if (auto ec = platform::ChildProcess::start(argv, options, child_))
    throw std::runtime_error("cannot start the line simulator: " + ec.message());
  std::string ready;
  readChildLine(child_, pending_, kReadyTimeoutMs, ready);
  // READY <role> <where>
  if (ready.rfind("READY ", 0) != 0 || ready.find(' ', 6) == std::string::npos)
    throw std::runtime_error("the line simulator did not get ready: '" + ready + "'");
  // "READY " is six characters long, so in "READY serial /dev/pts/3" the space is found at 12, the
  // role is the six characters from 6, and where_ is all the rest, further spaces included.
  const size_t space = ready.find(' ', 6);
  role_ = ready.substr(6, space - 6);
  where_ = ready.substr(space + 1);
}

LineSimulator::~LineSimulator() {
  if (exited_) return;
  // Waits (30 + 10) * 1000 = 40000 ms, ten seconds more than the limit given to the script.
  // exited_ is asked as well because -1 alone could also be the child's own code.
  if (waitExit((kDefaultTimeLimitS + 10) * 1000) < 0 && !exited_) {
    child_.kill(9);
    waitExit(5000);
  }
}

int LineSimulator::port() const {
  const size_t space = where_.rfind(' ');
  if (space == std::string::npos) return -1;
  return std::stoi(where_.substr(space + 1));
}

// An empty string stands for a failed read as well as for an empty line.
std::string LineSimulator::readLine(int timeoutMs) {
  std::string line;
  return readChildLine(child_, pending_, timeoutMs, line) ? line : std::string();
}

// Gives -1 while the child still runs; after the first success the kept code is returned without
// another wait.
int LineSimulator::waitExit(int timeoutMs) {
  if (exited_) return exitCode_;
  int code = -1;
  if (!child_.wait(timeoutMs, code)) return -1;
  exited_ = true;
  exitCode_ = code;
  return code;
}

std::vector<LoggedRequest> loggedRequestsIn(const std::string& log) {
  std::vector<LoggedRequest> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find("# request ");
    if (at == std::string::npos) continue;
    std::string hex = line.substr(at + 10);
    // "request <hex> for another address, silent" and its kin: nobody answered.
    const size_t end = hex.find(" for ");
    const bool answered = end == std::string::npos;
    if (!answered) hex.resize(end);
    out.push_back({hex, answered});
  }
  return out;
}

std::vector<std::string> requestsIn(const std::string& log) {
  std::vector<std::string> out;
  for (LoggedRequest& r : loggedRequestsIn(log)) out.push_back(std::move(r.hex));
  return out;
}

void writeFile(const std::string& path, const std::string& text) {
  // The temporary stream is flushed and closed at the end of this statement, before the rename, so
  // a reader of `path` meets the old text or the new one but no half-written file.
  std::ofstream(path + ".new", std::ios::binary) << text;
  std::rename((path + ".new").c_str(), path.c_str());
}

}  // namespace vek::testkit
