// The shared standard error sinks of the interpretation library's handles and readers.
#pragma once

#include "vekglib/intp_error.h"

namespace vek {

/// The shared standard sink that handles use when their creator gives none.
IIntpError& intpHandleStdError();
/// The shared standard sink of the readers.
IIntpError& intpReaderStdError();

}  // namespace vek
