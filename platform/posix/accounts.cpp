// Users and groups on POSIX: the group database, getgrouplist, chmod and chown.
#include "platform/accounts.h"

#include <cerrno>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vek::platform {

// Leaves `gid` untouched on false. A missing group is a zero return with `found` null, so both are
// checked.
bool productGroup(unsigned& gid) {
  std::vector<char> buffer(16384);
  struct group g {};
  struct group* found = nullptr;
  if (::getgrnam_r("vek", &g, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  gid = found->gr_gid;
  return true;
}

unsigned currentUserId() { return ::geteuid(); }

// Looks the account up first because getgrouplist wants its name; a uid without a passwd entry
// gives false.
bool userInGroup(unsigned uid, unsigned gid) {
  std::vector<char> buffer(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(uid_t(uid), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  if (found->pw_gid == gid_t(gid)) return true;
  int count = 64;
  std::vector<gid_t> groups(64);
  // A negative return means more than 64 groups: `count` then holds the number needed, and the
  // second call fills the enlarged list.
  if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
    groups.resize(size_t(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) return false;
  }
  for (int i = 0; i < count; ++i)
    if (groups[size_t(i)] == gid_t(gid)) return true;
  return false;
}

std::error_code setAccess(const std::string& path, unsigned mode, long gid) {
  // Owner -1 keeps the owner, and a negative `gid` skips the step. The chown goes first because it
  // can clear the set-id bits, which chmod then puts in place.
  if (gid >= 0 && ::chown(path.c_str(), uid_t(-1), gid_t(gid)) != 0) return {errno, std::generic_category()};
  if (::chmod(path.c_str(), mode & 07777) != 0) return {errno, std::generic_category()};
  return {};
}

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset and falls through to the passwd entry.
  if (home && *home) return home;
  std::vector<char> buffer(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "/";
}

}  // namespace vek::platform
