// Value conversion by data type and the parameter sections of documents.
#include "haldamodel/param_cls.h"

#include <cmath>

#include "haldamodel/param_types.h"
#include "haldamodel/services.h"
#include "haldamodel/tes_param.h"
#include "vekglib/file_api.h"
#include "vekglib/virtual_drives.h"

namespace vek::halda {

namespace {

// Text numbers follow the data type codes: type 0 has text 330, type 5 has text 335.
constexpr int kFirstFormatText = 330;
constexpr int kFormatCount = 6;

std::array<std::string, kFormatCount> g_formatTexts;

}  // namespace

namespace TesParamCls {

void LoadFormatTexts() {
  // Must run before `GetFormatText`, which otherwise returns empty texts, and again if the texts
  // change, because copies are kept.
  for (int i = 0; i < kFormatCount; ++i) g_formatTexts[size_t(i)] = Texts().GetText(kFirstFormatText + i);
}

std::string GetFormatText(int dataType) {
  // A data type outside 0 to 5 gets the text of type 0 instead of reading past the array.
  if (dataType < 0 || dataType >= kFormatCount) dataType = 0;
  return g_formatTexts[size_t(dataType)];
}

std::string ValToStr(const Variant& value, int fmt, TesParamTypeIf* logType) {
  // A logical type decides the text alone; the rules below hold for parameters without one.
  if (logType) return logType->GetValAsStr(value, fmt);
  // The plain form uses the point whatever the user's locale, so a document written under one
  // locale reads the same under another.
  if (fmt == kFmtPlain) return ordinaryText(value, Separator::Point);
  if (value.kind() == VariantKind::Double || value.kind() == VariantKind::Single) {
    const double rounded = roundHalfEven(*value.number(), Texts().GetNoOfDecimals());
    // Going through a single limits the text to 7 digits: with two decimals 123456.789 is rounded
    // to 123456.79 and shown as 123456.8, with the user's separator.
    return ordinaryText(Variant(float(rounded)), Separator::User);
  }
  return ordinaryText(value, Separator::Point);
}

Variant StrToVal(int dataType, const std::string& text, int fmt, TesParamTypeIf* logType, bool& success) {
  // Set first so that the successful branches can return at once; the failing ones clear it and
  // return an empty value.
  success = true;
  if (logType) {
    std::string t = text;
    if (dataType == kTypeLogic && fmt == kFmtPlain) {
      // A text that is no boolean is a failed conversion.
      const std::optional<bool> b = readBoolean(t);
      if (!b) {
        success = false;
        return Variant();
      }
      // The logical type is given a number text, so "True" and a non-zero number such as "5" both
      // become "-1", and "False" becomes "0".
      t = *b ? "-1" : "0";
    }
    Variant v;
    // The value is returned even when the logical type refuses the text, so callers must look at
    // `success` first.
    success = logType->SetValAsStr(v, t, fmt);
    return v;
  }
  switch (dataType) {
    case kTypeLogic:
      if (const std::optional<bool> b = readBoolean(text)) return Variant(*b);
      break;
    case kTypeByte:
    case kTypeInteger:
      // The plain reading cannot fail: "12abc" gives 12 and an empty text 0. The result is a
      // double without a range check, whereas a user's entry below must be a whole 16-bit number
      // text, so 40000 is refused.
      if (fmt == kFmtPlain) return Variant(leadingNumber(text));
      if (const std::optional<int16_t> i = readUserInteger(text)) return Variant(*i);
      break;
    case kTypeReal:
      if (fmt == kFmtPlain) return Variant(leadingNumber(text));
      if (const std::optional<double> d = readUserDouble(text)) return Variant(*d);
      break;
    case kTypeText: return Variant(text);
    default: break;
  }
  // Reached by unreadable entries and by data types without a case.
  success = false;
  return Variant();
}

}  // namespace TesParamCls

namespace TesSub {

bool ProgramLibExists() {
  int32_t error = 0;
  const char* path = VEKTransVirtDrive("Alib:\\Halda", 0x80000001u, &error);
  // A drive that cannot be translated, giving a null or empty path, counts as a missing library.
  return path && *path && VEKfileFileExists(path) != 0;
}

std::string ReadKey(VEKINTPHANDLE section, const std::string& key, const std::string& def, bool* found) {
  const char* value = nullptr;
  const char* comment = nullptr;
  VEKINTPOBJECT object = VEKintpGetProfileParamByName(section, key.c_str(), &value, &comment, def.c_str(), nullptr, 0);
  // A look-up by name goes on from the last one of that name and answers none once past the last:
  // a key read before from this section is found by the second look-up.
  if (!object) object = VEKintpGetProfileParamByName(section, key.c_str(), &value, &comment, def.c_str(), nullptr, 0);
  // Tells whether the key exists, even when its value is undefined and the default is returned.
  if (found) *found = object != nullptr;
  // The value lies in a result slot: take it before anything else can use the slot.
  return value && value != VEKintpGetUndefinedAttr() ? value : def;
}

bool ReadParam(VEKINTPHANDLE section, TesParam& param) {
  bool found = false;
  // The default goes in as the fallback text, so a missing key resets the parameter to its default
  // instead of leaving the old value. The result tells the two cases apart.
  const std::string text = ReadKey(section, param.GetName(), param.GetDefValAsStr(kFmtPlain), &found);
  param.SetValAsStr(text, kFmtPlain);
  return found;
}

void ReadParams(VEKINTPHANDLE section, const ParamList& params) {
  for (const std::shared_ptr<TesParam>& p : params)
    if (p) ReadParam(section, *p);
}

bool SaveKey(VEKINTPHANDLE section, const std::string& key, const std::string& value) {
  VEKINTPOBJECT object = VEKintpNewProfileParam(key.c_str(), value.c_str(), VEKintpGetUndefinedAttr());
  if (!object) return false;
  // After a successful insertion the object belongs to the section; after a failed one it is still
  // ours and must be deleted.
  if (!VEKintpInsertIntpObjectLast(section, object)) {
    VEKintpDeleteIntpObject(&object);
    return false;
  }
  return true;
}

bool SaveParam(VEKINTPHANDLE section, TesParam& param) {
  // An unsupported parameter leaves no key behind, so a later read of that section gives it the
  // default.
  if (!param.IsSupported()) return false;
  // Written in the same plain form that `ReadParam` reads.
  return SaveKey(section, param.GetName(), param.GetValAsStr(kFmtPlain));
}

void SaveParams(VEKINTPHANDLE section, const ParamList& params) {
  for (const std::shared_ptr<TesParam>& p : params)
    if (p) SaveParam(section, *p);
}

void ReadList(VEKINTPHANDLE handle, const StorableList& objects) {
  for (const std::shared_ptr<StorableIf>& o : objects)
    if (o) o->ReadConfig(handle);
}

void SaveList(VEKINTPHANDLE handle, const StorableList& objects) {
  for (const std::shared_ptr<StorableIf>& o : objects)
    if (o) o->SaveConfig(handle);
}

void ReadOwnSection(VEKINTPHANDLE document, const std::string& name, const ParamList& params,
                    const StorableList& childrenInSection) {
  const char* comment = nullptr;
  VEKINTPHANDLE section = VEKintpGetProfileSectionByName(document, name.c_str(), &comment, nullptr, 0);
  // As for keys: a section looked up before is found by the second look-up.
  if (!section) section = VEKintpGetProfileSectionByName(document, name.c_str(), &comment, nullptr, 0);
  // Without the section neither parameters nor children are touched; the defaults apply only to
  // keys missing from a section that exists.
  if (!section) return;
  ReadParams(section, params);
  // The children read from the section's handle, not the document's, just as they are saved.
  ReadList(section, childrenInSection);
}

void SaveOwnSection(VEKINTPHANDLE document, const std::string& name, const ParamList& params,
                    const StorableList& childrenInSection) {
  VEKINTPHANDLE section = VEKintpNewProfileSectionHandle(name.c_str(), VEKintpGetUndefinedAttr(), 0, 0, "");
  if (!section) return;
  // The section is filled while still detached and joins the document last. If that fails, the
  // handle is deleted here with what was put in.
  SaveParams(section, params);
  SaveList(section, childrenInSection);
  if (!VEKintpInsertIntpHandleLast(document, section)) VEKintpDeleteIntpHandle(&section);
}

}  // namespace TesSub

}  // namespace vek::halda
