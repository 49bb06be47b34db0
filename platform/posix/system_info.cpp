// Processor and session facts on Linux.
#include "platform/system_info.h"

#include <cstdlib>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace vek::platform {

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
  if (forced == "1") return true;
  if (forced == "0") return false;
  return !environmentVariable("INVOCATION_ID").empty() && environmentVariable("XDG_SESSION_ID").empty() &&
         ::getppid() == 1;
}

bool inRemoteSession() {
  return !environmentVariable("SSH_CONNECTION").empty() || !environmentVariable("SSH_CLIENT").empty();
}

}  // namespace vek::platform
