// Processes: identity, liveness, and starting programs by argument vector.
#pragma once

#include "platform/export.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

unsigned currentProcessId();

/// The start time of a process in clock ticks since boot, 0 when it does not exist. Together
/// with the pid it names one process, even after the pid has been reused.
uint64_t processStartTime(unsigned pid);

/// Whether the process `pid` that started at `startTime` (0: any start time) still runs.
bool isProcessAlive(unsigned pid, uint64_t startTime);

/// Sends `signal` (the system's number: 15 asks to stop, 9 ends at once) to a process of the
/// same user.
std::error_code signalProcess(unsigned pid, int signal);

/// Whether a debugger (tracer) is attached to this process.
bool debuggerAttached();

/// Stops in the attached debugger with a breakpoint trap; without a debugger nothing happens,
/// since the trap would end the process. True when it stopped.
bool breakIntoDebugger();

/// Files this process writes may grow to `bytes` at most: a write beyond fails with
/// file_too_large instead of ending the process. For tests of writes that fail part-way.
std::error_code limitFileSize(uint64_t bytes);

/// Raises the process's soft limit of open descriptors to its hard limit (a server that holds
/// many connections); gives the limit in force afterwards.
std::error_code raiseOpenFileLimit(uint64_t& limit);

/// Makes `path` (UTF-8) the process's current directory.
std::error_code changeCurrentDirectory(const std::string& path);
/// The path of the running program's file ("" when the system does not tell).
std::string currentProgramPath();

/// A started child process with optional pipes to its standard input and output.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::pair<std::string, std::string>> setEnvironment;  ///< added or replaced
    std::vector<std::string> unsetEnvironment;
    bool pipeStdin = false;
    bool pipeStdout = false;
    std::string workingDirectory;
    /// When set, the child's standard error goes into this file (made or truncated, mode 0600).
    std::string stderrFile;
  };

  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  /// Starts `argv[0]` (a path, or a name searched on PATH) with `argv`; never through a shell.
  static std::error_code start(const std::vector<std::string>& argv, const Options& options, ChildProcess& out);

  unsigned pid() const { return pid_; }
  int stdinFd() const { return stdin_; }
  int stdoutFd() const { return stdout_; }
  /// Writes all of `data` to the child's standard input (started with `pipeStdin`).
  std::error_code writeStdin(std::string_view data);
  void closeStdin();

  /// Waits at most `timeoutMs` (negative: without limit) for the child to end. True when it
  /// ended; `exitCode` is its exit status, or 128 + the signal that ended it.
  bool wait(int timeoutMs, int& exitCode);
  void kill(int signal);

 private:
  /// Closes the pipes and waits for the child (killing it after 5 s); what the destructor and
  /// a move onto a started object do.
  void release();

  unsigned pid_ = 0;
  int stdin_ = -1;
  int stdout_ = -1;
  bool reaped_ = true;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END
