// Processor and session facts on Linux.
#include "platform/system_info.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace vek::platform {

// Answers questions about the machine and the session from system calls and environment variables,
// without keeping state between calls. An unset variable and an empty one look the same to the
// callers here, because environmentVariable turns a missing one into an empty string. Failures
// mostly come back as plain defaults, such as one processor or an empty name; randomBytes reports
// its failure and must be checked.
ProcessorInfo queryProcessor() {
  ProcessorInfo info;
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  info.count = n > 0 ? uint32_t(n) : 1;
#if defined(__x86_64__)
  info.type = 8664;
  info.architecture = 9;
#elif defined(__i386__)
  info.type = 586;
  info.architecture = 0;
#elif defined(__aarch64__)
  info.architecture = 12;
#endif
#if defined(__x86_64__) || defined(__i386__)
  unsigned a, b, c, d;
  // The registers hold values only when the call succeeds; otherwise the fields keep their
  // defaults.
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    info.hasCpuid = true;
    info.cpuidEdx = d;
    info.cpuidEcx = c;
  }
  // Linux saves the SSE state on every x86-64 processor (FXSR/XSAVE), so the instructions work.
  info.osSupportsSse = (info.cpuidEdx & (1u << 24)) != 0;
#endif
  return info;
}

std::string environmentVariable(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool runsAsService() {
  std::string forced = environmentVariable("VEK_SERVICE");
  // Exactly "1" or "0" settles the answer; other values, like an unset variable, leave it to the
  // signs below, which must all hold.
  if (forced == "1") return true;
  if (forced == "0") return false;
  return !environmentVariable("INVOCATION_ID").empty() && environmentVariable("XDG_SESSION_ID").empty() &&
         ::getppid() == 1;
}

bool inRemoteSession() {
  return !environmentVariable("SSH_CONNECTION").empty() || !environmentVariable("SSH_CLIENT").empty();
}

bool windowsCanBeShown() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
    if (!environmentVariable(name).empty()) return true;
  return false;
}

std::string computerName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  std::string name(host);
  // Without a dot, find gives npos and the whole name stays. "web.lan" becomes "WEB", and longer
  // names are cut to 15 characters.
  name = name.substr(0, name.find('.'));
  if (name.size() > 15) name.resize(15);
  for (char& c : name) c = char(std::toupper((unsigned char)c));
  return name;
}

SystemRelease systemRelease() {
  struct utsname u {};
  if (::uname(&u) != 0) return {};
  return SystemRelease{u.sysname, u.release};
}

uint32_t tickCountMs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // The cut to 32 bits wraps after about 49.7 days, so compare two readings by their difference,
  // not by size.
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

}  // namespace vek::platform

namespace vek::platform {

bool randomBytes(void* buffer, size_t count) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::getrandom(out + done, count - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // getrandom may deliver fewer bytes than asked for, so the loop goes on behind those already
    // filled.
    done += size_t(n);
  }
  return true;
}

}  // namespace vek::platform
