// Network names: one canonical name for a path on a mapped drive, comparing and hashing file
// names, the drive letter of a share, the computer name and NetBIOS.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

/// A NetBIOS control block, passed to the network strategy unread.
struct NCB;

/// Flags: 0x10 the path holds no virtual drive, 0x04 mapped drive letters stay, 0x80000000 no
/// messages. The error out word (may be null) is set to 0, bit 0 on a network error. Texts come
/// back in result slot A1 / W1, the slot of every export with one text result: they leave the
/// texts of the interpretation accessors (A2 to A5) and of VEKfileReadString (A2) alone.
VEK_API const char* VEKlibGetCanonicalName(const char* path, uint32_t flags, int32_t* error);
VEK_API const char16_t* VEKlibGetCanonicalNameW(const char16_t* path, uint32_t flags, int32_t* error);
/// -1 when both name the same file.
VEK_API int32_t VEKlibCompareFileName(const char* a, const char* b, uint32_t flags, int32_t* error);
VEK_API int32_t VEKlibCompareFileNameW(const char16_t* a, const char16_t* b, uint32_t flags, int32_t* error);
/// -1 when `a` sorts before `b`.
VEK_API int32_t VEKlibCompareFileNameLsW(const char16_t* a, const char16_t* b, uint32_t flags, int32_t* error);
VEK_API uint32_t VEKlibHashFileNameW(const char16_t* path, uint32_t flags, int32_t* error);
/// The drive letter of a share "\\server\share" or of a drive path, 0 when none. Flags 0x08:
/// connect the share to a free letter (bits 16 to 22: a preferred letter) when none has it.
VEK_API char VEKlibForceConnect(const char* name, uint32_t flags, int32_t* error);
VEK_API char16_t VEKlibForceConnectW(const char16_t* name, uint32_t flags, int32_t* error);
VEK_API uint8_t VEKNetBIOS(NCB* block);
VEK_API int32_t VEKNetBIOSInstalled(void);
/// The computer's name (result slot A1), null when it has none.
VEK_API const char* VEKlibGetComputerName(void);
