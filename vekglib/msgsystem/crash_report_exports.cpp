// The export of the crash report: the report of an exception nobody handled.
#include "msgsystem/crash_report.h"
#include "vekglib/messages.h"

VEK_API int32_t VEKmsgReportUnhandledException(uint32_t code, void* information) {
  return vek::msgsystem::reportUnhandledException(code, information);
}
