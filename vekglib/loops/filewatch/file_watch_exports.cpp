// The exports of the file watch: clients, watches, declared changes and the walk of watched files.
#include "loops/filewatch/file_watch.h"
#include "vekglib/file_watch.h"

// Gives the file watch its C entry points: each passes its arguments on unchanged to a function in
// vek::loops and returns what that gives. Locks, argument checks and the use of the shared memory
// are left to those functions. A caller registers a client, adds watches with the number it gets,
// and later removes them or unregisters the client, which frees its remaining watches. Where a
// call reports success, -1 means done and 0 means failed.
VEK_API int32_t FileWatchRegClient(uint32_t* client, uintptr_t entry, uint32_t* messageNumber, uint32_t attributes,
                                   uint32_t reserved, int32_t* error, const char* name) {
  return vek::loops::fileWatchRegClient(client, entry, messageNumber, attributes, reserved, error, name);
}

// A client number of 0 counts as done and gives -1; an unknown one is reported and gives 0.
VEK_API int32_t FileWatchUnRegClient(uint32_t client) { return vek::loops::fileWatchUnRegClient(client); }

VEK_API int32_t FileWatchGetClientAttrs(uint32_t client, uint32_t* attributes) {
  return vek::loops::fileWatchGetClientAttrs(client, attributes);
}

VEK_API const char* FileWatchGetClientName(uint32_t client) { return vek::loops::fileWatchGetClientName(client); }

VEK_API uint32_t FileWatchMsgNo(void) { return vek::loops::fileWatchMsgNo(); }

VEK_API int32_t FileWatchAddItem(uint32_t client, uint32_t* watch, const char* file, uint32_t mode, uint32_t tag,
                                 uint32_t reserved, int32_t* error, const char* watchName) {
  return vek::loops::fileWatchAddItem(client, watch, file, mode, tag, reserved, error, watchName);
}

VEK_API int32_t FileWatchRemoveItem(uint32_t watch) { return vek::loops::fileWatchRemoveItem(watch); }

VEK_API int32_t FileWatchFileChanged(const char* path, VEKVirtContext context) {
  return vek::loops::fileWatchFileChanged(path, context);
}

VEK_API int32_t FileWatchGetWatchClient(uint32_t watch, uint32_t* client) {
  return vek::loops::fileWatchGetWatchClient(watch, client);
}

VEK_API int32_t FileWatchGetWatchMode(uint32_t watch, uint32_t* mode) {
  return vek::loops::fileWatchGetWatchMode(watch, mode);
}

VEK_API int32_t FileWatchGetWatchTag(uint32_t watch, uint32_t* tag) {
  return vek::loops::fileWatchGetWatchTag(watch, tag);
}

VEK_API int32_t FileWatchGetWatchKickID(uint32_t watch, uint32_t* kickId) {
  return vek::loops::fileWatchGetWatchKickID(watch, kickId);
}

// The result is an order and not a success code: negative, 0 or positive as a is earlier than,
// equal to or later than b.
VEK_API int32_t FileWatchCompareKickIDs(uint32_t a, uint32_t b) { return vek::loops::fileWatchCompareKickIDs(a, b); }

VEK_API const char* FileWatchGetWatchName(uint32_t watch) { return vek::loops::fileWatchGetWatchName(watch); }

VEK_API const char* FileWatchGetFileName(uint32_t watch) { return vek::loops::fileWatchGetFileName(watch); }

VEK_API int32_t FileWatchSetClientNameW(uint32_t client, const char16_t* name) {
  return vek::loops::fileWatchSetClientNameW(client, name);
}

// The wide texts are converted and come back through FileWatchAddItem, so both forms follow one
// path.
VEK_API int32_t FileWatchAddItemW(uint32_t client, uint32_t* watch, const char16_t* file, uint32_t mode, uint32_t tag,
                                  uint32_t reserved, int32_t* error, const char16_t* watchName) {
  return vek::loops::fileWatchAddItemW(client, watch, file, mode, tag, reserved, error, watchName);
}

VEK_API int32_t FileWatchFileChangedW(const char16_t* path, VEKVirtContext context) {
  return vek::loops::fileWatchFileChangedW(path, context);
}

VEK_API int32_t FileWatchFileChangedThunk(const char* path) { return vek::loops::fileWatchFileChangedThunk(path); }

// Gives 0 when no file is watched, otherwise the position to hand to _FileWatchGetNextFile.
VEK_API int32_t _FileWatchGetFirstFilePos(void) { return vek::loops::firstWatchedFilePosition(); }

VEK_API uint32_t _FileWatchGetNextFile(uint32_t* position, const char** name) {
  return vek::loops::nextWatchedFile(position, name);
}

// Takes the file number that _FileWatchGetNextFile returned and gives the position for
// _FileWatchGetFileClient, or 0 if there is nothing to walk.
VEK_API uint32_t _FileWatchGetFirstFileClientPos(uint32_t file) { return vek::loops::firstFileClientPosition(file); }

VEK_API const char* _FileWatchGetFileClient(uint32_t reserved, uint32_t* position) {
  return vek::loops::nextFileClient(reserved, position);
}
