// The exports of the server's ports and the clock request.
#include "comclient/port_requests.h"
#include "vekglib/ports.h"

VEK_API uint32_t VEKcomGetPort(int32_t pla, int32_t ela, int32_t, int32_t* out, int32_t) {
  if (out) *out = 0;
  return vek::com::getPort(pla, ela);
}

VEK_API uint32_t VEKcomCreatePort(const char* first, const char* second, int32_t, int32_t, int32_t) {
  return vek::com::createPort(first, second);
}

// Waits in the thread's message loop for the server's answer, so waiting messages may be handled
// before it returns.
VEK_API int32_t VEKcomAddRefPort(uint32_t port) { return vek::com::addRefPort(port); }

VEK_API int32_t VEKcomReleasePort(uint32_t port) { return vek::com::releasePort(port); }

// A block already bound to `port` keeps its one reference; otherwise the former port is released
// before the new one is referenced.
VEK_API int32_t VEKcomSetPort(uint32_t crtb, uint32_t port) { return vek::com::setPort(crtb, port); }

VEK_API int32_t VEKcomTagToVEKcomPort(uint64_t tag, int32_t, uint32_t* port) {
  // The upper word is dropped: tag 0x100000005 gives port 5.
  if (port) *port = uint32_t(tag);
  return VEK_TRUE;
}

VEK_API int32_t VEKcomVEKcomPortToTag(uint32_t port, uint32_t* tag) {
  if (tag) {
    // `tag` needs room for two words, the low one first.
    tag[0] = port;
    tag[1] = 0;
  }
  return VEK_TRUE;
}

VEK_API int32_t VEKcomSetClock(int32_t pla, int32_t ela, int32_t segment, int32_t offset, uint32_t window,
                               uint32_t wParam, uint32_t lParam, uint32_t flags) {
  // The answer is 1 even when no block could be allocated; VEKcomSetClockPort passes that failure
  // on.
  vek::com::setClockPort(0, pla, ela, segment, offset, window, wParam, lParam, flags);
  return 1;
}

VEK_API int32_t VEKcomSetClockPort(uint32_t port, int32_t pla, int32_t ela, int32_t segment, int32_t offset,
                                   uint32_t window, uint32_t wParam, uint32_t lParam, uint32_t flags) {
  return vek::com::setClockPort(port, pla, ela, segment, offset, window, wParam, lParam, flags);
}
