// The file watch for the library's own C++ code, and what its tests reach of its insides. The C
// exports are in vekglib/file_watch.h.
#pragma once

#include <cstdint>
#include <string>

#include "vekglib/file_watch.h"

namespace vek::loops {

/// A routine that hears every report of the file watch (null: none); returns the one it replaces.
using WatchReportHook = void (*)(const std::string& text, uint32_t attributes);
WatchReportHook setWatchReportHookForTesting(WatchReportHook hook);

/// How many times a declaration looked a file up in the table of watched files.
uint64_t watchedFileLookups();

/// How many clients the machine's table holds.
int32_t watchClientCount();

/// Sets the kick id of a watch's file, for tests of its wrap.
void setKickIdForTesting(uint32_t watch, uint32_t kickId);

/// Behind the exports of the same names in vekglib/file_watch.h (FileWatchAddItem: fileWatchAddItem,
/// _FileWatchGetNextFile: nextWatchedFile), documented there.
int32_t fileWatchRegClient(uint32_t* client, uintptr_t entry, uint32_t* messageNumber, uint32_t attributes,
                           uint32_t reserved, int32_t* error, const char* name);
int32_t fileWatchUnRegClient(uint32_t client);
int32_t fileWatchGetClientAttrs(uint32_t client, uint32_t* attributes);
const char* fileWatchGetClientName(uint32_t client);
uint32_t fileWatchMsgNo();
int32_t fileWatchAddItem(uint32_t client, uint32_t* watch, const char* file, uint32_t mode, uint32_t tag,
                         uint32_t reserved, int32_t* error, const char* watchName);
int32_t fileWatchRemoveItem(uint32_t watch);
int32_t fileWatchFileChanged(const char* path, VEKVirtContext context);
int32_t fileWatchGetWatchClient(uint32_t watch, uint32_t* client);
int32_t fileWatchGetWatchMode(uint32_t watch, uint32_t* mode);
int32_t fileWatchGetWatchTag(uint32_t watch, uint32_t* tag);
int32_t fileWatchGetWatchKickID(uint32_t watch, uint32_t* kickId);
int32_t fileWatchCompareKickIDs(uint32_t a, uint32_t b);
const char* fileWatchGetWatchName(uint32_t watch);
const char* fileWatchGetFileName(uint32_t watch);
int32_t fileWatchSetClientNameW(uint32_t client, const char16_t* name);
int32_t fileWatchAddItemW(uint32_t client, uint32_t* watch, const char16_t* file, uint32_t mode, uint32_t tag,
                          uint32_t reserved, int32_t* error, const char16_t* watchName);
int32_t fileWatchFileChangedW(const char16_t* path, VEKVirtContext context);
int32_t fileWatchFileChangedThunk(const char* path);
int32_t firstWatchedFilePosition();
uint32_t nextWatchedFile(uint32_t* position, const char** name);
uint32_t firstFileClientPosition(uint32_t file);
const char* nextFileClient(uint32_t reserved, uint32_t* position);

}  // namespace vek::loops
