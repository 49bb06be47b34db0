// The machine data folder in the registry, and the move of an older installation's settings out
// of the Windows folder.
#include <array>

#include "msgsystem/msg_put.h"
#include "paths/host_path.h"
#include "platform/filesystem.h"
#include "platform/setup_access.h"
#include "platform/system_info.h"
#include "platform/whole_file.h"
#include "settings/known_folders.h"
#include "settings/registry_store.h"
#include "settings/settings_file.h"
#include "setup_core.h"
#include "vekglib/codepages.h"

namespace vek::setup {
namespace {

constexpr char16_t kNorrvikKey[] = u"Software\\Norrvik";
constexpr char16_t kMachineFolder[] = u"MachineFolder";
constexpr uint32_t kCriticalError = 3;

// The settings files an older installation kept in the Windows folder: 0 and 1 go to the machine
// data folder, the others to the user data folder.
constexpr std::array<const char16_t*, 17> kMovedFiles = {u"VEKcom.ini",
                                                         u"VEKcomRouting.ini",
                                                         u"Morvane.ini",
                                                         u"TessaroE Ventilation Tool.Ini",
                                                         u"TessaroE Heating Tool.Ini",
                                                         u"Halda Tool.Ini",
                                                         u"VEKapt.ini",
                                                         u"VEKdesigner.Ini",
                                                         u"VEKedit.Ini",
                                                         u"VEKobj.Ini",
                                                         u"VEKop4.ini",
                                                         u"VEKpgBlk.Ini",
                                                         u"vekrep.ini",
                                                         u"VEKstart.Ini",
                                                         u"VEKsys.Ini",
                                                         u"VEKtest.ini",
                                                         u"VEKVMsg.Ini"};

// What moves from the user's Morvane.ini to the machine's: whole sections, then keys of [Morvane].
constexpr std::array<const char*, 2> kMovedSections = {"HostBind", "VEKcom"};
constexpr std::array<const char*, 6> kMovedKeys = {"ProductDir", "ProjectRoot", "NewDialog",
                                                   "DataRoot",   "ThisProject", "HostBind"};
// The values are read as into a buffer of 32767 characters.
constexpr size_t kValueCapacity = 32767;

std::string host(const std::u16string& path) { return paths::toHostPathW(path); }

std::u16string settingsFile(const std::u16string& folder) { return settings::folderFile(folder, u"Morvane.ini"); }

void moveFile(const std::u16string& fromFolder, const std::u16string& name, const std::u16string& toFolder) {
  const std::string from = host(settings::folderFile(fromFolder, name));
  const std::string to = host(settings::folderFile(toFolder, name));
  if (platform::fileKind(from) != platform::FileKind::File) return;
  // A file already there is kept, as a move onto an existing name fails.
  if (platform::pathExists(to)) return;
  platform::moveFile(from, to);
}

std::string cut(std::string value) {
  if (value.size() >= kValueCapacity) value.resize(kValueCapacity - 1);
  return value;
}

// Moves the machine's parts of the user's Morvane.ini into the machine's.
void splitSettings(const std::u16string& userFolder, const std::u16string& machineFolder) {
  const settings::ProfileFile user(host(settingsFile(userFolder)));
  const settings::ProfileFile machine(host(settingsFile(machineFolder)));
  if (!user.exists()) return;
  for (const char* section : kMovedSections) {
    const std::vector<std::string> keys = user.keyNames(section);
    bool any = false;
    for (const std::string& key : keys) {
      const std::string value = cut(user.value(section, key).value_or(std::string()));
      if (!machine.write(section, key, value)) any = true;
    }
    if (any) user.removeSection(section);
  }
  for (const char* key : kMovedKeys) {
    const std::string value = cut(user.value("Morvane", key).value_or(std::string()));
    if (value.empty()) continue;
    if (!machine.write("Morvane", key, value)) user.removeKey("Morvane", key);
  }
}

void moveOlderInstallation(const std::u16string& windows) {
  const std::u16string appData = localAppDataFolder();
  const std::u16string local = appData.empty() ? std::u16string() : settings::folderFile(appData, u"Norrvik");
  const std::u16string common = settings::folderFile(windows, u"Norrvik");
  if (!local.empty()) platform::makeDirectories(host(local), 0700);
  platform::makeDirectories(host(common), 0755);
  // The Windows folder and the local application-data folder on one drive: here one file system.
  if (local.empty() || !platform::sameFileSystem(host(windows), host(local))) return;
  for (size_t i = 2; i < kMovedFiles.size(); ++i) moveFile(windows, kMovedFiles[i], local);
  for (size_t i = 0; i < 2; ++i) moveFile(windows, kMovedFiles[i], common);
  splitSettings(local, common);
}

}  // namespace

std::string unreadableReason(const std::u16string& file) {
  std::string text;
  const std::error_code ec = platform::readWholeFile(host(file), text);
  if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return {};
  if (ec) return ec.message() + ".";
  if (text.find('\0') != std::string::npos) return "it is not a text file of 8-bit characters.";
  return {};
}

bool setupFilesReadable(const std::u16string& machineDataFolder) {
  reg::HiveData hive;
  // The registry store reports a hive file it cannot read itself.
  if (!reg::loadHive(reg::Hive::LocalMachine, hive)) return false;
  for (const std::u16string& folder : {systemFolder(), machineDataFolder}) {
    if (folder.empty()) continue;
    const std::u16string file = settingsFile(folder);
    const std::string why = unreadableReason(file);
    if (why.empty()) continue;
    const std::string text = "The settings file '" + host(file) + "' cannot be read: " + why +
                             " Nothing was written; mend or remove the file and set up again.";
    msgsystem::putText(cp::utf8ToAnsi(text).c_str(), kCriticalError);
    return false;
  }
  return true;
}

int32_t setMachineDirInRegistry(const std::u16string& product, const std::u16string& machine) {
  // A registry or settings file that cannot be read is never rewritten.
  if (!setupFilesReadable(machine)) return 0;
  reg::HiveData now;
  reg::loadHive(reg::Hive::LocalMachine, now);
  const bool hadMachineFolder = now.findValue(kNorrvikKey, kMachineFolder) != nullptr;
  const auto cannotWrite = [] {
    showMessage("Debug Progress", "SetMachineDirInRegistry RegCreateKeyEx failed");
    showMessage("Debug Progress",
                "The registry file '" + reg::hiveFile(reg::Hive::LocalMachine) + "' cannot be written.");
    return 0;
  };
  if (!now.hasKey(kNorrvikKey) &&
      !reg::changeHive(reg::Hive::LocalMachine, [](reg::HiveData& h) { return h.createKey(kNorrvikKey); }))
    return cannotWrite();
  const std::u16string windows = systemFolder();
  if (!hadMachineFolder) {
    const settings::ProfileFile old(host(settingsFile(windows)));
    if (!old.value("Morvane", "ProductDir").value_or(std::string()).empty()) moveOlderInstallation(windows);
  }
  // Written only when it differs, so that a second set-up leaves the hive as it is.
  bool same = false;
  const bool written = reg::changeHive(reg::Hive::LocalMachine, [&](reg::HiveData& h) {
    const reg::Value* value = h.findValue(kNorrvikKey, kMachineFolder);
    same = value && value->type == reg::kTypeString && reg::valueText(*value) == machine;
    return !same && h.setValue(kNorrvikKey, kMachineFolder, reg::stringValue(machine));
  });
  if (!written && !same) return cannotWrite();
  platform::makeDirectories(host(product), 0755);
  platform::makeDirectories(host(machine), 0755);
  const settings::ProfileFile machineSettings(host(settingsFile(machine)));
  const std::string productText = cp::wideToAnsi(product);
  if (machineSettings.value("Morvane", "ProductDir") != productText)
    machineSettings.write("Morvane", "ProductDir", productText);
  // The search path's separator here is ':'.
  const std::string path = platform::environmentVariable("PATH");
  return platform::setEnvironmentVariable("PATH", host(product) + (path.empty() ? "" : ":" + path)) ? 0 : 1;
}

}  // namespace vek::setup
