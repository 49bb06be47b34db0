// What an installer changes outside the library's own files: a folder opened to the product
// group through its access lists, the kernel's processor flags, the process's command line and
// environment, and whether two paths lie on one file system.
#pragma once

#include "platform/export.h"

#include <string>
#include <string_view>
#include <system_error>

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// Gives group `gid` read, write and search on the folder at `path` (a named group entry of its
/// access list, the mask widened to let it through) and, through the folder's default access list,
/// on every file and folder made in it later; the folder gets group `gid` and the set-group-id
/// bit, so that what is made there belongs to the group. Entries the folder had stay. The folder is
/// opened once without following a link in its last name, and every change goes to that folder.
/// Errors: no_such_file_or_directory, not_a_directory, too_many_symbolic_link_levels (a link),
/// operation_not_permitted, operation_not_supported (a file system without access lists).
std::error_code grantGroupFolderAccess(const std::string& path, unsigned gid);

/// Whether the kernel lists `flag` ("mmx", "sse", "sse2") among the processor's flags.
bool kernelProcessorFlag(std::string_view flag);

/// The process's command line as one text: its arguments joined by blanks, an argument with a
/// blank or a double quote in it between double quotes.
std::string processCommandLine();

/// Sets an environment variable of this process (and of what it starts later).
std::error_code setEnvironmentVariable(const char* name, const std::string& value);

/// Whether `a` and `b` (both existing) lie on the same file system.
bool sameFileSystem(const std::string& a, const std::string& b);

}  // namespace vek::platform
VEK_PLATFORM_API_END
