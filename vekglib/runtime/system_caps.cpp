// The system-capabilities record and the kernel-object prefix.
#include "runtime/system_caps.h"

#include <cstring>

#include "platform/system_info.h"

namespace {

// Zero flags mean "not detected yet". Detection sets kSysHardwareFloat every time, so a filled
// record cannot be mistaken for an empty one.
SystemCapabilities g_caps;

bool equalsNoCase(const std::string& a, const char* b) {
  // Equal lengths keep the loop below from reading past the end of b.
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Linux reports itself as the NT family at version 10.0: the 9x paths are never taken.
constexpr uint32_t kVersionWord = 10;

}  // namespace

namespace vek::rt {

SystemCapabilities* detectSystemCapabilities() {
  namespace p = vek::platform;
  const p::ProcessorInfo cpu = p::queryProcessor();
  // Starts from zeros, so a repeated detection keeps no old bits, and the feature words stay 0
  // without CPUID.
  SystemCapabilities c{};
  c.processorType = cpu.type;
  c.processorCount = cpu.count;
  c.version = kVersionWord;
  c.flags = kSysHardwareFloat;
  if (p::runsAsService()) c.flags |= kSysService;
  // The low byte holds the major version and the next the minor; swapping them makes versions
  // comparable. 10 becomes 0x0A00, which passes 0x0501, so the session query alone decides.
  const uint32_t majorMinor = ((c.version & 0xFF) << 8) | ((c.version >> 8) & 0xFF);
  if (majorMinor >= 0x0501 && p::inRemoteSession()) c.flags |= kSysRemoteSession;
  if (equalsNoCase(p::environmentVariable("SESSIONNAME"), "Console")) c.flags |= kSysConsoleSession;
  if (cpu.hasCpuid) {
    c.features = cpu.cpuidEdx;
    c.extendedFeatures = cpu.cpuidEcx;
  }
  if (!(c.flags & kSysHardwareFloat)) c.features &= ~1u;
  // Without operating-system support for the SSE state the instructions cannot be used.
  if (!cpu.osSupportsSse) c.features &= ~((1u << 24) | (1u << 25) | (1u << 26));
  // Bits 25 and 26 do not survive without bit 24, even where the system supports SSE.
  if ((c.features & (1u << 25)) && !(c.features & (1u << 24))) c.features &= ~((1u << 25) | (1u << 26));
  g_caps = c;
  return &g_caps;
}

uint32_t systemFlags() {
  if (g_caps.flags == 0) detectSystemCapabilities();
  return g_caps.flags;
}

int32_t isWindowsMe() {
  if (g_caps.flags == 0) detectSystemCapabilities();
  const uint32_t v = g_caps.version;
  const uint32_t majorMinor = ((v & 0xFF) << 8) | ((v >> 8) & 0xFF);
  // The top bit marks the 9x family: 0x80005A04 gives 0x045A and passes, while 10 lacks that bit
  // and fails.
  return ((v & 0x80000000u) && majorMinor >= 0x0450) ? VEK_TRUE : VEK_FALSE;
}

}  // namespace vek::rt

namespace vek {

std::string kernelObjectPrefix() { return (rt::systemFlags() & kSysService) ? "Service_VEKlib" : "Local\\VEKlib"; }

std::string kernelObjectName(std::string_view name) { return kernelObjectPrefix() + std::string(name); }

}  // namespace vek
