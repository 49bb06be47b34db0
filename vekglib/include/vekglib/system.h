// The system-capabilities record and the library's registration.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

/// One record per process, filled once by DetectSystemCapabilities.
struct SystemCapabilities {
  uint32_t flags;
  uint32_t processorType;
  uint32_t processorCount;
  uint32_t version;
  uint32_t features;
  uint32_t extendedFeatures;
};
// Six 4-byte fields make 24 bytes without padding. A field added or widened stops the build here,
// but two fields swapped pass unnoticed.
static_assert(sizeof(SystemCapabilities) == 24);

// Each value is one bit, so flags combine with OR and are tested with AND: kSysService |
// kSysConsoleSession is 2 + 64 = 66.
enum : uint32_t {
  kSysHardwareFloat = 1u << 0,
  kSysService = 1u << 1,
  kSysTerminalServices = 1u << 2,
  kSysSingleUserTerminalServices = 1u << 3,
  kSysRemoteControl = 1u << 4,
  kSysRemoteSession = 1u << 5,
  kSysConsoleSession = 1u << 6,
};

VEK_API SystemCapabilities* DetectSystemCapabilities(void);
VEK_API uint32_t GetSystemFlags(void);
VEK_API int32_t IsWindowsMe(void);

// An HRESULT signals failure by a negative value, so callers test the sign; 1 (S_FALSE) still
// counts as success.
VEK_API HRESULT DllRegisterServer(void);
VEK_API HRESULT DllUnregisterServer(void);
