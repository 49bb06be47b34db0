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

namespace vek {

inline bool isPathSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

/// Length of the root: "\\srv\share\" of a UNC path, "\" or "/", a drive or virtual drive with
/// the separator after its colon; 0 for a relative path.
size_t GetRootLength(std::string_view path);
size_t GetRootLength(std::u16string_view path);
bool IsRoot(std::string_view path);
bool IsRoot(std::u16string_view path);
bool IsPathRelativeOnCurDrive(std::string_view path);
bool IsPathRelativeOnCurDrive(std::u16string_view path);

/// Where the extension's dot is; npos when the path has none.
size_t ExtensionStart(std::string_view path);
size_t ExtensionStart(std::u16string_view path);
std::string RemoveExtension(std::string_view path);
std::u16string RemoveExtension(std::u16string_view path);
/// Replaces the extension: "." is put before `extension` unless it holds a dot itself.
std::string SetExtension(std::string_view path, std::string_view extension);
std::u16string SetExtension(std::u16string_view path, std::u16string_view extension);

/// Appends a separator unless the text is empty, a drive ("C:", "C:\") or ends in one. The
/// narrow form does not count the second byte of a double-byte character as a separator.
std::string& AttachDirSlashStr(std::string& dir);
std::u16string& AttachDirSlashStrW(std::u16string& dir);
/// The same in place on a terminated buffer with room for one more character.
void AttachDirSlashBuf(char* dir);
void AttachDirSlashBufW(char16_t* dir);
/// Removes a trailing separator unless it belongs to the root.
std::string& RemoveDirSlashStr(std::string& dir);
std::u16string& RemoveDirSlashStrW(std::u16string& dir);

/// Splits into directory and file part; either output may be null.
void SplitPath(std::string_view path, std::string* dir, std::string* file);
void SplitPathW(std::u16string_view path, std::u16string* dir, std::u16string* file);

/// `name` completed with a default directory: names that are rooted or hold a colon stay as they
/// are; a directory without colon and not rooted is a virtual drive ("Proj" gives "Proj:name").
std::string AttachDefaultDir(std::string_view name, std::string_view dir);
std::u16string AttachDefaultDir(std::u16string_view name, std::u16string_view dir);

/// Whether byte `pos` of a narrow text begins a character (is not the second byte of a
/// double-byte character of the ANSI code page).
bool isCharBoundary(std::string_view text, size_t pos);

}  // namespace vek
