// The module project and name resolution.
#include "haldacomm/mod_proj.h"
#include "haldacomm/vek_name.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "haldacomm/com_sub.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/codepages.h"
#include "vekglib/file_api.h"
#include "vekglib/host_path.h"
#include "vekglib/intp_api.h"

namespace fs = std::filesystem;

namespace vek::halda {
namespace ModProj {

// Keeps the one open module project: its folders, the registered name client and the controller
// address, all in variables shared by the whole namespace. Open either takes the folders around an
// existing document or builds a temporary project from templates, then registers the client.
// NameToAddr and NameToSource need that client and return false without it. SetAddress rewrites
// the address in three files while the client is unregistered, and Close releases the client
// before a temporary folder is deleted. Resolver and Packages offer the lookups to other code
// through interfaces.
std::string ProjectDir;
std::string ModuleDir;
bool IsTempProject = false;
VEKnameClient* Client = nullptr;
// The address the project was last opened with or set to, 0 after Close. SetAddress compares with
// it and does nothing when both halves are equal.
int16_t Pla = 0;
int16_t Ela = 0;

namespace {

ModProjCore* core = nullptr;

using toolcommon::fromAnsi;
using toolcommon::toAnsi;

// Adds a backslash only when the folder does not end in a separator yet: "C:\" and "A" give
// "C:\A".
std::string join(const std::string& folder, const std::string& name) {
  if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) return folder + name;
  return folder + "\\" + name;
}

// Paths are kept with backslashes in this namespace, so they have to pass through here before a
// stream or std::filesystem uses them.
fs::path host(const std::string& path) { return fs::path(files::toHostPath(path)); }

void report(const std::string& text) { Messages().ShowMessage(text); }

// VEKnameRegClient signals success with -1; any other result leaves Client null. The old pointer
// is overwritten and not released, so an earlier client has to be unregistered first.
bool registerClient() {
  Client = nullptr;
  int32_t message = 0;
  if (VEKnameRegClient(ProjectDir.c_str(), &Client, 0, &message, 0) == -1) return true;
  Client = nullptr;
  return false;
}

void unregisterClient() {
  if (Client) VEKnameUnRegClient(&Client);
  Client = nullptr;
}

/// Writes `bytes` to a new file beside `path` and renames it over `path`; the old file stays
/// when anything fails.
bool replaceWhole(const std::string& path, const std::string& bytes, const std::string& newName) {
  const fs::path target = host(path);
  // In the same folder as the target, so that the rename stays within one file system.
  const fs::path fresh = target.parent_path() / newName;
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Without the flush a write error could first appear when the stream closes, after the test
    // below. That test also catches a file that could not be opened.
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(fresh, ignored);
      report("Can not write the file " + path + ".");
      return false;
    }
  }
  // The block above has ended, so the new file is closed and complete before it takes the place of
  // the old one.
  std::error_code ec;
  fs::rename(fresh, target, ec);
  if (ec) {
    fs::remove(fresh, ec);
    report("Can not replace the file " + path + ".");
    return false;
  }
  return true;
}

bool copyTemplate(const std::string& source, const std::string& target) {
  // Tested separately so that the message can name the missing file; a failed copy only gives
  // false.
  if (!VEKfileFileExists(source.c_str())) {
    report("The file " + source + " of the program library is missing.");
    return false;
  }
  uint32_t status = 0;
  return VEKfileCopy(source.c_str(), target.c_str(), 0, &status, "") != 0;
}

/// Removes the temporary project folder: only a real folder (never a symbolic link) directly
/// in the work folder, and inside it nothing is followed through a link.
void deleteTempProject(const std::string& folder) {
  std::error_code ec;
  const fs::path project = host(folder);
  // Looks at the entry itself, so a link to a folder does not count as a folder.
  const fs::file_status status = fs::symlink_status(project, ec);
  if (ec || !fs::is_directory(status)) return;
  const fs::path temp = fs::weakly_canonical(host(ModuleCls::GetWorkPath()), ec);
  // Both sides are resolved before the comparison, so different spellings of the work folder still
  // match. A project that lies deeper or elsewhere is left alone.
  if (ec || temp.empty() || fs::weakly_canonical(project.parent_path(), ec) != temp || ec) return;
  fs::remove_all(project, ec);
}

class ProjectNames final : public NameResolver {
 public:
  // The record holds 16-bit numbers except for addr, which runs up to 65535 and keeps its width.
  // The ModProj qualifier is needed because the plain name would find this method itself.
  bool NameToAddr(const std::string& name, VarAddress& out) override {
    int32_t pla = 0, ela = 0, ln = 0, addr = 0, type = 0, kind = 0;
    if (!ModProj::NameToAddr(name, pla, ela, ln, addr, type, kind)) return false;
    out = {int16_t(pla), int16_t(ela), int16_t(ln), addr, int16_t(type), int16_t(kind)};
    return true;
  }
};

class ProjectPackages final : public PackageSource {
 public:
  bool NameToSource(const std::string& name, std::string& dpacName, std::string& filePath) override {
    return ModProj::NameToSource(name, dpacName, filePath, 0x80000000u);
  }
};

// Gives the name for the temporary folder: "C:\Jobs\House.txt" becomes "House", and "..." stands
// for a new document and takes the common work name.
std::string docName(const std::string& docPath) {
  if (docPath == "...") return VEKaptSub::WorkProjectName;
  return toAnsi(toolcommon::VEKlibDLL::RemoveExtension(toolcommon::VEKlibDLL::GetFilePart(fromAnsi(docPath))));
}

}  // namespace

// The pointer is not owned and may be null; a temporary project can not be opened then, and
// SetAddress sets no parameter defaults.
void SetCore(ModProjCore* c) { core = c; }

// Builds the whole file of 222 bytes in memory; bytes that are not set here stay zero. PLA and ELA
// take one byte each, so an ELA of 200 is stored as C8 hex.
bool WriteModulesDir(int16_t pla, int16_t ela) {
  std::string bytes(222, '\0');
  std::memcpy(bytes.data(), "CODEFILE!\x1A", 10);
  bytes[10] = 74;
  bytes[12] = 1;
  std::fill(bytes.begin() + 14, bytes.begin() + 74, ' ');
  bytes[74] = 1;
  bytes[75] = char(uint8_t(pla));
  bytes[76] = char(uint8_t(ela));
  // The name is stored in the OEM code page in the 71 bytes from 77 to 147. The field is filled
  // with spaces first, and a longer name is cut.
  const std::string name = cp::toNarrow(fromAnsi(kTempModuleName), cp::oemCodePage());
  std::fill(bytes.begin() + 77, bytes.begin() + 148, ' ');
  std::memcpy(bytes.data() + 77, name.data(), std::min<size_t>(name.size(), 71));
  return replaceWhole(join(ProjectDir, "Modules.Dir"), bytes, "NewModules.Dir");
}

bool WriteModulesVek(int16_t pla, int16_t ela) {
  const std::string file = join(ProjectDir, "Modules.Vek");
  return VEKintpSetProfileInt(file.c_str(), "Module", "PLA", pla, 0) != 0 &&
         VEKintpSetProfileInt(file.c_str(), "Module", "ELA", ela, 0) != 0;
}

// In Vek mode the document lies in a module folder inside a project folder, so cutting the path
// once gives ModuleDir and cutting it again gives ProjectDir. Otherwise a new temporary project is
// built in the work folder.
bool Open(const std::string& docPath, int16_t pla, int16_t ela) {
  if (core && core->IsVekMode()) {
    // Set before anything can fail, so that Close on the error path below does not delete the
    // user's own folder.
    IsTempProject = false;
    Client = nullptr;
    // A new document has no module folder of its own.
    if (docPath == "...") return false;
    ModuleDir = toAnsi(toolcommon::GenSub1::DirPart(fromAnsi(docPath)));
    ProjectDir = toAnsi(toolcommon::GenSub1::DirPart(fromAnsi(ModuleDir)));
    if (registerClient()) {
      Pla = pla;
      Ela = ela;
      return true;
    }
    Close();
    return false;
  }
  IsTempProject = true;
  const std::string temp = ModuleCls::GetWorkPath();
  const std::string name = docName(docPath);
  if (temp.empty() || name.empty() || !core) return false;
  std::string folder = join(temp, name);
  // The project folder is made fresh: a name that is there, or that another instance takes in
  // the meantime, is not taken over; the next number is tried instead.
  std::error_code ec;
  // The plain name comes first, then name_1, name_2 and so on up to name_9999.
  for (int n = 1;; ++n) {
    if (!VEKfileFileExists(folder.c_str())) {
      // create_directory gives false without an error when the folder is already there, and the
      // next number is tried. Errors other than file_exists end the attempt, since a new number
      // would not cure them.
      if (fs::create_directory(host(folder), ec) && !ec) break;
      if (ec && ec != std::errc::file_exists) return false;
    }
    if (n > 9999) return false;
    folder = join(temp, name + "_" + std::to_string(n));
  }
  const std::string module = join(folder, kTempModuleName);
  if (!fs::create_directory(host(module), ec) || ec) {
    // ProjectDir does not point to this folder yet, so Close could not delete it. It is still
    // empty, so a plain remove is enough.
    fs::remove(host(folder), ec);
    return false;
  }
  ProjectDir = folder;
  ModuleDir = module;
  const std::string root = core->GetLibRootPath(), library = core->GetProgramLibFolder();
  // The order matters: Exists.Mod has to be copied before its address line can be replaced, and
  // the client is registered last, on finished files. The first failure skips the rest, and Close
  // then deletes the folder.
  const bool ok = copyTemplate(join(root, "Modules.Dir"), join(folder, "Modules.Dir")) &&
                  copyTemplate(join(root, "Modules.Vek"), join(folder, "Modules.Vek")) &&
                  copyTemplate(join(library, "Exists.Mod"), join(module, "Exists.Mod")) && WriteModulesDir(pla, ela) &&
                  WriteModulesVek(pla, ela) && ModuleCls::WriteExistsModAddr(pla, ela) && registerClient();
  if (!ok) {
    Close();
    return false;
  }
  Pla = pla;
  Ela = ela;
  return true;
}

// The client is released while its project files still exist; only then is a temporary folder
// deleted.
void Close() {
  unregisterClient();
  if (!ProjectDir.empty() && IsTempProject) deleteTempProject(ProjectDir);
  ProjectDir.clear();
  ModuleDir.clear();
  Pla = 0;
  Ela = 0;
}

// The client is registered again after the rewrite, so that it starts from the new files. Pla and
// Ela change only after all three writes, so the same request can be repeated when one of them
// fails.
bool SetAddress(int16_t pla, int16_t ela) {
  if (pla == Pla && ela == Ela) return true;
  unregisterClient();
  if (!WriteModulesDir(pla, ela) || !WriteModulesVek(pla, ela) || !ModuleCls::WriteExistsModAddr(pla, ela))
    return false;
  registerClient();
  Pla = pla;
  Ela = ela;
  if (core) {
    core->SetParamDefault(346, ela);
    core->SetParamDefault(511, ela);
  }
  return true;
}

// A temporary project has one fixed module name, whatever its folder is called.
std::string GetModuleName() {
  if (IsTempProject) return kTempModuleName;
  return toAnsi(toolcommon::GenSub1::FilePart(fromAnsi(ModuleDir)));
}

std::string GetProjectDir() { return ProjectDir; }
std::string GetModuleDir() { return ModuleDir; }

// Reads the setting from the Exists.Mod of the program library, not from the copy in the project.
std::string GetModuleLibrary() {
  const std::string exists = join(core ? core->GetProgramLibFolder() : std::string(), "Exists.Mod");
  const std::u16string library =
      toolcommon::GenSub1::GetProfileSetting(fromAnsi(exists), u"Module", u"ModuleLibrary", u"Mod:\\");
  return toAnsi(toolcommon::GenSub1::TranslatePath(library));
}

std::string QualifiedName(const std::string& varName) { return GetModuleName() + "." + varName; }

// The outputs are filled only on success; otherwise they keep the caller's values.
bool NameToAddr(const std::string& varName, int32_t& pla, int32_t& ela, int32_t& ln, int32_t& addr, int32_t& dataType,
                int32_t& dataClass) {
  if (!Client) return false;
  int16_t p = 0, e = 0, segment = 0, cell = 0;
  int32_t type = 0, kind = 0, status = 0;
  if (!VEKnameObjNameToVarAddr(Client, QualifiedName(varName).c_str(), &p, &e, &segment, &cell, &type, &kind, 0,
                               &status))
    return false;
  pla = p;
  ela = e;
  ln = segment;
  // The client returns the cell as a signed 16-bit number. The cast brings it back to 0 to 65535,
  // so -25536 becomes 40000.
  addr = uint16_t(cell);
  dataType = type;
  dataClass = kind;
  return true;
}

// Each step needs the result of the one before: the variable name gives an address, the address
// gives the DPac name, and that name gives the file path.
bool NameToSource(const std::string& varName, std::string& dpacName, std::string& filePath, uint32_t flags) {
  if (!Client) return false;
  int16_t p = 0, e = 0, segment = 0, cell = 0;
  int32_t type = 0, kind = 0, status = 0;
  if (!VEKnameObjNameToVarAddr(Client, QualifiedName(varName).c_str(), &p, &e, &segment, &cell, &type, &kind, flags,
                               &status))
    return false;
  if (!VEKname::DPacAddrToDPacName(Client, p, e, segment, dpacName, flags, status)) return false;
  return VEKname::GetVEKLFilePath(Client, p, e, dpacName, filePath, flags, status) != 0;
}

// One object for the whole run, so callers may keep the reference. It holds no state and follows
// whichever project is open.
NameResolver& Resolver() {
  static ProjectNames names;
  return names;
}

PackageSource& Packages() {
  static ProjectPackages packages;
  return packages;
}

}  // namespace ModProj

namespace ModuleCls {

// Puts the address into the second line of the module's Exists.Mod, so ModuleDir has to be set
// first. It uses host and replaceWhole from the unnamed namespace above and therefore has to stay
// in the same source file.
bool WriteExistsModAddr(int16_t pla, int16_t ela) {
  const std::string path = ModProj::ModuleDir + "\\Exists.Mod";
  std::ifstream in(ModProj::host(path), std::ios::binary);
  if (!in) {
    Messages().ShowMessage("The file " + path + " is missing: the controller variables have no names.");
    return false;
  }
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // The CR is taken off here and every line gets CR LF again below, so a file with mixed line
    // ends comes out uniform.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (lines.size() < 2) {
    Messages().ShowMessage("The file " + path + " has no address line: the controller variables have no names.");
    return false;
  }
  std::string address = std::to_string(pla);
  // PLA is padded to 15 columns and ELA follows directly: 12 and 30 give "12", 13 spaces and "30".
  if (address.size() < 15) address.resize(15, ' ');
  lines[1] = address + std::to_string(ela);
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return ModProj::replaceWhole(path, bytes, "NewExists.Mod");
}

}  // namespace ModuleCls

}  // namespace vek::halda
