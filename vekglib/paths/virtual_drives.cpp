// Virtual drives and domains: the drive loop, the name lookup through domain drives, global
// drives and aliases, the project of a folder, and the contexts of domains.
#include "paths/virtual_drives.h"

#include <atomic>
#include <mutex>

#include "msgsystem/msg_put.h"
#include "paths/host_path.h"
#include "paths/network_names.h"
#include "paths/path_strings.h"
#include "platform/filesystem.h"
#include "platform/whole_file.h"
#include "runtime/tls_manager.h"
#include "settings/known_folders.h"
#include "settings/opc_servers.h"
#include "settings/registry_paths.h"
#include "settings/settings_reader.h"
#include "text/text_utils.h"
#include "vekglib/codepages.h"
#include "vekglib/locale.h"
#include "vekglib/messages.h"
#include "vekglib/paths.h"
#include "vekglib/registry.h"
#include "vekglib/system.h"
#include "vekglib/text.h"

namespace vek::paths {
namespace {

// A chain of drives longer than this never ends (a value that leads back to its own drive
// without making the path longer); the translation gives the error result.
constexpr int kMaxPasses = 32;
// The project drives ("modproj", "compproj") being found by this thread: a project drive that
// its own folder's translation needs again is not found.
thread_local bool t_findingModuleProject = false;
// Each project drive has its own flag, so finding one may pass through the other, while coming
// back to the same one ends the search.
thread_local bool t_findingComputerProject = false;

bool equalAscii(std::u16string_view a, std::u16string_view b) { return equalAsciiNoCase(a, b); }

bool isDriveLetterPath(std::u16string_view w) { return w.size() == 2 && w[1] == u':'; }

bool isDriveRoot(std::u16string_view w) { return w.size() == 3 && w[1] == u':' && isPathSeparator(w[2]); }

std::u16string widen(const char* text) { return cp::ansiToWide(text); }

void put(const std::u16string& text, uint32_t attributes) { vek::msgsystem::putTextW(text.c_str(), attributes); }
void put(const char* text, uint32_t attributes) { vek::msgsystem::putText(text, attributes); }

// A value of the machine or user settings file, read afresh; "" when missing or empty.
std::u16string setting(bool user, const char16_t* section, const char16_t* key) {
  // Without readers, each setting counts as missing, and callers go on to their next source.
  const settings::SettingsReaders* readers = settings::settingsReaders();
  if (!readers) return {};
  return (user ? readers->user : readers->machine).GetStringW(section, key, u"");
}

// Null until the folders are initialised, which is how the lookups tell that they run before
// set-up.
const settings::KnownFolders* known() {
  const settings::KnownFolders& k = settings::knownFolders();
  return k.initialised ? &k : nullptr;
}

// The folders a lookup before set-up asks the system for.
const settings::DataFolders& systemFolders() { return settings::processDataFolders(); }

// The early lookup still succeeds with the system's folder; the warning tells that the value may
// differ from the one after set-up.
std::u16string beforeSetUp(const std::u16string& folder, const char* drive) {
  put((std::string("Warning: Lookup of ") + drive + ": before virtual system initialized").c_str(), 0x40000002u);
  return folder;
}

// The folder is returned even when it could not be created, so the lookup itself does not fail.
std::u16string temporaryDrive() {
  const std::u16string folder = settings::temporaryFolder();
  static std::once_flag once;
  // The check and creation run once in the process, for the folder of the first call; a later
  // change of the temporary folder is not checked again.
  std::call_once(once, [&] {
    const std::string host = toHostPathW(folder);
    if (platform::fileKind(host) == platform::FileKind::Directory) return;
    // Mode 0700 keeps the folder to its user. An existing entry is no error, since another process
    // may have created the folder after the check.
    if (const std::error_code ec = platform::makeDirectories(host, 0700); ec && ec != std::errc::file_exists)
      put(("The environment variable \"Temp\" is invalid: " + ec.message()).c_str(), 1);
  });
  return folder;
}

// Keeps the folder part of the registered program path. Without the registry value the result is
// empty, which GlobalDrive reports as not found.
std::u16string cirrelFolder() {
  std::u16string line;
  if (!reg::readString(
          u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CirrelExplorer.exe\\", line))
    return {};
  std::u16string folder;
  SplitPathW(line, &folder, nullptr);
  return folder;
}

// A value may name another drive, which the loop in Translate resolves in its next pass. With
// "Prod" at "/opt/vek", "SL:x" becomes "SLib:\x", then "Prod:SLib\x", then "/opt/vek\SLib\x".
struct Alias {
  const char16_t* name;
  const char* value;
};

// Searched in this order.
constexpr Alias kAliases[] = {
    {u"Prod", "/opt/vek"},
    {u"Machine", "SysWin:"},
    {u"User", "CurrentUser:"},
    {u"CurrentUser", "Win:"},
    {u"TL", "modproj:template"},
    {u"MLib", "modproj:modlib"},
    {u"ML", "mlib:"},
    {u"SLib", "Prod:SLib"},
    {u"ALib", "Prod:ALib"},
    {u"SL", "SLib:"},
    {u"AL", "SLib:"},
    {u"Vk2", "Comp:"},
    {u"Vk3", "Comp:"},
    {u"VEK4", "Comp:"},
    {u"VEK4L", "CompProj:Vk4Lib"},
    {u"VEK4Lib", "VEK4L:"},
    {u"Vk4", "VEK4:"},
    {u"Vk4l", "VEK4L:"},
    {u"Vk4lib", "VEK4L:"},
    {u"Vk4proj", "CompProj:"},
    {u"VEK4proj", "CompProj:"},
    {u"Comp", "Proj:Graphic"},
    {u"CompLib", "VEK4L:"},
    {u"VEKscada", "CompProj:VEKscada"},
    {u"Computer", "Comp:"},
    {u"Module", "Mod:"},
};

// Lookup comes here last, so an entry such as "Prod" or "Comp" is a fallback for when neither the
// context nor the settings give a value.
bool alias(std::u16string_view name, std::u16string& value) {
  for (const Alias& a : kAliases)
    if (equalAscii(name, a.name)) {
      value = widen(a.value);
      return true;
    }
  return false;
}

// Kinds 1 to 5 put their default drive in front of a relative path.
const char16_t* defaultDrive(int32_t kind) {
  switch (kind) {
    case kDomainProject: return u"Proj:";
    case kDomainModule: return u"Mod:";
    case kDomainComputer: return u"VEK4:";
    case kDomainGateway: return u"Gateway:";
    case kDomainArea: return u"Area:";
    default: return nullptr;
  }
}

// A directory of that name does not count.
bool holdsFile(const std::u16string& folder, const char16_t* name) {
  return platform::fileKind(toHostPathW(settings::folderFile(folder, name))) == platform::FileKind::File;
}

// Whether separator `s` of `text` is the one of its root ("C:\" or the leading "/").
bool isRootSeparator(const std::u16string& text, size_t s) {
  if (s == 2 && text.size() > 2 && text[1] == u':') return true;
  return s == 0 && text[0] == u'/' && (text.size() < 2 || !isPathSeparator(text[1]));
}

// Looks strictly before `before`, so passing the last result again moves one folder up.
size_t lastSeparator(const std::u16string& text, size_t before) {
  for (size_t i = std::min(before, text.size()); i-- > 0;)
    if (isPathSeparator(text[i])) return i;
  return std::u16string::npos;
}

// Case- and separator-blind: `prefix` begins `text`.
bool beginsWith(std::u16string_view text, std::u16string_view prefix) {
  // The match may end inside a name: "C:\Pro" begins "C:\Project". Callers that compare folders
  // therefore end the prefix with a separator.
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char16_t a = text[i], b = prefix[i];
    if (isPathSeparator(a) && isPathSeparator(b)) continue;
    if (upperCaseW(a) != upperCaseW(b)) return false;
  }
  return true;
}

// Owns the process domain. Release and acquire order make a finished context visible to other
// threads, but nothing counts its users, so a domain may be released only when no call is still
// using it.
std::atomic<CVirtClientCx*> g_processDomain{nullptr};

}  // namespace

// ---- the project of a folder ----

std::u16string ProjectOfFolder(const char16_t* dir) {
  if (!dir) {
    put("Internal error in VEKGLib.DLL: Virtual line 170. The parameter 'dir' is NULL", 0x20000020u);
    return {};
  }
  // The search starts at the parent of `dir` and goes up until a folder holds one of the two
  // module files. For "C:\Proj\Mod1" it tries "C:\Proj", then "C:", and otherwise settles for the
  // direct parent.
  const std::u16string d(dir);
  if (d.empty() || d.size() >= kMaxTranslatedPath || GetRootLength(std::u16string_view(d)) == 0) {
    put(u"Path parse error when evaluating Project of " + d + u". (This is a DEVRELMSG)", 0x40000020u);
    return {};
  }
  std::u16string text = d;
  // The length test leaves a root such as "C:\" whole.
  if (text.size() > 3 && isPathSeparator(text.back())) text.pop_back();
  size_t s = lastSeparator(text, text.size());
  if (s == std::u16string::npos) return d.substr(0, GetRootLength(std::u16string_view(d)));
  // Takes in the root's separator, so for "C:\Mod" the first candidate is "C:\" and not "C:".
  if (isRootSeparator(text, s)) ++s;
  while (true) {
    std::u16string candidate = text.substr(0, s);
    if (holdsFile(candidate, u"Modules.Vek") || holdsFile(candidate, u"Modules.Dir")) {
      // A find at "C:" is returned as "C:\", because "C:" alone means the current folder of that
      // drive.
      if (isDriveLetterPath(candidate)) candidate += u'\\';
      return candidate;
    }
    if (!candidate.empty() && candidate.back() == u':') break;
    s = lastSeparator(text, s);
    // A separator at 0 or 1 belongs to a leading "/" or to the two backslashes of a UNC path, and
    // cutting there would leave no folder name.
    if (s == std::u16string::npos || s < 2) break;
  }
  std::u16string parent;
  SplitPathW(d, &parent, nullptr);
  return parent;
}

// ---- global drives ----

std::optional<std::u16string> GlobalDrive(std::u16string_view name) {
  // The values come from the known folders or settings and may themselves begin with a drive,
  // which Translate resolves further.
  const settings::KnownFolders* k = known();
  std::u16string v;
  if (equalAscii(name, u"Win")) {
    v = k ? k->data.user : beforeSetUp(systemFolders().windows, "Win");
  } else if (equalAscii(name, u"CurrentUser")) {
    v = k ? k->data.user : beforeSetUp(systemFolders().windows, "CurrentUser");
  } else if (equalAscii(name, u"Machine")) {
    v = k ? k->data.machine : beforeSetUp(systemFolders().systemWindows, "Machine");
  } else if (equalAscii(name, u"WinSys") || equalAscii(name, u"WinSys64")) {
    v = k ? k->data.windowsSystem : systemFolders().windowsSystem;
  } else if (equalAscii(name, u"SysWin")) {
    v = k ? k->data.systemWindows : systemFolders().systemWindows;
  } else if (equalAscii(name, u"Temp")) {
    v = temporaryDrive();
  } else if (equalAscii(name, u"ProjRoot")) {
    v = setting(false, u"MORVANE", u"ProjectRoot");
    if (v.empty()) v = setting(false, u"MORVANE", u"ProductDir");
  } else if (equalAscii(name, u"DataRoot")) {
    v = setting(false, u"MORVANE", u"DataRoot");
    if (v.empty()) v = u"/var/lib/VEK4Db";
  } else if (equalAscii(name, u"Prod")) {
    v = k ? k->product : setting(false, u"MORVANE", u"ProductDir");
  } else if (equalAscii(name, u"Mod")) {
    v = setting(true, u"MORVANE", u"CurrentModule");
  } else if (equalAscii(name, u"Proj")) {
    v = setting(true, u"MORVANE", u"CurrentProject");
  } else if (equalAscii(name, u"Comp")) {
    v = setting(true, u"MORVANE", u"CurrentComputer");
  } else if (equalAscii(name, u"Vk2")) {
    v = setting(true, u"VEKoperator 2", u"CurrentComputer");
  } else if (equalAscii(name, u"Vk3")) {
    v = setting(true, u"VEKoperator 3", u"CurrentComputer");
  } else if (equalAscii(name, u"Cirrel")) {
    v = cirrelFolder();
  } else if (equalAscii(name, u"KEPServer4") || equalAscii(name, u"KEPServer")) {
    // Returned ahead of the empty test below, so the drive counts as found even without a folder:
    // "KEPServer:x" then becomes "x".
    return settings::kepServerFolder(4).value_or(std::u16string());
  } else if (equalAscii(name, u"KEPServer5")) {
    return settings::kepServerFolder(5).value_or(std::u16string());
  }
  // An empty value counts as not found and lets Lookup go on to the aliases. Without a
  // CurrentComputer setting, for example, "Comp" becomes "Proj:Graphic".
  if (v.empty()) return std::nullopt;
  return v;
}

// ---- contexts ----

CVirtClientCx::CVirtClientCx(int32_t kind) : kind_(kind) {}

// Names are stored without their colon, so "Proj:" and "Proj" are the same drive. A name already
// present is refused and keeps its first value; to change a drive, remove it first.
bool CVirtClientCx::AddDrive(std::u16string_view name, std::u16string_view value) {
  if (!name.empty() && name.back() == u':') name.remove_suffix(1);
  if (name.empty() || FindDrive(name)) {
    put("Fatal error during VEKSetVirtDomain", 0x20);
    return false;
  }
  drives_.push_front(Drive{std::u16string(name), std::u16string(value)});
  return true;
}

// A name that is not there is passed over silently, so callers may remove drives that were not
// added for their kind. Pointers from FindDrive to a removed drive become invalid.
void CVirtClientCx::RemoveDrive(std::u16string_view name) {
  if (!name.empty() && name.back() == u':') name.remove_suffix(1);
  drives_.remove_if([&](const Drive& d) { return equalNoCaseW(d.name, name); });
}

const std::u16string* CVirtClientCx::FindDrive(std::u16string_view name) const {
  for (const Drive& d : drives_)
    if (equalNoCaseW(d.name, name)) return &d.value;
  return nullptr;
}

// Meant for one call per context: a second call with a known kind would meet its own drives and
// have AddDrive report them as duplicates.
void CVirtClientCx::SetDomain(int32_t kind, std::u16string folder) {
  folder_ = std::move(folder);
  if (kind == kDomainProject) {
    AddDrive(u"Proj:", *folder_);
    AddDrive(u"ModProj:", *folder_);
    AddDrive(u"CompProj:", *folder_);
  }
  if (kind >= kDomainProject && kind <= kDomainArea) {
    // The product folder is resolved now, through the default context, and stored as plain text,
    // so later changes of the setting do not reach this context.
    std::u16string product = u"Prod:";
    defaultContext().Translate(product);
    AddDrive(u"Prod:", product);
  } else if (kind != kDomainNone) {
    // An unknown kind is reported but still stored, and the context keeps its folder.
    put(("Virtual Domain " + std::to_string(kind) + " not known.").c_str(), 0x20);
  }
  kind_ = kind;
}

bool CVirtClientCx::Lookup(std::u16string_view name, std::u16string& value) {
  // A single letter is a real drive. Refusing it here is what ends the loop in Translate at a path
  // like "C:\x".
  if (name.size() < 2) return false;
  // The context's own drives come first and so override the global drives and aliases of the same
  // name.
  if (const std::u16string* v = FindDrive(name)) {
    value = *v;
    return true;
  }
  const bool modProject = equalAscii(name, u"modproj");
  if (modProject || equalAscii(name, u"compproj")) {
    bool& busy = modProject ? t_findingModuleProject : t_findingComputerProject;
    // Set while this thread is already finding the same project drive; going on would recurse
    // without end.
    if (busy) return false;
    const std::u16string own = modProject ? u"mod:" : u"comp:";
    std::u16string folder = own;
    busy = true;
    const int failed = Translate(folder);
    busy = false;
    // An unchanged text means that "mod:" or "comp:" itself was not found, so there is no folder
    // whose project could be sought.
    if (failed || folder == own) return false;
    value = ProjectOfFolder(folder.c_str());
    return !value.empty();
  }
  // Names of two to four characters beginning with "cm" are common folders of the module's
  // project: "cm1:x" becomes "modproj:\common1\x". This precedes the global drives and aliases, so
  // such a name there would not be reached.
  if (name.size() <= 4 && asciiLower(name[0]) == u'c' && asciiLower(name[1]) == u'm') {
    value = u"modproj:\\common" + std::u16string(name.substr(2));
    return true;
  }
  if (std::optional<std::u16string> v = GlobalDrive(name)) {
    value = *v;
    return true;
  }
  if (equalAscii(name, u"AllLocalUsers")) {
    if (const settings::KnownFolders* k = known()) {
      value = k->data.allLocalUsers;
    } else {
      // Before set-up the choice follows the system: a terminal server that is not in single-user
      // mode uses the user's folder, and other systems use the machine's.
      const uint32_t flags = GetSystemFlags();
      const bool terminalServer = (flags & kSysTerminalServices) && !(flags & kSysSingleUserTerminalServices);
      value = terminalServer ? u"CurrentUser:" : u"Machine:";
    }
    return true;
  }
  return alias(name, value);
}

// Replaces the leading drive by its value until the drive is a letter or unknown. An unknown drive
// is no error: the path keeps it and the result is 0. On failure the path is cleared and the
// result is 1.
int CVirtClientCx::Translate(std::u16string& path) {
  if (path.size() > kMaxPathToTranslate) {
    path.clear();
    return 1;
  }
  std::u16string w = path;
  for (int pass = 0;; ++pass) {
    const size_t colon = w.find(u':');
    if (colon == std::u16string::npos) break;
    std::u16string rest = w.substr(colon + 1);
    std::u16string value;
    if (!Lookup(std::u16string_view(w).substr(0, colon), value)) break;
    // Tested after the lookup, so a chain that ends after exactly 32 replacements still succeeds
    // and a 33rd one fails.
    if (pass == kMaxPasses) {
      path.clear();
      return 1;
    }
    w = value;
    // A value that is a folder or a drive name gets a backslash before the rest, even when the
    // rest is empty: "Prod:" at "C:\Vek" gives "C:\Vek\". A bare "D:" gets none.
    if (!w.empty() && !isDriveLetterPath(w) && !(w.size() == 1 && isPathSeparator(w[0])) && !isDriveRoot(w) &&
        !isPathSeparator(w.back()))
      w += u'\\';
    // The separator was added above, so one from the caller is dropped: "Prod:x" and "Prod:\x"
    // both give "C:\Vek\x".
    if (!rest.empty() && isPathSeparator(rest[0])) rest.erase(0, 1);
    w += rest;
    // Checked in each pass, so a value that leads back to its own drive and lengthens the path
    // stops here.
    if (w.size() > kMaxTranslatedPath) {
      path.clear();
      return 1;
    }
  }
  path = w;
  return 0;
}

// The base constructor has to set the kind first, because AddKindDrives chooses by it. The
// context's folder is still unset at this point; SetDomain supplies it afterwards.
CModCompCx::CModCompCx(int32_t kind, const std::u16string& folder) : CVirtClientCx(kind) { AddKindDrives(folder); }

int CModCompCx::Translate(std::u16string& path) { return CVirtClientCx::Translate(path); }

void CModCompCx::AddKindDrives(const std::u16string& f) {
  // Stored as a resolved folder, while values such as "Proj:Vk4Lib" below stay references and are
  // resolved through this drive at each translation.
  AddDrive(u"Proj:", ProjectOfFolder(f.c_str()));
  switch (kind_) {
    case kDomainModule: {
      // Has to be there before the settings path below is translated, or "Mod:" would lead to the
      // user's current module instead of this folder.
      AddDrive(u"Mod:", f);
      AddDrive(u"Area:", f);
      AddDrive(u"VEK4L:", u"Proj:Vk4Lib");
      AddDrive(u"VEKscada:", u"Proj:VEKscada");
      int32_t error = 0;
      const std::u16string settingsPath =
          TransContextVirtDrive(this, AttachDefaultDir(u"Exists.Mod", u"Mod:"), 0, error);
      const std::string narrowPath = cp::wideToAnsi(settingsPath);
      const settings::ProfileReader module(narrowPath.c_str());
      // Module settings are written in the OEM code page.
      const auto fromOem = [](const std::string& text) { return cp::ansiToWide(cp::oemToAnsi(text)); };
      // "Yes" makes the module folder its own library. Other values are attached to the project,
      // and a missing entry counts as "ModLib" there.
      const std::string library = module.GetStringA("Module", "ModuleLibrary", "ModLib");
      if (locale::equal(library.c_str(), "Yes"))
        AddDrive(u"MLib:", u"Mod:");
      else
        AddDrive(u"MLib:", fromOem(AttachDefaultDir(library, "Proj:")));
      const std::string templ = module.GetStringA("Module", "Template", "");
      // Without a template entry no drive is added, and "TL" falls back on its alias
      // "modproj:template".
      if (!templ.empty()) AddDrive(u"TL:", fromOem(AttachDefaultDir(templ, "Proj:")));
      settings::FlushProfileCache(module);
      AddDrive(u"Lib:", u"MLib:");
      break;
    }
    case kDomainComputer:
      AddDrive(u"VEK4:", f);
      AddDrive(u"Comp:", f);
      // This kind adds no "VEK4L" drive, so the name goes on to the alias "CompProj:Vk4Lib", whose
      // project is found from the "Comp" drive above.
      AddDrive(u"Lib:", u"VEK4L:");
      break;
    case kDomainGateway: AddDrive(u"Gateway:", f); break;
    case kDomainArea:
      AddDrive(u"Area:", f);
      AddDrive(u"VEK4L:", u"Proj:Vk4Lib");
      AddDrive(u"VEKscada:", u"Proj:VEKscada");
      break;
    default: break;
  }
}

// Rebuilds the drives of the kind from its folder, which picks up changed module settings and
// project files. The "Prod" drive from SetDomain stays as it was.
void CModCompCx::Refresh() {
  const char16_t* own = defaultDrive(kind_);
  if (!own) return;
  std::u16string folder = own;
  // The folder is read through the context's own drive, so this must come before the removal
  // below. If it fails, the drives stay untouched.
  if (Translate(folder)) return;
  RemoveDirSlashStrW(folder);
  // The removals have to cover each drive that AddKindDrives adds. One left behind would be
  // refused as a duplicate and keep its old value.
  for (const char16_t* name :
       std::initializer_list<const char16_t*>{own, u"Proj:", u"Lib:", u"Area:", u"VEK4L:", u"VEKscada:", u"TL:"})
    RemoveDrive(name);
  if (kind_ == kDomainModule) RemoveDrive(u"MLib:");
  if (kind_ == kDomainComputer) RemoveDrive(u"Comp:");
  AddKindDrives(folder);
}

// Created on first use and kept to the end of the process; ReleaseContext leaves it alone.
CVirtClientCx& defaultContext() {
  static CVirtClientCx context;
  return context;
}

CVirtClientCx* processDomain() { return g_processDomain.load(std::memory_order_acquire); }

// ---- translation ----

std::u16string TransContextVirtDrive(CVirtClientCx* context, std::u16string_view path, uint32_t flags, int32_t& error) {
  // Prepares the path in steps, each of which can be switched off by a flag, and then resolves the
  // drives. A null context means the default one.
  error = 0;
  CVirtClientCx& c = context ? *context : defaultContext();
  c.setFlags(flags);
  if (path.size() > kMaxPathToTranslate) {
    error = 1;
    return {};
  }
  std::u16string p(path);
  // A UNC root may be replaced by a connected drive letter: with letter Z, "\\srv\share\a" becomes
  // "Z:\a". Without a letter the path stays as it is.
  if (!(flags & kTransKeepUnc) && p.size() >= 2 && p[0] == u'\\' && p[1] == u'\\') {
    std::u16string root = p.substr(0, GetRootLength(std::u16string_view(p)));
    // Dropping the root's last separator leaves it at the start of the remaining path, where it
    // has to follow the new "Z:".
    if (!root.empty() && isPathSeparator(root.back())) root.pop_back();
    if (root.size() > 3) {
      int32_t ignored = 0;
      const char16_t letter = ForceConnectW(root, flags & kTransConnectUnc, &ignored);
      if (letter) p = std::u16string{letter, u':'} + p.substr(root.size());
    }
  }
  // Must come before the drives are resolved, since it puts a virtual drive in front: in a module
  // context a relative name goes under "Mod:".
  if (!(flags & kTransKeepRelative) && IsPathRelativeOnCurDrive(std::u16string_view(p))) {
    if (const char16_t* drive = defaultDrive(c.kind())) p = AttachDefaultDir(std::u16string_view(p), drive);
  }
  // A path from the root of the current drive takes the drive of the context's folder: "\x" with
  // the folder "D:\P" becomes "D:\x". UNC paths and paths starting with "/" are left out.
  if (!(flags & kTransNoDriveLetter) && !p.empty() && p[0] == u'\\' && (p.size() < 2 || p[1] != u'\\') &&
      c.kind() != kDomainNone && c.folder() && c.folder()->size() >= 2 && (*c.folder())[1] == u':') {
    p = std::u16string{(*c.folder())[0], u':'} + p;
  }
  if (c.Translate(p)) error = 1;
  return p;
}

std::u16string TransVirtDrive(std::u16string_view path, uint32_t flags, int32_t& error) {
  return TransContextVirtDrive(processDomain(), path, flags, error);
}

// Syncs the thread itself, which the UTF-16 form leaves to its caller.
std::string TransContextVirtDriveA(CVirtClientCx* context, std::string_view path, uint32_t flags, int32_t& error) {
  vek::rt::syncThread();
  return vek::cp::wideToAnsi(TransContextVirtDrive(context, vek::cp::ansiToWide(path), flags, error));
}

std::string TransVirtDriveA(std::string_view path, uint32_t flags, int32_t& error) {
  return TransContextVirtDriveA(processDomain(), path, flags, error);
}

// ---- reverse translation ----

std::u16string UnTransContextVirtDrive(CVirtClientCx* context, std::u16string_view path) {
  CVirtClientCx& c = context ? *context : defaultContext();
  const size_t colon = path.find(u':');
  // A name of two or more characters before the colon is taken as a virtual drive already, so the
  // path comes back unchanged.
  if (colon != path.npos && colon >= 2) return std::u16string(path);
  const uint32_t canonical = kCanonQuiet | kCanonNoTranslation;
  int32_t ignored = 0;
  std::u16string y = GetCanonicalNameW(path, canonical, &ignored);
  // With both sides ending in a separator, the comparison matches whole folder names, and "C:\P\"
  // does not match "C:\Project\".
  if (y.empty() || !isPathSeparator(y.back())) y += u'\\';
  // The length of `y` that drive `name` reaches, with its trailing separator; 0 for none.
  const auto reach = [&](const char16_t* name, size_t minimum) -> size_t {
    std::u16string t = std::u16string(name) + u':';
    if (c.Translate(t)) return 0;
    t = GetCanonicalNameW(t, canonical, &ignored);
    // A drive inside another one has to reach at least as far as the outer drive; one of equal
    // length is accepted and then preferred.
    if (t.size() < 2 || t.size() < minimum) return 0;
    if (!isPathSeparator(t.back())) t += u'\\';
    return beginsWith(y, t) ? t.size() : 0;
  };
  // With "Proj" at "C:\P\", which is 5 characters long, "C:\P\a/b\" leaves "a/b\" and gives
  // "Proj:\a\b". The drive's own folder gives "Proj:\".
  const auto form = [&](const char16_t* name, size_t length) {
    std::u16string rest = y.substr(length);
    for (char16_t& ch : rest)
      if (ch == u'/') ch = u'\\';
    if (!rest.empty() && rest.back() == u'\\') rest.pop_back();
    return std::u16string(name) + u":\\" + rest;
  };
  // The loop over `within` stops at the null that fills the unused places, so a level can hold at
  // most seven names; "Proj" already uses them all.
  struct Level {
    const char16_t* name;
    const char16_t* within[8];  // ends with a null
  };
  const std::optional<std::u16string> temp = GlobalDrive(u"Temp");
  // When "Temp" is the same folder as the outer drive, the outer drive's name is kept.
  const bool tempBesideWin = temp != GlobalDrive(u"Win");
  const bool tempBesideSysWin = temp != GlobalDrive(u"SysWin");
  const Level levels[] = {
      {u"Proj", {u"Gateway", u"Vk4L", u"Vk4", u"Mod", u"Area", u"MLib", u"VEKscada"}},
      {u"Prod", {u"SLib", u"ALib"}},
      {u"Win", {u"WinSys", u"Temp"}},
      {u"Machine", {u"DataRoot"}},
      {u"SysWin", {u"WinSys", u"Temp"}},
      {u"Temp", {}},
  };
  // The order decides, not the length: the first outer drive that matches is taken, and within it
  // the first inner one that matches, even if a later one would reach deeper.
  for (const Level& level : levels) {
    const size_t matched = reach(level.name, 0);
    if (!matched) continue;
    for (const char16_t* const* at = level.within; *at; ++at) {
      const char16_t* inner = *at;
      // The gateway drive is tried in gateway contexts alone.
      if (equalAscii(inner, u"Gateway") && c.kind() != kDomainGateway) continue;
      if (equalAscii(inner, u"Temp") && !(equalAscii(level.name, u"Win") ? tempBesideWin : tempBesideSysWin)) continue;
      if (const size_t deeper = reach(inner, matched)) return form(inner, deeper);
    }
    return form(level.name, matched);
  }
  // No drive matched, so the caller gets its own text back and not the canonical form.
  return std::u16string(path);
}

// ---- descriptions ----

namespace {

// Looks for the root in the same order as the "ProjRoot" drive. With the root "D:\Proj", the path
// "D:\Proj\Plant" becomes "Plant"; a path outside the root stays whole.
std::u16string withoutProjectRoot(const std::u16string& path) {
  std::u16string root = setting(false, u"MORVANE", u"ProjectRoot");
  if (root.empty()) root = setting(false, u"MORVANE", u"ProductDir");
  if (root.empty()) return path;
  AttachDirSlashStrW(root);
  return beginsWith(path, root) ? path.substr(root.size()) : path;
}

void removeTrailingSeparators(std::u16string& text) {
  while (!text.empty() && isPathSeparator(text.back())) text.pop_back();
}

}  // namespace

// For a module in "D:\Proj\Plant\Mod1" with the project "D:\Proj\Plant" and the root "D:\Proj",
// the text is "Plant, \Mod1". A context without a folder gives an empty text.
std::u16string ContextDescription(CVirtClientCx* context) {
  CVirtClientCx& c = context ? *context : defaultContext();
  if (!c.folder()) return {};
  std::u16string folder = *c.folder();
  if (c.kind() == kDomainProject) return withoutProjectRoot(folder);
  if (c.kind() < kDomainModule || c.kind() > kDomainArea) return {};
  std::u16string project = u"Proj:";
  c.Translate(project);
  // Translate ends the folder with a separator, which has to go before the lengths and beginnings
  // are compared.
  removeTrailingSeparators(project);
  if (project.size() < folder.size() && folder.compare(0, project.size(), project) == 0)
    folder = folder.substr(project.size());
  removeTrailingSeparators(folder);
  project = withoutProjectRoot(project);
  return project.empty() ? folder : project + u", " + folder;
}

// ---- domains ----

CVirtClientCx* CreateContext(int32_t kind, std::u16string_view folder) {
  int32_t error = 0;
  // The default context resolves the folder, so it may begin with a global drive or an alias but
  // not with a drive of the current domain.
  std::u16string real = TransContextVirtDrive(&defaultContext(), folder, 0, error);
  const bool drivePath = real.size() >= 2 && real[1] == u':';
  const bool uncPath = real.size() >= 2 && real[0] == u'\\' && real[1] == u'\\';
  const bool hostPath = !real.empty() && real[0] == u'/';
  // This also catches a failed translation, whose text is empty, and an unknown drive, whose colon
  // is not the second character.
  if (!drivePath && !uncPath && !hostPath) return nullptr;
  CVirtClientCx* context =
      (kind >= kDomainModule && kind <= kDomainArea) ? new CModCompCx(kind, real) : new CVirtClientCx(kind);
  // Runs after the constructor has used `real`, since the text is moved away here. The caller owns
  // the returned context and gives it to ReleaseContext.
  context->SetDomain(kind, std::move(real));
  return context;
}

void ReleaseContext(CVirtClientCx* context) {
  // The default context is a static object and must not be deleted.
  if (context && context != &defaultContext()) delete context;
}

bool SetProcessDomain(int32_t kind, std::u16string_view folder) {
  // The old domain goes first, whatever follows, so a folder that is refused leaves the process
  // without a domain.
  ReleaseProcessDomain();
  CVirtClientCx* context = CreateContext(kind, folder);
  if (!context) return false;
  g_processDomain.store(context, std::memory_order_release);
  return true;
}

bool RefreshProcessDomain() {
  CVirtClientCx* domain = processDomain();
  if (!domain) return false;
  domain->Refresh();
  return true;
}

bool ReleaseProcessDomain() {
  // The exchange hands the pointer to one caller alone, so two releases at the same time cannot
  // delete the domain twice.
  CVirtClientCx* domain = g_processDomain.exchange(nullptr, std::memory_order_acq_rel);
  if (!domain) return false;
  ReleaseContext(domain);
  return true;
}

}  // namespace vek::paths

namespace vek::startup {

// Creates the default context during start-up instead of at the first translation.
void virtualDrives() { (void)paths::defaultContext(); }
void virtualDrivesRelease() { paths::ReleaseProcessDomain(); }

}  // namespace vek::startup
