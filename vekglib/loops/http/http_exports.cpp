// The export that makes an HTTP listener.
#include "loops/http/http_server.h"
#include "vekglib/http.h"

// Passes the caller's arguments on unchanged to createHttpListener and hands back its result,
// which is null when no listener was kept.
VEK_API VEKlib::IVEKlibHTTPListen* VEKlibCreateHTTPListner(uint16_t port, VEKlib::IVEKlibHTTPHitHandler* handler,
                                                           uint32_t flags, uint32_t* status, const char16_t* name) {
  return vek::loops::createHttpListener(port, handler, flags, status, name);
}
