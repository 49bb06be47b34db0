// The name service's network services.
#include "veknam/veknam.h"

VEK_API int32_t VEKnameInvalidateAllInComputer(const char* computer, const char* password, uint32_t, uint32_t,
                                               uint32_t) {
  (void)computer;
  (void)password;
  return -1;
}

VEK_API void VEKnameStageTwoStartNetServices(uint32_t) {}

VEK_API void VEKnameNetServiceCallStub(int32_t packet) { (void)packet; }
