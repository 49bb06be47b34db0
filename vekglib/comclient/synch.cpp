// VEKcomSynch: until the request blocks and the server link exist, no request
// can be issued, and every exchange fails as one that could not be started.
#include <atomic>

#include "comclient/synch_seam.h"
#include "vekglib/comsynch.h"
#include "vekglib/tls.h"

namespace vek::com {
namespace {

std::atomic<SynchExchange> g_exchange{nullptr};

int32_t notIssued(const uint8_t*, int32_t, int32_t, uint8_t*, uint16_t* answerLength, uint16_t* communicationError,
                  uint16_t* moduleError, uint32_t, int32_t* combinedError, const char*) {
  if (answerLength) *answerLength = 0;
  if (communicationError) *communicationError = 0;
  if (moduleError) *moduleError = 0;
  if (combinedError) *combinedError = 0x10000;
  return 0;
}

}  // namespace

SynchExchange setSynchExchangeForTesting(SynchExchange exchange) { return g_exchange.exchange(exchange); }

}  // namespace vek::com

VEK_API int32_t VEKcomSynch(const uint8_t* request, int32_t requestLength, int32_t port, uint8_t* answer,
                            uint16_t* answerLength, uint16_t* communicationError, uint16_t* moduleError,
                            uint32_t requestFlags, int32_t* combinedError, const char* jobText) {
  VEKSyncThread();
  const vek::com::SynchExchange exchange = vek::com::g_exchange.load();
  return (exchange ? exchange : vek::com::notIssued)(request, requestLength, port, answer, answerLength,
                                                     communicationError, moduleError, requestFlags, combinedError,
                                                     jobText);
}
