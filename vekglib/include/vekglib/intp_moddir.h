// The module register of a project: the controllers (modules) with their names, addresses PLA:ELA
// and descriptions, read from the binary register file ("Modules.Dir") and its profile form
// (the same path with the extension "Vek"), and looked up by name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vekglib/export.h"
#include "vekglib/intp_api.h"
#include "vekglib/intp_model.h"

namespace vek {

namespace files {
class CVEKfileBase;
}

/// The first record of the binary register file.
struct ModDirHeader {
  uint8_t reserved0[10];
  uint8_t recordLength;  ///< 74
  uint8_t reserved1;
  uint8_t slotCount[2];  ///< number of record slots, little-endian
  uint8_t reserved2[60];
};
static_assert(sizeof(ModDirHeader) == 74);
static_assert(offsetof(ModDirHeader, recordLength) == 10);
static_assert(offsetof(ModDirHeader, slotCount) == 12);

/// Record slot i (i = 1 ... N) at offset 74 * i.
struct ModDirRecord {
  uint8_t inUse;  ///< 1: the slot holds a module
  uint8_t pla;
  uint8_t ela;
  char name[11];         ///< OEM code page, blank-padded, a NUL ends it early
  char description[60];  ///< the same
};
static_assert(sizeof(ModDirRecord) == 74);
static_assert(offsetof(ModDirRecord, pla) == 1);
static_assert(offsetof(ModDirRecord, ela) == 2);
static_assert(offsetof(ModDirRecord, name) == 3);
static_assert(offsetof(ModDirRecord, description) == 14);

}  // namespace vek

// ---- the exports (handles of the interpretation family; -1 / 0)

/// Opens the binary register read-only and reads both forms; the handle out receives the
/// register in every case and the caller deletes it with VEKintpDeleteIntpHandle.
VEK_API int32_t VEKintpOpenReadModDirFile(const char* path, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                          const char* description);
VEK_API int32_t VEKintpOpenReadModDirFileEx(const char* path, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                            const char* description, vek::IIntpError* sink);
VEK_API int32_t VEKintpOpenReadModDirFileExW(const char16_t* path, VEKINTPHANDLE* handle, uint32_t flags,
                                             uint32_t* status, const char16_t* description, vek::IIntpError* sink);
/// The same on a file the caller opened (and closes); the register is named after the file.
VEK_API int32_t VEKintpReadModDirFile(vek::files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags,
                                      uint32_t* status, const char* description);
VEK_API int32_t VEKintpReadModDirFileEx(vek::files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags,
                                        uint32_t* status, const char* description, vek::IIntpError* sink);
/// The next module: name in A2, description in A3, title in A4, model in A5 (the undefined
/// marker and addresses 0 at the end).
VEK_API VEKINTPOBJECT VEKintpGetNextController(VEKINTPHANDLE handle, const char** name, uint16_t* pla, uint16_t* ela,
                                               const char** description, const char** title, const char** model,
                                               VEKINTPPOS* position);
VEK_API VEKINTPOBJECT VEKintpGetNextModule(VEKINTPHANDLE handle, const char** name, uint16_t* pla, uint16_t* ela,
                                           const char** description, VEKINTPPOS* position);
/// The module of that name; not found is reported (bit 31 of `flags` passed on).
VEK_API VEKINTPOBJECT VEKintpGetControllerByName(VEKINTPHANDLE handle, const char* name, uint16_t* pla, uint16_t* ela,
                                                 const char** description, const char** title, const char** model,
                                                 VEKINTPPOS* position, uint32_t flags);
VEK_API VEKINTPOBJECT VEKintpGetModuleByName(VEKINTPHANDLE handle, const char* name, uint16_t* pla, uint16_t* ela,
                                             const char** description, VEKINTPPOS* position, uint32_t flags);
/// Registers are not built in memory: these report so and answer null.
VEK_API VEKINTPHANDLE VEKintpNewModDirIntpHandle(const char* name, uint32_t flags, uint32_t reserved,
                                                 const char* description);
VEK_API VEKINTPHANDLE VEKintpNewModDirIntpHandleEx(const char* name, uint32_t flags, uint32_t reserved,
                                                   const char* description, vek::IIntpError* sink);
VEK_API VEKINTPHANDLE VEKintpNewModDirIntpHandleExW(const char16_t* name, uint32_t flags, uint32_t reserved,
                                                    const char16_t* description, vek::IIntpError* sink);
VEK_API VEKINTPOBJECT VEKintpNewModule(const char* name, uint16_t pla, uint16_t ela, const char* description);
VEK_API VEKINTPOBJECT VEKintpNewModuleEx(const char* name, uint16_t pla, uint16_t ela, const char* description,
                                         vek::IIntpError* sink);
VEK_API VEKINTPOBJECT VEKintpNewControllerEx(const char* name, uint16_t pla, uint16_t ela, const char* description,
                                             const char* title, const char* model, vek::IIntpError* sink);
VEK_API VEKINTPOBJECT VEKintpNewControllerExW(const char16_t* name, uint16_t pla, uint16_t ela,
                                              const char16_t* description, const char16_t* title, const char16_t* model,
                                              vek::IIntpError* sink);
