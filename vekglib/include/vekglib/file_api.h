// The file family of the C interface: file objects as handles, text reads and writes, and the
// whole-file operations. Narrow texts are in the ANSI code page; booleans are -1 and 0.
#pragma once

#include <cstdint>

#include "vekglib/bstr.h"
#include "vekglib/export.h"

namespace vek::files {
class CVEKfileBase;
}
/// A file handle: the file object made by an open export; released with VEKfileClose, also when
/// the open failed.
typedef vek::files::CVEKfileBase* VEKFILE;

VEK_API int32_t VEKfileOpen(const char* path, VEKFILE* handle, uint32_t flags, uint32_t* errorOut,
                            const char* displayName);
VEK_API int32_t VEKfileOpenW(const char16_t* path, VEKFILE* handle, uint32_t flags, uint32_t* errorOut,
                             const char16_t* displayName);
VEK_API int32_t VEKfileOpenReadOnly(const char* path, VEKFILE* handle, uint32_t flags, uint32_t* errorOut,
                                    const char* displayName);
VEK_API int32_t VEKfileOpenReadOnlyW(const char16_t* path, VEKFILE* handle, uint32_t flags, uint32_t* errorOut,
                                     const char16_t* displayName);
VEK_API int32_t VEKfileOpenReadLock(const char* path, VEKFILE* handle, uint32_t flags, uint32_t* errorOut,
                                    const char* displayName);
VEK_API int32_t VEKfileOpenReadLockW(const char16_t* path, VEKFILE* handle, uint32_t flags, uint32_t* errorOut,
                                     const char16_t* displayName);
VEK_API int32_t VEKfileOpenWrite(const char* path, VEKFILE* handle, uint32_t flags, uint32_t* errorOut,
                                 const char* displayName);
VEK_API int32_t VEKfileOpenWriteW(const char16_t* path, VEKFILE* handle, uint32_t flags, uint32_t* errorOut,
                                  const char16_t* displayName);
/// Closes the file, deletes the object and sets the handle to none.
VEK_API void VEKfileClose(VEKFILE* handle);

VEK_API int32_t VEKfileIsOpen(VEKFILE handle);
VEK_API int32_t VEKfileIsOpenRead(VEKFILE handle);
VEK_API int32_t VEKfileIsOpenWrite(VEKFILE handle);
VEK_API int32_t VEKfileIsDevice(VEKFILE handle);
VEK_API void VEKfileSetAttributes(VEKFILE handle, uint32_t flags);
/// The full path of the open file; the text belongs to the object.
VEK_API const char* VEKfileGetFileName(VEKFILE handle);
VEK_API uint32_t VEKfileGetFileLength(VEKFILE handle);
VEK_API int32_t VEKfileSetFileLength(VEKFILE handle, uint32_t length);
/// `origin` 0 start, 1 current, 2 end; the new position, 0xFFFFFFFF on a file error.
VEK_API uint32_t VEKfileSeek(VEKFILE handle, int32_t offset, int32_t origin);
VEK_API int32_t VEKfileFlush(VEKFILE handle);
VEK_API int32_t VEKfileLockRange(VEKFILE handle, uint32_t position, uint32_t count);
VEK_API int32_t VEKfileUnlockRange(VEKFILE handle, uint32_t position, uint32_t count);
VEK_API int32_t VEKfileLockRange64(VEKFILE handle, const uint64_t* position, const uint64_t* count);
VEK_API int32_t VEKfileUnlockRange64(VEKFILE handle, const uint64_t* position, const uint64_t* count);
VEK_API uint32_t VEKfileReadBuffer(VEKFILE handle, void* buffer, uint32_t count, uint32_t flags, uint32_t* errorOut);
VEK_API int32_t VEKfileWriteBuffer(VEKFILE handle, const void* buffer, uint32_t count, uint32_t flags,
                                   uint32_t* errorOut);

/// Reads `size` bytes (with 0x800000 whole lines, tabs expanded) into result slot A2; `text`
/// points at it. Answers the length.
VEK_API int32_t VEKfileReadString(VEKFILE handle, const char** text, int32_t size, uint32_t flags, uint32_t* errorOut);
/// The same in UTF-16: the caller's BSTR (may be null) is freed and replaced by the text read.
VEK_API int32_t VEKfileReadStringBSTR(VEKFILE handle, BSTR* text, int32_t size, uint32_t flags, uint32_t* errorOut);
/// Reads into the caller's buffer of `size` + 1 bytes; answers the bytes placed. With 0x800000
/// whole lines that fit; a line that cannot fit is reported and sets 0x00800000 in the error out.
VEK_API int32_t VEKfileReadStringToBuffer(VEKFILE handle, char* buffer, int32_t size, uint32_t flags,
                                          uint32_t* errorOut);
VEK_API int32_t VEKfileWriteString(VEKFILE handle, const char* text, uint32_t flags, uint32_t* errorOut);
VEK_API int32_t VEKfileWriteStringW(VEKFILE handle, const char16_t* text, uint32_t flags, uint32_t* errorOut);

VEK_API int32_t VEKfileBackup(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName);
VEK_API int32_t VEKfileCopy(const char* source, const char* destination, uint32_t flags, uint32_t* errorOut,
                            const char* displayName);
VEK_API int32_t VEKfileRename(const char* source, const char* destination, uint32_t flags, uint32_t* errorOut,
                              const char* displayName);
VEK_API int32_t VEKfileRemove(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName);
VEK_API int32_t VEKfileCreateDirectory(const char* path, uint32_t flags, uint32_t* errorOut, void* reserved);
VEK_API int32_t VEKfileFileExists(const char* path);
VEK_API int32_t VEKfileFileExistsW(const char16_t* path);
VEK_API int32_t VEKfileNameIsDevice(const char* path, uint32_t flags, uint32_t* errorOut, const char* displayName);
/// Starts a program (by argument vector) or opens a document with the desktop's opener.
/// `result` receives 42 when started (the process id with show flag 0x00400000), 0 on failure;
/// the error out then holds the reason (2 not found, 3 path not found, 5 access denied,
/// 11 not a program, 31 no opener). Show flag bit 31: no message.
VEK_API int32_t VEKfileStartApplication(const char* file, const char* parameters, const char* folder, intptr_t* result,
                                        uint32_t showFlags, uint32_t* errorOut, const char* displayName);
VEK_API int32_t VEKfileStartApplicationW(const char16_t* file, const char16_t* parameters, const char16_t* folder,
                                         intptr_t* result, uint32_t showFlags, uint32_t* errorOut,
                                         const char16_t* displayName);
/// Loads a shared library; `module` receives its handle. Error out 126 not found, 193 not a
/// library.
struct VEKlibVersionRecord;
/// "VEKfile" in A2 and the library's version record; -1.
VEK_API int32_t VEKfileDLLIDRequest(const char** name, VEKlibVersionRecord* version);
VEK_API int32_t VEKfileLoadLibrary(const char* path, void** module, uint32_t flags, uint32_t* errorOut,
                                   const char* displayName);
