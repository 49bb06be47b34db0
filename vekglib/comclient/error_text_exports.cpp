// The exports of the error texts and the properties of communication errors; texts in result
// slot 1.
#include "comclient/request_queue.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/comclient.h"

// Exports the error texts in narrow and wide form and passes property queries through. Both forms
// build the same narrow text, which the wide ones convert at the end. All of them use result slot
// 1, so a text should be copied before the next call that uses this slot. Single codes are cut to
// 16 bits.
VEK_API const char* VEKcomGetComErrText(uint32_t code) {
  return vek::rt::setResultA(1, vek::com::communicationErrorText(uint16_t(code)));
}

VEK_API const char16_t* VEKcomGetComErrTextW(uint32_t code) {
  return vek::rt::setResultW(1, vek::cp::ansiToWide(vek::com::communicationErrorText(uint16_t(code))));
}

VEK_API const char* VEKcomGetModErrText(uint32_t code) {
  return vek::rt::setResultA(1, vek::com::moduleErrorText(uint16_t(code)));
}

VEK_API const char16_t* VEKcomGetModErrTextW(uint32_t code) {
  return vek::rt::setResultW(1, vek::cp::ansiToWide(vek::com::moduleErrorText(uint16_t(code))));
}

VEK_API const char* VEKcomGetErrText(uint32_t communicationError, uint32_t moduleError) {
  // The pair goes on uncut, as errorPairText does its own masking.
  return vek::rt::setResultA(1, vek::com::errorPairText(communicationError, moduleError));
}

VEK_API const char16_t* VEKcomGetErrTextW(uint32_t communicationError, uint32_t moduleError) {
  return vek::rt::setResultW(1, vek::cp::ansiToWide(vek::com::errorPairText(communicationError, moduleError)));
}

VEK_API int32_t VEKcomGetComErrProperty(uint32_t code, int32_t property, int32_t* error) {
  return vek::com::comErrProperty(code, property, error);
}
