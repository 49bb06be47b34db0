// The communication client's process-wide objects, made while the library loads.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/named_event.h"
#include "vekglib/charset.h"
#include "vekglib/collections.h"

namespace vek::com {

struct ClientStartupObjects {
  std::recursive_mutex thunkLayerLock;
  int32_t threadSlot = -1;              ///< 4 bytes per thread, initially 0
  uint32_t counter = 0;                 ///< see takeCounterValue
  CCharSet256 errorPropertySets[4];     ///< filled when error properties are first asked
  CCharSet256 lineEscapes;              ///< "<", ">", "=" and 0x1B
  platform::NamedEvent itemInQueue;     ///< "VEKcom32ItemInQueue"
  CMapWordToWord errorCodeGroups{100};  ///< communication error code -> message text group
};

ClientStartupObjects& clientObjects();

/// The next value of the counter: each take lowers it atomically by 294967293.
uint32_t takeCounterValue();

void createClientStartupObjects();
void destroyClientStartupObjects();

}  // namespace vek::com
