// The platform test of the request exports, the forms kept for 16-bit callers and the telephony
// wrapper. Every system this library runs on takes the 32-bit path, and no telephony service is
// present, so the wrapper answers as on a machine without one.
#include <atomic>

#include "comclient/port_requests.h"
#include "comclient/request_api.h"
#include "runtime/tls_manager.h"
#include "vekglib/ports.h"
#include "vekglib/session_link.h"
#include "vekglib/tls.h"

namespace {

// -1 while nobody has initialised the wrapper; counts the initialisations beyond the first.
std::atomic<int32_t> g_tapiReferences{-1};

}  // namespace

VEK_API int32_t VEKcomUses32BitPath(uint32_t versionWord) {
  if (!(versionWord & 0x80000000u)) return VEK_TRUE;
  const uint32_t majorMinor = ((versionWord & 0xFF) << 8) | ((versionWord >> 8) & 0xFF);
  return majorMinor >= 0x0450 ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKtapiInitialize(void) {
  g_tapiReferences.fetch_add(1);
  return 0;
}

VEK_API void VEKtapiUnInitialize(void) {
  // Below -1 it never goes: an uninitialise too many changes nothing.
  int32_t count = g_tapiReferences.load();
  while (count >= 0 && !g_tapiReferences.compare_exchange_weak(count, count - 1)) {
  }
}

VEK_API int32_t VEKtapiDescribeDevice(int32_t, int32_t* dataModem, int32_t* voice, const char** name) {
  vek::rt::syncThread();
  if (dataModem) *dataModem = 0;
  if (voice) *voice = 0;
  if (name) *name = vek::rt::setResultA(1, "");
  return VEK_FALSE;
}

VEK_API int32_t VEKcomSetClockWOW(int32_t pla, int32_t ela, int32_t segment, int32_t offset, uint16_t window,
                                  uint16_t wParam, uint32_t lParam, uint32_t flags) {
  vek::com::setClockPort(0, pla, ela, segment, offset, window, wParam, lParam, flags);
  return 1;
}

VEK_API int32_t VEKcomPostResultWOW(uint32_t crtb, uint16_t window, uint16_t wParam, uint32_t lParam) {
  return vek::com::postResult(crtb, window, wParam, lParam) ? VEK_TRUE : VEK_FALSE;
}
