// The communication client's synchronous exchange of one VEKline request with a controller.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

/// Sends `request` (PLA, ELA, command, data; `requestLength` bytes, below 128) with `tries`
/// attempts (0: the default 5) and waits for the answer. `*answerLength` gives the answer
/// buffer's capacity (0: 128) and receives the answer's length; the communication and module
/// errors and the combined error (((communication & 0xFF00) | module) << 8 | (communication &
/// 0xFF)) are written out. Request flags bit 31: no message. -1 when the request succeeded, else
/// 0; when no request block could be allocated the combined error is 0x10000.
VEK_API int32_t VEKcomSynch(const uint8_t* request, int32_t requestLength, int32_t tries, uint8_t* answer,
                            uint16_t* answerLength, uint16_t* communicationError, uint16_t* moduleError,
                            uint32_t requestFlags, int32_t* combinedError, const char* addressText);
