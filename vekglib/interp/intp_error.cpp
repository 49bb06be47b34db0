// The standard error sink of the interpretation library.
#include "interp/intp_error.h"

#include "vekglib/messages.h"

namespace vek {

int CIntpStdError::Report(const char* text, uint32_t attributes) { return VEKmsgPut(text ? text : "", attributes); }

IIntpError& intpHandleStdError() {
  static CIntpStdError* sink = new CIntpStdError();
  return *sink;
}

IIntpError& intpReaderStdError() {
  static CIntpStdError* sink = new CIntpStdError();
  return *sink;
}

}  // namespace vek
