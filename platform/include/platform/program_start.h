// Starting programs that run on their own, and opening documents with the desktop's opener.
#pragma once

#include "platform/export.h"

#include <string>
#include <system_error>
#include <vector>

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// What a started program receives of this process's descriptors.
enum class Inheritance {
  Streams,  ///< its standard input, output and error, and every descriptor not marked close-on-exec
  Nothing,  ///< /dev/null as standard input, output and error, and no other descriptor
};

/// Starts `argv[0]` (a path, or a name searched on PATH) with `argv`, never through a shell, in
/// `workingDirectory` (empty: this process's), in a session of its own. Nobody has to wait for
/// it: this process reaps it when it ends. `pid` receives its process id. A program that outlives
/// its starter, such as a server, is started with Inheritance::Nothing, so that whoever reads the
/// starter's output to its end is not held up by it.
std::error_code startDetached(const std::vector<std::string>& argv, const std::string& workingDirectory, unsigned& pid,
                              Inheritance inheritance = Inheritance::Streams);

/// Opens a document, folder or address with the desktop's opener, a program given the target as
/// its one argument: `VEK_DESKTOP_OPENER` when set, else xdg-open. No such opener gives
/// no_such_file_or_directory.
std::error_code openWithDesktop(const std::string& target, const std::string& workingDirectory, unsigned& pid);

}  // namespace vek::platform
VEK_PLATFORM_API_END
