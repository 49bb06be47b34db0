// Virtual drives and domains: paths that begin with a symbolic drive ("Prod:\System\x",
// "Mod:\Exists.Mod") translated into real paths and back, in the process domain or in a context
// made for one folder of a project.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

/// A context of a domain; meaningful only in the process that made it. Null is the default
/// context.
typedef struct VEKVirtContextTag* VEKVirtContext;

/// Domain kinds: 0 none, 1 project, 2 module, 3 computer, 4 gateway, 5 area.
/// Translation flags: 1 relative paths stay relative, 2 root-relative paths get no drive letter,
/// 4 UNC paths stay, 8 an unmapped share is connected to a free letter.
/// Error out words (may be null) are set to 0, and to 1 when a translation would exceed 260
/// characters (its result is then ""). Translations, reverse translations and descriptions come
/// back in result slot A1 / W1, the slot of every export with one text result: they leave the
/// texts of the interpretation accessors (A2 to A5) and of VEKfileReadString (A2) alone.

VEK_API int32_t VEKSetVirtContextDomain(int32_t kind, const char* folder, VEKVirtContext* context, int32_t reserved,
                                        int32_t* error);
VEK_API int32_t VEKSetVirtContextDomainW(int32_t kind, const char16_t* folder, VEKVirtContext* context,
                                         int32_t reserved, int32_t* error);
VEK_API int32_t VEKRefreshVirtContextDomain(VEKVirtContext context);
VEK_API int32_t VEKReleaseVirtContextDomain(VEKVirtContext context);
VEK_API const char* VEKTransContextVirtDrive(VEKVirtContext context, const char* path, uint32_t flags, int32_t* error);
VEK_API const char16_t* VEKTransContextVirtDriveW(VEKVirtContext context, const char16_t* path, uint32_t flags,
                                                  int32_t* error);
VEK_API const char* VEKTransContextVirtDriveForceLowCase(VEKVirtContext context, const char* path, uint32_t flags,
                                                         int32_t* error);
VEK_API const char* VEKUnTransContextVirtDrive(VEKVirtContext context, const char* path, int32_t reserved,
                                               int32_t* error);
VEK_API const char16_t* VEKUnTransContextVirtDriveW(VEKVirtContext context, const char16_t* path, int32_t reserved,
                                                    int32_t* error);
VEK_API const char* VEKGetContextDescription(VEKVirtContext context, int32_t reserved1, int32_t reserved2);
VEK_API const char16_t* VEKGetContextDescriptionW(VEKVirtContext context, int32_t reserved1, int32_t reserved2);
/// The process domain's context; only the current process (null or the pseudo handle -1).
VEK_API VEKVirtContext VEKGetVirtContextHandle(void* process);

VEK_API int32_t VEKSetVirtDomain(int32_t kind, const char* folder, uint32_t flags, int32_t* error);
VEK_API int32_t VEKSetVirtDomainW(int32_t kind, const char16_t* folder, uint32_t flags, int32_t* error);
VEK_API int32_t VEKRefreshVirtDomain(void);
VEK_API int32_t VEKReleaseVirtDomain(void);
VEK_API const char* VEKTransVirtDrive(const char* path, uint32_t flags, int32_t* error);
VEK_API const char16_t* VEKTransVirtDriveW(const char16_t* path, uint32_t flags, int32_t* error);
VEK_API const char* VEKUnTransVirtDrive(const char* path, int32_t reserved, int32_t* error);
VEK_API const char16_t* VEKUnTransVirtDriveW(const char16_t* path, int32_t reserved, int32_t* error);
VEK_API const char* VEKGetDomainDescription(int32_t reserved1, int32_t reserved2);
VEK_API const char16_t* VEKGetDomainDescriptionW(int32_t reserved1, int32_t reserved2);
