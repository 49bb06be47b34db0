// Processes on Linux: /proc for identity, posix_spawn for starting programs.
#include "platform/process.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <pthread.h>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "posix_support.h"

// Answers questions about processes from /proc, adjusts limits of the calling process and runs
// child programs with optional pipes to their stdin and stdout. A process is identified by its id
// together with its start time, because the kernel hands out ids again. A ChildProcess owns its
// pipe ends and the duty to reap its child: start fills it, wait reaps, and release, which the
// destructor and move assignment run, closes the pipes and ends whatever is left. Once the child
// is reaped its id is no longer signalled.
extern char** environ;

namespace vek::platform {

namespace {

// The process id, asked of the kernel once: posting a message and taking a shared lock each
// name it, several times a request. A copy made by fork asks again.
std::atomic<unsigned> g_processId{0};

void forgetProcessIdInChild() { g_processId.store(0, std::memory_order_relaxed); }

}  // namespace

unsigned currentProcessId() {
  const unsigned known = g_processId.load(std::memory_order_relaxed);
  if (known) return known;
  // The fork handler is registered before the id is first stored, so no fork can copy a kept id
  // without the handler that clears it. If registration fails, nothing is kept and each call asks
  // the kernel.
  static const bool watched = ::pthread_atfork(nullptr, nullptr, forgetProcessIdInChild) == 0;
  const auto pid = unsigned(::getpid());
  if (watched) g_processId.store(pid, std::memory_order_relaxed);
  return pid;
}

namespace {

// The fields of /proc/<pid>/stat from the state on, read with one read(): "" when the process
// does not exist. The command name in parentheses may hold blanks, so the fields count from
// after its last ')'.
size_t statFields(unsigned pid, char* buffer, size_t size, const char*& fields) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = ::read(fd, buffer, size - 1);
  ::close(fd);
  if (n <= 0) return 0;
  buffer[n] = 0;
  // For "42 (a b) S 1 7" the last ')' is followed by a blank, and fields then points at "S".
  const char* close = std::strrchr(buffer, ')');
  if (!close || close[1] != ' ') return 0;
  fields = close + 2;
  return size_t(buffer + n - fields);
}

// The start time, field 22, of the fields from field 3 (the state) on; 0 for a zombie, which
// has ended.
uint64_t startTimeOf(const char* fields) {
  if (fields[0] == 'Z') return 0;
  const char* p = fields;
  // Nineteen blanks lie between field 3 and field 22; text that ends sooner gives 0, as for a
  // process that is gone.
  for (int field = 3; field < 22; ++field) {
    p = std::strchr(p, ' ');
    if (!p) return 0;
    ++p;
  }
  return std::strtoull(p, nullptr, 10);
}

}  // namespace

uint64_t processStartTime(unsigned pid) {
  char buffer[1024];
  const char* fields = nullptr;
  if (statFields(pid, buffer, sizeof buffer, fields) == 0) return 0;
  return startTimeOf(fields);
}

// A start time of 0 accepts whichever process has the id now; another value must match, so a later
// process with a reused id does not count. A zombie counts as ended.
bool isProcessAlive(unsigned pid, uint64_t startTime) {
  if (pid == 0) return false;
  // Other errors, such as EPERM for another user's process, still mean that the id exists.
  if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) return false;  // gone: no need to read /proc
  uint64_t now = processStartTime(pid);
  if (now == 0) return false;
  return startTime == 0 || now == startTime;
}

bool debuggerAttached() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("TracerPid:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
  return false;
}

bool breakIntoDebugger() {
  // Without a tracer, SIGTRAP's default action would end the process.
  if (!debuggerAttached()) return false;
  ::raise(SIGTRAP);
  return true;
}

std::error_code limitFileSize(uint64_t bytes) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return {errno, std::generic_category()};
  limit.rlim_cur = rlim_t(bytes);
  // Only the soft limit moves, and it may not exceed the hard one. With SIGXFSZ ignored, a write
  // past the limit fails with EFBIG instead of killing the process.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) limit.rlim_cur = limit.rlim_max;
  ::signal(SIGXFSZ, SIG_IGN);
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return {errno, std::generic_category()};
  return {};
}

// On success, or when raising fails, out holds the soft limit in force, with UINT64_MAX for no
// limit; if the limit cannot be read, out is left alone.
std::error_code raiseOpenFileLimit(uint64_t& out) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return {errno, std::generic_category()};
  if (limit.rlim_cur != limit.rlim_max) {
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      out = uint64_t(before);
      return {errno, std::generic_category()};
    }
  }
  out = limit.rlim_cur == RLIM_INFINITY ? UINT64_MAX : uint64_t(limit.rlim_cur);
  return {};
}

std::string currentProgramPath() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink adds no terminating zero, so the string is built from the returned length.
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

std::error_code changeCurrentDirectory(const std::string& path) {
  if (::chdir(path.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = other.pid_;
    stdin_ = other.stdin_;
    stdout_ = other.stdout_;
    reaped_ = other.reaped_;
    // The source must look reaped and without pipes, or its destructor would close the same
    // descriptors and wait for the same child.
    other.pid_ = 0;
    other.stdin_ = other.stdout_ = -1;
    other.reaped_ = true;
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

// Closing stdin first lets a child that reads to the end of its input finish by itself. It gets
// five seconds, then SIGKILL, and the last wait blocks until it is reaped so that no zombie
// remains.
void ChildProcess::release() {
  closeStdin();
  if (stdout_ >= 0) ::close(stdout_);
  stdout_ = -1;
  if (!reaped_) {
    int code;
    if (!wait(5000, code)) {
      kill(SIGKILL);
      wait(-1, code);
    }
  }
  pid_ = 0;
  reaped_ = true;
}

std::error_code ChildProcess::start(const std::vector<std::string>& argv, const Options& options, ChildProcess& out) {
  if (argv.empty()) return std::make_error_code(std::errc::invalid_argument);
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) env[std::string(*e, size_t(eq - *e))] = eq + 1;
  }
  // Names are removed before others are set, so a name in both lists ends up set.
  for (const auto& name : options.unsetEnvironment) env.erase(name);
  for (const auto& [k, v] : options.setEnvironment) env[k] = v;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  // Pointers are taken only once envStrings is complete, since its growth could move the strings.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argCopy = argv;
  for (auto& s : argCopy) args.push_back(s.data());
  args.push_back(nullptr);

  int inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
  if (options.pipeStdin && ::pipe2(inPipe, O_CLOEXEC) != 0) return {errno, std::generic_category()};
  if (options.pipeStdout && ::pipe2(outPipe, O_CLOEXEC) != 0) {
    int e = errno;
    if (inPipe[0] >= 0) ::close(inPipe[0]), ::close(inPipe[1]);
    return {e, std::generic_category()};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.pipeStdin) posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  if (options.pipeStdout) posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  // The actions run in the order added: a relative stderrFile is opened before the change of
  // folder, so it is resolved against the parent's current directory.
  if (!options.stderrFile.empty())
    posix_spawn_file_actions_addopen(&actions, 2, options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends; holding the write end of outPipe would keep a reader from
  // ever seeing end of file.
  if (inPipe[0] >= 0) ::close(inPipe[0]);
  if (outPipe[1] >= 0) ::close(outPipe[1]);
  // posix_spawnp returns the error number itself rather than setting errno.
  if (rc != 0) {
    if (inPipe[1] >= 0) ::close(inPipe[1]);
    if (outPipe[0] >= 0) ::close(outPipe[0]);
    return {rc, std::generic_category()};
  }
  // Assigning releases a child that out held before, which can block; a failed start leaves that
  // child untouched.
  out = ChildProcess();
  out.pid_ = unsigned(pid);
  out.stdin_ = inPipe[1];
  out.stdout_ = outPipe[0];
  out.reaped_ = false;
  return {};
}

std::error_code ChildProcess::writeStdin(std::string_view data) {
  if (stdin_ < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  return posix::writeAll(stdin_, data);
}

void ChildProcess::closeStdin() {
  if (stdin_ >= 0) ::close(stdin_);
  stdin_ = -1;
}

// True means the child needs no more waiting. Only the call that reaps it writes exitCode. A
// negative timeout blocks in waitpid; otherwise the child is polled every 2 ms, and at least once
// even with a timeout of 0.
bool ChildProcess::wait(int timeoutMs, int& exitCode) {
  if (reaped_) return true;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_t(pid_), &status, timeoutMs < 0 ? 0 : WNOHANG);
    if (r == pid_t(pid_)) {
      reaped_ = true;
      // Death by a signal is reported as shells do: SIGKILL, 9, gives 137.
      exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return true;
    }
    // The child cannot be waited for, for example because it was reaped elsewhere: its exit code
    // is lost and -1 stands in.
    if (r < 0 && errno != EINTR) {
      reaped_ = true;
      exitCode = -1;
      return true;
    }
    if (timeoutMs >= 0) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

std::error_code signalProcess(unsigned pid, int signal) {
  if (pid == 0 || ::kill(pid_t(pid), signal) != 0) return {pid == 0 ? EINVAL : errno, std::generic_category()};
  return {};
}

void ChildProcess::kill(int signal) {
  // A reaped child's id may already belong to another process, and kill with id 0 would signal the
  // caller's whole process group.
  if (!reaped_ && pid_) ::kill(pid_t(pid_), signal);
}

}  // namespace vek::platform
