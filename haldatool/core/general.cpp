// The document's section "General" (type, address, configuration version and model), the module
// folder's controller properties, and the configuration lock on the main window.
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "haldacore/hal_tool.h"
#include "haldacore/tes_tool.h"
#include "haldamodel/param_cls.h"
#include "haldamodel/value.h"

namespace vek::halda::HalTool {

namespace {

// Reads and writes the section that identifies a document and gives it its address, model and
// version. ReadGeneral takes address and model from the section itself or, in module mode, from
// the module values, which ReadControllerProps is expected to have filled before. A wrong type or
// a bad address refuses the document, but a missing or unreadable version part does not.
// WriteGeneral builds the section from the current parameters and version. UpdateLockCfg stands
// apart and passes the lock setting on to the main window.
constexpr int kParamModel = 340, kParamPla = 343, kParamEla = 344;
constexpr int kLockedTab = 7;
constexpr const char* kDocumentType = "HaldaTool";

/// The value of a key of the section; `def` when the key is missing.
std::string keyValue(VEKINTPHANDLE section, const char* key, const std::string& def, bool* present = nullptr) {
  const char* value = nullptr;
  const char* comment = nullptr;
  VEKINTPPOS pos = nullptr;
  const VEKINTPOBJECT found = VEKintpGetProfileParamByName(section, key, &value, &comment, def.c_str(), &pos, 0);
  // A missing key and a key that holds the default text return the same string; a caller that must
  // tell them apart passes present.
  if (present) *present = found != nullptr;
  return value ? std::string(value) : def;
}

VEKINTPHANDLE findSection(VEKINTPHANDLE profile, const char* name) {
  const char* comment = nullptr;
  VEKINTPPOS pos = nullptr;
  return VEKintpGetProfileSectionByName(profile, name, &comment, &pos, 0);
}

/// A whole decimal number that fits 16 bits, blanks around it allowed.
bool wholeShort(const std::string& text, int16_t& out) {
  const char* begin = text.c_str();
  while (*begin == ' ' || *begin == '\t') ++begin;
  if (!*begin) return false;
  char* end = nullptr;
  // strtol reports overflow through errno and does not clear it itself, so an old error would
  // otherwise refuse a good number.
  errno = 0;
  const long v = std::strtol(begin, &end, 10);
  if (end == begin || errno) return false;
  while (*end == ' ' || *end == '\t') ++end;
  // Anything but blanks after the digits refuses the text: " 254 " gives 254, while "254a" and
  // "40000" fail and leave out unchanged.
  if (*end || v < -32768 || v > 32767) return false;
  out = int16_t(v);
  return true;
}

/// A version part: the number of its leading digits, to the nearest 16-bit integer (halves to
/// the even one).
int16_t versionPart(const std::string& text) {
  const double v = roundHalfEven(leadingNumber(text), 0);
  // An unreadable part counts as 0 and does not refuse the document. The limits below come before
  // the cast, which is undefined for a double outside the 16-bit range: 40000 gives 32767.
  if (!std::isfinite(v)) return 0;
  if (v < -32768) return -32768;
  if (v > 32767) return 32767;
  return int16_t(v);
}

/// An integer property in decimal: leading blanks and zeros go.
std::string decimalOf(const std::string& text) {
  const double v = leadingNumber(text);
  // Only whole numbers are rewritten, so "030" becomes "30"; a fraction or a text without a number
  // comes back as it was.
  if (!std::isfinite(v) || std::trunc(v) != v) return text;
  return std::to_string(static_cast<long long>(v));
}

}  // namespace

bool ReadGeneral(TesTool& tool, VEKINTPHANDLE document, int16_t& pla, int16_t& ela, VersionRecord& version) {
  // The fallback address is in place before the first check, so a refusal returns 254 and 30;
  // version is then left untouched.
  pla = 254;
  ela = 30;
  const VEKINTPHANDLE general = findSection(document, "General");
  if (!general) return false;
  if (keyValue(general, "Type", "") != kDocumentType) return false;

  std::string plaText, elaText, modelText;
  if (tool.GetModuleMode()) {
    const ModuleModeValues& m = tool.ModuleValues();
    plaText = m.pla;
    elaText = m.ela;
    modelText = m.model;
    // Without the properties' values the document cannot be given its address.
    if (modelText.empty()) return false;
  } else {
    plaText = keyValue(general, "Pla", "254");
    elaText = keyValue(general, "Ela", "30");
    modelText = keyValue(general, "HaldaHardware", std::to_string(TesTool::kDefaultModel));
  }
  int16_t p = 0, e = 0;
  // Both parts are checked before either is stored, so the caller does not get one new and one
  // fallback value.
  if (!wholeShort(plaText, p) || !wholeShort(elaText, e)) return false;
  pla = p;
  ela = e;
  // Stored as text and not checked against the known models; TesTool::OpenDocument turns it into a
  // number.
  tool.GetParam(kParamModel)->Value = Variant(modelText);

  const VersionRecord& newest = VerMgr::GetLatestVersion();
  bool branchPresent = false;
  version.major = versionPart(keyValue(general, "VerMajor", std::to_string(newest.major)));
  version.minor = versionPart(keyValue(general, "VerMinor", std::to_string(newest.minor)));
  const std::string branch = keyValue(general, "VerBranch", "1", &branchPresent);
  // A missing branch means 1, whereas the other three parts fall back to the newest version's.
  version.branch = branchPresent ? versionPart(branch) : 1;
  version.number = versionPart(keyValue(general, "VerNumber", std::to_string(newest.number)));
  return true;
}

void ReadControllerProps(TesTool& tool, VEKINTPHANDLE properties) {
  const VEKINTPHANDLE controller = findSection(properties, "Controller");
  if (!controller) return;
  ModuleModeValues& m = tool.ModuleValues();
  bool present = false;
  std::string value = keyValue(controller, "Pla", "254", &present);
  // Only keys that are present replace a module value; for a missing key or section the earlier
  // value stays.
  if (present) m.pla = decimalOf(value);
  value = keyValue(controller, "Ela", "30", &present);
  if (present) m.ela = decimalOf(value);
  value = keyValue(controller, "Model", std::to_string(TesTool::kDefaultModel), &present);
  if (present) m.model = decimalOf(value);
}

void WriteGeneral(TesTool& tool, VEKINTPHANDLE document) {
  const char* none = VEKintpGetUndefinedAttr();
  VEKINTPHANDLE general = VEKintpNewProfileSectionHandle("General", none, 0, 0, nullptr);
  if (!general) return;
  // The version in force is written, which for an opened document is the one it was read with and
  // not the newest.
  const VersionRecord& v = VerMgr::GetVersion();
  const std::pair<const char*, std::string> keys[] = {
      {"Type", kDocumentType},
      {"Pla", tool.GetParam(kParamPla)->GetValAsStr(kFmtPlain)},
      {"Ela", tool.GetParam(kParamEla)->GetValAsStr(kFmtPlain)},
      {"VerMajor", std::to_string(v.major)},
      {"VerMinor", std::to_string(v.minor)},
      {"VerBranch", std::to_string(v.branch)},
      {"VerNumber", std::to_string(v.number)},
      {"HaldaHardware", tool.GetParam(kParamModel)->GetValAsStr(kFmtPlain)},
  };
  for (const auto& [key, value] : keys)
    VEKintpInsertIntpObjectLast(general, VEKintpNewProfileParam(key, value.c_str(), none));
  VEKintpInsertIntpHandleLast(document, general);
}

void UpdateLockCfg(TesTool& tool) {
  TesToolViewIf* views = tool.Views();
  if (!views) return;
  const bool enabled = !tool.GetLockCfg();
  views->EnableTab(kLockedTab, enabled);
  for (const char* key : {"SET_DEF_VAL", "CHANGE_ADDR", "RELOAD_MODULE"}) views->EnableMenuItem("TOOLS", key, enabled);
}

}  // namespace vek::halda::HalTool
