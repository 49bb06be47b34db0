// The standard error sink of the interpretation library.
#include "interp/model/intp_error.h"

#include "msgsystem/msg_put.h"
#include "vekglib/messages.h"

namespace vek {

int CIntpStdError::Report(const char* text, uint32_t attributes) {
  return vek::msgsystem::putText(text ? text : "", attributes);
}

IIntpError& intpHandleStdError() {
  static CIntpStdError* sink = new CIntpStdError();
  return *sink;
}

IIntpError& intpReaderStdError() {
  static CIntpStdError* sink = new CIntpStdError();
  return *sink;
}

}  // namespace vek
