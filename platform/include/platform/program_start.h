// Starting programs that run on their own, and opening documents with the desktop's opener.
#pragma once

#include "platform/export.h"

#include <string>
#include <system_error>
#include <vector>

namespace vek {
namespace VEK_PLATFORM_API platform {

/// Starts `argv[0]` (a path, or a name searched on PATH) with `argv`, never through a shell, in
/// `workingDirectory` (empty: this process's). Nobody has to wait for it: this process reaps it
/// when it ends. `pid` receives its process id.
std::error_code startDetached(const std::vector<std::string>& argv, const std::string& workingDirectory, unsigned& pid);

/// Opens a document, folder or address with the desktop's opener, a program given the target as
/// its one argument: `VEK_DESKTOP_OPENER` when set, else xdg-open. No such opener gives
/// no_such_file_or_directory.
std::error_code openWithDesktop(const std::string& target, const std::string& workingDirectory, unsigned& pid);

}  // namespace platform
}  // namespace vek
