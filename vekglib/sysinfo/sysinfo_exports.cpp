// The exports of the system information and small services.
#include <cstring>

#include "runtime/tls_manager.h"
#include "sysinfo/system_services.h"
#include "vekglib/sysinfo.h"

extern "C" {

// Linux is taken as a system of the NT family (the capability record's version has no high bit).
VEK_API int32_t VEKlibIsNT(void) { return -1; }

// The library is built for 64 bits only: never a 32-bit process on a 64-bit system.
VEK_API int32_t VEKlibIsWow64(void) { return 0; }

VEK_API const char* VEKlibGetCurrentPrinterName(void) {
  return vek::rt::setResultA(1, vek::defaultPrinterTexts().name);
}

VEK_API const char* VEKlibGetCurrentPrinterDriver(void) {
  return vek::rt::setResultA(1, vek::defaultPrinterTexts().driver);
}

VEK_API const char* VEKlibGetCurrentPrinterPort(void) {
  return vek::rt::setResultA(1, vek::defaultPrinterTexts().port);
}

VEK_API uint32_t VEKlibGetProcessIdFromHandle(intptr_t process) { return vek::processIdFromHandle(process); }

VEK_API void VEKlibAdjustPositionRect(VEKRECT* rect, int32_t flags, int32_t* out) {
  if (out) *out = 0;
  if (rect) vek::adjustPositionRect(*rect, (flags & 1) != 0);
}

VEK_API int32_t VEKlibAppActivate(const char* name, int32_t flags, int32_t* errorBits) {
  return vek::windowOperation(name, flags, errorBits, vek::windows::kActivate);
}

VEK_API int32_t VEKlibAppRestore(const char* name, int32_t flags, int32_t* errorBits) {
  return vek::windowOperation(name, flags, errorBits, vek::windows::kRestore);
}

// The library never changes the host's firewall: an administrator opens the ports the README
// lists. The answer is the one a successful addition gives.
VEK_API int32_t VEKlibAllowApplicationInICFW(const char16_t*, const char16_t*, int32_t) { return -1; }
VEK_API int32_t VEKlibAllowApplicationInICF(const char*, const char*, int32_t) { return -1; }

VEK_API void VEKGLibShowHeap(void) { vek::showHeap(); }

// The C library's copy already aligns the destination and uses the widest vector stores the
// processor has.
VEK_API void* VEKlibBigMemCpy(void* destination, const void* source, unsigned count) {
  if (destination && source && count) std::memcpy(destination, source, count);
  return destination;
}
}
