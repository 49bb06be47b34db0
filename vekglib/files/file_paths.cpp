// Path rules of the file layer.
#include "files/file_paths.h"

#include <cctype>

#include "platform/file.h"
#include "vekglib/host_path.h"
#include "vekglib/locale.h"

namespace vek::files {

size_t pathRootLength(std::string_view path) {
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    size_t at = 2;
    for (int part = 0; part < 2 && at < path.size(); ++part) {
      while (at < path.size() && !isSeparator(path[at])) ++at;
      if (at < path.size()) ++at;
    }
    return at;
  }
  if (!path.empty() && isSeparator(path[0])) return 1;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha((unsigned char)path[0]))
    return path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
  return 0;
}

bool pathIsRoot(std::string_view path) {
  const size_t root = pathRootLength(path);
  return root > 0 && root >= path.size();
}

std::string pathFolderPart(std::string_view path) {
  const size_t root = pathRootLength(path);
  size_t end = path.size();
  while (end > root && !isSeparator(path[end - 1])) --end;
  if (end <= root) return std::string(path.substr(0, root));
  size_t cut = end - 1;
  while (cut > root && isSeparator(path[cut - 1])) --cut;
  return std::string(path.substr(0, cut > root ? cut : root));
}

std::string pathLastPart(std::string_view path) {
  size_t end = path.size();
  const size_t root = pathRootLength(path);
  size_t start = end;
  while (start > root && !isSeparator(path[start - 1])) --start;
  return std::string(path.substr(start, end - start));
}

std::string pathExtension(std::string_view path) {
  const std::string last = pathLastPart(path);
  const size_t dot = last.rfind('.');
  return dot == std::string::npos ? std::string() : last.substr(dot);
}

std::string pathWithExtension(std::string_view path, std::string_view extension) {
  const std::string ext = pathExtension(path);
  std::string base(path.substr(0, path.size() - ext.size()));
  return base + "." + std::string(extension);
}

std::string fullPathOf(std::string_view path) {
  if (pathRootLength(path) > 0 || isNullDevice(path)) return std::string(path);
  std::string folder = fromHostPath(platform::currentDirectory());
  if (folder.empty()) return std::string(path);
  if (!isSeparator(folder.back())) folder += '/';
  return folder + std::string(path);
}

bool isNullDevice(std::string_view path) { return locale::equal(std::string(path).c_str(), "NUL"); }

std::string hostPathOf(std::string_view path) { return isNullDevice(path) ? "/dev/null" : toHostPath(path); }

}  // namespace vek::files
