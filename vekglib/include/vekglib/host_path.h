// The one step between the library's paths and the operating system's.
#pragma once

#include <string>
#include <string_view>

namespace vek::files {

/// Turns a path of the library's form (ANSI text, `\` or `/`, drive letters) into the host path
/// the operating system is given (UTF-8, `/`):
/// - a drive letter "X:" is replaced by its folder in the drive map (`VEK_DRIVE_MAP`, entries
///   "X=/host/folder" separated by ';'); a drive without an entry stays "/X:" so it is never found;
/// - a UNC name "\\server\share\..." is kept as "//server/share/...";
/// - every existing prefix is matched component by component, and a component that does not
///   exist as written is looked for without regard to case (project files copied from Windows
///   disagree in case with the names on disk);
/// - a last component "X.exe" or "X.dll" that does not exist becomes the built program "X" or
///   library "libX.so" in the same folder when that exists.
/// Relative paths stay relative to the current folder.
std::string toHostPath(std::string_view libraryPath);

/// The reverse of the drive map for paths shown to or stored by the library: a host path stays a
/// POSIX path (which the library takes as rooted), converted from UTF-8 to the ANSI code page.
std::string fromHostPath(std::string_view hostPath);

}  // namespace vek::files
