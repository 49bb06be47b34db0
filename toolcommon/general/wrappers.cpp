// The tools' wrappers of VEKGLib's exports.
#include "toolcommon/wrappers.h"

#include <cstring>

#include "vekglib/codepages.h"
#include "vekglib/intp_vekl.h"
#include "vekglib/locale_table.h"
#include "vekglib/messages.h"
#include "vekglib/models.h"
#include "vekglib/paths.h"
#include "vekglib/sysinfo.h"
#include "vekglib/text.h"
#include "vekglib/virtual_drives.h"

namespace vek::toolcommon {

// Text for the library's narrow parameters passes through here; a character that the ANSI code
// page lacks cannot survive the trip.
std::string toAnsi(const std::u16string& text) { return cp::wideToAnsi(text); }

std::u16string fromAnsi(const std::string& text) { return cp::ansiToWide(text); }

namespace Morvane {

// Copies a C string into a wide string. The buffer is sized by strlen, VEKlibCStringAssign fills
// it and returns a count, and the converted text is cut to that count. Null gives an empty text,
// so the wrappers below can hand on a returned pointer without testing it.
std::u16string CStringToStr(const char* text) {
  if (!text) return {};
  std::string copy(std::strlen(text), ' ');
  const int32_t characters = VEKlibCStringAssign(copy.data(), text, int32_t(copy.size()));
  std::u16string wide = fromAnsi(copy);
  // The count may only shorten the text: a count of 3 on five characters keeps the first three. A
  // negative count, or one not below the converted length, leaves the text whole, so resize never
  // pads it.
  if (characters >= 0 && size_t(characters) < wide.size()) wide.resize(size_t(characters));
  return wide;
}

}  // namespace Morvane

namespace VEKlibDLL {

// Works in whole pixels: the four edges are divided down, the library moves the rectangle, and
// only left and top are written back. The form's width and height stay as they were.
void AdjustPositionRect(FormRect& form) {
  VEKRECT rect{form.left / kTwipsPerPixel, form.top / kTwipsPerPixel, (form.left + form.width) / kTwipsPerPixel,
               (form.top + form.height) / kTwipsPerPixel};
  // The comparison is made in pixels because the division drops a remainder. At 15 twips to the
  // pixel, for instance, 1507 becomes 100, and multiplying back would give 1500 although nothing
  // moved.
  const VEKRECT before = rect;
  int32_t unused = 0;
  VEKlibAdjustPositionRect(&rect, 0, &unused);
  // A form the work area holds already keeps its place to the twip.
  if (rect.left != before.left) form.left = rect.left * kTwipsPerPixel;
  // Each axis is judged on its own, so a form moved only sideways keeps its exact top.
  if (rect.top != before.top) form.top = rect.top * kTwipsPerPixel;
}

std::u16string AttachDefaultDir(const std::u16string& file, const std::u16string& folder) {
  // The converted arguments are temporaries that live to the end of this full expression, so the
  // result is copied while they still exist; keep it one statement.
  return Morvane::CStringToStr(VEKlibAttachDefaultDir(toAnsi(file).c_str(), toAnsi(folder).c_str()));
}

// Asks `call` for the identity when one is given, and the library otherwise. Text and record are
// filled whatever the result, and any nonzero result, such as -1, counts as success.
bool DLLIDRequest(std::u16string& text, VEKlibVersionRecord& record, const IdRequestCall& call) {
  // 255 blanks and the zero make 256 bytes, and a callee has to stay within them.
  std::string buffer(255, ' ');
  buffer.push_back('\0');
  // Cleared before the size is set, so nothing the caller left in the record reaches the callee.
  record = VEKlibVersionRecord{};
  record.size = 14;
  const int32_t result = call ? call(buffer.data(), &record) : VEKlibDLLIDRequest(buffer.data(), &record);
  // Going through c_str() ends the text at the first zero; converting the whole buffer would carry
  // along the blanks behind it.
  text = fromAnsi(std::string(buffer.c_str()));
  return result != 0;
}

std::u16string ExpandTabs(const std::u16string& text) {
  return Morvane::CStringToStr(VEKlibExpandTabs(toAnsi(text).c_str()));
}

std::u16string GetCurrentPrinterName() { return Morvane::CStringToStr(VEKlibGetCurrentPrinterName()); }

std::u16string GetCurrentPrinterPort() { return Morvane::CStringToStr(VEKlibGetCurrentPrinterPort()); }

std::u16string GetDirPart(const std::u16string& path) {
  return Morvane::CStringToStr(VEKlibGetDirPart(toAnsi(path).c_str()));
}

// The library's null pointer becomes false together with an empty `extension`, so the caller's old
// text never survives a miss.
bool GetExtension(const std::u16string& path, std::u16string& extension) {
  const char* found = VEKlibGetExtension(toAnsi(path).c_str());
  extension = Morvane::CStringToStr(found);
  return found != nullptr;
}

std::u16string GetFilePart(const std::u16string& path) {
  return Morvane::CStringToStr(VEKlibGetFilePart(toAnsi(path).c_str()));
}

std::u16string RemoveExtension(const std::u16string& path) {
  return Morvane::CStringToStr(VEKlibRemoveExtension(toAnsi(path).c_str()));
}

std::u16string TransVirtDrive(const std::u16string& path, uint32_t flags, int32_t* error) {
  int32_t code = 0;
  const char* real = VEKTransVirtDrive(toAnsi(path).c_str(), flags, &code);
  // The library gets a local place for its code, so `error` may be null. When given, it is written
  // on every call, with 0 if the library set nothing.
  if (error) *error = code;
  return Morvane::CStringToStr(real);
}

// The wide text goes to the library directly, with no ANSI conversion in between; a zero character
// inside it ends it early.
bool IsDBCInString(const std::u16string& text) { return VEKlibIsDBCInStringW(text.c_str()) != 0; }

// Converts everything up to the first zero and, unlike CStringToStr, applies no character count.
// Null gives an empty text.
std::u16string CStrToStr(const char* text) { return text ? fromAnsi(std::string(text)) : std::u16string(); }

std::u16string ModelNumberToName(const std::u16string& number) {
  return CStrToStr(VEKlibModelNumberToName(toAnsi(number).c_str()));
}

// True is passed as -1, all bits set, not as 1.
std::u16string BoolToString(bool value) { return CStrToStr(VEKlibBoolToString(value ? -1 : 0)); }

std::u16string GetCurrentLanguage() { return CStrToStr(VEKlibGetCurrentLanguage()); }

std::u16string FloatToSerial(float value) { return CStrToStr(VEKlibFloatToSerial(value)); }

// Splits at the first dot, which goes to neither part: `a.b.c` gives `a` and `b.c`. Without a dot
// the whole text is the head and the tail is empty. `head` must be a different string from `text`,
// because the tail is cut from `text` after `head` is written.
void SplitAtDot(const std::u16string& text, std::u16string& head, std::u16string& tail) {
  const size_t dot = text.find(u'.');
  head = dot == std::u16string::npos ? text : text.substr(0, dot);
  tail = dot == std::u16string::npos ? std::u16string() : text.substr(dot + 1);
}

void ShowInfo(const std::u16string& text) { VEKmsgPut(toAnsi(text).c_str(), 2); }

}  // namespace VEKlibDLL

namespace VEKintpDLL {

std::u16string GetProfileString(const std::u16string& file, const std::u16string& section, const std::u16string& key,
                                const std::u16string& def) {
  return Morvane::CStringToStr(
      VEKintpGetProfileString(toAnsi(file).c_str(), toAnsi(section).c_str(), toAnsi(key).c_str(), toAnsi(def).c_str()));
}

VEKINTPHANDLE GetNextProfileSection(VEKINTPHANDLE profile, std::u16string& name, std::u16string& comment,
                                    VEKINTPPOS& position) {
  // Both start as null, so name and comment come out empty if the library sets neither.
  const char* n = nullptr;
  const char* c = nullptr;
  VEKINTPHANDLE section = VEKintpGetNextProfileSection(profile, &n, &c, &position);
  name = Morvane::CStringToStr(n);
  comment = Morvane::CStringToStr(c);
  return section;
}

VEKINTPHANDLE GetProfileSectionByName(VEKINTPHANDLE profile, const std::u16string& name, std::u16string& comment,
                                      VEKINTPPOS& position, uint32_t flags) {
  const char* c = nullptr;
  VEKINTPHANDLE section = VEKintpGetProfileSectionByName(profile, toAnsi(name).c_str(), &c, &position, flags);
  comment = Morvane::CStringToStr(c);
  return section;
}

VEKINTPOBJECT GetProfileParamByName(VEKINTPHANDLE section, const std::u16string& name, std::u16string& value,
                                    std::u16string& comment, const std::u16string& def, VEKINTPPOS& position,
                                    uint32_t flags) {
  const char* v = nullptr;
  const char* c = nullptr;
  VEKINTPOBJECT parameter =
      VEKintpGetProfileParamByName(section, toAnsi(name).c_str(), &v, &c, toAnsi(def).c_str(), &position, flags);
  value = Morvane::CStringToStr(v);
  comment = Morvane::CStringToStr(c);
  return parameter;
}

std::u16string GetUndefinedAttr() { return Morvane::CStringToStr(VEKintpGetUndefinedAttr()); }

VEKINTPHANDLE GetNextVEKLSection(VEKINTPHANDLE handle, std::u16string& name, VEKINTPPOS& position) {
  const char* n = nullptr;
  VEKINTPHANDLE section = VEKintpGetNextVEKLSection(handle, &n, &position);
  // The name is taken only with a section in hand, so at the end of the walk it is empty whatever
  // the pointer holds.
  name = section ? Morvane::CStringToStr(n) : std::u16string();
  return section;
}

// This overload returns the parameter object and passes the caller's position through; the one
// without `position` below reports only success and the value.
VEKINTPOBJECT GetVEKLHeadParamByName(VEKINTPHANDLE section, const std::u16string& name, std::u16string& value,
                                     VEKINTPPOS& position, uint32_t flags) {
  const char* v = nullptr;
  VEKINTPOBJECT parameter = VEKintpGetVEKLHeadParamByName(section, toAnsi(name).c_str(), &v, &position, flags);
  value = parameter ? Morvane::CStringToStr(v) : std::u16string();
  return parameter;
}

VEKINTPOBJECT GetNextVEKLVarDef(VEKINTPHANDLE section, std::u16string& name, std::u16string& value,
                                std::u16string& comment, std::u16string& type, VEKINTPPOS& position) {
  const char *n = nullptr, *v = nullptr, *c = nullptr, *t = nullptr;
  // The call needs places for cell and length, but this walk does not return them;
  // GetVEKLVarDefByName does.
  int32_t cell = -1, length = -1;
  VEKINTPOBJECT declaration = VEKintpGetNextVEKLVarDef(section, &n, &v, &c, &t, &cell, &length, &position);
  name = Morvane::CStringToStr(n);
  value = Morvane::CStringToStr(v);
  comment = Morvane::CStringToStr(c);
  type = Morvane::CStringToStr(t);
  return declaration;
}

bool GetAttributeByNum(VEKINTPOBJECT object, int32_t number, std::u16string& text) {
  // A null object gets size -1, so the range test below refuses every number without asking the
  // library.
  const int32_t size = object ? VEKintpGetIntpObjectSize(object) : -1;
  // Tested before the narrowing to 16 bits: on an object of two attributes 65537 is refused here,
  // where the cast would turn it into 1.
  if (number < 0 || number >= size) {
    text.clear();
    return false;
  }
  const char* a = VEKintpGetAttributeByNum(object, uint16_t(number));
  text = Morvane::CStringToStr(a);
  return a != nullptr;
}

VEKINTPOBJECT GetNextBPacElement(VEKINTPHANDLE ruler, std::u16string& name, std::u16string& type,
                                 VEKINTPPOS& position) {
  const char* n = nullptr;
  const char* t = nullptr;
  VEKINTPOBJECT element = VEKintpGetNextBPacElement(ruler, &n, &t, &position);
  name = Morvane::CStringToStr(n);
  type = Morvane::CStringToStr(t);
  return element;
}

VEKINTPOBJECT GetCmdLineEntryByName(VEKINTPHANDLE commandLine, const std::u16string& name, std::u16string& value,
                                    VEKINTPPOS& position, uint32_t flags) {
  const char* v = nullptr;
  VEKINTPOBJECT entry = VEKintpGetCmdLineEntryByName(commandLine, toAnsi(name).c_str(), &v, &position, flags);
  value = Morvane::CStringToStr(v);
  return entry;
}

// The caller passes the same `position` again for the next entry, and the returned null, not an
// empty name, is the sign to stop.
VEKINTPOBJECT GetNextCmdLineEntry(VEKINTPHANDLE commandLine, std::u16string& name, std::u16string& value,
                                  VEKINTPPOS& position) {
  const char* n = nullptr;
  const char* v = nullptr;
  VEKINTPOBJECT entry = VEKintpGetNextCmdLineEntry(commandLine, &n, &v, &position);
  name = Morvane::CStringToStr(n);
  value = Morvane::CStringToStr(v);
  return entry;
}

std::u16string WriteToString(VEKINTPHANDLE handle) { return Morvane::CStringToStr(VEKintpWriteToString(handle)); }

// Chosen by a uint16_t argument, while a plain int literal picks the signed overload above. It
// refuses the same cases but converts without the character count.
bool GetAttributeByNum(VEKINTPOBJECT object, uint16_t number, std::u16string& text) {
  text.clear();
  if (!object || number >= VEKintpGetIntpObjectSize(object)) return false;
  const char* found = VEKintpGetAttributeByNum(object, number);
  if (!found) return false;
  text = VEKlibDLL::CStrToStr(found);
  return true;
}

bool GetVEKLHeadParamByName(VEKINTPHANDLE section, const std::u16string& name, std::u16string& value, uint32_t flags) {
  // Emptied first, so the early return below leaves no old value behind.
  value.clear();
  const char* found = nullptr;
  // A null section is refused before the library is called. The null position means that the
  // caller gets no place to continue the search from.
  if (!section || !VEKintpGetVEKLHeadParamByName(section, toAnsi(name).c_str(), &found, nullptr, flags)) return false;
  value = VEKlibDLL::CStrToStr(found);
  return true;
}

}  // namespace VEKintpDLL

namespace VEKintp {

// The file comes last here but first in the library's call and in GetProfileString. All four are
// texts, so a swapped pair would still compile.
bool SetProfileString(const std::u16string& section, const std::u16string& key, const std::u16string& value,
                      const std::u16string& file) {
  return VEKintpSetProfileString(toAnsi(file).c_str(), toAnsi(section).c_str(), toAnsi(key).c_str(),
                                 toAnsi(value).c_str(), 0x80000000u) != 0;
}

VEKINTPOBJECT GetVEKLVarDefByName(VEKINTPHANDLE handle, const std::u16string& name, std::u16string& value,
                                  std::u16string& comment, std::u16string& type, int32_t& cell, int32_t& length,
                                  VEKINTPPOS& position, uint32_t flags) {
  const char* v = nullptr;
  const char* c = nullptr;
  const char* t = nullptr;
  // Preset so that a search that writes neither number leaves -1 and not the caller's old values.
  cell = -1;
  length = -1;
  VEKINTPOBJECT found =
      VEKintpGetVEKLVarDefByName(handle, toAnsi(name).c_str(), &v, &c, &t, &cell, &length, &position, flags);
  value = VEKlibDLL::CStrToStr(v);
  comment = VEKlibDLL::CStrToStr(c);
  type = VEKlibDLL::CStrToStr(t);
  return found;
}

}  // namespace VEKintp

namespace VEKmsg {

std::u16string GetClientMsg(const std::u16string& file, uint32_t number, uint32_t options, int32_t* status) {
  int32_t kind = 0;
  const char* text = _VEKmsgGetClientMsgOld(toAnsi(file).c_str(), number, options, &kind);
  // `status` is optional; it receives 0 if the library reported nothing.
  if (status) *status = kind;
  return Morvane::CStringToStr(text);
}

}  // namespace VEKmsg

}  // namespace vek::toolcommon
