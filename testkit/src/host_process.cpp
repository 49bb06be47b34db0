// Driving a test host process over its standard input and output.
#include "testkit/host_process.h"

#include <cstdlib>
#include <stdexcept>

#include "testkit/child_lines.h"
#include "testkit/isolation.h"

namespace vek::testkit {

// Starts the program named by VEK_TESTHOST inside an isolated machine's environment and drives it
// with text lines. The constructor returns only after the host's "ready" line; then command sends
// one line and takes one line as its reply. Replies carry no mark of their command, so each send
// must be paired with its read. pending_ holds output not yet taken.
std::string testHostPath() {
  const char* p = std::getenv("VEK_TESTHOST");
  if (!p || !*p) throw std::runtime_error("VEK_TESTHOST is not set");
  return p;
}

HostProcess::HostProcess(const IsolatedMachine& machine, const Environment& extra) {
  platform::ChildProcess::Options options;
  options.setEnvironment = machine.environment();
  for (const auto& kv : extra) options.setEnvironment.push_back(kv);
  options.pipeStdin = true;
  options.pipeStdout = true;
  if (auto ec = platform::ChildProcess::start({testHostPath()}, options, child_))
    throw std::runtime_error("cannot start the test host: " + ec.message());
  const std::string hello = readLine(20000);
  if (hello != "ready") throw std::runtime_error("test host did not start: '" + hello + "'");
}

HostProcess::~HostProcess() {
  if (!exited_) {
    child_.closeStdin();
    if (waitExit(10000) < 0 && !exited_) {
      child_.kill(9);
      waitExit(5000);
    }
  }
}

void HostProcess::send(const std::string& line) {
  if (child_.writeStdin(line + "\n")) throw std::runtime_error("test host closed its input");
}

// An empty result can mean a timeout, the end of output or an empty line.
std::string HostProcess::readLine(int timeoutMs) {
  std::string line;
  return readChildLine(child_, pending_, timeoutMs, line) ? line : std::string();
}

std::string HostProcess::command(const std::string& line, int timeoutMs) {
  send(line);
  const std::string reply = readLine(timeoutMs);
  // "ok 42" gives "42", skipping the two letters and the space; a bare "ok" gives an empty string.
  if (reply.rfind("ok", 0) == 0) return reply.size() > 3 ? reply.substr(3) : "";
  throw std::runtime_error("test host command '" + line + "' failed: '" + reply + "'");
}

// The output read stays in pending_, so readLine can still take its whole lines afterwards.
bool HostProcess::readToEnd(int timeoutMs) { return readChildToEnd(child_, pending_, timeoutMs); }

int HostProcess::waitExit(int timeoutMs) {
  if (exited_) return exitCode_;
  int code = -1;
  if (!child_.wait(timeoutMs, code)) return -1;
  exited_ = true;
  exitCode_ = code;
  return code;
}

// Leaves exited_ unset; waitExit still has to collect the exit code.
void HostProcess::kill(int signal) { child_.kill(signal); }

}  // namespace vek::testkit
