// The file system on POSIX.
#include "platform/filesystem.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vek::platform {

FileKind fileKind(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FileKind::None;
  if (S_ISREG(st.st_mode)) return FileKind::File;
  if (S_ISDIR(st.st_mode)) return FileKind::Directory;
  return FileKind::Other;
}

std::error_code listDirectory(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  DIR* d = ::opendir(path.empty() ? "." : path.c_str());
  if (!d) return {errno, std::generic_category()};
  while (struct dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  return {};
}

bool isExecutable(const std::string& path) {
  return fileKind(path) == FileKind::File && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace vek::platform
