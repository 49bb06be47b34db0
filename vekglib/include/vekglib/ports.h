// Ports of the communication server and the clock-setting request.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

/// The port of the line that serves PLA:ELA, with a reference for the caller; 0 when the server
/// knows none. `*out` (may be null) is set to 0.
VEK_API uint32_t VEKcomGetPort(int32_t pla, int32_t ela, int32_t reserved1, int32_t* out, int32_t reserved2);
/// Asks the server for a port of two texts; texts that do not fit a request answer 0 at once.
VEK_API uint32_t VEKcomCreatePort(const char* first, const char* second, int32_t reserved1, int32_t reserved2,
                                  int32_t reserved3);
/// The port's new reference count; 0 for port 0 (then nothing is asked).
VEK_API int32_t VEKcomAddRefPort(uint32_t port);
VEK_API int32_t VEKcomReleasePort(uint32_t port);
/// Binds `port` to the request block `crtb` (released by VEKcomDeallocCrtb). Always -1.
VEK_API int32_t VEKcomSetPort(uint32_t crtb, uint32_t port);
/// A port travels as a tag {port, 0}. Both -1.
VEK_API int32_t VEKcomTagToVEKcomPort(uint64_t tag, int32_t reserved, uint32_t* port);
VEK_API int32_t VEKcomVEKcomPortToTag(uint32_t port, uint32_t* tag);

/// Sets the controller's clock to the local time shifted by `offset` seconds; the completion
/// message goes to `window` with `wParam`, `lParam`. -1; VEKcomSetClock (port 0) answers 1.
VEK_API int32_t VEKcomSetClockPort(uint32_t port, int32_t pla, int32_t ela, int32_t segment, int32_t offset,
                                   uint32_t window, uint32_t wParam, uint32_t lParam, uint32_t flags);
VEK_API int32_t VEKcomSetClock(int32_t pla, int32_t ela, int32_t segment, int32_t offset, uint32_t window,
                               uint32_t wParam, uint32_t lParam, uint32_t flags);
