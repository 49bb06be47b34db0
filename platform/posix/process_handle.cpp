// Process handles on pidfds: a pidfd names one process, so signals through it never reach a
// process that took over the pid.
#include "platform/process_handle.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/process.h"

namespace vek::platform {

std::error_code openProcessHandle(unsigned pid, uint64_t startTime, UniqueHandle& out) {
  out.reset();
  if (pid == 0) return std::make_error_code(std::errc::no_such_process);
  const int fd = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
  if (fd < 0) return {errno, std::generic_category()};
  UniqueHandle handle{NativeHandle(fd)};
  // Checked after the pidfd is open: from now on the pid cannot pass to another process behind
  // our back, so a matching start time proves the handle names the process that was meant.
  if (startTime != 0 && processStartTime(pid) != startTime) return std::make_error_code(std::errc::no_such_process);
  out = std::move(handle);
  return {};
}

std::error_code terminateProcess(NativeHandle handle) {
  if (!isValid(handle)) return std::make_error_code(std::errc::bad_file_descriptor);
  if (::syscall(SYS_pidfd_send_signal, int(handle), SIGKILL, nullptr, 0) != 0) return {errno, std::generic_category()};
  return {};
}

std::error_code terminateProcess(unsigned pid, uint64_t startTime) {
  UniqueHandle handle;
  if (auto ec = openProcessHandle(pid, startTime, handle)) return ec;
  return terminateProcess(handle.get());
}

unsigned processIdOfHandle(NativeHandle handle) {
  if (!isValid(handle)) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", int(handle));
  std::FILE* info = std::fopen(path, "re");
  if (!info) return 0;
  char line[256];
  long pid = 0;
  while (std::fgets(line, sizeof line, info))
    if (std::sscanf(line, "Pid: %ld", &pid) == 1) break;
  std::fclose(info);
  return pid > 0 ? unsigned(pid) : 0;
}

bool waitProcessEnd(NativeHandle handle, int timeoutMs) {
  struct pollfd p {
    int(handle), POLLIN, 0
  };
  for (;;) {
    const int rc = ::poll(&p, 1, timeoutMs);
    if (rc < 0 && errno == EINTR) continue;
    return rc == 1;
  }
}

}  // namespace vek::platform
