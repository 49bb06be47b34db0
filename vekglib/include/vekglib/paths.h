// Paths and file names as plain texts: roots, directory and file parts, extensions, trailing
// separators and default directories. Paths keep the system's own form (`\`, drive letters,
// virtual drives such as `Proj:x`); `/` is accepted as a separator too, so a POSIX absolute path
// ("/home/x") is a rooted path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vekglib/export.h"

// Narrow texts are in the ANSI code page; narrow results are in result slot A1, wide ones in W1.
VEK_API const char* VEKlibRemoveExtension(const char* path);
VEK_API const char16_t* VEKlibRemoveExtensionW(const char16_t* path);
VEK_API const char* VEKlibSetExtension(const char* path, const char* extension);
VEK_API const char16_t* VEKlibSetExtensionW(const char16_t* path, const char16_t* extension);
/// The extension with its dot; null when the path has none.
VEK_API const char* VEKlibGetExtension(const char* path);
VEK_API const char16_t* VEKlibGetExtensionW(const char16_t* path);
/// `name` completed with the default directory `dir` (may be null).
VEK_API const char* VEKlibAttachDefaultDir(const char* name, const char* dir);
VEK_API const char16_t* VEKlibAttachDefaultDirW(const char16_t* name, const char16_t* dir);
VEK_API const char* VEKlibAttachDirSlash(const char* dir);
VEK_API const char16_t* VEKlibAttachDirSlashW(const char16_t* dir);
VEK_API const char* VEKlibRemoveDirSlash(const char* dir);
VEK_API const char16_t* VEKlibRemoveDirSlashW(const char16_t* dir);
VEK_API const char* VEKlibGetFilePart(const char* path);
VEK_API const char16_t* VEKlibGetFilePartW(const char16_t* path);
VEK_API const char* VEKlibGetDirPart(const char* path);
VEK_API const char16_t* VEKlibGetDirPartW(const char16_t* path);
VEK_API int32_t VEKlibGetRootLength(const char* path);
VEK_API int32_t VEKlibGetRootLengthW(const char16_t* path);
VEK_API const char* VEKlibGetPathRoot(const char* path);
VEK_API const char16_t* VEKlibGetPathRootW(const char16_t* path);
VEK_API int32_t VEKlibIsRoot(const char* path);
VEK_API int32_t VEKlibIsRootW(const char16_t* path);
/// -1 when the path neither begins with a separator nor holds a colon.
VEK_API int32_t VEKlibIsPathRelativeOnCurDrive(const char* path);
VEK_API int32_t VEKlibIsPathRelativeOnCurDriveW(const char16_t* path);
/// Changes the process's current directory; the path is used as given.
VEK_API int32_t VEKChangeDirectory(const char* dir);
VEK_API int32_t VEKChangeDirectoryW(const char16_t* dir);
