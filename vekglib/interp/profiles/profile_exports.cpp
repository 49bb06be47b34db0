// The profile family of the C interface: sections and parameters by name and in order, new
// profiles, sections and parameters, and single values of settings files read and changed in
// place.
#include <string>

#include "interp/model/handle_check.h"
#include "interp/profiles/profile_calls.h"
#include "interp/profiles/profile_intp.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "settings/settings_values.h"
#include "text/undefined_marker.h"
#include "vekglib/bstr.h"
#include "vekglib/intp_api.h"
#include "vekglib/messages.h"
#include "vekglib/text.h"
#include "vekglib/tls.h"

using namespace vek;

namespace {

// Serves the profile calls of the C interface in narrow, wide and BSTR forms over shared helpers,
// so the forms differ mainly in text conversion and in how texts go back. Handle calls check the
// item first, then search or walk the section or profile behind it and return texts through
// numbered result slots or new BSTRs. The settings calls need no handle: the wide ones narrow
// their arguments and the settings layer does the work. Slot numbers are reused between calls, so
// a caller should copy a returned text before calling again.
constexpr uint32_t kQuietBit = 0x80000000u;

using intp::narrow;
using intp::orNull;

// Callers must be ready for null when the item is not a usable H. The function text passed in is
// not always the export's name: the look-up VEKintpGetProfileParamByName passes
// VEKintpGetProfileParameterByName.
template <class H>
H* handleOf(CObject* item, const char* function) {
  return intp::checkedHandle<H>(item, function);
}

// Attribute `index` of a parameter in the width T; the undefined marker when it has none.
template <class T>
std::basic_string<T> attribute(IIntpObjectHandle& object, uint16_t index) {
  // The index is compared with the size before the fetch, so an object with only a name and a
  // value gives the marker for index 2. A fetch that fails ends in the marker too.
  std::basic_string<T> text;
  if (index < object.GetSize() && object.GetByNum(index, text)) return text;
  return intp::undefinedMarker<T>();
}

// The two overloads let the templates store a result by slot number without knowing their width.
const char* slotText(int slot, const std::string& text) { return rt::setResultA(slot, text); }
const char16_t* slotText(int slot, const std::u16string& text) { return rt::setResultW(slot, text); }

// With a null out the text is not stored at all, so the slot keeps what it held before.
template <class T>
void setOut(const T** out, int slot, const std::basic_string<T>& text) {
  if (out) *out = slotText(slot, text);
}

// Puts a new BSTR into the caller's variable, which the caller then owns. A null out is skipped
// without allocating.
void replaceBstr(BSTR* out, const std::u16string& text) {
  if (!out) return;
  // The old content is freed first, so callers must initialise their variables; an uninitialised
  // one would be passed to bstrFree as garbage.
  bstrFree(*out);
  *out = bstrAlloc(text);
}

// The message goes to the section's own sink and names the section by its message description, so
// the caller of the look-up needs no sink of its own.
void reportMissingParameter(CIntpHandle2D& section, const std::string& name, uint32_t flags) {
  const std::string text =
      "Can not find the profile parameter '" + name + "' in " + intp::toNarrow(section.GetMessageDescription()) + ".";
  // Only the top bit of the caller's flags is passed on: 0x80000001 arrives at the sink as
  // 0x80000000.
  section.GetErrorSink()->Report(text.c_str(), flags & kQuietBit);
}

// The look-up shared by the narrow and wide forms: the object, its value and comment, or the
// default as value.
template <class T>
IIntpObjectHandle* parameterByName(CIntpHandle2D& section, const std::string& name, std::basic_string<T>& value,
                                   std::basic_string<T>& comment, bool& found, IntpPosition* position, uint32_t flags) {
  // The position goes through as it came, and profileParameter below passes null for it.
  IIntpObjectHandle* object = section.GetByName(name.c_str(), position);
  found = object != nullptr;
  if (object) {
    value = attribute<T>(*object, 1);
    comment = attribute<T>(*object, 2);
    // The attributes were read here on the caller's behalf; resetting the cursor lets the caller
    // read the object from its start.
    object->ResetCursor();
    return object;
  }
  // On a miss only the comment is set. The value keeps what the caller put there, so each caller
  // chooses between its default and the marker by looking at found or at the null result.
  comment = intp::undefinedMarker<T>();
  if (flags & VEKINTP_REPORT_MISSING) reportMissingParameter(section, name, flags);
  return nullptr;
}

// Fetches the next object and its name, value and comment as texts 0 to 2. The caller holds the
// walk's state in position.
template <class T>
IIntpObjectHandle* nextParameter(CIntpHandle2D* section, std::basic_string<T> texts[3], IntpPosition* position) {
  IIntpObjectHandle* object = section ? section->GetNext(position) : nullptr;
  // A null section and the end of the walk both fill all three texts with the marker, so callers
  // can store them without testing the object first.
  for (uint16_t i = 0; i < 3; ++i) texts[i] = object ? attribute<T>(*object, i) : intp::undefinedMarker<T>();
  if (object) object->ResetCursor();
  return object;
}

// The narrow and wide section walks: name in slot 3 and comment in slot 4, the marker at the end.
template <class T>
CIntpHandle2D* nextSection(CObject* item, const T** nameOut, const T** commentOut, IntpPosition* position) {
  auto* profile = handleOf<CIntpHandle3D>(item, "VEKintpGetNextProfileSection");
  // A bad handle is treated like the end of the walk: null comes back and both texts are the
  // marker.
  CIntpHandle2D* section = profile ? profile->GetNext(position) : nullptr;
  std::basic_string<T> name = intp::undefinedMarker<T>(), comment = intp::undefinedMarker<T>();
  if (section) {
    // Sections keep their name in UTF-16 and their comment in 8-bit text, so the narrow form has
    // to convert the name and the wide form the comment.
    if constexpr (std::is_same_v<T, char>) {
      name = intp::toNarrow(section->GetName());
    } else {
      name = section->GetName();
    }
    // Only CSectionIntpHandle carries a comment; for another kind of two-dimensional handle the
    // marker stays.
    if (auto* s = dynamic_cast<CSectionIntpHandle*>(section)) {
      if constexpr (std::is_same_v<T, char>) {
        comment = s->GetComment();
      } else {
        comment = intp::toWide(s->GetComment());
      }
    }
  }
  setOut(nameOut, 3, name);
  setOut(commentOut, 4, comment);
  return section;
}

// The narrow and wide look-up exports: found, value in slot 4 and comment in slot 5; not found,
// the marker as comment and the default (copied into slot 2) or, when reporting, the marker as value.
template <class T>
IIntpObjectHandle* parameterExport(CObject* item, const std::string& name, const T** value, const T** comment,
                                   const T* def, IntpPosition* position, uint32_t flags) {
  auto* section = handleOf<CIntpHandle2D>(item, "VEKintpGetProfileParameterByName");
  std::basic_string<T> v, c;
  bool found = false;
  // A rejected handle leaves found false, so it takes the same path as a missing parameter and is
  // told apart below by the null section.
  IIntpObjectHandle* object = section ? parameterByName(*section, name, v, c, found, position, flags) : nullptr;
  if (found) {
    setOut(value, 4, v);
    setOut(comment, 5, c);
    return object;
  }
  if (comment) *comment = intp::undefinedMarker<T>();
  if (value) {
    // With flags 0 and the default "10", a miss returns a copy of "10". With
    // VEKINTP_REPORT_MISSING the marker wins over the default, and a rejected handle gives the
    // marker too. A null default without that flag gives a null value, not the marker, unlike the
    // BSTR form.
    if (!section || (flags & VEKINTP_REPORT_MISSING)) {
      *value = intp::undefinedMarker<T>();
    } else {
      *value = def ? slotText(2, std::basic_string<T>(def)) : nullptr;
    }
  }
  return nullptr;
}

// The narrow and wide walks: name, value and comment in slots 2 to 4.
template <class T>
IIntpObjectHandle* nextParameterExport(CObject* item, const T** name, const T** value, const T** comment,
                                       IntpPosition* position) {
  // Slots 3 and 4 also hold the name and comment of the section walk. In nested loops of the same
  // width, the first parameter fetched takes over the slot of the section's name, so copy that
  // name before walking the parameters.
  auto* section = handleOf<CIntpHandle2D>(item, "VEKintpGetNextProfileParameter");
  std::basic_string<T> texts[3];
  IIntpObjectHandle* object = nextParameter(section, texts, position);
  setOut(name, 2, texts[0]);
  setOut(value, 3, texts[1]);
  setOut(comment, 4, texts[2]);
  return object;
}

// Builds a three-attribute object that the caller takes over. Both classes are filled with UTF-16
// texts through Set, so the choice of width affects only how the object keeps them. The casts give
// the conditional operator one common type.
IIntpObjectHandle* newParameter(bool wide, const std::u16string texts[3], IIntpError* sink) {
  IIntpObjectHandle* object = wide ? static_cast<IIntpObjectHandle*>(new CIntpObjectHandleW(3, sink))
                                   : static_cast<IIntpObjectHandle*>(new CIntpObjectHandleA(3, sink));
  for (uint16_t i = 0; i < 3; ++i) object->Set(i, texts[i].c_str());
  return object;
}

// Null becomes the marker while an empty text stays empty, which keeps a missing comment distinct
// from an empty one.
std::u16string wideOrMarker(const char16_t* text) { return text ? std::u16string(text) : intp::undefinedAttrW(); }
std::u16string wideOrMarker(const char* text) { return text ? intp::toWide(text) : intp::undefinedAttrW(); }

}  // namespace

// The look-up for library code that already holds a section: it takes no default and drops the
// comment. Because a miss leaves value untouched, a caller can preload it with a default.
IIntpObjectHandle* intp::profileParameter(CIntpHandle2D& section, const std::string& name, std::string& value,
                                          uint32_t flags) {
  std::string comment;
  bool found = false;
  return parameterByName(section, name, value, comment, found, nullptr, flags);
}

// ---- sections

VEKINTPHANDLE vek::intp::getProfileSectionByName(VEKINTPHANDLE item, const char* name, const char** comment,
                                                 VEKINTPPOS* position, uint32_t flags) {
  auto* profile = handleOf<CIntpHandle3D>(item, "VEKintpGetProfileSectionByName");
  // The marker is set before the handle is checked, so the comment is defined on both failure
  // paths as well.
  if (comment) *comment = intp::undefinedAttr();
  if (!profile) return nullptr;
  // A null name is searched for as the empty name.
  const std::string key = name ? name : "";
  CIntpHandle2D* section = profile->GetByName(key.c_str(), position);
  if (!section) {
    if (flags & VEKINTP_REPORT_MISSING) {
      const std::string text =
          "Can not find the profile section '" + key + "' in " + intp::toNarrow(profile->GetDescription()) + ".";
      profile->GetErrorSink()->Report(text.c_str(), flags & kQuietBit);
    }
    return nullptr;
  }
  // This pointer leads into the section's own comment, not into a result slot. It is good only
  // while the section exists and its comment is unchanged.
  if (auto* s = dynamic_cast<CSectionIntpHandle*>(section); s && comment) *comment = s->GetComment().c_str();
  return section;
}

VEK_API VEKINTPHANDLE VEKintpGetProfileSectionByName(VEKINTPHANDLE item, const char* name, const char** comment,
                                                     VEKINTPPOS* position, uint32_t flags) {
  return vek::intp::getProfileSectionByName(item, name, comment, position, flags);
}

VEK_API VEKINTPHANDLE VEKintpGetNextProfileSection(VEKINTPHANDLE item, const char** name, const char** comment,
                                                   VEKINTPPOS* position) {
  return nextSection(item, name, comment, position);
}

VEKINTPHANDLE vek::intp::getNextProfileSectionW(VEKINTPHANDLE item, const char16_t** name, const char16_t** comment,
                                                VEKINTPPOS* position) {
  return nextSection(item, name, comment, position);
}

VEK_API VEKINTPHANDLE VEKintpGetNextProfileSectionW(VEKINTPHANDLE item, const char16_t** name, const char16_t** comment,
                                                    VEKINTPPOS* position) {
  return vek::intp::getNextProfileSectionW(item, name, comment, position);
}

// Returns VEK_FALSE only when the handle is rejected; the two texts are set in that case too, to
// the marker.
VEK_API int32_t VEKintpGetProfileSectionNameW(VEKINTPHANDLE item, const char16_t** name, const char16_t** comment) {
  auto* section = handleOf<CIntpHandle2D>(item, "VEKintpGetProfileSectionName");
  std::u16string n = intp::undefinedAttrW(), c = intp::undefinedAttrW();
  if (section) {
    // An empty name and an undefined one are both returned as the marker, so a caller has one case
    // to test for a nameless section.
    if (!section->GetName().empty() && !intp::isUndefinedW(section->GetName())) n = section->GetName();
    if (auto* s = dynamic_cast<CSectionIntpHandle*>(section)) c = intp::toWide(s->GetComment());
  }
  setOut(name, 3, n);
  setOut(comment, 4, c);
  return section ? VEK_TRUE : VEK_FALSE;
}

// ---- parameters

VEK_API VEKINTPOBJECT VEKintpGetProfileParamByName(VEKINTPHANDLE item, const char* name, const char** value,
                                                   const char** comment, const char* def, VEKINTPPOS* position,
                                                   uint32_t flags) {
  return parameterExport(item, std::string(name ? name : ""), value, comment, def, position, flags);
}

VEK_API VEKINTPOBJECT VEKintpGetProfileParamByNameW(VEKINTPHANDLE item, const char16_t* name, const char16_t** value,
                                                    const char16_t** comment, const char16_t* def, VEKINTPPOS* position,
                                                    uint32_t flags) {
  // The search runs on narrow names whatever the caller's width, so a wide name is matched by its
  // narrowed form while value and comment come back wide.
  return parameterExport(item, narrow(name), value, comment, def, position, flags);
}

VEKINTPOBJECT vek::intp::getProfileParamByNameWBSTR(VEKINTPHANDLE item, const char16_t* name, BSTR* value,
                                                    BSTR* comment, const char16_t* def, VEKINTPPOS* position,
                                                    uint32_t flags) {
  auto* section = intp::checkedHandle<CIntpHandle2D>(
      item, "Input\terror in VEKintpGetProfileParameterByName. The interpretation handle is\tNULL!",
      "Input error in VEKintpGetProfileParameterByName.\tThe\tinterpretation handle is an\tinvalid\tpointer!");
  // Even with a rejected handle the caller's old BSTRs are freed and replaced, so the variables
  // hold texts to be freed after a failed call as well.
  if (!section) {
    replaceBstr(value, intp::undefinedAttrW());
    replaceBstr(comment, intp::undefinedAttrW());
    return nullptr;
  }
  std::u16string v, c;
  bool found = false;
  IIntpObjectHandle* object = parameterByName(*section, narrow(name), v, c, found, position, flags);
  // The marker is used when misses are to be reported or when there is no default. A null def
  // therefore gives marker text here, where the slot forms return a null pointer.
  if (!found)
    v = (flags & VEKINTP_REPORT_MISSING) || !def ? std::u16string(intp::undefinedAttrW()) : std::u16string(def);
  replaceBstr(value, v);
  replaceBstr(comment, c);
  return object;
}

VEK_API VEKINTPOBJECT VEKintpGetProfileParamByNameWBSTR(VEKINTPHANDLE item, const char16_t* name, BSTR* value,
                                                        BSTR* comment, const char16_t* def, VEKINTPPOS* position,
                                                        uint32_t flags) {
  return vek::intp::getProfileParamByNameWBSTR(item, name, value, comment, def, position, flags);
}

VEK_API VEKINTPOBJECT VEKintpGetNextProfileParam(VEKINTPHANDLE item, const char** name, const char** value,
                                                 const char** comment, VEKINTPPOS* position) {
  return nextParameterExport(item, name, value, comment, position);
}

VEK_API VEKINTPOBJECT VEKintpGetNextProfileParamW(VEKINTPHANDLE item, const char16_t** name, const char16_t** value,
                                                  const char16_t** comment, VEKINTPPOS* position) {
  return nextParameterExport(item, name, value, comment, position);
}

VEKINTPOBJECT vek::intp::getNextProfileParamBSTR(VEKINTPHANDLE item, BSTR* name, BSTR* value, BSTR* comment,
                                                 VEKINTPPOS* position) {
  auto* section = handleOf<CIntpHandle2D>(item, "VEKintpGetNextProfileParameter");
  std::u16string texts[3];
  IIntpObjectHandle* object = nextParameter(section, texts, position);
  // A loop can reuse the same three variables, since each call frees the texts of the one before.
  // The call that ends the walk still stores three marker strings, which the caller has to free.
  replaceBstr(name, texts[0]);
  replaceBstr(value, texts[1]);
  replaceBstr(comment, texts[2]);
  return object;
}

VEK_API VEKINTPOBJECT VEKintpGetNextProfileParamBSTR(VEKINTPHANDLE item, BSTR* name, BSTR* value, BSTR* comment,
                                                     VEKINTPPOS* position) {
  return vek::intp::getNextProfileParamBSTR(item, name, value, comment, position);
}

// ---- building profiles

VEK_API VEKINTPHANDLE VEKintpNewProfileIntpHandleEx(const char* name, uint32_t flags, uint32_t, const char* description,
                                                    IIntpError* sink) {
  vek::rt::syncThread();
  // The constructor takes a null or empty description to mean a text made from the name: for a.ini
  // it becomes "the profile 'a.ini'".
  return new CProfileIntpHandle(name, sink, flags, description);
}

VEK_API VEKINTPHANDLE VEKintpNewProfileIntpHandle(const char* name, uint32_t flags, uint32_t reserved,
                                                  const char* description) {
  return VEKintpNewProfileIntpHandleEx(name, flags, reserved, description, nullptr);
}

VEK_API VEKINTPHANDLE VEKintpNewProfileSectionHandleEx(const char* name, const char* comment, uint32_t flags, uint32_t,
                                                       const char* description, IIntpError* sink) {
  vek::rt::syncThread();
  // A null name becomes the empty name here, while a null comment is passed on and turned into the
  // marker by the constructor.
  return new CSectionIntpHandle(name ? name : "", comment, sink, flags, description);
}

VEK_API VEKINTPHANDLE VEKintpNewProfileSectionHandle(const char* name, const char* comment, uint32_t flags,
                                                     uint32_t reserved, const char* description) {
  return VEKintpNewProfileSectionHandleEx(name, comment, flags, reserved, description, nullptr);
}

// Makes the 8-bit object on every system and gives it no sink, whereas the Ex form chooses the
// width by the system and takes a sink.
VEK_API VEKINTPOBJECT VEKintpNewProfileParam(const char* name, const char* value, const char* comment) {
  vek::rt::syncThread();
  auto* object = new CIntpObjectHandleA(3, nullptr);
  object->Set(0, name ? name : intp::undefinedAttr());
  object->Set(1, value ? value : intp::undefinedAttr());
  object->Set(2, comment ? comment : intp::undefinedAttr());
  return object;
}

VEK_API VEKINTPOBJECT VEKintpNewProfileParamEx(const char* name, const char* value, const char* comment,
                                               IIntpError* sink) {
  vek::rt::syncThread();
  // The texts are widened first because newParameter takes UTF-16 only, even when the object it
  // builds is the 8-bit one.
  const std::u16string texts[3] = {wideOrMarker(name), wideOrMarker(value), wideOrMarker(comment)};
  return newParameter(intp::isDoubleByteSystem(), texts, sink);
}

VEKINTPOBJECT vek::intp::newProfileParamExW(const char16_t* name, const char16_t* value, const char16_t* comment,
                                            IIntpError* sink) {
  vek::rt::syncThread();
  const std::u16string texts[3] = {wideOrMarker(name), wideOrMarker(value), wideOrMarker(comment)};
  // The width is fixed to wide here, so the caller's UTF-16 texts are not reduced to 8 bits on any
  // system.
  return newParameter(true, texts, sink);
}

VEK_API VEKINTPOBJECT VEKintpNewProfileParamExW(const char16_t* name, const char16_t* value, const char16_t* comment,
                                                IIntpError* sink) {
  return vek::intp::newProfileParamExW(name, value, comment, sink);
}

// ---- settings values in place

VEK_API const char* VEKintpGetProfileString(const char* file, const char* section, const char* key, const char* def) {
  vek::rt::syncThread();
  // Slot 1 is used by the two string getters only; reading a setting leaves the texts of the
  // handle calls in slots 2 to 5 alone.
  return rt::setResultA(1, settings::getProfileString(file, section, key, def));
}

VEK_API const char16_t* VEKintpGetProfileStringW(const char16_t* file, const char16_t* section, const char16_t* key,
                                                 const char16_t* def) {
  vek::rt::syncThread();
  // The narrowed copies are named locals so that the pointers made from them last through the
  // call. orNull is given the original pointer as well, so that a null argument reaches the
  // settings layer as null and not as an empty text.
  const std::string f = narrow(file), s = narrow(section), k = narrow(key), d = narrow(def);
  return rt::setResultW(
      1, intp::toWide(settings::getProfileString(orNull(file, f), orNull(section, s), orNull(key, k), orNull(def, d))));
}

VEK_API int32_t VEKintpGetProfileInt(const char* file, const char* section, const char* key, int32_t def) {
  vek::rt::syncThread();
  return settings::getProfileInt(file, section, key, def);
}

VEK_API int32_t VEKintpGetProfileIntW(const char16_t* file, const char16_t* section, const char16_t* key, int32_t def) {
  // syncThread is left to the narrow form this forwards to; the other wide setters and getters
  // without a call of their own rely on the same.
  const std::string f = narrow(file), s = narrow(section), k = narrow(key);
  return VEKintpGetProfileInt(orNull(file, f), orNull(section, s), orNull(key, k), def);
}

VEK_API int32_t VEKintpGetProfileLogic(const char* file, const char* section, const char* key, int32_t def) {
  vek::rt::syncThread();
  // Any non-zero default counts as true, so 5 is passed on as true, and the answer is reduced to
  // VEK_TRUE or VEK_FALSE.
  return settings::getProfileLogic(file, section, key, def != 0) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKintpGetProfileLogicW(const char16_t* file, const char16_t* section, const char16_t* key,
                                        int32_t def) {
  const std::string f = narrow(file), s = narrow(section), k = narrow(key);
  return VEKintpGetProfileLogic(orNull(file, f), orNull(section, s), orNull(key, k), def);
}

VEK_API int32_t VEKintpSetProfileString(const char* file, const char* section, const char* key, const char* value,
                                        uint32_t flags) {
  vek::rt::syncThread();
  // The last argument is true only for texts supplied by the caller; the integer and logic setters
  // pass false with the texts they make themselves.
  return settings::setProfileString(file, section, key, value, flags, true) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKintpSetProfileStringW(const char16_t* file, const char16_t* section, const char16_t* key,
                                         const char16_t* value, uint32_t flags) {
  const std::string f = narrow(file), s = narrow(section), k = narrow(key), v = narrow(value);
  // A null value stays null on its way down, so the settings layer can tell it from an empty text.
  return VEKintpSetProfileString(orNull(file, f), orNull(section, s), orNull(key, k), orNull(value, v), flags);
}

VEK_API int32_t VEKintpSetProfileInt(const char* file, const char* section, const char* key, int32_t value,
                                     uint32_t flags) {
  vek::rt::syncThread();
  // The number is stored as decimal text, -5 as "-5". The temporary string lives until the full
  // expression ends, so its pointer is valid throughout the call.
  return settings::setProfileString(file, section, key, std::to_string(value).c_str(), flags, false) ? VEK_TRUE
                                                                                                     : VEK_FALSE;
}

VEK_API int32_t VEKintpSetProfileIntW(const char16_t* file, const char16_t* section, const char16_t* key, int32_t value,
                                      uint32_t flags) {
  const std::string f = narrow(file), s = narrow(section), k = narrow(key);
  return VEKintpSetProfileInt(orNull(file, f), orNull(section, s), orNull(key, k), value, flags);
}

VEK_API int32_t VEKintpSetProfileLogic(const char* file, const char* section, const char* key, int32_t value,
                                       uint32_t flags) {
  vek::rt::syncThread();
  // Every non-zero value is written as "Yes", so a 2 stored this way cannot be read back as 2.
  return settings::setProfileString(file, section, key, value ? "Yes" : "No", flags, false) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKintpSetProfileLogicW(const char16_t* file, const char16_t* section, const char16_t* key,
                                        int32_t value, uint32_t flags) {
  const std::string f = narrow(file), s = narrow(section), k = narrow(key);
  return VEKintpSetProfileLogic(orNull(file, f), orNull(section, s), orNull(key, k), value, flags);
}

VEK_API int32_t VEKintpFlushProfile(const char* file) {
  vek::rt::syncThread();
  return settings::flushProfile(file) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKintpFlushProfileW(const char16_t* file) {
  const std::string f = narrow(file);
  // A null file name is kept null for the narrow form, as in the other wide calls.
  return VEKintpFlushProfile(orNull(file, f));
}
