// The exports of the texts of Windows error codes and of COM, OLE and OPC result codes.
#include "msgsystem/error_texts.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/messages.h"
#include "vekglib/tls.h"

VEK_API const char* VEKmsgGetSystemErrorMessage(uint32_t code, uint32_t) {
  vek::rt::syncThread();
  return vek::rt::setResultA(1, vek::msgsystem::systemErrorText(code));
}

VEK_API const char16_t* VEKmsgGetSystemErrorMessageW(uint32_t code, uint32_t) {
  vek::rt::syncThread();
  return vek::rt::setResultW(1, vek::cp::ansiToWide(vek::msgsystem::systemErrorText(code)));
}

VEK_API const char16_t* VEKmsgGetOleErrorW(uint32_t code, uint32_t) {
  vek::rt::syncThread();
  return vek::rt::setResultW(1, vek::msgsystem::oleErrorText(code));
}
