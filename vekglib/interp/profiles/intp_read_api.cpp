// The readers of the interpretation family's C interface: command lines, profiles from files,
// open files and texts, and the section lists of profile reads.
#include <string>

#include "interp/cmdline/cmdline_intp.h"
#include "interp/model/handle_check.h"
#include "interp/profiles/profile_calls.h"
#include "interp/profiles/profile_intp.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "text/undefined_marker.h"
#include "vekglib/intp_api.h"
#include "vekglib/messages.h"
#include "vekglib/tls.h"

using namespace vek;

namespace {

// A thin exported layer that checks or converts arguments and leaves the parsing to the intp
// functions. Each read passes a lambda to a shared hand-out helper, which works with the typed
// handle while the caller receives a VEKINTPHANDLE. The short variants call their Ex form with a
// null error sink, and most wide variants narrow their strings into locals that live until the
// inner call returns. Command line entries are then fetched by name or walked with a position that
// the caller keeps. A section list is made first, filled with names, passed to a profile read, and
// deleted by its owner.
constexpr uint32_t kWideObjects = 0x400000;

using intp::narrow;
using intp::orNull;

// Fixes the handle type to CProfileIntpHandle, so the profile readers below differ only in the
// lambda that does the reading. That lambda receives a typed output pointer, not the caller's
// VEKINTPHANDLE pointer.
template <class Read>
int32_t readProfile(VEKINTPHANDLE* out, Read read) {
  return intp::readAndHandOut<CProfileIntpHandle>(out, read);
}

CCmdLineIntpHandle* commandLineOf(VEKINTPHANDLE item, const char* function) {
  return intp::checkedHandle<CCmdLineIntpHandle>(item, function);
}

}  // namespace

// ---- command lines

VEK_API int32_t VEKintpReadCmdLineStringEx(const char* text, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                           const char* description, IIntpError* sink) {
  // The lambda captures by reference, which suffices because it runs before this function returns
  // its result.
  return intp::readAndHandOut<CCmdLineIntpHandle>(handle, [&](CCmdLineIntpHandle** made) {
    return intp::readCommandLine(text, made, flags, status, description, sink);
  });
}

VEK_API int32_t VEKintpReadCmdLineString(const char* text, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                         const char* description) {
  return VEKintpReadCmdLineStringEx(text, handle, flags, status, description, nullptr);
}

VEK_API int32_t VEKintpReadCmdLineStringExW(const char16_t* text, VEKINTPHANDLE* handle, uint32_t flags,
                                            uint32_t* status, const char16_t* description, IIntpError* sink) {
  // The narrowed copies must stay named locals: the inner call gets pointers into them. The text
  // is passed as t.c_str(), which is a valid pointer in every case, while orNull also looks at the
  // original description pointer.
  const std::string t = narrow(text), d = narrow(description);
  return VEKintpReadCmdLineStringEx(t.c_str(), handle, flags, status, orNull(description, d), sink);
}

VEK_API VEKINTPOBJECT VEKintpGetCmdLineEntryByName(VEKINTPHANDLE item, const char* name, const char** value,
                                                   VEKINTPPOS* position, uint32_t flags) {
  // The export's own name goes along with the handle check, so a new lookup function must pass its
  // own name here.
  CCmdLineIntpHandle* handle = commandLineOf(item, "VEKintpGetCmdLineEntryByName");
  if (!handle) {
    // Without a usable handle the caller still gets the undefined marker as value, so a value
    // pointer that was passed in is set on this path too.
    if (value) *value = rt::setResultA(3, intp::undefinedAttr());
    return nullptr;
  }
  IIntpObjectHandle* entry = handle->GetByName(name ? name : "", position);
  // A name that is not found sets the value to the marker as well, but is also reported to the
  // error sink of the handle itself. Of the caller's flags only the top bit reaches the report.
  if (!entry) {
    if (value) *value = rt::setResultA(3, intp::undefinedAttr());
    const std::string text = std::string("Can not find the command line entry '") + (name ? name : "") + "' in " +
                             intp::toNarrow(handle->GetDescription()) + ".";
    handle->GetErrorSink()->Report(text.c_str(), flags & 0x80000000u);
    return nullptr;
  }
  // Attribute 1 is the value, attribute 0 being the name, as the walk in
  // VEKintpGetNextCmdLineEntry shows. The pointer is passed on as the entry returns it, without
  // going through a result slot.
  const char* found = entry->GetAttributeByNum(1);
  if (value) *value = found;
  // Rewinds the entry, so that a caller who now steps through its attributes does not continue
  // from an earlier walk.
  entry->ResetCursor();
  return entry;
}

VEK_API VEKINTPOBJECT VEKintpGetNextCmdLineEntry(VEKINTPHANDLE item, const char** name, const char** value,
                                                 VEKINTPPOS* position) {
  CCmdLineIntpHandle* handle = commandLineOf(item, "VEKintpGetNextCmdLineEntry");
  IIntpObjectHandle* entry = handle ? handle->GetNext(position) : nullptr;
  // Both texts start as the undefined marker and are overwritten only as far as the entry has
  // attributes. An entry of size 1 gives its name and the marker as value; at the end of the list
  // both are the marker and the result is null.
  std::string entryName = intp::undefinedAttr(), entryValue = intp::undefinedAttr();
  if (entry) {
    if (entry->GetSize() > 0) entry->GetByNum(0, entryName);
    if (entry->GetSize() > 1) entry->GetByNum(1, entryValue);
    entry->ResetCursor();
  }
  // Name and value use different result slots, 2 and 3, so setting the second does not replace the
  // first. The lookup by name also puts its marker in slot 3.
  if (name) *name = rt::setResultA(2, entryName);
  if (value) *value = rt::setResultA(3, entryValue);
  return entry;
}

VEK_API VEKINTPHANDLE VEKintpNewCmdLineW(uint32_t flags, uint32_t, const char16_t* description, IIntpError* sink) {
  vek::rt::syncThread();
  flags |= kWideObjects | 0x40;
  const std::string d = narrow(description);
  // Only the six low bits of flags reach the handle. The caller receives the new handle and with
  // it the duty to delete it.
  return new CCmdLineIntpHandle("string", sink, flags & 0x3F, orNull(description, d));
}

// ---- reading profiles

int32_t vek::intp::openReadProfileFileEx(const char* path, VEKINTPHANDLE* profile, VEKINTPSECTIONLIST sections,
                                         uint32_t flags, uint32_t* status, const char* description, IIntpError* sink) {
  // The automation wrappers call this function directly, and the export below forwards to it, so
  // both take the same path through the reader.
  return readProfile(profile, [&](CProfileIntpHandle** out) {
    return intp::readProfileFile(path, out, sections, flags, status, description, sink);
  });
}

VEK_API int32_t VEKintpOpenReadProfileFileEx(const char* path, VEKINTPHANDLE* profile, VEKINTPSECTIONLIST sections,
                                             uint32_t flags, uint32_t* status, const char* description,
                                             IIntpError* sink) {
  return vek::intp::openReadProfileFileEx(path, profile, sections, flags, status, description, sink);
}

VEK_API int32_t VEKintpOpenReadProfileFile(const char* path, VEKINTPHANDLE* profile, VEKINTPSECTIONLIST sections,
                                           uint32_t flags, uint32_t* status, const char* description) {
  return VEKintpOpenReadProfileFileEx(path, profile, sections, flags, status, description, nullptr);
}

VEK_API int32_t VEKintpOpenReadProfileFileW(const char16_t* path, VEKINTPHANDLE* profile, VEKINTPSECTIONLIST sections,
                                            uint32_t flags, uint32_t* status, const char16_t* description,
                                            IIntpError* sink) {
  const std::string p = narrow(path), d = narrow(description);
  // The wide objects bit is added whatever the caller passed. Path and description both go through
  // orNull together with the original pointer, so a null argument can be told from an empty
  // string.
  return VEKintpOpenReadProfileFileEx(orNull(path, p), profile, sections, flags | kWideObjects, status,
                                      orNull(description, d), sink);
}

VEK_API int32_t VEKintpReadProfileStringEx(const char* text, VEKINTPHANDLE* profile, VEKINTPSECTIONLIST sections,
                                           uint32_t flags, uint32_t* status, const char* description,
                                           IIntpError* sink) {
  return readProfile(profile, [&](CProfileIntpHandle** out) {
    return intp::readProfileString(text, out, sections, flags, status, description, sink);
  });
}

VEK_API int32_t VEKintpReadProfileString(const char* text, VEKINTPHANDLE* profile, VEKINTPSECTIONLIST sections,
                                         uint32_t flags, uint32_t* status, const char* description) {
  return VEKintpReadProfileStringEx(text, profile, sections, flags, status, description, nullptr);
}

VEK_API int32_t VEKintpReadProfileStringExW(const char16_t* text, VEKINTPHANDLE* profile, VEKINTPSECTIONLIST sections,
                                            uint32_t flags, uint32_t* status, const char16_t* description,
                                            IIntpError* sink) {
  const std::string d = narrow(description);
  // Unlike the path variant, the profile text is not narrowed: it goes to the reader as UTF-16,
  // and only the description is converted. The local d is used inside the lambda and so must be
  // declared outside it.
  return readProfile(profile, [&](CProfileIntpHandle** out) {
    return intp::readProfileStringW(text, out, sections, flags, status, orNull(description, d), sink);
  });
}

VEK_API int32_t VEKintpReadProfileFileEx(files::CVEKfileBase* file, VEKINTPHANDLE* profile, VEKINTPSECTIONLIST sections,
                                         uint32_t flags, uint32_t* status, const char* description, IIntpError* sink) {
  // The file comes already open from the caller; this function neither opens nor closes it.
  return readProfile(profile, [&](CProfileIntpHandle** out) {
    return intp::readProfileOpenFile(file, out, sections, flags, status, description, sink);
  });
}

VEK_API int32_t VEKintpReadProfileFile(files::CVEKfileBase* file, VEKINTPHANDLE* profile, VEKINTPSECTIONLIST sections,
                                       uint32_t flags, uint32_t* status, const char* description) {
  return VEKintpReadProfileFileEx(file, profile, sections, flags, status, description, nullptr);
}

// ---- section lists

VEKINTPSECTIONLIST vek::intp::newSectionList() { return new CIntpSectionList(); }

VEK_API void VEKintpAddSectionInList(VEKINTPSECTIONLIST list, const char* name) {
  // A null list raises an assertion and the name is dropped; the caller gets no result that tells
  // of it.
  if (!list) {
    rt::internalAssert("Input error in VEKintpAddSectionInList. The section list is NULL!");
    return;
  }
  list->Add(name);
}

VEK_API VEKINTPSECTIONLIST VEKintpNewSectionList() { return vek::intp::newSectionList(); }

void vek::intp::addSectionInListW(VEKINTPSECTIONLIST list, const char16_t* name) {
  if (!list) {
    rt::internalAssert("Input error in VEKintpAddSectionInList. The section list is NULL!");
    return;
  }
  // Picks the UTF-16 overload of Add, so the name is not narrowed on the way.
  list->Add(name);
}

VEK_API void VEKintpAddSectionInListW(VEKINTPSECTIONLIST list, const char16_t* name) {
  vek::intp::addSectionInListW(list, name);
}

// Takes the address of the caller's variable in order to clear it after the delete. A second call
// with the same variable then ends in the assertion instead of deleting twice; other copies of the
// pointer are not cleared.
void vek::intp::deleteSectionList(VEKINTPSECTIONLIST* list) {
  if (!list || !*list) {
    rt::internalAssert("Input error in VEKintpDeleteSectionList. The section list is NULL!");
    return;
  }
  delete *list;
  *list = nullptr;
}

VEK_API void VEKintpDeleteSectionList(VEKINTPSECTIONLIST* list) { vek::intp::deleteSectionList(list); }
