// HaldaTool's settings, folders, numbered texts and model accessors, and the start-up that reads
// the settings and builds the model.
#include "haldacore/tes_tool.h"

#include <cmath>

#include "haldacore/access_mgr.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/value.h"
#include "vekglib/intp_api.h"
#include "vekglib/messages.h"
#include "vekglib/virtual_drives.h"

namespace vek::halda {

namespace {

// Reads the tool's settings from a profile file and builds the model from the definition tables at
// start-up, then answers for folders, numbered texts and model objects. LoadToolSettings has to
// run first: it stores the settings in fields, runs the hooks and calls the builders in a fixed
// order. The setters keep field and profile file in step, while the accessors look objects up in
// the catalogue or the model collection and return null when there is nothing to give.
constexpr uint32_t kTranslateFlags = 0x80000001u;
constexpr uint32_t kMessageWarning = 1;
constexpr int kMissingText = 1;
constexpr int32_t kFirstRcpModel = 6800;

std::string settingsFileKey(const char* key) {
  return std::string("the setting ") + key + " of section [" + TesTool::kSettingsSection + "] in \"" +
         TesTool::kSettingsFile + "\"";
}

}  // namespace

TesTool::TesTool() = default;

// ---- settings

std::string TesTool::GetPrivateSetting(const std::string& key, const std::string& def) {
  const char* value = VEKintpGetProfileString(kSettingsFile, kSettingsSection, key.c_str(), def.c_str());
  return value ? std::string(value) : def;
}

void TesTool::SetPrivateSetting(const std::string& key, const std::string& value) {
  VEKintpSetProfileString(kSettingsFile, kSettingsSection, key.c_str(), value.c_str(), VEKINTP_SET_NO_TEST);
}

// Reads a number through its text, so a missing key yields the default. The range is tested after
// rounding: 32767.4 becomes 32767 and is kept, 32768 is refused with a warning. The finiteness
// test is needed because a NaN would pass both comparisons and make the cast undefined.
int16_t TesTool::readShort(const char* key, int16_t def) {
  const std::string text = GetPrivateSetting(key, std::to_string(def));
  const double rounded = roundHalfEven(leadingNumber(text), 0);
  if (!std::isfinite(rounded) || rounded < -32768 || rounded > 32767) {
    // The 16-bit reading would overflow: the key keeps its default.
    const std::string warning = "The value \"" + text + "\" of " + settingsFileKey(key) +
                                " is not a 16-bit number; the default " + std::to_string(def) + " is used.";
    VEKmsgPut(warning.c_str(), kMessageWarning);
    return def;
  }
  return int16_t(rounded);
}

// Booleans are written as "-1" and "0", but a reading of another nonzero number, such as "1", is
// true as well.
bool TesTool::readBool(const char* key, bool def) {
  return leadingNumber(GetPrivateSetting(key, def ? "-1" : "0")) != 0;
}

// A negative count is refused before field or file is touched, so both keep their former value.
void TesTool::SetNoOfDecimals(int16_t value) {
  if (value < 0) return;
  noOfDecimals_ = value;
  SetPrivateSetting("NoOfDecimals", std::to_string(value));
}

void TesTool::SetLockCfg(bool value) {
  lockCfg_ = value;
  SetPrivateSetting("LockCfg", value ? "-1" : "0");
}

void TesTool::SetAutoRefresh(bool value) {
  autoRefresh_ = value;
  SetPrivateSetting("AutoRefresh", value ? "-1" : "0");
}

void TesTool::SetAutoRefreshPeriod(int16_t value) {
  if (value < 1) return;
  autoRefreshPeriod_ = value;
  SetPrivateSetting("AutoRefreshPeriod", std::to_string(value));
}

void TesTool::SetOEMApplication(int16_t value) {
  oemApplication_ = value;
  SetPrivateSetting("OEMApplication", std::to_string(value));
}

// ---- start-up

void TesTool::LoadToolSettings(DefinitionTables& tables, const ToolHooks& hooks) {
  // The tables are kept by address and must outlive their use through the tool.
  tables_ = &tables;
  chartTextFile_ = kChartTextFile;
  currentModel_ = startupModel_;

  // The fields are filled directly and not through the setters, which would write the values back
  // to the profile file.
  noOfDecimals_ = readShort("NoOfDecimals", 2);
  lockCfg_ = readBool("LockCfg", false);
  autoRefresh_ = readBool("AutoRefresh", false);
  autoRefreshPeriod_ = readShort("AutoRefreshPeriod", 10);
  oemApplication_ = readShort("OEMApplication", 0);

  if (hooks.InitLatestVersion) hooks.InitLatestVersion();
  if (hooks.InitWorkFolder) hooks.InitWorkFolder("HaldaProgram");
  // Access and format texts have a built-in way when their hook is empty; the other hooks are
  // simply skipped.
  if (hooks.InitAccess)
    hooks.InitAccess();
  else
    AccessMgr::Init();
  if (hooks.LoadFormatTexts)
    hooks.LoadFormatTexts();
  else
    TesParamCls::LoadFormatTexts();

  // The builders get the tool itself and can ask it for what earlier ones have made, so keep this
  // order, including the controller module between holidays and categories. The timer is enabled
  // last, when settings and model are in place.
  HalTool::BuildCatalogue(*this, tables);
  tables.BuildMetrics(*this);
  tables.BuildControllers(*this);
  tables.BuildTimegroups(*this);
  tables.BuildHolidays(*this);
  CreateModule(hooks);
  tables.BuildCategories(*this);
  tables.BuildIoMetrics(*this);
  tables.BuildAlarms(*this);
  tables.BuildRunObjects(*this);

  if (hooks.EnableTimer) hooks.EnableTimer();
}

void TesTool::CreateModule(const ToolHooks& hooks) {
  if (hooks.CreateModule) module_ = hooks.CreateModule();
}

// ---- folders

std::string TesTool::TranslatePath(const std::string& path) {
  int32_t error = 0;
  const char* real = VEKTransVirtDrive(path.c_str(), kTranslateFlags, &error);
  return real ? std::string(real) : path;
}

std::string TesTool::GetProgramFolder() const { return TranslatePath("Prod:\\Program"); }
std::string TesTool::GetImagesFolder() const { return TranslatePath("Prod:\\Images"); }
std::string TesTool::GetDocumentationFolder() const { return TranslatePath("Prod:\\Documentation"); }
std::string TesTool::GetInvalidRefPicture() const { return GetImagesFolder() + "\\Invalid ref.bmp"; }

// The models divide at 6800: 6799 gives "\Rc1", 6800 gives "\Rcp1". The path still holds the
// untranslated root; GetProgramLibFolder translates it.
std::string TesTool::GetProgramLibPath() const {
  return libRoot_ + (currentModel_ < kFirstRcpModel ? "\\Rc1" : "\\Rcp1");
}

std::string TesTool::GetLibRootPath() const { return TranslatePath(libRoot_); }
std::string TesTool::GetProgramLibFolder() const { return TranslatePath(GetProgramLibPath()); }

// ---- texts

std::string TesTool::GetText(int number) {
  std::string text;
  GetTextEx(number, text);
  return text;
}

// The text is filled in even when the result is false because of its kind. GetText drops the
// result, so its callers cannot tell a missing text from a found one.
bool TesTool::GetTextEx(int number, std::string& text) {
  int32_t kind = 0;
  const char* found = VEKmsgGetClientMsg(kTextFile, uint32_t(number), 0, &kind);
  text = found ? std::string(found) : std::string();
  return found && kind != kMissingText;
}

// ---- model accessors

std::shared_ptr<TesParam> TesTool::GetParam(int number) const {
  // The index is checked before the catalogue is touched; a number outside it raises an assertion
  // message and gives null, which callers must expect.
  if (number < 0 || number >= kParamCount) {
    VEKmsgAssert(("TesTool.GetParam: the number " + std::to_string(number) + " lies outside 0 to 712").c_str(), 0);
    return nullptr;
  }
  return catalogue_[size_t(number)];
}

// A missing key is reported here, once for the accessors below. Their casts turn a null, or an
// object of another type, into null, so a null without a message means the type did not fit.
std::shared_ptr<ModelObject> TesTool::modelObject(const std::string& key) const {
  std::shared_ptr<ModelObject> found = models_.Find(key);
  if (!found) VEKmsgAssert(("TesTool: the model collection holds no '" + key + "'").c_str(), 0);
  return found;
}

std::shared_ptr<CfgCatSet> TesTool::GetCfgCatSet() const {
  return std::dynamic_pointer_cast<CfgCatSet>(modelObject("CfgCatSet"));
}

std::shared_ptr<TesContainer> TesTool::GetRunObjSet() const {
  return std::dynamic_pointer_cast<TesContainer>(modelObject("RunObjSet"));
}

std::shared_ptr<CfgCatIf> TesTool::GetIoCfg() const {
  const std::shared_ptr<CfgCatSet> set = GetCfgCatSet();
  return set ? set->GetCategory("IoCfg") : nullptr;
}

std::shared_ptr<CfgCatIf> TesTool::GetSysCfg() const {
  const std::shared_ptr<CfgCatSet> set = GetCfgCatSet();
  return set ? set->GetCategory("SysCfg") : nullptr;
}

// Without views nothing can be pending. The active view is validated only once the views are idle,
// since the second test is skipped otherwise.
bool TesTool::IsIdleAndValid() {
  if (!views_) return true;
  return views_->IsIdle() && views_->ValidateActiveView();
}

}  // namespace vek::halda
