// OPC server detection over the registry store.
#include "settings/opc_servers.h"

#include "paths/host_path.h"
#include "paths/path_strings.h"
#include "platform/filesystem.h"
#include "settings/registry_paths.h"
#include "vekglib/paths.h"
#include "vekglib/registry.h"

namespace vek::settings {
namespace {

// Finds a server's folder by following the registry from its program name to its class id, and
// from there to the command line of its local server. The launch switch is cut off that command
// line before the folder is split from it, and the folder counts only if it exists.
bool endsWithSwitch(const std::u16string& line) {
  constexpr std::u16string_view kSwitch = u" -opcrun";
  // The switch has 8 characters, so this leaves at least two before it and keeps the index below
  // from wrapping.
  if (line.size() < 10) return false;
  for (size_t i = 0; i < kSwitch.size(); ++i) {
    char16_t c = line[line.size() - kSwitch.size() + i];
    if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    if (c != kSwitch[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<std::u16string> kepServerFolder(int version) {
  // The trailing backslash asks for the key's default value. Any version but 4 is looked up as V5.
  const std::u16string classKey = version == 4 ? u"HKEY_CLASSES_ROOT\\KEPware.KEPServerEx.V4\\CLSID\\"
                                               : u"HKEY_CLASSES_ROOT\\KEPware.KEPServerExConfiguration.V5\\CLSID\\";
  std::u16string classId;
  if (!reg::readString(classKey, classId) || classId.empty()) return std::nullopt;
  std::u16string commandLine;
  if (!reg::readString(u"HKEY_CLASSES_ROOT\\CLSID\\" + classId + u"\\LocalServer32\\", commandLine) ||
      commandLine.empty())
    return std::nullopt;
  // Drops the 8 characters of the switch: "C:\K\s.exe -OPCRUN" becomes "C:\K\s.exe".
  if (endsWithSwitch(commandLine)) commandLine.resize(commandLine.size() - 8);
  std::u16string folder;
  SplitPathW(commandLine, &folder, nullptr);
  if (folder.empty() || platform::fileKind(paths::toHostPathW(folder)) != platform::FileKind::Directory)
    return std::nullopt;
  return folder;
}

}  // namespace vek::settings
