// The exports of module registers: reading a register from its file or an open file, and the
// look-ups of its modules by position and by name.
#include <string>

#include "interp/lexer/gen_lex.h"
#include "interp/model/handle_check.h"
#include "interp/readers/moddir_intp.h"
#include "msgsystem/msg_put.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "text/undefined_marker.h"
#include "vekglib/messages.h"
#include "vekglib/tls.h"
#include "vekglib/vekfile.h"

using namespace vek;

namespace {

using intp::narrow;

// Exposes module registers through flat functions in narrow, wide, plain and extended forms. The
// reading functions pass a callback to a shared helper that hands the new register out. The
// look-ups check the handle, ask the register for a module and pass what they found, or null, to
// one routine that fills the outputs. Those texts live in result slots shared by the look-ups, so
// a caller must copy what it needs before the next one. The creating functions make nothing: they
// put out a message and return null.
CModDirIntpHandle* registerOf(VEKINTPHANDLE item, const char* function) {
  return intp::checkedHandle<CModDirIntpHandle>(item, function);
}

// The outputs of a look-up: the module's texts in A2 to A5 and its addresses; for none the
// undefined marker and 0.
void handOutModule(IIntpObjectHandle* module, const char** name, uint16_t* pla, uint16_t* ela, const char** description,
                   const char** title, const char** model) {
  const char* texts[4] = {};
  std::string values[kModuleAttributes];
  // Filled in beforehand, so that a missing module, or one with fewer attributes, leaves the
  // marker in the remaining places.
  for (std::string& v : values) v = intp::undefinedAttr();
  if (module) {
    for (uint16_t i = 0; i < kModuleAttributes && i < module->GetSize(); ++i) module->GetByNum(i, values[i]);
    module->ResetCursor();
  }
  auto address = [&](uint16_t index) -> uint16_t {
    // Without a module the values hold the marker, whose first character must not be taken for an
    // address. An empty text stands for address 0.
    if (!module || values[index].empty()) return 0;
    // The cast goes through unsigned char because char may be signed: address 200 would otherwise
    // be read as -56 and come out as 65480.
    return uint16_t(static_cast<unsigned char>(values[index][0]));
  };
  if (pla) *pla = address(kModulePla);
  if (ela) *ela = address(kModuleEla);
  // The order fixes the slots: name in A2, description in A3, title in A4 and model in A5.
  const uint16_t indexes[4] = {kModuleName, kModuleDescription, kModuleTitle, kModuleModel};
  const char** outs[4] = {name, description, title, model};
  for (int i = 0; i < 4; ++i) {
    // The slot is set even if the caller passed no pointer for it. What is handed out is the
    // pointer from setResultA, not one into `values`, which ends with this call.
    texts[i] = rt::setResultA(2 + i, values[indexes[i]]);
    if (outs[i]) *outs[i] = texts[i];
  }
}

}  // namespace

VEK_API int32_t VEKintpOpenReadModDirFileEx(const char* path, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                            const char* description, IIntpError* sink) {
  // The callback captures by reference, which works because the arguments live until this call
  // returns.
  return intp::readAndHandOut<CModDirIntpHandle>(handle, [&](CModDirIntpHandle** made) {
    return intp::readModDirFile(path, made, flags, status, description, sink);
  });
}

VEK_API int32_t VEKintpOpenReadModDirFile(const char* path, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                          const char* description) {
  return VEKintpOpenReadModDirFileEx(path, handle, flags, status, description, nullptr);
}

VEK_API int32_t VEKintpOpenReadModDirFileExW(const char16_t* path, VEKINTPHANDLE* handle, uint32_t flags,
                                             uint32_t* status, const char16_t* description, IIntpError* sink) {
  // The converted texts are locals and must last until the inner call returns. An empty
  // description is as good as none, since the register then makes up its own.
  const std::string p = narrow(path), d = narrow(description);
  return VEKintpOpenReadModDirFileEx(p.c_str(), handle, flags, status, d.c_str(), sink);
}

// The file stays the caller's: it is read from but not closed, and the register keeps no pointer
// to it once reading is over.
VEK_API int32_t VEKintpReadModDirFileEx(files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags,
                                        uint32_t* status, const char* description, IIntpError* sink) {
  return intp::readAndHandOut<CModDirIntpHandle>(handle, [&](CModDirIntpHandle** made) {
    return intp::readModDirOpenFile(file, made, flags, status, description, sink);
  });
}

VEK_API int32_t VEKintpReadModDirFile(files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags,
                                      uint32_t* status, const char* description) {
  return VEKintpReadModDirFileEx(file, handle, flags, status, description, nullptr);
}

VEK_API VEKINTPOBJECT VEKintpGetNextController(VEKINTPHANDLE item, const char** name, uint16_t* pla, uint16_t* ela,
                                               const char** description, const char** title, const char** model,
                                               VEKINTPPOS* position) {
  CModDirIntpHandle* handle = registerOf(item, "VEKintpGetNextModule");
  // The position is passed on to the register's GetNext. At the end, as with a handle that fails
  // the check, the module is null and the outputs become markers and zeros.
  IIntpObjectHandle* module = handle ? handle->GetNext(position) : nullptr;
  handOutModule(module, name, pla, ela, description, title, model);
  return module;
}

VEK_API VEKINTPOBJECT VEKintpGetNextModule(VEKINTPHANDLE item, const char** name, uint16_t* pla, uint16_t* ela,
                                           const char** description, VEKINTPPOS* position) {
  // Shares the walk of the controller form; title and model are not handed out, though their
  // result slots are still set.
  return VEKintpGetNextController(item, name, pla, ela, description, nullptr, nullptr, position);
}

VEK_API VEKINTPOBJECT VEKintpGetControllerByName(VEKINTPHANDLE item, const char* name, uint16_t* pla, uint16_t* ela,
                                                 const char** description, const char** title, const char** model,
                                                 VEKINTPPOS* position, uint32_t flags) {
  CModDirIntpHandle* handle = registerOf(item, "VEKintpGetModuleByName");
  IIntpObjectHandle* module = nullptr;
  if (handle) {
    // A null name is searched for as an empty one.
    module = handle->GetByName(name ? name : "", position);
    // Only a failed search in a valid register is reported here. With a bad handle there is no
    // register whose description or sink could be used.
    if (!module) {
      const std::string text = std::string("Can not find the module '") + (name ? name : "") + "' in " +
                               intp::toNarrow(handle->GetDescription()) + ".";
      // Only the quiet bit of the caller's flags reaches the sink.
      handle->GetErrorSink()->Report(text.c_str(), flags & kReadQuiet);
    }
  }
  // The name is not handed back through a pointer, but slot A2 still receives the name as the
  // register stores it.
  handOutModule(module, nullptr, pla, ela, description, title, model);
  return module;
}

VEK_API VEKINTPOBJECT VEKintpGetModuleByName(VEKINTPHANDLE item, const char* name, uint16_t* pla, uint16_t* ela,
                                             const char** description, VEKINTPPOS* position, uint32_t flags) {
  return VEKintpGetControllerByName(item, name, pla, ela, description, nullptr, nullptr, position, flags);
}

namespace {

// Returning nullptr_t lets the one helper serve both the functions that return a handle and those
// that return an object.
std::nullptr_t stubbedOut(const char* text) {
  vek::rt::syncThread();
  vek::msgsystem::putText(text, 3);
  return nullptr;
}

}  // namespace

// The arguments are ignored, hence unnamed. The extended and wide forms below put out the same
// text, so a message does not tell which of the three was called.
VEK_API VEKINTPHANDLE VEKintpNewModDirIntpHandle(const char*, uint32_t, uint32_t, const char*) {
  return stubbedOut("Internal error: VEKintpNewModDirIntpHandle is stubbed out");
}
VEK_API VEKINTPHANDLE VEKintpNewModDirIntpHandleEx(const char*, uint32_t, uint32_t, const char*, IIntpError*) {
  return stubbedOut("Internal error: VEKintpNewModDirIntpHandle is stubbed out");
}
VEK_API VEKINTPHANDLE VEKintpNewModDirIntpHandleExW(const char16_t*, uint32_t, uint32_t, const char16_t*, IIntpError*) {
  return stubbedOut("Internal error: VEKintpNewModDirIntpHandle is stubbed out");
}
// Callers must expect null whatever they pass; the controller forms below name this function in
// their message as well.
VEK_API VEKINTPOBJECT VEKintpNewModule(const char*, uint16_t, uint16_t, const char*) {
  return stubbedOut("Internal error: VEKintpNewModule is stubbed out");
}
VEK_API VEKINTPOBJECT VEKintpNewModuleEx(const char*, uint16_t, uint16_t, const char*, IIntpError*) {
  return stubbedOut("Internal error: VEKintpNewModule is stubbed out");
}
VEK_API VEKINTPOBJECT VEKintpNewControllerEx(const char*, uint16_t, uint16_t, const char*, const char*, const char*,
                                             IIntpError*) {
  return stubbedOut("Internal error: VEKintpNewModule is stubbed out");
}
VEK_API VEKINTPOBJECT VEKintpNewControllerExW(const char16_t*, uint16_t, uint16_t, const char16_t*, const char16_t*,
                                              const char16_t*, IIntpError*) {
  return stubbedOut("Internal error: VEKintpNewModule is stubbed out");
}
