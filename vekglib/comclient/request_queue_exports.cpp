// The exports of the request queue: starting the server for a tool, and the server's side of the
// queue, its existence count and the request trace.
#include "comclient/request_queue.h"
#include "vekglib/comclient.h"

// Passes the C entry points straight on to vek::com and keeps no state of its own; only argument
// and result types are adapted here.
VEK_API int32_t VEKcomStartIfNotStarted(void) { return vek::com::startIfNotStarted(); }

VEK_API uint32_t VEKcom32_GetRequestList(void) { return vek::com::requestListOffset(); }

VEK_API intptr_t VEKcom32_GetRequestEventHandle(void) { return vek::com::requestEventHandle(); }

VEK_API int32_t VEKcom32_GLibComReqIsEmpty(uint32_t queue) { return vek::com::queueIsEmpty(queue) ? 1 : 0; }

VEK_API void VEKcom32_GLibComReqRemoveHead(uint32_t queue, GLibComReq* item) { vek::com::removeQueueHead(queue, item); }

// The last argument picks the end of the queue: true adds at the tail, false at the head. The item
// is passed by reference, so it must point to a request.
VEK_API uint32_t VEKcom32_GLibComReqAddTail(uint32_t queue, const GLibComReq* item) {
  return vek::com::addQueueItem(queue, *item, true);
}

VEK_API uint32_t VEKcom32_GLibComReqAddHead(uint32_t queue, const GLibComReq* item) {
  return vek::com::addQueueItem(queue, *item, false);
}

VEK_API int32_t VEKcom32_AddRefExistence(void) { return vek::com::addRefExistence(); }

VEK_API int32_t VEKcom32_ReleaseExistence(void) { return vek::com::releaseExistence(); }

VEK_API int32_t VEKcom32_GetExistenceCount(void) { return vek::com::existenceCountNow(); }

// A null block completes nothing. The result is -1 either way, so it does not tell the caller
// whether a request was completed.
VEK_API int32_t VEKcom32_StrategyCallback(uint32_t crtb, const VEKcrtb* finished) {
  if (finished) vek::com::complete(crtb, *finished, vek::com::kCodeRequestBlock);
  return -1;
}

VEK_API void VEKcom32_SetupTrace(int32_t traceAll, int32_t traceFailures) {
  vek::com::setupTrace(traceAll, traceFailures);
}

VEK_API void VEKcom32_AddMoreComErrProperties(void) {}
