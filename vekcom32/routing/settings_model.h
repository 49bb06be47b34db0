// The server's settings as the communication settings model gives them: the channels and routes of
// "VEKcom.ini" and "VEKcomRouting.ini" and the server's own section, in the server's namespace.
#pragma once

#include "comsettings/channel_config.h"
#include "comsettings/server_settings.h"

namespace vek::server {
using namespace vek::comsettings;
}  // namespace vek::server
