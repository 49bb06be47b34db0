// The few path rules the file layer needs: roots, folder parts, extensions and full paths of
// paths in the library's form (`\` or `/`, drive letters, "\\server\share").
#pragma once

#include <string>
#include <string_view>

namespace vek::files {

inline bool isSeparator(char c) { return c == '\\' || c == '/'; }
/// Length of the root: "\\server\share\", "\" or "/", "X:\" (or "X:" alone); 0 when relative.
size_t pathRootLength(std::string_view path);
/// The path is nothing but its root.
bool pathIsRoot(std::string_view path);
/// The folder of the last part, without a trailing separator unless that is the root ("" when
/// the path has no folder).
std::string pathFolderPart(std::string_view path);
/// The last part of the path.
std::string pathLastPart(std::string_view path);
/// The extension with its dot ("" when none).
std::string pathExtension(std::string_view path);
/// The path with its extension replaced by `extension` (given without the dot).
std::string pathWithExtension(std::string_view path, std::string_view extension);
/// A rooted path as it is, a relative one joined to the current folder.
std::string fullPathOf(std::string_view path);
/// The host path for a file open: "NUL" is the null device, any other path goes through the
/// OS-boundary path step.
std::string hostPathOf(std::string_view path);
/// Whether the path names the null device "NUL".
bool isNullDevice(std::string_view path);

}  // namespace vek::files
