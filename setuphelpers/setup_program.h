// The set-up program vek-setup: the installer's part around the installation helpers.
#pragma once

#include <string>
#include <vector>

namespace vek::setup {

/// Runs vek-setup with its arguments (without the program's name); the exit code.
int runSetupProgram(const std::vector<std::string>& args);

/// Adds the channel `name` (a serial channel on `port`) to the channel file and a route of every
/// address to it to the routing file of `folder` (host path), each only when missing; existing
/// entries stay as they are. False, with the reason in `why`, when a file could not be written.
bool addChannelWhenMissing(const std::string& folder, const std::string& name, const std::string& port,
                           std::string& why);

}  // namespace vek::setup
