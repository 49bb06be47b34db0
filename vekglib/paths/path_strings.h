// Paths as plain texts for the library's own C++ code: roots, trailing separators, directory and
// file parts, default directories. The C exports over them are in vekglib/paths.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vekglib/paths.h"

namespace vek {

/// Where the extension's dot is; npos when the path has none.
size_t ExtensionStart(std::string_view path);
size_t ExtensionStart(std::u16string_view path);
std::string RemoveExtension(std::string_view path);
std::u16string RemoveExtension(std::u16string_view path);
/// Replaces the extension: "." is put before `extension` unless it holds a dot itself.
std::string SetExtension(std::string_view path, std::string_view extension);
std::u16string SetExtension(std::u16string_view path, std::u16string_view extension);

inline bool isPathSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

/// Length of the root: "\\srv\share\" of a UNC path, "\" or "/", a drive or virtual drive with
/// the separator after its colon; 0 for a relative path.
size_t GetRootLength(std::string_view path);
size_t GetRootLength(std::u16string_view path);
bool IsRoot(std::string_view path);
bool IsRoot(std::u16string_view path);
bool IsPathRelativeOnCurDrive(std::string_view path);
bool IsPathRelativeOnCurDrive(std::u16string_view path);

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
