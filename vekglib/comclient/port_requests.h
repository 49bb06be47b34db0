// The server's ports and the clock request for the library's own C++ code. The C exports over
// them are in vekglib/ports.h.
#pragma once

#include <cstdint>

namespace vek::com {

/// The server's port of controller `pla`:`ela`; 0 on an error. The request is waited for in
/// the calling thread's message loop.
uint32_t getPort(int32_t pla, int32_t ela);
/// A port made by the server from the two texts (at most 120 bytes with their ends); 0 on an error.
uint32_t createPort(const char* first, const char* second);
/// One reference more, or one less, on `port`; the answer of the server, 0 for port 0.
int32_t addRefPort(uint32_t port);
int32_t releasePort(uint32_t port);
/// Binds the request block at `crtb` to `port`, releasing its former port.
int32_t setPort(uint32_t crtb, uint32_t port);
/// Sends the local time to controller `pla`:`ela` over `port` (0: the routing decides); the
/// completion is posted to `window` as for any request.
int32_t setClockPort(uint32_t port, int32_t pla, int32_t ela, int32_t segment, int32_t offset, uint32_t window,
                     uint32_t wParam, uint32_t lParam, uint32_t flags);

}  // namespace vek::com
