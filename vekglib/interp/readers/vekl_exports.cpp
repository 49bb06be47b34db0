// The exports of the controller-language readers: load-module lists, tasks, data packages,
// heads and BPac tables, read from files, open files and texts, and the look-ups in their
// sections.
#include <string>

#include "interp/model/handle_check.h"
#include "interp/model/list_comp.h"
#include "interp/readers/vekl_intp.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "text/undefined_marker.h"
#include "vekglib/tls.h"

using namespace vek;

// ---- load-module lists

namespace {

// Forms the exported surface over the readers and their sections. A read export wraps its path,
// open file or text in a source and passes it to a small helper per family, which runs the reader,
// hands out the handle and returns the success as a number. The look-ups turn an opaque item back
// into a 3D handle or a section, find the entry and put its texts into numbered result slots. The
// creating exports synchronise the thread first and then return a new object. Most exports come in
// pairs, where the form without Ex calls the other with a null sink.
CIntpHandle3D* veklHandleOf(VEKINTPHANDLE item, const char* function) {
  return intp::checkedHandle<CIntpHandle3D>(item, function);
}

int32_t loadMdl(const intp::VeklSource& source, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                const char* description, IIntpError* sink) {
  // Gives the reader the call shape that readAndHandOut works with. The lambda holds its captures
  // by reference, so it must not outlive this call.
  return intp::readAndHandOut<CIntpHandle3D>(
      handle, [&](CIntpHandle3D** made) { return intp::readLoadMdl(source, made, flags, status, description, sink); });
}

// The entry's name, switches and comment in their outputs.
void handOutFile(IIntpObjectHandle* entry, const char** name, const char** switches, const char** comment) {
  const char** outs[3] = {name, switches, comment};
  // Attribute i goes to slot 2 + i: name 2, switches 3, comment 4. The order of `outs` must
  // therefore match the attribute order that VEKintpNewVEKLFile writes.
  for (uint16_t i = 0; i < 3; ++i)
    if (outs[i]) *outs[i] = intp::attributeText(entry, i, 2 + i);
}

}  // namespace

VEK_API VEKINTPHANDLE VEKintpGetNextVEKLSection(VEKINTPHANDLE item, const char** name, VEKINTPPOS* position) {
  CIntpHandle3D* handle = veklHandleOf(item, "VEKintpGetNextVEKLSection");
  CIntpHandle2D* section = handle ? handle->GetNext(position) : nullptr;
  // At the end of the walk, or for an item that is no 3D handle, the name becomes the undefined
  // marker instead of staying untouched; the null return is what should end a caller's loop.
  if (name)
    *name = rt::setResultA(2, section ? intp::toNarrow(section->GetName()) : std::string(intp::undefinedAttr()));
  return section;
}

VEK_API VEKINTPHANDLE VEKintpGetVEKLSectionByName(VEKINTPHANDLE item, const char* name, VEKINTPPOS* position,
                                                  uint32_t flags) {
  CIntpHandle3D* handle = veklHandleOf(item, "VEKintpGetVEKLSectionByName");
  if (!handle) return nullptr;
  // A null name is looked up as an empty one, and the message below prints it the same way.
  CIntpHandle2D* section = handle->GetByName(name ? name : "", position);
  if (!section) {
    const std::string text = std::string("Can not find the section '") + (name ? name : "") + "' in " +
                             intp::toNarrow(handle->GetDescription()) + ".";
    // Goes to the sink of the handle that was searched, as this export takes none from the caller;
    // of the flags only the quiet bit is passed on.
    handle->GetErrorSink()->Report(text.c_str(), flags & kReadQuiet);
  }
  return section;
}

VEK_API VEKINTPOBJECT VEKintpGetNextVEKLFile(VEKINTPHANDLE item, const char** name, const char** switches,
                                             const char** comment, VEKINTPPOS* position) {
  CIntpHandle2D* section = intp::sectionOf(item, "VEKintpGetNextVEKLFile");
  IIntpObjectHandle* entry = section ? section->GetNext(position) : nullptr;
  // Runs for a null entry too, so that the texts of the previous step do not linger in the outputs
  // when the walk ends.
  handOutFile(entry, name, switches, comment);
  return entry;
}

VEK_API VEKINTPOBJECT VEKintpGetVEKLFileByName(VEKINTPHANDLE item, const char* name, const char** switches,
                                               const char** comment, VEKINTPPOS* position, uint32_t flags) {
  CIntpHandle2D* section = intp::sectionOf(item, "VEKintpGetVEKLFileByName");
  IIntpObjectHandle* entry = section ? section->GetByName(name ? name : "", position) : nullptr;
  if (section && !entry) {
    // A section without a parent description is given the text "Undefined name", so that the
    // message can be built in either case.
    const std::u16string* parent = section->GetParentDescription();
    const std::string text = std::string("Can not find the VEKL file '") + (name ? name : "") + "' in " +
                             intp::toNarrow(section->GetDescription()) + " in " +
                             intp::toNarrow(parent ? *parent : u"Undefined name") + ".";
    section->GetErrorSink()->Report(text.c_str(), flags & kReadQuiet);
  }
  // The caller supplied the name, so only switches and comment are handed out.
  handOutFile(entry, nullptr, switches, comment);
  return entry;
}

VEK_API int32_t VEKintpOpenReadLoadMdlFileEx(const char* path, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                             const char* description, IIntpError* sink) {
  // A null path becomes an empty string; the reader then deals with it like any other path.
  return loadMdl({.path = path ? path : ""}, handle, flags, status, description, sink);
}

VEK_API int32_t VEKintpOpenReadLoadMdlFile(const char* path, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                           const char* description) {
  return VEKintpOpenReadLoadMdlFileEx(path, handle, flags, status, description, nullptr);
}

VEK_API int32_t VEKintpReadLoadMdlFileEx(files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags,
                                         uint32_t* status, const char* description, IIntpError* sink) {
  return loadMdl({.file = file}, handle, flags, status, description, sink);
}

VEK_API int32_t VEKintpReadLoadMdlFile(files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags,
                                       uint32_t* status, const char* description) {
  return VEKintpReadLoadMdlFileEx(file, handle, flags, status, description, nullptr);
}

VEK_API int32_t VEKintpReadLoadMdlStringEx(const char* text, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                           const char* description, IIntpError* sink) {
  // kReadFromText is added here so that the caller need not set it; the text forms of the other
  // families do likewise.
  return loadMdl({.text = text ? text : ""}, handle, flags | kReadFromText, status, description, sink);
}

VEK_API int32_t VEKintpReadLoadMdlString(const char* text, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                         const char* description) {
  return VEKintpReadLoadMdlStringEx(text, handle, flags, status, description, nullptr);
}

VEK_API VEKINTPHANDLE VEKintpNewLoadMdlIntpHandleEx(const char* name, uint32_t flags, uint32_t, const char* description,
                                                    IIntpError* sink) {
  vek::rt::syncThread();
  // The flags are taken as they are, while VEKintpNewVEKLIntpHandleEx adds the OEM code page. The
  // unnamed parameter has no effect, so the `reserved` value passed on by the form without Ex is
  // dropped here.
  return new CIntpHandle3D(name ? name : "", sink, flags, description);
}

VEK_API VEKINTPHANDLE VEKintpNewLoadMdlIntpHandle(const char* name, uint32_t flags, uint32_t reserved,
                                                  const char* description) {
  return VEKintpNewLoadMdlIntpHandleEx(name, flags, reserved, description, nullptr);
}

VEK_API VEKINTPHANDLE VEKintpNewVEKLSectionIntpHandleEx(const char* name, uint32_t flags, uint32_t,
                                                        const char* description, IIntpError* sink) {
  vek::rt::syncThread();
  // Makes a single 2D section on its own; it is not inserted into any 3D handle here.
  return new CIntpHandle2D(name ? name : "", sink, flags, description);
}

VEK_API VEKINTPHANDLE VEKintpNewVEKLSectionIntpHandle(const char* name, uint32_t flags, uint32_t reserved,
                                                      const char* description) {
  return VEKintpNewVEKLSectionIntpHandleEx(name, flags, reserved, description, nullptr);
}

VEK_API VEKINTPOBJECT VEKintpNewVEKLFile(const char* name, const char* switches, const char* comment) {
  vek::rt::syncThread();
  auto* entry = new CLoadMdlIntpObject();
  const char* texts[3] = {name, switches, comment};
  // A null text is skipped and leaves its attribute as the constructor set it. The array position
  // is the attribute index: 0 name, 1 switches, 2 comment.
  for (uint16_t i = 0; i < 3; ++i)
    if (texts[i]) entry->Set(i, texts[i]);
  return entry;
}

// ---- task files

namespace {

// Works like loadMdl but carries the context along, which the task reader needs to resolve the
// Mod: drive when it looks for the procedure's locals file.
int32_t task(const intp::VeklSource& source, VEKINTPHANDLE* handle, VEKVirtContext context, uint32_t flags,
             uint32_t* status, const char* description, IIntpError* sink) {
  return intp::readAndHandOut<CIntpHandle3D>(handle, [&](CIntpHandle3D** made) {
    return intp::readTask(source, made, context, flags, status, description, sink);
  });
}

}  // namespace

VEK_API int32_t VEKintpOpenReadVEKLTaskFileEx(const char* path, VEKINTPHANDLE* handle, VEKVirtContext context,
                                              uint32_t flags, uint32_t* status, const char* description,
                                              IIntpError* sink) {
  // The extension matters here: .TSC selects the head of a compiled file, and other extensions are
  // read as task source.
  return task({.path = path ? path : ""}, handle, context, flags, status, description, sink);
}

VEK_API int32_t VEKintpOpenReadVEKLTaskFile(const char* path, VEKINTPHANDLE* handle, VEKVirtContext context,
                                            uint32_t flags, uint32_t* status, const char* description) {
  return VEKintpOpenReadVEKLTaskFileEx(path, handle, context, flags, status, description, nullptr);
}

VEK_API int32_t VEKintpReadVEKLTaskFileEx(files::CVEKfileBase* file, VEKINTPHANDLE* handle, VEKVirtContext context,
                                          uint32_t flags, uint32_t* status, const char* description, IIntpError* sink) {
  // The task itself comes from the open file, but moving the locals opens a second file, which is
  // found through `context`.
  return task({.file = file}, handle, context, flags, status, description, sink);
}

VEK_API int32_t VEKintpReadVEKLTaskFile(files::CVEKfileBase* file, VEKINTPHANDLE* handle, VEKVirtContext context,
                                        uint32_t flags, uint32_t* status, const char* description) {
  return VEKintpReadVEKLTaskFileEx(file, handle, context, flags, status, description, nullptr);
}

VEK_API int32_t VEKintpReadVEKLTaskStringEx(const char* text, VEKINTPHANDLE* handle, VEKVirtContext context,
                                            uint32_t flags, uint32_t* status, const char* description,
                                            IIntpError* sink) {
  // Reading from memory can still touch the disk: when locals are selected and the text names a
  // procedure in its own braced section, that procedure's locals file is opened, and its absence
  // fails the read.
  return task({.text = text ? text : ""}, handle, context, flags | kReadFromText, status, description, sink);
}

VEK_API int32_t VEKintpReadVEKLTaskString(const char* text, VEKINTPHANDLE* handle, VEKVirtContext context,
                                          uint32_t flags, uint32_t* status, const char* description) {
  return VEKintpReadVEKLTaskStringEx(text, handle, context, flags, status, description, nullptr);
}

VEK_API VEKINTPOBJECT VEKintpGetNextVEKLDecl(VEKINTPHANDLE item, const char** name, const char** comment,
                                             VEKINTPPOS* position) {
  // The task reader stores a name as attribute 0 and its comment as attribute 1, so a declaration
  // can be handed out as a plain pair.
  return intp::nextPair(item, "VEKintpGetNextVEKLDecl", name, comment, position);
}

VEK_API VEKINTPOBJECT VEKintpGetVEKLDeclByName(VEKINTPHANDLE item, const char* name, const char** comment,
                                               VEKINTPPOS* position, uint32_t flags) {
  // Searches one section at a time: a name declared under TEXT is not found while `item` is the
  // QPac section.
  return intp::pairByName(item, "VEKintpGetVEKLDeclByName", "VEKL declaration", name, comment, position, flags);
}

// ---- data packages and heads

namespace {

// One routine serves three families: `family` tells the reader which of them is meant, and
// `function` carries the export's name along.
int32_t dataPackage(intp::DataFamily family, const char* function, const intp::VeklSource& source,
                    VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status, const char* description,
                    IIntpError* sink) {
  return intp::readAndHandOut<CIntpHandle3D>(handle, [&](CIntpHandle3D** made) {
    return intp::readDataPackage(family, function, source, made, flags, status, description, sink);
  });
}

int32_t head(const char* function, const intp::VeklSource& source, VEKINTPHANDLE* handle, const char** name,
             uint32_t flags, uint32_t* status, const char* description, IIntpError* sink) {
  // A head has a second result, its name, so the steps are written out here instead of going
  // through readAndHandOut.
  vek::rt::syncThread();
  CIntpHandle2D* made = nullptr;
  std::string headName;
  const bool ok = intp::readHead(function, source, &made, &headName, flags, status, description, sink);
  // Done whatever `ok` says, so a failed read can still give the caller a handle with the
  // parameters read so far.
  intp::handOut(handle, made);
  // `headName` ends with this call, so the caller gets the pointer returned for the result slot
  // and never the string's own buffer. The slot is set even when `name` is null.
  const char* slot = rt::setResultA(1, headName);
  if (name) *name = slot;
  return ok ? VEK_TRUE : VEK_FALSE;
}

// These three give the macro and the head exports one place where a null path or text turns into
// an empty one; a null file stays null.
intp::VeklSource pathSource(const char* path) { return {.path = path ? path : ""}; }
intp::VeklSource fileSource(files::CVEKfileBase* file) { return {.file = file}; }
intp::VeklSource textSource(const char* text) { return {.text = text ? text : ""}; }

using intp::DataFamily;

}  // namespace

// The three forms of each family, with and without a sink. The text forms read from memory and
// never look at extensions.
#define VEK_DATA_FAMILY(Family, OpenName, FileName, StringName)                                                    \
  VEK_API int32_t OpenName##Ex(const char* path, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,          \
                               const char* description, IIntpError* sink) {                                        \
    return dataPackage(Family, #OpenName, pathSource(path), handle, flags, status, description, sink);             \
  }                                                                                                                \
  VEK_API int32_t OpenName(const char* path, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,              \
                           const char* description) {                                                              \
    return OpenName##Ex(path, handle, flags, status, description, nullptr);                                        \
  }                                                                                                                \
  VEK_API int32_t FileName##Ex(files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status, \
                               const char* description, IIntpError* sink) {                                        \
    return dataPackage(Family, #FileName, fileSource(file), handle, flags, status, description, sink);             \
  }                                                                                                                \
  VEK_API int32_t FileName(files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,     \
                           const char* description) {                                                              \
    return FileName##Ex(file, handle, flags, status, description, nullptr);                                        \
  }                                                                                                                \
  VEK_API int32_t StringName##Ex(const char* text, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,        \
                                 const char* description, IIntpError* sink) {                                      \
    return dataPackage(Family, #StringName, textSource(text), handle, flags | kReadFromText, status, description,  \
                       sink);                                                                                      \
  }                                                                                                                \
  VEK_API int32_t StringName(const char* text, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,            \
                             const char* description) {                                                            \
    return StringName##Ex(text, handle, flags, status, description, nullptr);                                      \
  }

// Each use defines six exports, three with Ex and three without, so the three uses make 18. Both
// spellings pass on the name without Ex, because the macro turns its bare argument into the
// string.
VEK_DATA_FAMILY(DataFamily::Declarations, VEKintpOpenReadVEKLVarDefFile, VEKintpReadVEKLVarDefFile,
                VEKintpReadVEKLVarDefString)
VEK_DATA_FAMILY(DataFamily::BPac, VEKintpOpenReadBPacFile, VEKintpReadBPacFile, VEKintpReadBPacString)
VEK_DATA_FAMILY(DataFamily::Data, VEKintpOpenReadVEKLDataFile, VEKintpReadVEKLDataFile, VEKintpReadVEKLDataString)

#undef VEK_DATA_FAMILY

VEK_API int32_t VEKintpOpenReadVEKLHeadFileEx(const char* path, VEKINTPHANDLE* handle, const char** name,
                                              uint32_t flags, uint32_t* status, const char* description,
                                              IIntpError* sink) {
  // The name without Ex is passed, as in the families above, so both forms appear under one name.
  return head("VEKintpOpenReadVEKLHeadFile", pathSource(path), handle, name, flags, status, description, sink);
}

VEK_API int32_t VEKintpOpenReadVEKLHeadFile(const char* path, VEKINTPHANDLE* handle, const char** name, uint32_t flags,
                                            uint32_t* status, const char* description) {
  return VEKintpOpenReadVEKLHeadFileEx(path, handle, name, flags, status, description, nullptr);
}

VEK_API int32_t VEKintpReadVEKLHeadFileEx(files::CVEKfileBase* file, VEKINTPHANDLE* handle, const char** name,
                                          uint32_t flags, uint32_t* status, const char* description, IIntpError* sink) {
  return head("VEKintpReadVEKLHeadFile", fileSource(file), handle, name, flags, status, description, sink);
}

VEK_API int32_t VEKintpReadVEKLHeadFile(files::CVEKfileBase* file, VEKINTPHANDLE* handle, const char** name,
                                        uint32_t flags, uint32_t* status, const char* description) {
  return VEKintpReadVEKLHeadFileEx(file, handle, name, flags, status, description, nullptr);
}

VEK_API int32_t VEKintpReadVEKLHeadStringEx(const char* text, VEKINTPHANDLE* handle, const char** name, uint32_t flags,
                                            uint32_t* status, const char* description, IIntpError* sink) {
  // The flag has to be added in this form, because the plain form below reaches the reader only
  // through it.
  return head("VEKintpReadVEKLHeadString", textSource(text), handle, name, flags | kReadFromText, status, description,
              sink);
}

VEK_API int32_t VEKintpReadVEKLHeadString(const char* text, VEKINTPHANDLE* handle, const char** name, uint32_t flags,
                                          uint32_t* status, const char* description) {
  return VEKintpReadVEKLHeadStringEx(text, handle, name, flags, status, description, nullptr);
}

// ---- BPac tables

VEK_API VEKINTPOBJECT VEKintpGetNextBPacElement(VEKINTPHANDLE item, const char** name, const char** type,
                                                VEKINTPPOS* position) {
  return intp::nextPair(item, "VEKintpGetNextBPac element", name, type, position);
}

VEK_API VEKINTPOBJECT VEKintpGetBPacElementByName(VEKINTPHANDLE item, const char* name, const char** type,
                                                  VEKINTPPOS* position, uint32_t flags) {
  // The last argument supplies joining words for the message about a missing element; the other
  // look-ups by name leave it at its default.
  return intp::pairByName(item, "VEKintpGetBPacElementByName", "BPac element", name, type, position, flags,
                          " in the ruler of ");
}

VEK_API VEKINTPHANDLE VEKintpNewBPacBodyIntpHandleEx(uint32_t flags, uint32_t, IIntpError* sink) {
  vek::rt::syncThread();
  // A body handle takes neither name nor description. The second parameter is ignored, so what
  // VEKintpNewBPacBodyIntpHandle passes for it has no effect.
  return new CBPacBodyIntpHandle(sink, flags);
}

VEK_API VEKINTPHANDLE VEKintpNewBPacBodyIntpHandle(uint32_t flags, uint32_t reserved) {
  return VEKintpNewBPacBodyIntpHandleEx(flags, reserved, nullptr);
}

// ---- value lists and compound names

VEK_API char* VEKintpGetNextListComp(char** cursor, char** component, uint32_t separatorAndFlags) {
  // One argument carries two values: the low 8 bits are the separator and the rest are flags.
  // 0x23B splits into ';' (0x3B) and the flags 0x200.
  return intp::nextListComp(cursor, component, separatorAndFlags & ~0xFFu, char(separatorAndFlags & 0xFF));
}

VEK_API char* VEKintpGetNextCommaListComp(char** cursor, char** component, uint32_t flags) {
  // The separator is fixed, so a character left in the low byte is cleared and cannot be taken for
  // flags.
  return intp::nextListComp(cursor, component, flags & ~0xFFu, ',');
}

VEK_API char* VEKintpGetNextLBreakListComp(char** cursor, char** component, uint32_t flags) {
  // Line breaks are found by a routine of their own, so no separator is passed; the low byte is
  // cleared all the same.
  return intp::lineListComp(cursor, component, flags & ~0xFFu);
}

VEK_API char16_t* VEKintpGetNextListCompW(char16_t** cursor, char16_t** component, uint32_t separatorAndFlags) {
  // The separator takes 16 bits here, so flags begin at 0x10000. A flag in bits 8 to 15, which the
  // narrow form accepts, would become part of the character: 0x23B is read as the single unit
  // U+023B with no flags.
  return intp::nextListComp(cursor, component, separatorAndFlags & ~0xFFFFu, char16_t(separatorAndFlags & 0xFFFF));
}

VEK_API char16_t* VEKintpGetNextCommaListCompW(char16_t** cursor, char16_t** component, uint32_t flags) {
  // The mask is the wide one, so a flag of 0x200 is dropped here although the narrow comma form
  // passes it on.
  return intp::nextListComp(cursor, component, flags & ~0xFFFFu, u',');
}

VEK_API char16_t* VEKintpGetNextLBreakListCompW(char16_t** cursor, char16_t** component, uint32_t flags) {
  return intp::lineListComp(cursor, component, flags & ~0xFFFFu);
}

VEK_API char* VEKintpGetNextCompoundVarComp(char** cursor, char** component, char** arguments, uint32_t flags) {
  // The flags go through whole, since no separator shares the argument; a character left in the
  // low byte, harmless in the comma forms, would be read as flags here.
  return intp::compoundComp(cursor, component, arguments, flags);
}

VEK_API char16_t* VEKintpGetNextCompoundVarCompW(char16_t** cursor, char16_t** component, char16_t** arguments,
                                                 uint32_t flags) {
  // Also unmasked, so the same flag bits work for the narrow and the wide compound form, unlike in
  // the list functions above.
  return intp::compoundComp(cursor, component, arguments, flags);
}
