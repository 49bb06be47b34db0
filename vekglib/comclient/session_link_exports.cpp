// The exports that open a session link to the server, and the static route asked over one.
#include "comclient/session_link_tool.h"
#include "runtime/tls_manager.h"
#include "vekglib/bstr.h"
#include "vekglib/session_link.h"
#include "vekglib/tls.h"

// Runs syncThread() ahead of the work in each export, then calls vek::link, with kind 0 for a tool
// and 1 for VEKscan.
VEK_API IVEKscanAPI* VEKcomConnectFromTool(IVEKscanCallbacks* callbacks) {
  vek::rt::syncThread();
  return vek::link::connect(callbacks, 0);
}

VEK_API IVEKscanAPI* VEKcomConnectFromVEKscan(IVEKscanCallbacks* callbacks) {
  vek::rt::syncThread();
  return vek::link::connect(callbacks, 1);
}

VEK_API int32_t VEKcomGetStaticRoute(uint8_t pla, uint8_t ela, int16_t* publicType, BSTR* address, BSTR* port) {
  vek::rt::syncThread();
  // Reported to the caller as it is when no link could be opened.
  int16_t type = 4;
  std::u16string a, p;
  const bool found = vek::link::getStaticRoute(pla, ela, type, a, p);
  if (publicType) *publicType = type;
  if (address) {
    // The old string is freed, so *address must be initialised on entry; the same goes for *port.
    vek::bstrFree(*address);
    *address = vek::bstrAlloc(a);
  }
  if (port) {
    vek::bstrFree(*port);
    *port = vek::bstrAlloc(p);
  }
  return found ? VEK_TRUE : VEK_FALSE;
}
