// vek-isolate: runs a program on a machine of its own (a fresh VEK_NAMESPACE and private
// folders), removes what it left behind, and exits with its exit code. Tests run through it.
//
// Under the sanitizers every process of the run (the program and whatever it starts: servers,
// helpers, test hosts) writes its reports into a folder of the machine (GCC's undefined-behaviour
// checker through testkit/src/ubsan_report_path.cpp), and the standard error they share is read
// for such reports too; a report fails the run, whatever the process's own exit code was and
// whether or not anyone looked at it.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/filesystem.h"
#include "platform/whole_file.h"
#include "testkit/isolation.h"

namespace {

/// Exit code of a run whose processes reported (the sanitizers' own exit code).
constexpr int kReportExitCode = 66;
/// What the undefined-behaviour checker's reports hold.
constexpr const char* kUndefinedBehaviour = ": runtime error: ";
/// How long processes the program left running (a server it started, say) get to end.
constexpr auto kDescendantsGrace = std::chrono::seconds(15);

/// Sets a sanitizer's options: `defaults` first, then what the caller's environment says, then
/// `forced`, which nothing overrides.
void setSanitizerOptions(const char* variable, const std::string& defaults, const std::string& forced) {
  const char* given = std::getenv(variable);
  std::string options = defaults;
  if (given && *given) options += std::string(":") + given;
  options += ":" + forced;
  ::setenv(variable, options.c_str(), 1);
}

/// Passes what the processes write to standard error on to ours, and notes a report of the
/// undefined-behaviour checker in it.
class ErrorOutput {
 public:
  /// False when no pipe could be made (the child then writes to our standard error itself).
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read_ = fds[0];
    write_ = fds[1];
    return true;
  }
  /// In the child: its standard error is the pipe.
  void becomeChildsError() {
    if (write_ >= 0) ::dup2(write_, 2);
  }
  void start() {
    if (read_ < 0) return;
    ::close(write_);
    write_ = -1;
    thread_ = std::thread([this] { pass(); });
  }
  /// Ends passing on once the writers have gone, or once they are quiet when some still run.
  void finish() {
    if (!thread_.joinable()) return;
    ending_ = true;
    thread_.join();
  }
  bool reported() const { return reported_; }

 private:
  void pass() {
    std::string line;
    char buffer[4096];
    for (;;) {
      pollfd p{read_, POLLIN, 0};
      const int ready = ::poll(&p, 1, 50);
      if (ready == 0) {
        if (ending_) break;
        continue;
      }
      if (ready < 0 && errno == EINTR) continue;
      const ssize_t n = ::read(read_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(2, buffer + done, size_t(n - done));
        if (w <= 0) break;
        done += w;
      }
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\n') {
          if (line.size() < 4096) line += buffer[i];
          continue;
        }
        if (line.find(kUndefinedBehaviour) != std::string::npos) reported_ = true;
        line.clear();
      }
    }
    ::close(read_);
  }

  int read_ = -1;
  int write_ = -1;
  std::thread thread_;
  std::atomic<bool> ending_{false};
  bool reported_ = false;
};

/// Whether a descendant ended as the sanitizers end a process that they reported.
bool endedByReport(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == kReportExitCode; }

/// Waits for the child `pid`, reaping every orphaned descendant meanwhile, and gives its exit
/// code; -1 when waiting failed. `reported`: an orphan ended by a sanitizer's report.
int waitForChild(pid_t pid, bool& reported) {
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, 0);
    if (ended < 0) {
      if (errno == EINTR) continue;
      std::perror("vek-isolate: waitpid");
      return -1;
    }
    if (ended == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    reported |= endedByReport(status);
  }
}

/// Reaps the descendants still running until none is left or the grace time is over; true when
/// some are left.
bool reapDescendants(bool& reported) {
  const auto deadline = std::chrono::steady_clock::now() + kDescendantsGrace;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, WNOHANG);
    if (ended < 0 && errno == ECHILD) return false;
    if (ended > 0) reported |= endedByReport(status);
    if (ended > 0 || (ended < 0 && errno == EINTR)) continue;
    if (std::chrono::steady_clock::now() >= deadline) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

/// Prints every report in `folder` to standard error; true when there was one. A file with only
/// the leak checker's count of suppressed leaks is no report.
bool printReports(const std::string& folder) {
  std::vector<std::string> names;
  (void)vek::platform::listDirectory(folder, names);
  bool any = false;
  for (const std::string& name : names) {
    std::string text;
    (void)vek::platform::readWholeFile(folder + "/" + name, text);
    if (text.find("ERROR: ") == std::string::npos && text.find("WARNING: ThreadSanitizer") == std::string::npos &&
        text.find("SUMMARY: ") == std::string::npos && text.find(kUndefinedBehaviour) == std::string::npos)
      continue;
    any = true;
    std::fprintf(stderr, "vek-isolate: sanitizer report of a process of this run (%s):\n%s\n", name.c_str(),
                 text.c_str());
  }
  return any;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::printf(
        "usage: vek-isolate <program> [arguments...]\n"
        "  Runs the program with VEK_NAMESPACE, VEK_TEST_ROOT, VEK_MACHINE_FOLDER,\n"
        "  VEK_USER_FOLDER and VEK_LOCAL_APPDATA set to a fresh namespace and folders, e.g.\n"
        "    vek-isolate build/default/bin/vekglib_tests --gtest_filter=SharedHeap.*\n"
        "  A message viewer the run starts closes after 120 s (VEK_VIEWER_LIFETIME, unless set).\n"
        "  --setenv NAME=VALUE (before the program, repeatable) sets a variable as well.\n"
        "  Sanitizer reports of the program and of every process it starts are written to\n"
        "  the machine's folder, printed at the end and fail the run (exit code 66).\n");
    return argc < 2 ? 2 : 0;
  }
  vek::testkit::IsolatedMachine machine;
  for (const auto& [k, v] : machine.environment()) ::setenv(k.c_str(), v.c_str(), 1);
  // A grave message of the run starts a message viewer, which would stay open on a machine
  // nobody looks at: it closes by itself unless the run sets its own time.
  ::setenv("VEK_VIEWER_LIFETIME", "120", 0);
  int first = 1;
  for (; first + 1 < argc && std::strcmp(argv[first], "--setenv") == 0; first += 2) {
    const char* assignment = argv[first + 1];
    const char* equals = std::strchr(assignment, '=');
    if (!equals) {
      std::fprintf(stderr, "vek-isolate: --setenv needs NAME=VALUE, not %s\n", assignment);
      return 2;
    }
    ::setenv(std::string(assignment, equals).c_str(), equals + 1, 1);
  }
  if (first >= argc) {
    std::fprintf(stderr, "vek-isolate: no program to run\n");
    return 2;
  }
  const std::string reports = machine.root() + "/sanitizer-reports";
  (void)vek::platform::makeDirectories(reports, 0700);
  const std::string logPath = "log_path=" + reports + "/report";
  const std::string exitCode = "exitcode=" + std::to_string(kReportExitCode);
  setSanitizerOptions("ASAN_OPTIONS", exitCode, logPath);
  setSanitizerOptions("UBSAN_OPTIONS", exitCode + ":halt_on_error=1:print_stacktrace=1", logPath);
  setSanitizerOptions("TSAN_OPTIONS", exitCode, logPath);
  // Processes the program starts and leaves (servers, helpers) end as our children, so that
  // their reports are in before the folder is read.
  (void)::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  ErrorOutput errors;
  (void)errors.open();
  pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("vek-isolate: fork");
    return 127;
  }
  if (pid == 0) {
    errors.becomeChildsError();
    ::execvp(argv[first], argv + first);
    std::perror(argv[first]);
    ::_exit(127);
  }
  errors.start();
  bool orphanReported = false;
  int code = waitForChild(pid, orphanReported);
  const bool left = code >= 0 && reapDescendants(orphanReported);
  errors.finish();
  if (code < 0) return 127;
  if (left) std::fprintf(stderr, "vek-isolate: processes started by %s still run after it ended\n", argv[first]);
  bool reported = printReports(reports);
  if (errors.reported()) {
    std::fprintf(stderr, "vek-isolate: a process of this run reported undefined behaviour (above)\n");
    reported = true;
  }
  if (orphanReported) {
    std::fprintf(stderr, "vek-isolate: a process of this run ended with the sanitizers' exit code %d\n",
                 kReportExitCode);
    reported = true;
  }
  if (reported && code == 0) code = kReportExitCode;
  return code;
}
