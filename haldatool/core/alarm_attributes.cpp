// The module folder's alarm attribute file "Alarms.Atr": after each save in module mode its
// alarm points take the document's alarm classes and alarm-active setting.
#include <optional>

#include "haldacore/tes_tool.h"
#include "haldamodel/value.h"
#include "toolcommon/wrappers.h"
#include "vekglib/file_api.h"
#include "vekglib/intp_api.h"

namespace vek::halda {

namespace {

namespace VEKintpDLL = toolcommon::VEKintpDLL;
using toolcommon::fromAnsi;
using toolcommon::toAnsi;

constexpr uint32_t kMayBeMissing = 0x1000000;
constexpr int kFirstClassParam = 703;
constexpr int kAlarmActiveParam = 458;
constexpr int kLastPoint = 9;

const char* const kCategories[] = {"AlarmsClassA", "AlarmsClassB", "AlarmsClassC", "EventPoints"};
const char* const kClasses[] = {"A", "B", "C", "D"};

bool isCategoryWord(const std::string& text) {
  for (const char* word : kCategories)
    if (text == word) return true;
  return false;
}

/// The parameter object of that key in the section, with its value; null when missing.
VEKINTPOBJECT param(VEKINTPHANDLE section, const char* key, std::string& value) {
  std::u16string v, comment;
  VEKINTPPOS position = nullptr;
  VEKintpResetIntpHandlePos(section, 1, 0);
  VEKINTPOBJECT found = VEKintpDLL::GetProfileParamByName(section, fromAnsi(key), v, comment, u"", position, 0);
  value = found ? toAnsi(v) : std::string();
  return found;
}

void setValue(VEKINTPOBJECT object, const std::string& value) { VEKintpSetAttributeAt(object, 1, value.c_str()); }

std::optional<int16_t> paramValue(const TesTool& tool, int number) {
  const std::shared_ptr<TesParam> p = tool.GetParam(number);
  return p ? toInteger(p->Value) : std::nullopt;
}

/// Brings one alarm point's section in line with alarm class c; `active` is parameter 458.
void updatePoint(VEKINTPHANDLE section, int c, int active) {
  const bool event = c == 3;
  const bool call = event ? active == 2 : active == 1 || active == 3;
  const bool show = event ? active == 2 || active == 3 : active == 1 || active == 3;
  const bool known = c >= 0 && c <= 3;
  std::string value;
  if (VEKINTPOBJECT category = param(section, "Category", value); category && known && isCategoryWord(value))
    setValue(category, kCategories[c]);
  if (VEKINTPOBJECT object = param(section, "Call", value)) setValue(object, call ? "Yes" : "No");
  if (VEKINTPOBJECT object = param(section, "ShowInComp", value)) setValue(object, show ? "Yes" : "No");
  if (VEKINTPOBJECT object = param(section, "Class", value)) {
    if (known) setValue(object, kClasses[c]);
  } else if (known) {
    const std::string undefined = toAnsi(VEKintpDLL::GetUndefinedAttr());
    VEKintpInsertIntpObjectLast(section, VEKintpNewProfileParam("Class", kClasses[c], undefined.c_str()));
  }
}

}  // namespace

void TesTool::WriteAlarmAttributes(const std::string& documentPath) {
  const size_t slash = documentPath.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string(".") : documentPath.substr(0, slash);
  const std::string path = folder + "\\Alarms.Atr";

  // The file is read under a lock of its own: the document keeps the lock it holds.
  VEKFILE file = nullptr;
  uint32_t error = 0;
  if (VEKfileOpenReadLock(path.c_str(), &file, kMayBeMissing, &error, nullptr) != VEK_TRUE) {
    if (file) VEKfileClose(&file);
    return;
  }
  VEKINTPHANDLE profile = nullptr;
  uint32_t status = 0;
  const bool parsed = VEKintpReadProfileFile(file, &profile, nullptr, 0, &status, path.c_str()) == VEK_TRUE;
  VEKfileClose(&file);
  // A file that does not read as a profile is left as it is.
  if (!parsed) {
    if (profile) VEKintpDeleteIntpHandle(&profile);
    return;
  }

  const int active = paramValue(*this, kAlarmActiveParam).value_or(0);
  std::u16string name, comment;
  VEKINTPPOS position = nullptr;
  while (VEKINTPHANDLE section = VEKintpDLL::GetNextProfileSection(profile, name, comment, position)) {
    std::string pointText;
    param(section, "Point", pointText);
    const std::optional<double> read = readDouble(pointText, Separator::Point);
    const int point = read && *read >= -1e6 && *read <= 1e6 ? int(*read) : 0;
    // Only points 1 to 9 have an alarm class; any other section is written back as it was.
    if (read && *read == point && point >= 1 && point <= kLastPoint) {
      const std::optional<int16_t> c = paramValue(*this, kFirstClassParam + point);
      updatePoint(section, c ? *c : -1, active);
    }
    if (point >= kLastPoint) break;
  }
  VEKintpWriteToFile(profile, path.c_str(), 0, &status, nullptr);
  VEKintpDeleteIntpHandle(&profile);
}

}  // namespace vek::halda
