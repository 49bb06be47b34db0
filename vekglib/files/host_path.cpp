// The OS-boundary path step: drive map, separators, case-insensitive lookup, program names.
#include "vekglib/host_path.h"

#include <cctype>
#include <vector>

#include "platform/filesystem.h"
#include "platform/system_info.h"
#include "vekglib/codepages.h"

namespace vek::files {
namespace {

// Turns a library path into one the host can open. The path is recoded to UTF-8, its drive or
// leading slash becomes a root folder, and its parts are then matched one by one against what is
// on disk, ignoring case. From the first part that is not found the rest is copied as written, so
// paths of files yet to be made work too. The way back only recodes the text.
bool sameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
  return true;
}

// Reads entries of the form letter=folder, parted by semicolons; the first match wins. With
// "C=/srv/c;D=/data/" the letter d gives "/data", and an unlisted e gives "/E:". Trailing slashes
// go, but a lone "/" stays.
std::string driveFolder(char letter) {
  const std::string map = platform::environmentVariable("VEK_DRIVE_MAP");
  size_t at = 0;
  while (at < map.size()) {
    size_t end = map.find(';', at);
    if (end == std::string::npos) end = map.size();
    const std::string entry = map.substr(at, end - at);
    if (entry.size() >= 2 && entry[1] == '=' && std::toupper((unsigned char)entry[0]) == std::toupper((unsigned char)letter)) {
      std::string folder = entry.substr(2);
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      return folder;
    }
    at = end + 1;
  }
  return std::string("/") + char(std::toupper((unsigned char)letter)) + ":";
}

// Finds `name` in `folder`, exactly or without regard to case.
bool findComponent(const std::string& folder, const std::string& name, std::string& found) {
  const std::string dir = folder.empty() ? "." : folder;
  const std::string exact = folder.empty() ? name : (folder == "/" ? "/" + name : folder + "/" + name);
  // The exact spelling is tried first: it saves reading the folder, and it decides between names
  // that differ only in case.
  if (platform::pathExists(exact)) {
    found = name;
    return true;
  }
  std::vector<std::string> names;
  // A folder that cannot be listed counts as one without the name.
  if (platform::listDirectory(dir, names)) return false;
  for (const auto& n : names)
    if (sameNoCase(n, name)) {
      found = n;
      return true;
    }
  return false;
}

// An empty folder adds no slash, which would make a relative path a rooted one.
std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder == "/" || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The text must be longer than the suffix, so a file called just ".exe" does not match and the
// stem is never empty.
bool endsWithNoCase(const std::string& s, const char* suffix) {
  const std::string x(suffix);
  return s.size() > x.size() && sameNoCase(s.substr(s.size() - x.size()), x);
}

}  // namespace

std::string toHostPath(std::string_view libraryPath) {
  std::string path = cp::ansiToUtf8(libraryPath);
  for (char& c : path)
    if (c == '\\') c = '/';
  std::string root;
  std::string rest = path;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha((unsigned char)path[0])) {
    root = driveFolder(path[0]);
    rest = path.substr(2);
    // A map entry with nothing after its "=" stands for the root.
    if (root.empty()) root = "/";
  } else if (path.rfind("//", 0) == 0) {
    root = "//";
    rest = path.substr(2);
  } else if (!path.empty() && path[0] == '/') {
    root = "/";
    rest = path.substr(1);
  }
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= rest.size()) {
    size_t end = rest.find('/', at);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(at, end - at);
    // Empty parts are dropped, so doubled and trailing slashes vanish.
    if (!part.empty()) parts.push_back(part);
    at = end + 1;
  }
  std::string host = root;
  if (root == "//") {
    // A share name stays as it is written: nothing on this machine answers to it.
    for (size_t i = 0; i < parts.size(); ++i) host += (i ? "/" : "") + parts[i];
    return host;
  }
  // Stays true while each named part has been found; once it is false no further folder is
  // searched.
  bool exists = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string found;
    if (exists && part != "." && part != ".." && findComponent(host, part, found)) {
      host = join(host, found);
      continue;
    }
    const bool last = i + 1 == parts.size();
    // Only the last part of an otherwise existing path may stand for a differently named file:
    // app.exe for an executable app, x.dll for libx.so.
    if (exists && last && part != "." && part != "..") {
      std::string program;
      if (endsWithNoCase(part, ".exe") && findComponent(host, part.substr(0, part.size() - 4), program) &&
          platform::isExecutable(join(host, program))) {
        return join(host, program);
      }
      if (endsWithNoCase(part, ".dll") && findComponent(host, "lib" + part.substr(0, part.size() - 4) + ".so", program))
        return join(host, program);
    }
    if (part != "." && part != "..") exists = false;
    host = join(host, part);
  }
  return host.empty() ? "." : host;
}

std::string fromHostPath(std::string_view hostPath) { return cp::utf8ToAnsi(hostPath); }

}  // namespace vek::files
