// The functions behind the object and handle exports, for the library's own callers: the same
// pointer checks, misuse reports and results as the exports, without going through the C
// interface.
#pragma once

#include <cstdint>

#include "vekglib/intp_api.h"

namespace vek::intp {

// Declares free functions that read, change, copy and write interpretation objects and handles
// without callers touching the model classes. Two parallel families work on the members of a
// handle: one takes or returns child handles, the other objects. Both name a place in the list by
// a VEKINTPPOS, so a position from a lookup or an insert can be passed on to a later insert or
// removal.
VEKINTPOBJECT copyIntpObject(VEKINTPOBJECT item, uint32_t flags, uint32_t, const char* name);
// Takes the address of the caller's handle variable, where the other functions take the handle
// itself, so the call can change that variable.
void deleteIntpHandle(VEKINTPHANDLE* item);
const char16_t* getAttributeByNumW(VEKINTPOBJECT item, uint16_t index);
VEKINTPNAMELIST getCurrentNameList(VEKINTPHANDLE item);
VEKINTPHANDLE getIntpHandleAt(VEKINTPHANDLE item, VEKINTPPOS position);
VEKINTPHANDLE getIntpHandleByName(VEKINTPHANDLE item, const char* name, VEKINTPPOS* position);
VEKINTPOBJECT getIntpObjectAt(VEKINTPHANDLE item, VEKINTPPOS position);
VEKINTPOBJECT getIntpObjectByName(VEKINTPHANDLE item, const char* name, VEKINTPPOS* position);
int32_t getIntpObjectSize(VEKINTPHANDLE item);
// The index goes in by address, so the callee can update it from one call to the next.
const char16_t* getNextAttributeW(VEKINTPOBJECT item, uint16_t* index);
VEKINTPHANDLE getNextIntpHandle(VEKINTPHANDLE item, VEKINTPPOS* position);
VEKINTPOBJECT getNextIntpObject(VEKINTPHANDLE item, VEKINTPPOS* position);
VEKINTPPOS insertIntpHandleAfter(VEKINTPHANDLE item, VEKINTPPOS position, VEKINTPHANDLE child);
VEKINTPPOS insertIntpHandleBefore(VEKINTPHANDLE item, VEKINTPPOS position, VEKINTPHANDLE child);
VEKINTPPOS insertIntpHandleFirst(VEKINTPHANDLE item, VEKINTPHANDLE child);
VEKINTPPOS insertIntpHandleLast(VEKINTPHANDLE item, VEKINTPHANDLE child);
VEKINTPPOS insertIntpObjectAfter(VEKINTPHANDLE item, VEKINTPPOS position, VEKINTPOBJECT object);
VEKINTPPOS insertIntpObjectBefore(VEKINTPHANDLE item, VEKINTPPOS position, VEKINTPOBJECT object);
VEKINTPPOS insertIntpObjectFirst(VEKINTPHANDLE item, VEKINTPOBJECT object);
VEKINTPPOS insertIntpObjectLast(VEKINTPHANDLE item, VEKINTPOBJECT object);
// The answer comes through out, separate from the int16_t that the call returns.
int16_t is7bitAscii(VEKINTPHANDLE item, uint32_t, int32_t* out);
int16_t isConvertableToCodepage(VEKINTPHANDLE item, uint32_t codePage, uint32_t, int32_t* out);
int32_t removeAt(VEKINTPHANDLE item, VEKINTPPOS position);
int32_t removeAttributeAt(VEKINTPOBJECT item, uint16_t index);
int32_t resetIntpHandlePos(VEKINTPHANDLE item, uint32_t flags, uint32_t);
int32_t setAttributeAtW(VEKINTPOBJECT item, uint16_t index, const char16_t* text);
int32_t writeToFileW(VEKINTPHANDLE item, const char16_t* path, uint32_t flags, uint32_t* status,
                     const char16_t* description);
const char16_t* writeToStringW(VEKINTPHANDLE item);

}  // namespace vek::intp
