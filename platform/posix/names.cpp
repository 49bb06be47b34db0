// Scopes and runtime folders of named objects on POSIX systems.
#include "platform/names.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/accounts.h"

namespace vek::platform {
namespace {

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

std::string envOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : std::string(fallback ? fallback : "");
}

// Makes `path` a folder of this user with exactly `mode`, refusing one that another user owns
// or that others can enter.
std::error_code ensurePrivateFolder(const std::string& path, mode_t mode, gid_t group) {
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {errno, std::generic_category()};
  if (!S_ISDIR(st.st_mode)) return std::make_error_code(std::errc::not_a_directory);
  if (st.st_uid != ::geteuid()) return std::make_error_code(std::errc::permission_denied);
  if (group != gid_t(-1) && st.st_gid != group) (void)::chown(path.c_str(), uid_t(-1), group);
  if ((st.st_mode & 07777) != mode && ::chmod(path.c_str(), mode) != 0) return {errno, std::generic_category()};
  return {};
}

// The product group, or the user's own group where the machine has none.
gid_t serviceGroup() {
  unsigned gid = 0;
  return platform::productGroup(gid) ? gid_t(gid) : ::getegid();
}

std::string tempFolder() {
  std::string t = envOr("TMPDIR", "/tmp");
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  return t;
}

}  // namespace

Scope scopeOfName(std::string_view kernelName) {
  if (startsWithNoCase(kernelName, "Service_") || startsWithNoCase(kernelName, "Global\\")) return Scope::Service;
  return Scope::User;
}

std::string namespaceSuffix() {
  std::string ns = envOr("VEK_NAMESPACE", "");
  for (char& c : ns)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  return ns;
}

namespace {

// Where a scope's folder lies, and the private folder of this user above it when there is one.
struct ScopeFolder {
  std::string privateParent;
  std::string path;
};

ScopeFolder scopeFolder(Scope scope, std::string_view ns) {
  const std::string suffix = ns.empty() ? std::string() : "-" + std::string(ns);
  const std::string priv = tempFolder() + "/vek-" + std::to_string(::geteuid());
  if (scope == Scope::User) {
    const std::string base = envOr("XDG_RUNTIME_DIR", "");
    if (!base.empty()) return {"", base + "/vek" + suffix};
    return {priv, priv + "/user" + suffix};
  }
  std::string base = envOr("VEK_SERVICE_RUNTIME_DIR", "");
  if (base.empty()) base = envOr("RUNTIME_DIRECTORY", "");
  if (!base.empty()) return {"", base + suffix};
  // An unprivileged process cannot make the system folder: it keeps the service scope in a
  // private folder of its own beside the user's, so that the two scopes still never meet.
  if (::geteuid() != 0 && ::access("/run", W_OK) != 0) return {priv, priv + "/service" + suffix};
  return {"", "/run/vek" + suffix};
}

}  // namespace

std::string runtimeDirectoryPath(Scope scope, std::string_view ns) { return scopeFolder(scope, ns).path; }

std::error_code runtimeDirectory(Scope scope, std::string& out) {
  const ScopeFolder folder = scopeFolder(scope, namespaceSuffix());
  if (!folder.privateParent.empty())
    if (auto ec = ensurePrivateFolder(folder.privateParent, 0700, gid_t(-1))) return ec;
  out = folder.path;
  return scope == Scope::User ? ensurePrivateFolder(out, 0700, gid_t(-1))
                              : ensurePrivateFolder(out, 0770, serviceGroup());
}

std::string objectFileName(std::string_view kernelName) {
  std::string name(kernelName);
  for (char& c : name)
    if (c == '\\' || c == '/') c = '.';
  return name;
}

std::error_code objectPath(std::string_view kernelName, std::string& out) {
  std::string dir;
  if (auto ec = runtimeDirectory(scopeOfName(kernelName), dir)) return ec;
  out = dir + "/" + objectFileName(kernelName);
  return {};
}

}  // namespace vek::platform
