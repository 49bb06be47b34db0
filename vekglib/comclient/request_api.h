// The request API for the library's own code: the functions behind the VEKcom request exports
// (VEKcomAllocateCrtb to VEKcomDeallocCrtb and VEKcomSynch), with bool results.
#pragma once

#include <cstdint>

namespace vek::com {

uint32_t allocateCrtb(int32_t size);
bool setData(uint32_t crtb, const uint8_t* request, int32_t length, int32_t tries, uint32_t flags,
             const char* addressText);
/// Issues the block for polling on the calling thread's queue; the block's offset, 0 when refused.
uint32_t initRequestHere(uint32_t crtb);
bool postResult(uint32_t crtb, uint32_t window, uint32_t wParam, uint32_t lParam);
bool pollRequest(uint32_t crtb);
/// The number of the "VEKcomResult" message.
uint32_t resultMessage();
bool getData(uint32_t crtb, uint8_t* answer, uint16_t* length, uint16_t* communicationError, uint16_t* moduleError);
void deallocCrtb(uint32_t crtb);
int32_t synchRequest(const uint8_t* request, int32_t requestLength, int32_t tries, uint8_t* answer,
                     uint16_t* answerLength, uint16_t* communicationError, uint16_t* moduleError, uint32_t requestFlags,
                     int32_t* combinedError, const char* addressText);

}  // namespace vek::com
