// File-change notification: clients watch files, and a declared change of a file kicks every
// watch on it in every process of the machine. Clients and watches are shared-heap offsets.
#pragma once

#include <cstdint>

#include "vekglib/export.h"
#include "vekglib/virtual_drives.h"

/// Client attributes: bit 0 set for a window client (it gets the posted "VEKfileWatch" message
/// with wParam 1 and lParam the watch), clear for a callback client.
constexpr uint32_t FWE_Callback = 0;
constexpr uint32_t FWE_WndMsg = 1;

/// A callback client's routine, called in the thread that registered it: (1, watch) → non-zero.
typedef int32_t (*VEKFileWatchCallback)(uint32_t wParam, uint32_t watch);

/// Registers a client: `entry` is the window (an endpoint id) or the callback. -1 with the client.
VEK_API int32_t FileWatchRegClient(uint32_t* client, uintptr_t entry, uint32_t* messageNumber, uint32_t attributes,
                                   uint32_t reserved, int32_t* error, const char* name);
/// 0 → -1; a client that is not registered → 0 with a message.
VEK_API int32_t FileWatchUnRegClient(uint32_t client);
VEK_API int32_t FileWatchGetClientAttrs(uint32_t client, uint32_t* attributes);
VEK_API const char* FileWatchGetClientName(uint32_t client);
VEK_API uint32_t FileWatchMsgNo(void);
/// Adds a watch on a file (any path; it is watched by its canonical name). -1 with the watch.
VEK_API int32_t FileWatchAddItem(uint32_t client, uint32_t* watch, const char* file, uint32_t mode, uint32_t tag,
                                 uint32_t reserved, int32_t* error, const char* watchName);
VEK_API int32_t FileWatchRemoveItem(uint32_t watch);
/// Declares that a file changed; every watch on it is kicked. -1.
VEK_API int32_t FileWatchFileChanged(const char* path, VEKVirtContext context);
VEK_API int32_t FileWatchGetWatchClient(uint32_t watch, uint32_t* client);
VEK_API int32_t FileWatchGetWatchMode(uint32_t watch, uint32_t* mode);
VEK_API int32_t FileWatchGetWatchTag(uint32_t watch, uint32_t* tag);
/// The watched file's change counter (0 before the first change; after 0xFFFFFFFF comes 1).
VEK_API int32_t FileWatchGetWatchKickID(uint32_t watch, uint32_t* kickId);
/// Orders kick ids across the wrap: > 0 when `a` is newer than `b`; every id is newer than 0.
VEK_API int32_t FileWatchCompareKickIDs(uint32_t a, uint32_t b);
VEK_API const char* FileWatchGetWatchName(uint32_t watch);
/// 0 → -1; a client that is not registered → 0 with a message.
VEK_API int32_t FileWatchSetClientNameW(uint32_t client, const char16_t* name);
VEK_API int32_t FileWatchAddItemW(uint32_t client, uint32_t* watch, const char16_t* file, uint32_t mode, uint32_t tag,
                                  uint32_t reserved, int32_t* error, const char16_t* watchName);
VEK_API int32_t FileWatchFileChangedW(const char16_t* path, VEKVirtContext context);
/// A change of a real path (no drive translation), under the file-watch lock. -1.
VEK_API int32_t FileWatchFileChangedThunk(const char* path);
/// Going through the watched files: -1 when any is watched; then _FileWatchGetNextFile from
/// position 0xFFFFFFFF gives each file (its canonical name in result slot A1) until the position
/// is 0. A file's watches: from _FileWatchGetFirstFileClientPos, _FileWatchGetFileClient gives
/// the name of each watch's client.
VEK_API int32_t _FileWatchGetFirstFilePos(void);
VEK_API uint32_t _FileWatchGetNextFile(uint32_t* position, const char** name);
VEK_API uint32_t _FileWatchGetFirstFileClientPos(uint32_t file);
VEK_API const char* _FileWatchGetFileClient(uint32_t reserved, uint32_t* position);
VEK_API const char* FileWatchGetFileName(uint32_t watch);
