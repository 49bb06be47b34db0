// Path rules of the file layer.
#include "files/file_paths.h"

#include "paths/host_path.h"
#include "paths/path_strings.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "vekglib/locale.h"
#include "vekglib/paths.h"

namespace vek::files {

// Rooted paths and the null device come back unchanged, and so does a relative path when the
// current directory is unknown. Otherwise the two are simply joined, so ".." parts remain.
std::string fullPathOf(std::string_view path) {
  if (GetRootLength(path) > 0 || isNullDevice(path)) return std::string(path);
  std::string folder = paths::fromHostPath(platform::currentDirectory());
  if (folder.empty()) return std::string(path);
  if (!isPathSeparator(folder.back())) folder += '/';
  return folder + std::string(path);
}

bool isNullDevice(std::string_view path) { return locale::equal(std::string(path).c_str(), "NUL"); }

// "NUL" must be caught before toHostPath, which handles ordinary paths.
std::string hostPathOf(std::string_view path) { return isNullDevice(path) ? "/dev/null" : toHostPath(path); }

}  // namespace vek::files
