// The policy for public calls, requests to 255:30 and 255:31: which of them the mode of the
// server's settings lets through, and how a refused one ends.
#pragma once

#include <cstdint>

#include "vekglib/comclient.h"

namespace vek::server {

/// What a refused public call ends with.
constexpr uint16_t kModErrPublicRefused = 28;
constexpr uint16_t kComErrPublicRefused = 32;

/// Whether the policy of `mode` (a public-calls mode of the settings) lets the request block
/// through. Requests not addressed to 255:30 or 255:31 always pass.
bool publicCallAllowed(int32_t mode, const VEKcrtb& block);

/// Ends a refused public call: module error 28, communication error 32, the one answer byte 28.
void refusePublicCall(VEKcrtb& block);

}  // namespace vek::server
