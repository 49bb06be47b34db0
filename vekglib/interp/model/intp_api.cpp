// The interpretation family of the C interface: checks of the opaque pointers, then the object
// model's operations.
#include <string>
#include <utility>

#include "interp/model/handle_check.h"
#include "interp/model/intp_calls.h"
#include "interp/model/intp_error.h"
#include "msgsystem/msg_put.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "text/undefined_marker.h"
#include "vekglib/codepages.h"
#include "vekglib/intp_api.h"
#include "vekglib/intp_model.h"
#include "vekglib/messages.h"
#include "vekglib/tls.h"

using namespace vek;

namespace {

// Reports a null pointer as an assertion. The noun in the text comes from `what`: objectOf passes
// "object handle" and gets "The interpretation object handle is NULL!", while the default gives
// "The interpretation handle is NULL!".
void reportNull(const char* function, const char* what = "handle") {
  rt::internalAssert(std::string("Input error in ") + function + ". The interpretation " + what + " is NULL!");
}

// Builds the same text that checkedHandle uses for a wrong type, for the paths that make their own
// dynamic_cast. Like there, a wrong type goes out as a message through putText and not as an
// assertion, which is kept for null.
void reportInvalid(const char* function) {
  const std::string text =
      std::string("Input error in ") + function + ". The interpretation handle is an invalid pointer!";
  vek::msgsystem::putText(text.c_str(), 32);
}

// For the functions that take an object or a handle alike. They test with dynamic_cast alone,
// which gives null for a null item, so a null item ends here as well and gets this text instead of
// the "is NULL" one.
void reportNeither(const char* function) {
  rt::internalAssert(std::string("Input error in ") + function +
                     ". The interpretation handle is neither a valid IntpHandle or IntpObject!");
}

// The handle of kind H behind `item`, or null after the report of a null or other pointer.
template <class H>
H* handleOf(CObject* item, const char* function) {
  // checkedHandle runs syncThread before it looks at the item, so callers of handleOf need no sync
  // of their own. `function` only goes into the report and should be the name of the export the
  // caller used.
  return intp::checkedHandle<H>(item, function);
}

// The counterpart of handleOf for objects. It exists beside it because the null report says
// "object handle" here; the sync, the null test and the type test come in the same order.
IIntpObjectHandle* objectOf(CObject* item, const char* function) {
  vek::rt::syncThread();
  if (!item) {
    reportNull(function, "object handle");
    return nullptr;
  }
  auto* object = dynamic_cast<IIntpObjectHandle*>(item);
  if (!object) reportInvalid(function);
  return object;
}

// Success is VEK_TRUE, which is -1 and not 1, so results should be compared with zero or VEK_TRUE
// and never with 1.
int32_t truth(bool value) { return value ? VEK_TRUE : VEK_FALSE; }

using intp::narrow;

// The fetch functions hand out objects with their cursor reset and 2D handles at their start.
IIntpObjectHandle* fetched(IIntpObjectHandle* object) {
  // Null means that the fetch found nothing; it is passed on to the caller untouched.
  if (object) object->ResetCursor();
  return object;
}

// Does the same as VEKintpResetIntpHandlePos with bit 0 of its flags clear. Null passes through
// here too.
CIntpHandle2D* fetched(CIntpHandle2D* handle) {
  if (handle) handle->Reset(0);
  return handle;
}

// Shared body of the fetch functions: check the item, run the fetch, rewind what came out. The
// overload of `fetched`, and with it the return type, follows from what the lambda returns: an
// object gets ResetCursor, a 2D handle gets Reset(0). The lambdas may capture their arguments by
// reference because they run before this function returns.
template <class H, class Fetch>
auto fetchFrom(CObject* item, const char* function, Fetch fetch) -> decltype(fetched(fetch(std::declval<H&>()))) {
  // When the check fails the fetch is not run, so a position variable of the caller keeps its old
  // value. The caller has to look at the result before using the position.
  H* handle = handleOf<H>(item, function);
  return handle ? fetched(fetch(*handle)) : nullptr;
}

// Where an insertion goes. First and Last make no use of a position, and their callers pass null
// for it; Before and After are relative to one.
enum class At { First, Last, Before, After };

// Maps the place to the matching insert method. H and E come in two pairs: a 2D handle with an
// object, and a 3D handle with a 2D handle.
template <class H, class E>
VEKINTPPOS insertAt(H& handle, At at, VEKINTPPOS position, E* element) {
  switch (at) {
    case At::First: return handle.InsertFirst(element);
    case At::Last: return handle.InsertLast(element);
    case At::Before: return handle.InsertBefore(position, element);
    case At::After: break;
  }
  // After leaves the switch by `break` and is handled here, so that the function ends in a return
  // on every path.
  return handle.InsertAfter(position, element);
}

// Inserts an object into a 2D handle or a 2D handle into a 3D handle; `handlesOnly` takes 3D
// handles only.
VEKINTPPOS insertInto(CObject* item, CObject* element, const char* function, At at, VEKINTPPOS position,
                      bool handlesOnly = false) {
  // Checks the container only as a general handle first, so a null or foreign container is
  // reported here. Whether it is 2D or 3D, and whether the element fits, is decided below.
  auto* handle = handleOf<CIntpHandleGeneral>(item, function);
  if (!handle) return nullptr;
  // At the tests below, a null element counts as fitting and is handed on as a null pointer of the
  // right type; it is then up to the insert method what to do with it. The static_casts are valid
  // because the element is either null or has just passed the dynamic_cast to the same type.
  auto* h3 = dynamic_cast<CIntpHandle3D*>(handle);
  auto* h2 = dynamic_cast<CIntpHandle2D*>(handle);
  // This case does not depend on `handlesOnly`, so the InsertIntpObject functions also put a 2D
  // handle into a 3D handle.
  if (h3 && (!element || dynamic_cast<CIntpHandle2D*>(element)))
    return insertAt(*h3, at, position, static_cast<CIntpHandle2D*>(element));
  // With `handlesOnly` a 2D container is refused whatever the element is, so the InsertIntpHandle
  // functions fall through to the report below.
  if (h2 && !handlesOnly && (!element || dynamic_cast<IIntpObjectHandle*>(element)))
    return insertAt(*h2, at, position, static_cast<IIntpObjectHandle*>(element));
  // Reached when container and element do not pair up, for example an object offered to a 3D
  // handle. Nothing has been inserted at this point.
  reportInvalid(function);
  return nullptr;
}

}  // namespace

// ---- the undefined marker

VEK_API const char* VEKintpGetUndefinedAttr() {
  // An empty marker counts as not yet initialized. That only raises the assertion; the pointer is
  // still returned, so the caller gets an empty string and not null.
  if (!*intp::undefinedAttr()) rt::internalAssert("VEKintp_UndefinedAttr used before initialized");
  return intp::undefinedAttr();
}

VEK_API const char16_t* VEKintpGetUndefinedAttrW() { return intp::undefinedAttrW(); }

// ---- objects

VEK_API VEKINTPOBJECT VEKintpNewIntpObject(uint16_t count) { return new CIntpObjectHandleA(count, nullptr); }

// Differs from VEKintpNewIntpObject only in the sink, for which the plain form passes null. The
// object is made with `new`, and VEKintpDeleteIntpObject is the export that deletes it.
VEK_API VEKINTPOBJECT VEKintpNewIntpObjectEx(uint16_t count, IIntpError* sink) {
  return new CIntpObjectHandleA(count, sink);
}

// Takes the address of the caller's pointer in order to clear it, so a second call with the same
// variable does nothing. Other copies of the pointer are not cleared and must not be used
// afterwards. A null pointer is accepted without a report.
VEK_API void VEKintpDeleteIntpObject(VEKINTPOBJECT* object) {
  if (!object || !*object) return;
  delete *object;
  *object = nullptr;
}

// A null result can come from a failed check, which has then been reported, or from GetNext
// itself.
VEK_API const char* VEKintpGetNextAttribute(VEKINTPOBJECT item, uint16_t* index) {
  IIntpObjectHandle* object = objectOf(item, "VEKintpGetNextAttribute");
  return object ? object->GetNext(index) : nullptr;
}

// Holds the body of the export that follows, which only forwards. The report therefore names the
// export and not this function; the other functions in vek::intp are arranged in the same way.
const char16_t* vek::intp::getNextAttributeW(VEKINTPOBJECT item, uint16_t* index) {
  IIntpObjectHandle* object = objectOf(item, "VEKintpGetNextAttributeW");
  return object ? object->GetNextW(index) : nullptr;
}

VEK_API const char16_t* VEKintpGetNextAttributeW(VEKINTPOBJECT item, uint16_t* index) {
  return vek::intp::getNextAttributeW(item, index);
}

VEK_API const char* VEKintpGetAttributeByNum(VEKINTPOBJECT item, uint16_t index) {
  IIntpObjectHandle* object = objectOf(item, "VEKintpGetAttributeByNum");
  return object ? object->GetAttributeByNum(index) : nullptr;
}

const char16_t* vek::intp::getAttributeByNumW(VEKINTPOBJECT item, uint16_t index) {
  IIntpObjectHandle* object = objectOf(item, "VEKintpGetAttributeByNumW");
  return object ? object->GetAttributeByNumW(index) : nullptr;
}

VEK_API const char16_t* VEKintpGetAttributeByNumW(VEKINTPOBJECT item, uint16_t index) {
  return vek::intp::getAttributeByNumW(item, index);
}

// The `&&` keeps the insert from running on a null object. VEK_FALSE thus stands for a failed
// check as well as for an insert that was refused; only the first has been reported here. The
// other functions that change attributes work alike.
VEK_API int32_t VEKintpInsertAttributeFirst(VEKINTPOBJECT item, const char* text) {
  IIntpObjectHandle* object = objectOf(item, "VEKintpInsertAttributeFirst");
  return truth(object && object->InsertFirst(text));
}

VEK_API int32_t VEKintpInsertAttributeLast(VEKINTPOBJECT item, const char* text) {
  IIntpObjectHandle* object = objectOf(item, "VEKintpInsertAttributeLast");
  return truth(object && object->InsertLast(text));
}

VEK_API int32_t VEKintpInsertAttributeBefore(VEKINTPOBJECT item, uint16_t index, const char* text) {
  IIntpObjectHandle* object = objectOf(item, "VEKintpInsertAttributeBefore");
  return truth(object && object->InsertBefore(index, text));
}

VEK_API int32_t VEKintpInsertAttributeAfter(VEKINTPOBJECT item, uint16_t index, const char* text) {
  IIntpObjectHandle* object = objectOf(item, "VEKintpInsertAttributeAfter");
  return truth(object && object->InsertAfter(index, text));
}

VEK_API int32_t VEKintpSetAttributeAt(VEKINTPOBJECT item, uint16_t index, const char* text) {
  IIntpObjectHandle* object = objectOf(item, "VEKintpSetAttributeAt");
  return truth(object && object->Set(index, text, 0));
}

// Set is overloaded on the text type, so the wide text reaches the object as it is, without the
// narrowing that the lookups by wide name do.
int32_t vek::intp::setAttributeAtW(VEKINTPOBJECT item, uint16_t index, const char16_t* text) {
  IIntpObjectHandle* object = objectOf(item, "VEKintpSetAttributeAtW");
  return truth(object && object->Set(index, text, 0));
}

VEK_API int32_t VEKintpSetAttributeAtW(VEKINTPOBJECT item, uint16_t index, const char16_t* text) {
  return vek::intp::setAttributeAtW(item, index, text);
}

int32_t vek::intp::removeAttributeAt(VEKINTPOBJECT item, uint16_t index) {
  IIntpObjectHandle* object = objectOf(item, "VEKintpRemoveAttributeAt");
  return truth(object && object->Remove(index));
}

VEK_API int32_t VEKintpRemoveAttributeAt(VEKINTPOBJECT item, uint16_t index) {
  return vek::intp::removeAttributeAt(item, index);
}

// A null item gets no assertion of its own: the dynamic_cast gives null for it, and it is reported
// as an unknown type like any foreign object. `name` is used only in that text, and the unnamed
// parameter is ignored.
VEKINTPOBJECT vek::intp::copyIntpObject(VEKINTPOBJECT item, uint32_t flags, uint32_t, const char* name) {
  vek::rt::syncThread();
  if (auto* object = dynamic_cast<IIntpObjectHandle*>(item)) return object->Copy();
  const std::string text =
      std::string("Can not copy the interpretation object '") + (name ? name : "") + "'. Unknown type.";
  // Without an object there is no sink to ask for, so the standard one is used. Of the caller's
  // flags only the top bit survives, and 3 is added: 0x80000005 becomes 0x80000003, and 5 becomes
  // 3.
  intpHandleStdError().Report(text.c_str(), (flags & 0x80000000u) | 3);
  return nullptr;
}

VEK_API VEKINTPOBJECT VEKintpCopyIntpObject(VEKINTPOBJECT item, uint32_t flags, uint32_t unused2, const char* name) {
  return vek::intp::copyIntpObject(item, flags, unused2, name);
}

// ---- objects and handles alike

int32_t vek::intp::getIntpObjectSize(VEKINTPHANDLE item) {
  // The answer is the object's own size or the handle's element count. An item that is neither
  // gives -1, which keeps the failure apart from an empty one with 0.
  vek::rt::syncThread();
  if (auto* object = dynamic_cast<IIntpObjectHandle*>(item)) return object->GetSize();
  if (auto* handle = dynamic_cast<CIntpHandleGeneral*>(item)) return handle->GetCount();
  reportNeither("VEKintpGetIntpObjectSize");
  return -1;
}

VEK_API int32_t VEKintpGetIntpObjectSize(VEKINTPHANDLE item) { return vek::intp::getIntpObjectSize(item); }

int16_t vek::intp::isConvertableToCodepage(VEKINTPHANDLE item, uint32_t codePage, uint32_t, int32_t* out) {
  vek::rt::syncThread();
  // Set before the type tests, so `out` holds 0 on every path, the failure included. Nothing else
  // is ever stored in it here.
  if (out) *out = 0;
  if (auto* object = dynamic_cast<IIntpObjectHandle*>(item)) return int16_t(object->IsConvertableToCodepage(codePage));
  if (auto* handle = dynamic_cast<CIntpHandleGeneral*>(item)) return int16_t(handle->IsConvertableToCodepage(codePage));
  reportNeither("VEKintpIsConvertableToCodepage");
  // The same value as a negative answer; only the report tells the two apart.
  return 0;
}

VEK_API int16_t VEKintpIsConvertableToCodepage(VEKINTPHANDLE item, uint32_t codePage, uint32_t unused2, int32_t* out) {
  return vek::intp::isConvertableToCodepage(item, codePage, unused2, out);
}

// Follows the pattern of isConvertableToCodepage: `out` is cleared first, the object type is tried
// before the handle type, and an item that is neither gives a report and 0.
int16_t vek::intp::is7bitAscii(VEKINTPHANDLE item, uint32_t, int32_t* out) {
  vek::rt::syncThread();
  if (out) *out = 0;
  if (auto* object = dynamic_cast<IIntpObjectHandle*>(item)) return int16_t(object->Is7bitAscii());
  if (auto* handle = dynamic_cast<CIntpHandleGeneral*>(item)) return int16_t(handle->Is7bitAscii());
  reportNeither("VEKintpIs7bitAscii");
  return 0;
}

VEK_API int16_t VEKintpIs7bitAscii(VEKINTPHANDLE item, uint32_t unused1, int32_t* out) {
  return vek::intp::is7bitAscii(item, unused1, out);
}

// Works like VEKintpDeleteIntpObject: null is accepted silently, and the caller's variable is
// cleared so that a repeated call is harmless. Other copies of the pointer become invalid.
void vek::intp::deleteIntpHandle(VEKINTPHANDLE* item) {
  if (!item || !*item) return;
  delete *item;
  *item = nullptr;
}

VEK_API void VEKintpDeleteIntpHandle(VEKINTPHANDLE* item) { vek::intp::deleteIntpHandle(item); }

// ---- handles

VEK_API int32_t VEKintpGetIntpHandleSize(VEKINTPHANDLE item) {
  // Tries the handle type first, as an object is not the expected argument here.
  vek::rt::syncThread();
  if (auto* handle = dynamic_cast<CIntpHandleGeneral*>(item)) return handle->GetCount();
  if (auto* object = dynamic_cast<IIntpObjectHandle*>(item)) {
    rt::internalAssert(
        "Input error in VEKintpGetIntpHandleSize. The interpretation handle is actually an VEKintpObject, not a "
        "handle!");
    // An object is only complained about, not refused: after the assertion the caller still gets
    // its size. getIntpObjectSize takes both kinds without complaint.
    return object->GetSize();
  }
  reportNeither("VEKintpGetIntpHandleSize");
  return -1;
}

int32_t vek::intp::resetIntpHandlePos(VEKINTPHANDLE item, uint32_t flags, uint32_t) {
  auto* handle = handleOf<CIntpHandleGeneral>(item, "VEKintpResetIntpHandlePos");
  if (!handle) return VEK_FALSE;
  // Only bit 0 of the flags reaches Reset: 6 gives Reset(0) and 7 gives Reset(1). The result of
  // the function says that the handle was valid, not how the reset went.
  handle->Reset(flags & 1);
  return VEK_TRUE;
}

VEK_API int32_t VEKintpResetIntpHandlePos(VEKINTPHANDLE item, uint32_t flags, uint32_t unused2) {
  return vek::intp::resetIntpHandlePos(item, flags, unused2);
}

// A failed check gives null in place of a position.
VEK_API VEKINTPPOS VEKintpSetIntpHandlePos(VEKINTPHANDLE item, uint16_t index) {
  auto* handle = handleOf<CIntpHandleGeneral>(item, "VEKintpSetIntpHandlePos");
  return handle ? handle->SetPos(index) : nullptr;
}

// The export has no result, so whatever GetError does has to show through the handle itself or its
// reports.
VEK_API void VEKintpGetError(VEKINTPHANDLE item) {
  if (auto* handle = handleOf<CIntpHandleGeneral>(item, "VEKintpGetError")) handle->GetError();
}

namespace {

// Chooses the code page for both file writers. Bit 0x200000 wins over the system: with it the
// answer is UTF-16 everywhere. Without it a double-byte system gives 1252 and any other system 0.
unsigned writeCodePage(uint32_t flags) {
  if (flags & 0x200000) return cp::kUtf16;
  return intp::isDoubleByteSystem() ? 1252 : 0;
}

}  // namespace

VEK_API int32_t VEKintpWriteToFile(VEKINTPHANDLE item, const char* path, uint32_t flags, uint32_t* status,
                                   const char* description) {
  // The flags go on unchanged, so WriteToFile also sees bit 0x200000, from which the code page was
  // already derived.
  auto* handle = handleOf<CIntpHandleGeneral>(item, "VEKintpWriteToFile");
  return truth(handle && handle->WriteToFile(path, flags, status, description, writeCodePage(flags)));
}

int32_t vek::intp::writeToFileW(VEKINTPHANDLE item, const char16_t* path, uint32_t flags, uint32_t* status,
                                const char16_t* description) {
  // Path and description go to the wide overload of WriteToFile and are not narrowed on the way.
  // The code page is chosen as in the narrow form.
  auto* handle = handleOf<CIntpHandleGeneral>(item, "VEKintpWriteToFileW");
  return truth(handle && handle->WriteToFile(path, flags, status, description, writeCodePage(flags)));
}

VEK_API int32_t VEKintpWriteToFileW(VEKINTPHANDLE item, const char16_t* path, uint32_t flags, uint32_t* status,
                                    const char16_t* description) {
  return vek::intp::writeToFileW(item, path, flags, status, description);
}

VEK_API const char* VEKintpWriteToString(VEKINTPHANDLE item) {
  auto* handle = handleOf<CIntpHandleGeneral>(item, "VEKintpWriteToString");
  // A failed check still stores a result, an empty string, so the narrow form does not signal the
  // failure by itself. The wide form answers null instead.
  return rt::setResultA(1, handle ? handle->WriteToString(0) : std::string());
}

const char16_t* vek::intp::writeToStringW(VEKINTPHANDLE item) {
  auto* handle = handleOf<CIntpHandleGeneral>(item, "VEKintpWriteToStringW");
  std::u16string text;
  // Both a failed check and a failed write give null, and setResultW is not called in either case.
  if (!handle || !handle->WriteToString(text, 0)) return nullptr;
  return rt::setResultW(1, text);
}

VEK_API const char16_t* VEKintpWriteToStringW(VEKINTPHANDLE item) { return vek::intp::writeToStringW(item); }

// Only the handle is checked here; judging the position is left to RemoveAt.
int32_t vek::intp::removeAt(VEKINTPHANDLE item, VEKINTPPOS position) {
  auto* handle = handleOf<CIntpHandleGeneral>(item, "VEKintpRemoveAt");
  return truth(handle && handle->RemoveAt(position));
}

VEK_API int32_t VEKintpRemoveAt(VEKINTPHANDLE item, VEKINTPPOS position) { return vek::intp::removeAt(item, position); }

VEK_API VEKINTPHANDLE VEKintpCopyIntpHandle(VEKINTPHANDLE item, uint32_t flags, uint32_t, const char* name) {
  // Needed here because this function does its own type tests and does not go through handleOf,
  // which would have done the sync.
  vek::rt::syncThread();
  // Null is sorted out first and gets its own assertion, so the "Unknown type" report below is
  // only for items that exist.
  if (!item) {
    reportNull("VEKintpCopyIntpHandle");
    return nullptr;
  }
  // Copy is virtual: sections copy as sections, profiles as profiles.
  if (auto* h2 = dynamic_cast<CIntpHandle2D*>(item)) return h2->Copy();
  if (auto* h3 = dynamic_cast<CIntpHandle3D*>(item)) return h3->Copy();
  // From here on the item can't be copied, and what remains is to find who gets the report. The
  // standard sink is the fallback; a handle that is neither 2D nor 3D, or an object passed by
  // mistake, supplies its own. Objects are copied by VEKintpCopyIntpObject and not here.
  IIntpError* sink = &intpHandleStdError();
  if (auto* handle = dynamic_cast<CIntpHandleGeneral*>(item)) sink = handle->GetErrorSink();
  if (auto* object = dynamic_cast<IIntpObjectHandle*>(item)) sink = object->GetErrorSink();
  const std::string text =
      std::string("Can not copy the interpretation handle '") + (name ? name : "") + "'. Unknown type.";
  // The flags are cut down as in copyIntpObject: the caller's top bit plus 3.
  sink->Report(text.c_str(), (flags & 0x80000000u) | 3);
  return nullptr;
}

// A null name is looked up as the empty string, so GetByName never gets a null pointer from here.
VEKINTPOBJECT vek::intp::getIntpObjectByName(VEKINTPHANDLE item, const char* name, VEKINTPPOS* position) {
  return fetchFrom<CIntpHandle2D>(item, "VEKintpGetIntpObjectByName",
                                  [&](CIntpHandle2D& handle) { return handle.GetByName(name ? name : "", position); });
}

VEK_API VEKINTPOBJECT VEKintpGetIntpObjectByName(VEKINTPHANDLE item, const char* name, VEKINTPPOS* position) {
  return vek::intp::getIntpObjectByName(item, name, position);
}

VEK_API VEKINTPOBJECT VEKintpGetIntpObjectByNameW(VEKINTPHANDLE item, const char16_t* name, VEKINTPPOS* position) {
  return fetchFrom<CIntpHandle2D>(item, "VEKintpGetIntpObjectByNameW", [&](CIntpHandle2D& handle) {
    // The narrowed name is a temporary that lives until the end of this full expression, which
    // covers the GetByName call. A null name becomes the empty string, as in the narrow form.
    return handle.GetByName(narrow(name).c_str(), position);
  });
}

// As the object comes back with its cursor reset, the caller can begin reading its attributes at
// once.
VEKINTPOBJECT vek::intp::getNextIntpObject(VEKINTPHANDLE item, VEKINTPPOS* position) {
  return fetchFrom<CIntpHandle2D>(item, "VEKintpGetNextIntpObject",
                                  [&](CIntpHandle2D& handle) { return handle.GetNext(position); });
}

VEK_API VEKINTPOBJECT VEKintpGetNextIntpObject(VEKINTPHANDLE item, VEKINTPPOS* position) {
  return vek::intp::getNextIntpObject(item, position);
}

VEK_API VEKINTPOBJECT VEKintpGetIntpObjectByNum(VEKINTPHANDLE item, uint16_t index, VEKINTPPOS* position) {
  return fetchFrom<CIntpHandle2D>(item, "VEKintpGetIntpObjectByNum",
                                  [&](CIntpHandle2D& handle) { return handle.GetByNum(index, position); });
}

// Takes the position by value, unlike the other object fetches, which pass on a pointer to it.
VEKINTPOBJECT vek::intp::getIntpObjectAt(VEKINTPHANDLE item, VEKINTPPOS position) {
  return fetchFrom<CIntpHandle2D>(item, "VEKintpGetIntpObjectAt",
                                  [&](CIntpHandle2D& handle) { return handle.GetAt(position); });
}

VEK_API VEKINTPOBJECT VEKintpGetIntpObjectAt(VEKINTPHANDLE item, VEKINTPPOS position) {
  return vek::intp::getIntpObjectAt(item, position);
}

// Passes null as the position, which First does not read. `handlesOnly` keeps its default, so the
// container may be 2D with an object or 3D with a 2D handle.
VEKINTPPOS vek::intp::insertIntpObjectFirst(VEKINTPHANDLE item, VEKINTPOBJECT object) {
  return insertInto(item, object, "VEKintpInsertIntpObjectFirst", At::First, nullptr);
}

VEK_API VEKINTPPOS VEKintpInsertIntpObjectFirst(VEKINTPHANDLE item, VEKINTPOBJECT object) {
  return vek::intp::insertIntpObjectFirst(item, object);
}

VEKINTPPOS vek::intp::insertIntpObjectLast(VEKINTPHANDLE item, VEKINTPOBJECT object) {
  return insertInto(item, object, "VEKintpInsertIntpObjectLast", At::Last, nullptr);
}

VEK_API VEKINTPPOS VEKintpInsertIntpObjectLast(VEKINTPHANDLE item, VEKINTPOBJECT object) {
  return vek::intp::insertIntpObjectLast(item, object);
}

// The position must belong to the container given as `item`; insertInto hands it on without
// looking at it.
VEKINTPPOS vek::intp::insertIntpObjectBefore(VEKINTPHANDLE item, VEKINTPPOS position, VEKINTPOBJECT object) {
  return insertInto(item, object, "VEKintpInsertIntpObjectBefore", At::Before, position);
}

VEK_API VEKINTPPOS VEKintpInsertIntpObjectBefore(VEKINTPHANDLE item, VEKINTPPOS position, VEKINTPOBJECT object) {
  return vek::intp::insertIntpObjectBefore(item, position, object);
}

VEKINTPPOS vek::intp::insertIntpObjectAfter(VEKINTPHANDLE item, VEKINTPPOS position, VEKINTPOBJECT object) {
  return insertInto(item, object, "VEKintpInsertIntpObjectAfter", At::After, position);
}

VEK_API VEKINTPPOS VEKintpInsertIntpObjectAfter(VEKINTPHANDLE item, VEKINTPPOS position, VEKINTPOBJECT object) {
  return vek::intp::insertIntpObjectAfter(item, position, object);
}

VEK_API int32_t VEKintpSetIntpObjectAt(VEKINTPHANDLE item, VEKINTPPOS position, VEKINTPOBJECT object) {
  auto* handle = handleOf<CIntpHandle2D>(item, "VEKintpSetIntpObjectAt");
  if (!handle) return VEK_FALSE;
  auto* replacement = dynamic_cast<IIntpObjectHandle*>(object);
  // dynamic_cast gives null for a null object as well as for a wrong type, so `object` is tested
  // too. Only a wrong type is refused; a null object goes on to SetAt.
  if (object && !replacement) {
    reportInvalid("VEKintpSetIntpObjectAt");
    return VEK_FALSE;
  }
  return truth(handle->SetAt(position, replacement));
}

// The 3D counterpart of getIntpObjectByName. What it fetches is a 2D handle, so the other overload
// of `fetched` applies and the result stands at its start.
VEKINTPHANDLE vek::intp::getIntpHandleByName(VEKINTPHANDLE item, const char* name, VEKINTPPOS* position) {
  return fetchFrom<CIntpHandle3D>(item, "VEKintpGetIntpHandleByName",
                                  [&](CIntpHandle3D& handle) { return handle.GetByName(name ? name : "", position); });
}

VEK_API VEKINTPHANDLE VEKintpGetIntpHandleByName(VEKINTPHANDLE item, const char* name, VEKINTPPOS* position) {
  return vek::intp::getIntpHandleByName(item, name, position);
}

VEK_API VEKINTPHANDLE VEKintpGetIntpHandleByNameW(VEKINTPHANDLE item, const char16_t* name, VEKINTPPOS* position) {
  return fetchFrom<CIntpHandle3D>(item, "VEKintpGetIntpHandleByNameW", [&](CIntpHandle3D& handle) {
    // The same narrowing as in VEKintpGetIntpObjectByNameW, with the temporary alive for the
    // length of the lookup.
    return handle.GetByName(narrow(name).c_str(), position);
  });
}

// The 2D handle that comes back has been reset, so a loop over its objects can follow directly
// without VEKintpResetIntpHandlePos.
VEKINTPHANDLE vek::intp::getNextIntpHandle(VEKINTPHANDLE item, VEKINTPPOS* position) {
  return fetchFrom<CIntpHandle3D>(item, "VEKintpGetNextIntpHandle",
                                  [&](CIntpHandle3D& handle) { return handle.GetNext(position); });
}

VEK_API VEKINTPHANDLE VEKintpGetNextIntpHandle(VEKINTPHANDLE item, VEKINTPPOS* position) {
  return vek::intp::getNextIntpHandle(item, position);
}

VEK_API VEKINTPHANDLE VEKintpGetIntpHandleByNum(VEKINTPHANDLE item, uint16_t index, VEKINTPPOS* position) {
  return fetchFrom<CIntpHandle3D>(item, "VEKintpGetIntpHandleByNum",
                                  [&](CIntpHandle3D& handle) { return handle.GetByNum(index, position); });
}

VEKINTPHANDLE vek::intp::getIntpHandleAt(VEKINTPHANDLE item, VEKINTPPOS position) {
  return fetchFrom<CIntpHandle3D>(item, "VEKintpGetIntpHandleAt",
                                  [&](CIntpHandle3D& handle) { return handle.GetAt(position); });
}

VEK_API VEKINTPHANDLE VEKintpGetIntpHandleAt(VEKINTPHANDLE item, VEKINTPPOS position) {
  return vek::intp::getIntpHandleAt(item, position);
}

// The final `true` limits the container to 3D handles; a 2D one is reported as invalid, although
// the InsertIntpObject functions would accept it. The child has to be a 2D handle or null.
VEKINTPPOS vek::intp::insertIntpHandleFirst(VEKINTPHANDLE item, VEKINTPHANDLE child) {
  return insertInto(item, child, "VEKintpInsertIntpHandleFirst", At::First, nullptr, true);
}

VEK_API VEKINTPPOS VEKintpInsertIntpHandleFirst(VEKINTPHANDLE item, VEKINTPHANDLE child) {
  return vek::intp::insertIntpHandleFirst(item, child);
}

VEKINTPPOS vek::intp::insertIntpHandleLast(VEKINTPHANDLE item, VEKINTPHANDLE child) {
  return insertInto(item, child, "VEKintpInsertIntpHandleLast", At::Last, nullptr, true);
}

VEK_API VEKINTPPOS VEKintpInsertIntpHandleLast(VEKINTPHANDLE item, VEKINTPHANDLE child) {
  return vek::intp::insertIntpHandleLast(item, child);
}

VEKINTPPOS vek::intp::insertIntpHandleBefore(VEKINTPHANDLE item, VEKINTPPOS position, VEKINTPHANDLE child) {
  return insertInto(item, child, "VEKintpInsertIntpHandleBefore", At::Before, position, true);
}

VEK_API VEKINTPPOS VEKintpInsertIntpHandleBefore(VEKINTPHANDLE item, VEKINTPPOS position, VEKINTPHANDLE child) {
  return vek::intp::insertIntpHandleBefore(item, position, child);
}

// After takes the same route as Before; only the place differs, and a null result again covers a
// failed check.
VEKINTPPOS vek::intp::insertIntpHandleAfter(VEKINTPHANDLE item, VEKINTPPOS position, VEKINTPHANDLE child) {
  return insertInto(item, child, "VEKintpInsertIntpHandleAfter", At::After, position, true);
}

VEK_API VEKINTPPOS VEKintpInsertIntpHandleAfter(VEKINTPHANDLE item, VEKINTPPOS position, VEKINTPHANDLE child) {
  return vek::intp::insertIntpHandleAfter(item, position, child);
}

// Null can mean a failed check or that the handle itself returned no list.
VEKINTPNAMELIST vek::intp::getCurrentNameList(VEKINTPHANDLE item) {
  auto* handle = handleOf<CIntpHandleGeneral>(item, "VEKintpGetCurrentNameList");
  return handle ? handle->GetCurrentNameList() : nullptr;
}

VEK_API VEKINTPNAMELIST VEKintpGetCurrentNameList(VEKINTPHANDLE item) { return vek::intp::getCurrentNameList(item); }

// The list is passed on as given, null included; only the handle is checked.
VEK_API void VEKintpSetCurrentNameList(VEKINTPHANDLE item, VEKINTPNAMELIST list) {
  if (auto* handle = handleOf<CIntpHandleGeneral>(item, "VEKintpSetCurrentNameList")) handle->SetCurrentNameList(list);
}

VEK_API VEKINTPNAMELIST VEKintpNewNameList(VEKINTPHANDLE item, uint32_t flags) {
  auto* handle = handleOf<CIntpHandleGeneral>(item, "VEKintpNewNameList");
  return handle ? handle->NewNameList(flags) : nullptr;
}

VEK_API void VEKintpDeleteNameList(VEKINTPNAMELIST* list) {
  // Unlike the deletes for objects and handles, a null list is an assertion here. As the caller's
  // variable is cleared after the delete, a second call with it raises that assertion and does not
  // delete twice.
  if (!list || !*list) {
    rt::internalAssert("Input error in VEKintpDeleteNameList. The name list is NULL!");
    return;
  }
  delete *list;
  *list = nullptr;
}
