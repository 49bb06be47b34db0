// System events on Linux go to syslog.
#include "platform/event_log.h"

#include <syslog.h>

namespace vek::platform {

void writeSystemErrorEvent(const std::string& source, const std::string& text) {
  ::syslog(LOG_USER | LOG_ERR, "%s: %s", source.c_str(), text.c_str());
}

}  // namespace vek::platform
