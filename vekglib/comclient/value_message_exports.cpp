// The exports of the value messages and of reading and writing one controller variable.
#include "comclient/value_message_format.h"
#include "vekglib/value_messages.h"

// Forwards the six C exports unchanged to functions in vek::com, where arguments are checked and
// error codes are set. The two message exports only build bytes and send nothing, while the other
// four wait for the controller's answer.
VEK_API int16_t VEKlineReadMsg(const VEKVarAddress* address, uint8_t** message) {
  return vek::com::readMessageOf(address, message);
}

// The message lies in the calling thread's buffer, so the next message built there by either
// export overwrites it.
VEK_API int16_t VEKlineSendMsg(const VEKVarAddress* address, const void* value, uint8_t** message) {
  return vek::com::writeMessageOf(address, value, message);
}

VEK_API int32_t VEKcomGetValueOnPort(int32_t port, const VEKVarAddress* address, void* value, uint32_t flags,
                                     int32_t* combinedError, const char* addressText) {
  return vek::com::getValueOnPort(port, address, value, flags, combinedError, addressText);
}

VEK_API int32_t VEKcomSetValueOnPort(int32_t port, const VEKVarAddress* address, const void* value, uint32_t flags,
                                     int32_t* combinedError, const char* addressText) {
  return vek::com::setValueOnPort(port, address, value, flags, combinedError, addressText);
}

// Port 0 binds no port to the request, which is then routed by its address.
VEK_API int32_t VEKcomGetValue(const VEKVarAddress* address, void* value, uint32_t flags, int32_t* combinedError,
                               const char* addressText) {
  return vek::com::getValueOnPort(0, address, value, flags, combinedError, addressText);
}

VEK_API int32_t VEKcomSetValue(const VEKVarAddress* address, const void* value, uint32_t flags, int32_t* combinedError,
                               const char* addressText) {
  return vek::com::setValueOnPort(0, address, value, flags, combinedError, addressText);
}
