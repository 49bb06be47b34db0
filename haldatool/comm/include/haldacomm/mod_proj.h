// The module project: a project folder of the name service for the one controller of the open
// document (a temporary one under "Temp:", or the document's own module folder in VEK mode),
// and the resolution of controller variable names in it.
#pragma once

#include <cstdint>
#include <string>

#include "haldamodel/def_val_mgr.h"
#include "haldamodel/services.h"
#include "veknam/veknam.h"

namespace vek::halda {

/// What the module project reads of the application core; the program gives it the core's, the
/// tests their own.
class ModProjCore {
 public:
  virtual ~ModProjCore() = default;
  /// The translated program library root ("Alib:\Halda").
  virtual std::string GetLibRootPath() = 0;
  /// The translated program library folder of the document's model.
  virtual std::string GetProgramLibFolder() = 0;
  /// HaldaTool was started on a module folder of a project ("VEKMode" = "Yes").
  virtual bool IsVekMode() = 0;
  /// Sets the default value of catalogue parameter `number`.
  virtual void SetParamDefault(int number, int16_t value) = 0;
};

namespace ModProj {

extern std::string ProjectDir;
extern std::string ModuleDir;
extern bool IsTempProject;
extern VEKnameClient* Client;
extern int16_t Pla;
extern int16_t Ela;

/// The module name of every temporary project.
inline constexpr const char* kTempModuleName = "module01";

/// Installs the core's accessors (the caller keeps them alive).
void SetCore(ModProjCore* core);

/// Opens the module project of a document ("..." for a new one) for PLA:ELA and registers the
/// name client. A temporary project that cannot be completed is removed again.
bool Open(const std::string& docPath, int16_t pla, int16_t ela);
/// Unregisters the name client, removes a temporary project and clears the state.
void Close();
/// Moves the project to another address; the stored address writes nothing.
bool SetAddress(int16_t pla, int16_t ela);

std::string GetModuleName();
std::string GetProjectDir();
std::string GetModuleDir();
/// `ModuleLibrary` of the program library folder's "Exists.Mod" (default "Mod:\"), translated.
std::string GetModuleLibrary();

/// The name the name service is asked for: the module name, a point and `varName`.
std::string QualifiedName(const std::string& varName);
/// Resolves a variable of the module (the name service reports a name it does not know).
bool NameToAddr(const std::string& varName, int32_t& pla, int32_t& ela, int32_t& ln, int32_t& addr, int32_t& dataType,
                int32_t& dataClass);
/// The data package that holds the variable and its controller-language file.
bool NameToSource(const std::string& varName, std::string& dpacName, std::string& filePath, uint32_t flags);

/// The module register of three 74-byte records, written whole in place of the old one.
bool WriteModulesDir(int16_t pla, int16_t ela);
bool WriteModulesVek(int16_t pla, int16_t ela);

/// The module project's resolution as the model asks for it.
NameResolver& Resolver();
/// The module project's packages as the default values ask for them (no message for a name the
/// project does not know).
PackageSource& Packages();

}  // namespace ModProj

namespace ModuleCls {

/// Replaces the second line of the module folder's "Exists.Mod" by the address line: a new file
/// is written whole and renamed over the old one, which stays on any error.
bool WriteExistsModAddr(int16_t pla, int16_t ela);

}  // namespace ModuleCls

}  // namespace vek::halda
