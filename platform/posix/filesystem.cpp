// The file system on POSIX.
#include "platform/filesystem.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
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

std::error_code makeSymbolicLink(const std::string& target, const std::string& link) {
  if (::symlink(target.c_str(), link.c_str()) != 0) return {errno, std::generic_category()};
  return {};
}

std::error_code realPath(const std::string& path, std::string& out) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return {errno, std::generic_category()};
  out = resolved;
  std::free(resolved);
  return {};
}

std::error_code pathInfo(const std::string& path, PathInfo& out) {
  struct stat st {};
  out = PathInfo{};
  if (::stat(path.c_str(), &st) != 0) return {errno, std::generic_category()};
  out.kind = S_ISREG(st.st_mode) ? FileKind::File : S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::Other;
  out.size = uint64_t(st.st_size);
  out.modifySeconds = int64_t(st.st_mtime);
  return {};
}

CalendarTime splitTime(int64_t secondsSince1970, bool local) {
  const time_t t = time_t(secondsSince1970);
  struct tm parts {};
  if (local) ::localtime_r(&t, &parts);
  else ::gmtime_r(&t, &parts);
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, parts.tm_wday};
}

int64_t joinUtcTime(const CalendarTime& time) {
  struct tm parts {};
  parts.tm_year = time.year - 1900;
  parts.tm_mon = time.month - 1;
  parts.tm_mday = time.day;
  parts.tm_hour = time.hour;
  parts.tm_min = time.minute;
  parts.tm_sec = time.second;
  return int64_t(::timegm(&parts));
}

}  // namespace vek::platform
