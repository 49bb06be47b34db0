// The named objects the library opens at start-up for the helper process and the network layer.
#pragma once

#include "platform/named_event.h"
#include "platform/named_mutex.h"

namespace vek::rt {

/// "VEKnetIPCevent" and "VEKnetCreateMutex".
platform::NamedEvent& vekNetEvent();
platform::NamedMutex& vekNetMutex();
/// "evVEKhap32StrategyEvent" and "mxVEKhap32StrategyMutex".
platform::NamedEvent& helperStrategyEvent();
platform::NamedMutex& helperStrategyMutex();

}  // namespace vek::rt
