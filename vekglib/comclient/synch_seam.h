// Where VEKcomSynch sends its requests, so that tests can stand in for the controllers.
#pragma once

#include <cstdint>

namespace vek::com {

using SynchExchange = int32_t (*)(const uint8_t* request, int32_t requestLength, int32_t tries, uint8_t* answer,
                                  uint16_t* answerLength, uint16_t* communicationError, uint16_t* moduleError,
                                  uint32_t requestFlags, int32_t* combinedError, const char* addressText);

/// Makes VEKcomSynch call `exchange` (null: the client's own); returns the one it called before.
SynchExchange setSynchExchangeForTesting(SynchExchange exchange);

}  // namespace vek::com
