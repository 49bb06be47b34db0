// The HTTP server for the library's own C++ code: the function behind its export, and what tests
// and the fuzz target reach beyond it.
#pragma once

#include <cstdint>

#include "vekglib/http.h"

namespace vek::loops {

/// The port a listener listens on (the one the system chose when it was made with port 0).
uint16_t httpListenerPort(VEKlib::IVEKlibHTTPListen* listener);

/// Bounds of one listener: connections open at once, and processed requests it keeps.
constexpr size_t kMaxHttpConnections = 256;
constexpr size_t kMaxKeptRequests = 64;
/// Seconds a connection may go without progress (its request not yet whole, or its answer not
/// taken) before it is closed.
constexpr int kHttpIdleSeconds = 20;

/// The bounds in force: VEK_HTTP_MAX_CONNECTIONS (1 to 100000) and VEK_HTTP_IDLE_TIMEOUT
/// (seconds, 1 to 86400) change the defaults above. At the limit a new connection takes the
/// place of the one whose request has waited longest; when every connection is being answered
/// the new one is closed at once.
struct HttpLimits {
  size_t maxConnections = kMaxHttpConnections;
  int idleSeconds = kHttpIdleSeconds;
};
HttpLimits httpLimits();

/// Behind VEKlibCreateHTTPListner (vekglib/http.h).
VEKlib::IVEKlibHTTPListen* createHttpListener(uint16_t port, VEKlib::IVEKlibHTTPHitHandler* handler, uint32_t flags,
                                              uint32_t* status, const char16_t* name);

}  // namespace vek::loops
