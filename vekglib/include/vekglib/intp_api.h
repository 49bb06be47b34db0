// The interpretation family of the C interface: objects and handles as opaque pointers, reading
// profiles and command lines, section lists. Narrow texts are in the ANSI code page, texts come
// back in the calling thread's result slots, booleans are -1 and 0.
#pragma once

#include <cstdint>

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
VEK_API int32_t VEKintpOpenReadProfileFileW(const char16_t* path, VEKINTPHANDLE* profile,
                                            VEKINTPSECTIONLIST sections, uint32_t flags, uint32_t* status,
                                            const char16_t* description, vek::IIntpError* sink);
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
