// Looking at the file system: existence, kinds and folder listings.
#pragma once

#include <string>
#include <system_error>
#include <vector>

namespace vek::platform {

enum class FileKind { None, File, Directory, Other };

/// What is at `path` (symbolic links followed); None when nothing is.
FileKind fileKind(const std::string& path);
inline bool pathExists(const std::string& path) { return fileKind(path) != FileKind::None; }
/// The names in a folder, without "." and "..".
std::error_code listDirectory(const std::string& path, std::vector<std::string>& names);
/// Whether the file at `path` may be run by this user.
bool isExecutable(const std::string& path);

}  // namespace vek::platform
