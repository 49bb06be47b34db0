// The platform's echo socket for Ping.
#include "shell/tn471xnet_app.h"

namespace vek::tn471x {

EchoSocket* openEchoSocket() { return nullptr; }

}  // namespace vek::tn471x
