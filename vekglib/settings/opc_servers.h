// The installation folders of the KEPServerEx OPC server, versions 4 and 5.
#pragma once

#include <optional>
#include <string>

namespace vek::settings {

/// The folder of the server's program, found through its class entries in the registry;
/// nothing when that version is not installed or its folder no longer exists.
std::optional<std::u16string> kepServerFolder(int version);

}  // namespace vek::settings
