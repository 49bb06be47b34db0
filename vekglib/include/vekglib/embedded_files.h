// Embedded files: blocks of lines inside an 8-bit text file between the lines
// `; EmbeddedFileStart "name"` and `; EmbeddedFileEnd "name"`, placed after an insertion point
// `;EmbeddPoint "name"`. A host file changes only when the whole operation succeeded: its backup
// first, then the new file takes its place in one step.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

/// The content (result slot A1 / W1), or null with the reason put as a message. With the OEM
/// flag (0x8000000) the host file is in the OEM code page: what is read is converted to ANSI, and
/// what insert writes (marker lines and content) from ANSI to OEM. Names compare as the locale does.
VEK_API const char* VEKfileOpenReadEmbeddedFile(const char* path, const char* name, uint32_t flags, uint32_t* errorOut,
                                                const char* displayName);
VEK_API const char16_t* VEKfileOpenReadEmbeddedFileW(const char16_t* path, const char16_t* name, uint32_t flags,
                                                     uint32_t* errorOut, const char16_t* displayName);
/// -1 when the block is gone (or was not there; with 0x800000 that is refused).
VEK_API int32_t VEKfileOpenRemoveEmbeddedFile(const char* path, const char* name, uint32_t flags, uint32_t* errorOut,
                                              const char* displayName);
VEK_API int32_t VEKfileOpenRemoveEmbeddedFileW(const char16_t* path, const char16_t* name, uint32_t flags,
                                               uint32_t* errorOut, const char16_t* displayName);
/// -1 when the block is in the file after the insertion point, replacing one of the same name
/// (with 0x800000 an existing block is refused).
VEK_API int32_t VEKfileOpenInsertEmbeddedFile(const char* path, const char* point, const char* name,
                                              const char* content, uint32_t flags, uint32_t* errorOut,
                                              const char* displayName);
VEK_API int32_t VEKfileOpenInsertEmbeddedFileW(const char16_t* path, const char16_t* point, const char16_t* name,
                                               const char16_t* content, uint32_t flags, uint32_t* errorOut,
                                               const char16_t* displayName);
