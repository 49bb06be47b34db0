// An installer's changes on POSIX: POSIX.1e access lists through libacl, /proc/cpuinfo,
// /proc/self/cmdline, setenv and st_dev.
#include "platform/setup_access.h"

#include <acl/libacl.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/whole_file.h"

namespace vek::platform {
namespace {

// Gives a group access to a folder, and holds small helpers for processor flags, the command line,
// the environment and file systems. The folder grant works through one open descriptor: both
// access lists are read and edited in memory by grantEntry, then the group, the mode and the lists
// are written in that order. Failed system calls are reported through errno, so it must be read
// before another call can overwrite it. The other functions share no state.
std::error_code lastError() { return {errno, std::generic_category()}; }

// Frees the list on each way out of a scope, so code that replaces the pointer must free the old
// list itself.
struct Acl {
  acl_t acl = nullptr;
  ~Acl() {
    if (acl) acl_free(acl);
  }
};

// Sets the named group entry of `gid` to rwx, adding it when missing; true on success.
bool grantEntry(acl_t& acl, gid_t gid) {
  acl_entry_t entry = nullptr;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    if (acl_get_tag_type(entry, &tag) != 0) return false;
    if (tag != ACL_GROUP) continue;
    auto* qualifier = static_cast<gid_t*>(acl_get_qualifier(entry));
    const bool same = qualifier && *qualifier == gid;
    acl_free(qualifier);
    if (same) break;
    entry = nullptr;
  }
  if (!entry) {
    // Creating an entry may move the whole list in memory, which is why the list comes in by
    // reference. The tag goes first because libacl takes a qualifier only on a user or group
    // entry.
    if (acl_create_entry(&acl, &entry) != 0 || acl_set_tag_type(entry, ACL_GROUP) != 0 ||
        acl_set_qualifier(entry, &gid) != 0)
      return false;
  }
  acl_permset_t permissions;
  if (acl_get_permset(entry, &permissions) != 0) return false;
  acl_clear_perms(permissions);
  acl_add_perm(permissions, ACL_READ);
  acl_add_perm(permissions, ACL_WRITE);
  acl_add_perm(permissions, ACL_EXECUTE);
  if (acl_set_permset(entry, permissions) != 0) return false;
  // The mask bounds named entries: widen it to let the grant through.
  return acl_calc_mask(&acl) == 0 && acl_valid(acl) == 0;
}

}  // namespace

std::error_code grantGroupFolderAccess(const std::string& path, unsigned gid) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Linux reports a symbolic link as ENOTDIR when O_DIRECTORY and O_NOFOLLOW are combined, so
    // lstat tells a link from an ordinary non-folder.
    if (errno == ENOTDIR) {
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    }
    return errno == ELOOP ? std::make_error_code(std::errc::too_many_symbolic_link_levels) : lastError();
  }
  std::error_code result;
  // libacl reaches default lists by path only; this path leads to the folder already open, even if
  // its name has changed since.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  do {
    Acl access{acl_get_fd(fd)};
    if (!access.acl || !grantEntry(access.acl, gid_t(gid))) {
      result = lastError();
      break;
    }
    // The default list starts from the access list when the folder has none yet.
    Acl defaults{acl_get_file(self.c_str(), ACL_TYPE_DEFAULT)};
    // A folder without a default list yields an empty list, not null. The copy is taken after the
    // access list was edited, and a failed copy is caught by the null check below.
    if (defaults.acl && acl_entries(defaults.acl) <= 0) {
      acl_free(defaults.acl);
      defaults.acl = acl_dup(access.acl);
    }
    if (!defaults.acl || !grantEntry(defaults.acl, gid_t(gid))) {
      result = lastError();
      break;
    }
    if (::fchown(fd, uid_t(-1), gid_t(gid)) != 0) {
      result = lastError();
      break;
    }
    struct stat st {};
    // Setgid makes new items inherit the folder's group: 0750 becomes 02750. The lists are written
    // after this, since chmod on a folder with a mask entry overwrites that mask.
    if (::fstat(fd, &st) != 0 || ::fchmod(fd, (st.st_mode & 07777) | S_ISGID) != 0) {
      result = lastError();
      break;
    }
    if (acl_set_fd(fd, access.acl) != 0 || acl_set_file(self.c_str(), ACL_TYPE_DEFAULT, defaults.acl) != 0) {
      result = lastError();
      break;
    }
  } while (false);
  if (result == std::errc::not_supported || result.value() == EOPNOTSUPP)
    result = std::make_error_code(std::errc::operation_not_supported);
  ::close(fd);
  return result;
}

bool kernelProcessorFlag(std::string_view flag) {
  std::string text;
  if (readWholeFile("/proc/cpuinfo", text)) return false;
  size_t at = 0;
  // The newline ties the match to a line start, and stepping past it keeps the search moving when
  // a line has no colon.
  while ((at = text.find("\nflags", at)) != std::string::npos) {
    ++at;
    const size_t colon = text.find(':', at);
    const size_t end = text.find('\n', at);
    if (colon == std::string::npos || colon > end) continue;
    const std::string_view line(text.data() + colon + 1, (end == std::string::npos ? text.size() : end) - colon - 1);
    size_t pos = 0;
    while (pos < line.size()) {
      while (pos < line.size() && line[pos] == ' ') ++pos;
      size_t stop = line.find(' ', pos);
      if (stop == std::string_view::npos) stop = line.size();
      // Whole words are compared, so asking for sse does not match sse4_1.
      if (line.substr(pos, stop - pos) == flag) return true;
      pos = stop;
    }
    return false;  // the first processor's flags stand for all
  }
  return false;
}

std::string processCommandLine() {
  std::string raw;
  if (readWholeFile("/proc/self/cmdline", raw)) return {};
  std::string out;
  size_t start = 0;
  while (start < raw.size()) {
    // Each argument ends in a NUL byte: the three arguments tool, -n and a b come out as tool -n
    // "a b".
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    const std::string_view arg(raw.data() + start, end - start);
    if (!out.empty()) out += ' ';
    if (arg.find_first_of(" \t\"") != std::string_view::npos) {
      out += '"';
      for (char c : arg) {
        if (c == '"') out += '\\';
        out += c;
      }
      out += '"';
    } else {
      out += arg;
    }
    start = end + 1;
  }
  return out;
}

std::error_code setEnvironmentVariable(const char* name, const std::string& value) {
  return ::setenv(name, value.c_str(), 1) == 0 ? std::error_code() : lastError();
}

// Also false when either path cannot be read. stat follows links, so the device of the target
// counts.
bool sameFileSystem(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

}  // namespace vek::platform
