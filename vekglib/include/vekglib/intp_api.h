// The interpretation family of the C interface: objects and handles as opaque pointers, reading
// profiles and command lines, section lists. Narrow texts are in the ANSI code page, texts come
// back in the calling thread's result slots, booleans are -1 and 0.
#pragma once

#include <cstdint>

#include "vekglib/bstr.h"
#include "vekglib/export.h"

namespace vek {
class CObject;
class CNameList;
struct CIntpNode;
class IIntpError;
class CIntpSectionList;
namespace files {
class CVEKfileBase;
}
}  // namespace vek

/// An interpretation object or handle (a profile, a section, a command line ...).
typedef vek::CObject* VEKINTPHANDLE;
typedef vek::CObject* VEKINTPOBJECT;
/// A place in a handle's list of elements.
typedef vek::CIntpNode* VEKINTPPOS;
typedef vek::CNameList* VEKINTPNAMELIST;
typedef vek::CIntpSectionList* VEKINTPSECTIONLIST;

// ---- the undefined marker
VEK_API const char* VEKintpGetUndefinedAttr(void);
VEK_API const char16_t* VEKintpGetUndefinedAttrW(void);

// ---- objects
VEK_API VEKINTPOBJECT VEKintpNewIntpObject(uint16_t count);
VEK_API VEKINTPOBJECT VEKintpNewIntpObjectEx(uint16_t count, vek::IIntpError* sink);
VEK_API void VEKintpDeleteIntpObject(VEKINTPOBJECT* object);
/// The next attribute in slot A1 / W1, null at the end.
VEK_API const char* VEKintpGetNextAttribute(VEKINTPOBJECT object, uint16_t* index);
VEK_API const char16_t* VEKintpGetNextAttributeW(VEKINTPOBJECT object, uint16_t* index);
VEK_API const char* VEKintpGetAttributeByNum(VEKINTPOBJECT object, uint16_t index);
VEK_API const char16_t* VEKintpGetAttributeByNumW(VEKINTPOBJECT object, uint16_t index);
VEK_API int32_t VEKintpInsertAttributeFirst(VEKINTPOBJECT object, const char* text);
VEK_API int32_t VEKintpInsertAttributeLast(VEKINTPOBJECT object, const char* text);
VEK_API int32_t VEKintpInsertAttributeBefore(VEKINTPOBJECT object, uint16_t index, const char* text);
VEK_API int32_t VEKintpInsertAttributeAfter(VEKINTPOBJECT object, uint16_t index, const char* text);
VEK_API int32_t VEKintpSetAttributeAt(VEKINTPOBJECT object, uint16_t index, const char* text);
VEK_API int32_t VEKintpSetAttributeAtW(VEKINTPOBJECT object, uint16_t index, const char16_t* text);
VEK_API int32_t VEKintpRemoveAttributeAt(VEKINTPOBJECT object, uint16_t index);
VEK_API VEKINTPOBJECT VEKintpCopyIntpObject(VEKINTPOBJECT object, uint32_t flags, uint32_t reserved, const char* name);

// ---- objects and handles alike
/// The attribute count of an object, the element count of a handle, else -1.
VEK_API int32_t VEKintpGetIntpObjectSize(VEKINTPHANDLE item);
VEK_API int16_t VEKintpIsConvertableToCodepage(VEKINTPHANDLE item, uint32_t codePage, uint32_t reserved, int32_t* out);
VEK_API int16_t VEKintpIs7bitAscii(VEKINTPHANDLE item, uint32_t reserved, int32_t* out);
/// Deletes the object or handle (with everything in it) and sets the variable to null.
VEK_API void VEKintpDeleteIntpHandle(VEKINTPHANDLE* item);

// ---- handles
VEK_API int32_t VEKintpGetIntpHandleSize(VEKINTPHANDLE handle);
/// Bit 0 of `flags` also rewinds every name of the index.
VEK_API int32_t VEKintpResetIntpHandlePos(VEKINTPHANDLE handle, uint32_t flags, uint32_t reserved);
VEK_API VEKINTPPOS VEKintpSetIntpHandlePos(VEKINTPHANDLE handle, uint16_t index);
/// Profiles and sections report what no caller read.
VEK_API void VEKintpGetError(VEKINTPHANDLE handle);
/// With flag 0x200000 a UTF-16 file.
VEK_API int32_t VEKintpWriteToFile(VEKINTPHANDLE handle, const char* path, uint32_t flags, uint32_t* status,
                                   const char* description);
VEK_API int32_t VEKintpWriteToFileW(VEKINTPHANDLE handle, const char16_t* path, uint32_t flags, uint32_t* status,
                                    const char16_t* description);
/// The text form in slot A1; the wide one in W1, null for a handle without one.
VEK_API const char* VEKintpWriteToString(VEKINTPHANDLE handle);
VEK_API const char16_t* VEKintpWriteToStringW(VEKINTPHANDLE handle);
/// Unlinks the element without deleting it.
VEK_API int32_t VEKintpRemoveAt(VEKINTPHANDLE handle, VEKINTPPOS position);
VEK_API VEKINTPHANDLE VEKintpCopyIntpHandle(VEKINTPHANDLE handle, uint32_t flags, uint32_t reserved, const char* name);
VEK_API VEKINTPOBJECT VEKintpGetIntpObjectByName(VEKINTPHANDLE handle, const char* name, VEKINTPPOS* position);
VEK_API VEKINTPOBJECT VEKintpGetIntpObjectByNameW(VEKINTPHANDLE handle, const char16_t* name, VEKINTPPOS* position);
VEK_API VEKINTPOBJECT VEKintpGetNextIntpObject(VEKINTPHANDLE handle, VEKINTPPOS* position);
VEK_API VEKINTPOBJECT VEKintpGetIntpObjectByNum(VEKINTPHANDLE handle, uint16_t index, VEKINTPPOS* position);
VEK_API VEKINTPOBJECT VEKintpGetIntpObjectAt(VEKINTPHANDLE handle, VEKINTPPOS position);
VEK_API VEKINTPPOS VEKintpInsertIntpObjectFirst(VEKINTPHANDLE handle, VEKINTPOBJECT object);
/// On a 3D handle the object must be a 2D handle, appended as VEKintpInsertIntpHandleLast does.
VEK_API VEKINTPPOS VEKintpInsertIntpObjectLast(VEKINTPHANDLE handle, VEKINTPOBJECT object);
VEK_API VEKINTPPOS VEKintpInsertIntpObjectBefore(VEKINTPHANDLE handle, VEKINTPPOS position, VEKINTPOBJECT object);
VEK_API VEKINTPPOS VEKintpInsertIntpObjectAfter(VEKINTPHANDLE handle, VEKINTPPOS position, VEKINTPOBJECT object);
/// The old object is deleted; the new one must have the same key.
VEK_API int32_t VEKintpSetIntpObjectAt(VEKINTPHANDLE handle, VEKINTPPOS position, VEKINTPOBJECT object);
VEK_API VEKINTPHANDLE VEKintpGetIntpHandleByName(VEKINTPHANDLE handle, const char* name, VEKINTPPOS* position);
VEK_API VEKINTPHANDLE VEKintpGetIntpHandleByNameW(VEKINTPHANDLE handle, const char16_t* name, VEKINTPPOS* position);
VEK_API VEKINTPHANDLE VEKintpGetNextIntpHandle(VEKINTPHANDLE handle, VEKINTPPOS* position);
VEK_API VEKINTPHANDLE VEKintpGetIntpHandleByNum(VEKINTPHANDLE handle, uint16_t index, VEKINTPPOS* position);
VEK_API VEKINTPHANDLE VEKintpGetIntpHandleAt(VEKINTPHANDLE handle, VEKINTPPOS position);
VEK_API VEKINTPPOS VEKintpInsertIntpHandleFirst(VEKINTPHANDLE handle, VEKINTPHANDLE child);
VEK_API VEKINTPPOS VEKintpInsertIntpHandleLast(VEKINTPHANDLE handle, VEKINTPHANDLE child);
VEK_API VEKINTPPOS VEKintpInsertIntpHandleBefore(VEKINTPHANDLE handle, VEKINTPPOS position, VEKINTPHANDLE child);
VEK_API VEKINTPPOS VEKintpInsertIntpHandleAfter(VEKINTPHANDLE handle, VEKINTPPOS position, VEKINTPHANDLE child);
VEK_API VEKINTPNAMELIST VEKintpGetCurrentNameList(VEKINTPHANDLE handle);
VEK_API void VEKintpSetCurrentNameList(VEKINTPHANDLE handle, VEKINTPNAMELIST list);
/// Key attribute in bits 0-2; 0x20 builds the list without installing it.
VEK_API VEKINTPNAMELIST VEKintpNewNameList(VEKINTPHANDLE handle, uint32_t flags);
VEK_API void VEKintpDeleteNameList(VEKINTPNAMELIST* list);

// ---- command lines
/// The handle out receives the command line in every case; -1 when all was read without error.
VEK_API int32_t VEKintpReadCmdLineStringEx(const char* text, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                           const char* description, vek::IIntpError* sink);
VEK_API int32_t VEKintpReadCmdLineString(const char* text, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                         const char* description);
VEK_API int32_t VEKintpReadCmdLineStringExW(const char16_t* text, VEKINTPHANDLE* handle, uint32_t flags,
                                            uint32_t* status, const char16_t* description, vek::IIntpError* sink);
/// The next entry of that name; its value in A1 (not found: the undefined marker in A3).
VEK_API VEKINTPOBJECT VEKintpGetCmdLineEntryByName(VEKINTPHANDLE handle, const char* name, const char** value,
                                                   VEKINTPPOS* position, uint32_t flags);
/// The next entry; name in A2, value in A3 (both the undefined marker at the end).
VEK_API VEKINTPOBJECT VEKintpGetNextCmdLineEntry(VEKINTPHANDLE handle, const char** name, const char** value,
                                                 VEKINTPPOS* position);
VEK_API VEKINTPHANDLE VEKintpNewCmdLineW(uint32_t flags, uint32_t reserved, const char16_t* description,
                                         vek::IIntpError* sink);

// ---- reading profiles
/// The profile out receives the profile whenever a reader ran (null when the file did not open);
/// -1 when the text was read without error.
VEK_API int32_t VEKintpOpenReadProfileFileEx(const char* path, VEKINTPHANDLE* profile, VEKINTPSECTIONLIST sections,
                                             uint32_t flags, uint32_t* status, const char* description,
                                             vek::IIntpError* sink);
VEK_API int32_t VEKintpOpenReadProfileFile(const char* path, VEKINTPHANDLE* profile, VEKINTPSECTIONLIST sections,
                                           uint32_t flags, uint32_t* status, const char* description);
/// Makes wide parameter objects.
VEK_API int32_t VEKintpOpenReadProfileFileW(const char16_t* path, VEKINTPHANDLE* profile, VEKINTPSECTIONLIST sections,
                                            uint32_t flags, uint32_t* status, const char16_t* description,
                                            vek::IIntpError* sink);
VEK_API int32_t VEKintpReadProfileStringEx(const char* text, VEKINTPHANDLE* profile, VEKINTPSECTIONLIST sections,
                                           uint32_t flags, uint32_t* status, const char* description,
                                           vek::IIntpError* sink);
VEK_API int32_t VEKintpReadProfileString(const char* text, VEKINTPHANDLE* profile, VEKINTPSECTIONLIST sections,
                                         uint32_t flags, uint32_t* status, const char* description);
VEK_API int32_t VEKintpReadProfileStringExW(const char16_t* text, VEKINTPHANDLE* profile, VEKINTPSECTIONLIST sections,
                                            uint32_t flags, uint32_t* status, const char16_t* description,
                                            vek::IIntpError* sink);
/// Reads an open file object of the file family, which stays open and the caller's.
VEK_API int32_t VEKintpReadProfileFileEx(vek::files::CVEKfileBase* file, VEKINTPHANDLE* profile,
                                         VEKINTPSECTIONLIST sections, uint32_t flags, uint32_t* status,
                                         const char* description, vek::IIntpError* sink);
VEK_API int32_t VEKintpReadProfileFile(vek::files::CVEKfileBase* file, VEKINTPHANDLE* profile,
                                       VEKINTPSECTIONLIST sections, uint32_t flags, uint32_t* status,
                                       const char* description);

// ---- section lists: the sections a profile read keeps
VEK_API VEKINTPSECTIONLIST VEKintpNewSectionList(void);
VEK_API void VEKintpAddSectionInList(VEKINTPSECTIONLIST list, const char* name);
VEK_API void VEKintpAddSectionInListW(VEKINTPSECTIONLIST list, const char16_t* name);
VEK_API void VEKintpDeleteSectionList(VEKINTPSECTIONLIST* list);

// ---- profiles by section and parameter
/// Flags of the look-ups: a missing section or parameter is reported (else the default is used
/// silently); bit 31 is passed on to the report.
constexpr uint32_t VEKINTP_REPORT_MISSING = 0x8000000u;

/// The next section of that name; its comment (owned by the section) in `comment`, the undefined
/// marker when none is found.
VEK_API VEKINTPHANDLE VEKintpGetProfileSectionByName(VEKINTPHANDLE profile, const char* name, const char** comment,
                                                     VEKINTPPOS* position, uint32_t flags);
/// The next section; name in A3 and comment in A4 (W3 / W4), the undefined marker at the end.
VEK_API VEKINTPHANDLE VEKintpGetNextProfileSection(VEKINTPHANDLE profile, const char** name, const char** comment,
                                                   VEKINTPPOS* position);
VEK_API VEKINTPHANDLE VEKintpGetNextProfileSectionW(VEKINTPHANDLE profile, const char16_t** name,
                                                    const char16_t** comment, VEKINTPPOS* position);
/// Name in W3 and comment in W4; 0 with both the wide marker for a null section.
VEK_API int32_t VEKintpGetProfileSectionNameW(VEKINTPHANDLE section, const char16_t** name, const char16_t** comment);
/// The next parameter of that name: value in A4, comment in A5 (W4 / W5). Not found: comment
/// the undefined marker, value the default in A2 (W2), or the marker with the report flag.
VEK_API VEKINTPOBJECT VEKintpGetProfileParamByName(VEKINTPHANDLE section, const char* name, const char** value,
                                                   const char** comment, const char* def, VEKINTPPOS* position,
                                                   uint32_t flags);
VEK_API VEKINTPOBJECT VEKintpGetProfileParamByNameW(VEKINTPHANDLE section, const char16_t* name, const char16_t** value,
                                                    const char16_t** comment, const char16_t* def, VEKINTPPOS* position,
                                                    uint32_t flags);
/// As the W form; each out is the caller's BSTR, freed and replaced.
VEK_API VEKINTPOBJECT VEKintpGetProfileParamByNameWBSTR(VEKINTPHANDLE section, const char16_t* name, BSTR* value,
                                                        BSTR* comment, const char16_t* def, VEKINTPPOS* position,
                                                        uint32_t flags);
/// The next parameter: name in A2, value in A3, comment in A4 (W2..W4); the marker at the end.
VEK_API VEKINTPOBJECT VEKintpGetNextProfileParam(VEKINTPHANDLE section, const char** name, const char** value,
                                                 const char** comment, VEKINTPPOS* position);
VEK_API VEKINTPOBJECT VEKintpGetNextProfileParamW(VEKINTPHANDLE section, const char16_t** name, const char16_t** value,
                                                  const char16_t** comment, VEKINTPPOS* position);
VEK_API VEKINTPOBJECT VEKintpGetNextProfileParamBSTR(VEKINTPHANDLE section, BSTR* name, BSTR* value, BSTR* comment,
                                                     VEKINTPPOS* position);

// ---- building profiles
VEK_API VEKINTPHANDLE VEKintpNewProfileIntpHandle(const char* name, uint32_t flags, uint32_t reserved,
                                                  const char* description);
VEK_API VEKINTPHANDLE VEKintpNewProfileIntpHandleEx(const char* name, uint32_t flags, uint32_t reserved,
                                                    const char* description, vek::IIntpError* sink);
/// A null comment gives the undefined marker.
VEK_API VEKINTPHANDLE VEKintpNewProfileSectionHandle(const char* name, const char* comment, uint32_t flags,
                                                     uint32_t reserved, const char* description);
VEK_API VEKINTPHANDLE VEKintpNewProfileSectionHandleEx(const char* name, const char* comment, uint32_t flags,
                                                       uint32_t reserved, const char* description,
                                                       vek::IIntpError* sink);
/// A parameter object (name, value, comment); the undefined marker as comment for none.
VEK_API VEKINTPOBJECT VEKintpNewProfileParam(const char* name, const char* value, const char* comment);
/// Wide on a double-byte system, else narrow.
VEK_API VEKINTPOBJECT VEKintpNewProfileParamEx(const char* name, const char* value, const char* comment,
                                               vek::IIntpError* sink);
VEK_API VEKINTPOBJECT VEKintpNewProfileParamExW(const char16_t* name, const char16_t* value, const char16_t* comment,
                                                vek::IIntpError* sink);

// ---- single values of a settings file, read and changed in place
/// Bits 22-23 of the Set functions' flags: what to do when the file does not exist.
constexpr uint32_t VEKINTP_SET_ASK_CREATE = 0x400000u;  ///< ask whether to create it
constexpr uint32_t VEKINTP_SET_CREATE = 0x800000u;      ///< create it (0xC00000 too)
/// Bit 31 of the Set functions' flags: write without testing whether the file exists.
constexpr uint32_t VEKINTP_SET_NO_TEST = 0x80000000u;

/// The file is relative to "CurrentUser:" and may begin with a virtual drive. The value in A1 (W1).
VEK_API const char* VEKintpGetProfileString(const char* file, const char* section, const char* key, const char* def);
VEK_API const char16_t* VEKintpGetProfileStringW(const char16_t* file, const char16_t* section, const char16_t* key,
                                                 const char16_t* def);
VEK_API int32_t VEKintpGetProfileInt(const char* file, const char* section, const char* key, int32_t def);
VEK_API int32_t VEKintpGetProfileIntW(const char16_t* file, const char16_t* section, const char16_t* key, int32_t def);
VEK_API int32_t VEKintpGetProfileLogic(const char* file, const char* section, const char* key, int32_t def);
VEK_API int32_t VEKintpGetProfileLogicW(const char16_t* file, const char16_t* section, const char16_t* key,
                                        int32_t def);
/// -1 when written. A null value removes the key, a null key the section.
VEK_API int32_t VEKintpSetProfileString(const char* file, const char* section, const char* key, const char* value,
                                        uint32_t flags);
VEK_API int32_t VEKintpSetProfileStringW(const char16_t* file, const char16_t* section, const char16_t* key,
                                         const char16_t* value, uint32_t flags);
VEK_API int32_t VEKintpSetProfileInt(const char* file, const char* section, const char* key, int32_t value,
                                     uint32_t flags);
VEK_API int32_t VEKintpSetProfileIntW(const char16_t* file, const char16_t* section, const char16_t* key, int32_t value,
                                      uint32_t flags);
VEK_API int32_t VEKintpSetProfileLogic(const char* file, const char* section, const char* key, int32_t value,
                                       uint32_t flags);
VEK_API int32_t VEKintpSetProfileLogicW(const char16_t* file, const char16_t* section, const char16_t* key,
                                        int32_t value, uint32_t flags);
/// Writes are on disk when the Set functions return; this only checks the name.
VEK_API int32_t VEKintpFlushProfile(const char* file);
VEK_API int32_t VEKintpFlushProfileW(const char16_t* file);

// ---- identification
/// "MORVANE Interpretation Library" in A2 and the library's version record; -1.
struct VEKlibVersionRecord;
VEK_API int32_t VEKintpDLLIDRequest(const char** name, VEKlibVersionRecord* version);
