// The OS-boundary path step: drive map, share map, separators, case-insensitive lookup, program
// names.
#include "paths/host_path.h"

#include <map>
#include <mutex>
#include <vector>

#include "paths/drive_map.h"
#include "platform/filesystem.h"
#include "platform/system_info.h"
#include "settings/registry_paths.h"
#include "settings/registry_store.h"
#include "text/text_utils.h"
#include "vekglib/codepages.h"
#include "vekglib/registry.h"
#include "vekglib/text.h"

namespace vek::paths {
namespace {

// Both keys end in a backslash so that a name can be appended directly. For a drive, the letter
// after it is the value's name; for a share, another backslash follows the share and so selects
// the key's default value.
const char16_t kDriveMapKey[] = u"HKEY_LOCAL_MACHINE\\Software\\Norrvik\\DriveMap\\";
const char16_t kShareMapKey[] = u"HKEY_LOCAL_MACHINE\\Software\\Norrvik\\ShareMap\\";

bool sameNoCase(std::string_view a, std::string_view b) { return equalAsciiNoCase(a, b); }

std::u16string withBackslashes(std::u16string text) {
  for (char16_t& c : text)
    if (c == u'/') c = u'\\';
  return text;
}

// A drive map value: a share when it begins with two separators, else a host folder.
DriveTarget targetOf(std::u16string value) {
  DriveTarget t;
  if (value.empty()) return t;
  // Either separator is accepted, so "//srv/data/" becomes the share "\\srv\data" without its
  // trailing separator. A value of just two separators is too short to name a share and falls
  // through to the folder case.
  if (value.size() > 2 && (value[0] == u'\\' || value[0] == u'/') && (value[1] == u'\\' || value[1] == u'/')) {
    t.kind = DriveTarget::Kind::Share;
    t.share = withBackslashes(std::move(value));
    while (t.share.size() > 2 && t.share.back() == u'\\') t.share.pop_back();
    return t;
  }
  t.kind = DriveTarget::Kind::Folder;
  // Trailing slashes are cut so that components can be appended later, but a lone "/" stays, since
  // it is the root itself.
  t.folder = cp::utf16ToUtf8(value);
  while (t.folder.size() > 1 && t.folder.back() == '/') t.folder.pop_back();
  return t;
}

// Takes the first entry for the letter, which must already be in upper case. An entry with nothing
// after '=' also counts: "X=" returns true with kind None, so X is no drive even if the registry
// maps it.
bool environmentEntry(char16_t letter, DriveTarget& out) {
  const std::string map = platform::environmentVariable("VEK_DRIVE_MAP");
  size_t at = 0;
  while (at < map.size()) {
    size_t end = map.find(';', at);
    if (end == std::string::npos) end = map.size();
    const std::string entry = map.substr(at, end - at);
    if (entry.size() >= 2 && entry[1] == '=' && asciiUpper(char16_t((unsigned char)entry[0])) == letter) {
      out = targetOf(cp::utf8ToUtf16(entry.substr(2)));
      return true;
    }
    // After the last entry this lies beyond the end of the text, which ends the loop.
    at = end + 1;
  }
  return false;
}

struct Connections {
  std::mutex lock;
  std::map<char16_t, std::u16string> shares;
};

Connections& connections() {
  static Connections c;
  return c;
}

bool connectedShare(char16_t letter, std::u16string& share) {
  Connections& c = connections();
  std::lock_guard<std::mutex> hold(c.lock);
  auto it = c.shares.find(letter);
  if (it == c.shares.end()) return false;
  // The share is copied while the lock is held, so the caller keeps no reference into the map.
  share = it->second;
  return true;
}

// Finds `name` in `folder`, exactly or without regard to case.
bool findComponent(const std::string& folder, const std::string& name, std::string& found) {
  // An empty folder stands for a relative path: the current directory is listed, but the name is
  // probed and returned without a "./" before it.
  const std::string dir = folder.empty() ? "." : folder;
  const std::string exact = folder.empty() ? name : (folder == "/" ? "/" + name : folder + "/" + name);
  // The exact spelling is tried first. It saves listing the directory, and it decides when two
  // names differ only in case. Otherwise the first match in listing order is taken, with only
  // ASCII letters compared without case.
  if (platform::pathExists(exact)) {
    found = name;
    return true;
  }
  std::vector<std::string> names;
  if (platform::listDirectory(dir, names)) return false;
  for (const auto& n : names)
    if (sameNoCase(n, name)) {
      found = n;
      return true;
    }
  return false;
}

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder == "/" || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

std::vector<std::string> components(const std::string& rest) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= rest.size()) {
    size_t end = rest.find('/', at);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(at, end - at);
    // Empty parts are dropped, so "a//b/" gives "a" and "b", and leading, doubled or trailing
    // slashes have no effect.
    if (!part.empty()) parts.push_back(part);
    at = end + 1;
  }
  return parts;
}

// The host root of a share and the rest of a UNC path after it ("//server/share/rest" with '/'
// only); false when the share map does not know the share.
bool shareRoot(const std::string& unc, std::string& root, std::string& rest) {
  // The search starts behind the leading "//". For "//srv/data/x" the server ends at 5 and the
  // share at 10, so the share map is asked for "//srv/data" and the rest is "/x".
  const size_t server = unc.find('/', 2);
  if (server == std::string::npos || server == 2) return false;
  size_t share = unc.find('/', server + 1);
  if (share == server + 1) return false;
  if (share == std::string::npos) share = unc.size();
  root = shareFolder(cp::utf8ToUtf16(unc.substr(0, share)));
  if (root.empty()) return false;
  rest = unc.substr(share);
  return true;
}

// The missing-drive root: "/X:" is never found.
std::string noDrive(char16_t letter) { return std::string("/") + char(asciiUpper(letter)) + ":"; }

// Works in two stages. First the drive letter, share or leading slash selects a host root; then
// the remaining components are walked one by one, each replaced by the spelling found on disk.
// Both the ANSI and the UTF-16 entry points end here, so they resolve paths by the same rules.
std::string hostPathOfUtf8(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  std::string root;
  std::string rest = path;
  if (path.size() >= 2 && path[1] == ':' && isAsciiLetter(path[0])) {
    const DriveTarget t = driveTarget(char16_t((unsigned char)path[0]));
    // The part after the colon is taken from the drive's root, whether or not a separator follows:
    // "C:a" and "C:\a" give the same result.
    rest = path.substr(2);
    if (t.kind == DriveTarget::Kind::Folder) {
      root = t.folder.empty() ? "/" : t.folder;
    } else if (t.kind == DriveTarget::Kind::Share) {
      std::string unc = cp::utf16ToUtf8(t.share);
      for (char& c : unc)
        if (c == '\\') c = '/';
      std::string shareRest;
      if (!shareRoot(unc, root, shareRest)) {
        const std::vector<std::string> parts = components(rest);
        // The drive's share is not in the share map, so the path is returned as a UNC name: with X
        // connected to \\srv\pub, "X:\a" gives "//srv/pub/a".
        for (const auto& p : parts) unc += "/" + p;
        return unc;
      }
    } else {
      root = noDrive(char16_t((unsigned char)path[0]));
    }
  } else if (path.rfind("//", 0) == 0) {
    std::string shareRest;
    if (!shareRoot(path, root, shareRest)) {
      // A share the share map does not know stays as it is written: nothing here answers to it.
      std::string host = "//";
      const std::vector<std::string> parts = components(path.substr(2));
      for (size_t i = 0; i < parts.size(); ++i) host += (i ? "/" : "") + parts[i];
      return host;
    }
    rest = shareRest;
  } else if (!path.empty() && path[0] == '/') {
    root = "/";
    rest = path.substr(1);
  }
  const std::vector<std::string> parts = components(rest);
  std::string host = root;
  // Once a component is not found, the ones after it are appended as written without looking at
  // the disk. This lets a path to a file or folder yet to be created be translated too.
  bool exists = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string found;
    // "." and ".." are appended unchanged and do not clear `exists`, so the lookup goes on in the
    // folder they lead to.
    if (exists && part != "." && part != ".." && findComponent(host, part, found)) {
      host = join(host, found);
      continue;
    }
    const bool last = i + 1 == parts.size();
    if (exists && last && part != "." && part != "..") {
      std::string program;
      // Reached only when the last component was not found under its own name. "Run.exe" then
      // stands for an executable "Run", and "Abc.dll" below for "libAbc.so".
      if (endsWithAsciiNoCase(part, ".exe") && findComponent(host, part.substr(0, part.size() - 4), program) &&
          platform::isExecutable(join(host, program))) {
        return join(host, program);
      }
      if (endsWithAsciiNoCase(part, ".dll") &&
          findComponent(host, "lib" + part.substr(0, part.size() - 4) + ".so", program))
        return join(host, program);
    }
    if (part != "." && part != "..") exists = false;
    host = join(host, part);
  }
  // A relative path without components leaves nothing to return, so it becomes the current
  // directory.
  return host.empty() ? "." : host;
}

}  // namespace

DriveTarget driveTarget(char16_t letter) {
  DriveTarget t;
  if (!isAsciiLetter(letter)) return t;
  letter = asciiUpper(letter);
  // The first source that has an entry decides, even when that entry says there is no drive.
  if (environmentEntry(letter, t)) return t;
  std::u16string share;
  if (connectedShare(letter, share)) {
    t.kind = DriveTarget::Kind::Share;
    t.share = share;
    return t;
  }
  std::u16string value;
  if (reg::readString(std::u16string(kDriveMapKey) + letter, value)) t = targetOf(value);
  return t;
}

std::string shareFolder(std::u16string_view share) {
  const std::u16string name = withBackslashes(std::u16string(share));
  // Five characters are the shortest possible share: two backslashes, a server, a backslash and a
  // share, as in "\\a\b".
  if (name.size() < 5 || name.compare(0, 2, u"\\\\") != 0) return {};
  const size_t server = name.find(u'\\', 2);
  if (server == name.npos || server == 2 || server + 1 >= name.size()) return {};
  std::u16string rest = name.substr(2);
  while (!rest.empty() && rest.back() == u'\\') rest.pop_back();
  // `rest` lacks the two leading backslashes, so the separator after the server is at server - 2
  // and the search starts just behind it. For "\\srv\data" server is 5, the separator in
  // "srv\data" is at 3, and the search begins at 4.
  if (rest.find(u'\\', server - 1) != rest.npos) return {};  // more than server and share
  std::u16string folder;
  if (!reg::readString(std::u16string(kShareMapKey) + rest + u"\\", folder) || folder.empty()) return {};
  std::string host = cp::utf16ToUtf8(folder);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  return host;
}

}  // namespace vek::paths

namespace vek::files {

std::vector<MappedShare> mappedShares() {
  std::vector<MappedShare> found;
  reg::HiveData hive;
  // loadHive is given the hive separately, so the key's path is cut after the
  // "HKEY_LOCAL_MACHINE\" prefix; the - 1 leaves the literal's terminating null out of the count.
  // The backslash at the end goes too, as subkeys are joined with their own.
  std::u16string map(paths::kShareMapKey + std::size(u"HKEY_LOCAL_MACHINE\\") - 1);
  map.pop_back();
  if (!reg::loadHive(reg::Hive::LocalMachine, hive) || !hive.hasKey(map)) return found;
  for (const std::u16string& server : hive.subkeys(map)) {
    for (const std::u16string& share : hive.subkeys(map + u"\\" + server)) {
      const std::u16string name = u"\\\\" + server + u"\\" + share;
      // Each share found is resolved through shareFolder, so the list holds only shares that a
      // path could reach; keys without a folder are left out.
      std::string folder = paths::shareFolder(name);
      if (!folder.empty()) found.push_back(MappedShare{name, std::move(folder)});
    }
  }
  return found;
}

}  // namespace vek::files

namespace vek::paths {

bool connectShare(char16_t letter, std::u16string_view share) {
  if (!isAsciiLetter(letter)) return false;
  letter = asciiUpper(letter);
  const std::string folder = shareFolder(share);
  if (folder.empty() || platform::fileKind(folder) != platform::FileKind::Directory) return false;
  // Must come before the lock is taken: driveTarget locks the same mutex through connectedShare,
  // and a std::mutex may not be locked twice by one thread.
  if (driveTarget(letter).kind != DriveTarget::Kind::None) return false;
  Connections& c = connections();
  std::lock_guard<std::mutex> hold(c.lock);
  // emplace does not replace an existing entry. If another thread connected the letter since the
  // check above, its share stays and this call returns false.
  return c.shares.emplace(letter, withBackslashes(std::u16string(share))).second;
}

std::string toHostPathW(std::u16string_view libraryPath) { return hostPathOfUtf8(cp::utf16ToUtf8(libraryPath)); }

std::string fromHostPath(std::string_view hostPath) { return cp::utf8ToAnsi(hostPath); }

}  // namespace vek::paths

// The exported form keeps the file layer's namespace, which the other libraries of the system know.
namespace vek::files {

std::string toHostPath(std::string_view libraryPath) { return paths::hostPathOfUtf8(cp::ansiToUtf8(libraryPath)); }

}  // namespace vek::files
