// The one step between the library's paths and the operating system's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vekglib/export.h"

namespace vek::files {

/// Turns a path of the library's form (ANSI text, `\` or `/`, drive letters) into the host path
/// the operating system is given (UTF-8, `/`). Every file the library touches is named by it.
/// - a drive letter "X:" is replaced by its folder in the drive map: the entry of
///   `VEK_DRIVE_MAP` ("X=/host/folder;Y=\\server\share"), else a share the process connected to
///   the letter, else the value "X" of HKEY_LOCAL_MACHINE\Software\Norrvik\DriveMap; a drive
///   without an entry stays "/X:" so it is never found;
/// - a UNC name "\\server\share\..." and a drive mapped to a share go to the share's folder in the
///   share map (the default value of HKEY_LOCAL_MACHINE\Software\Norrvik\ShareMap\server\share);
///   a share without one is kept as "//server/share/...";
/// - every existing prefix is matched component by component, and a component that does not
///   exist as written is looked for without regard to case (project files copied from Windows
///   disagree in case with the names on disk);
/// - a last component "X.exe" or "X.dll" that does not exist becomes the built program "X" or
///   library "libX.so" in the same folder when that exists.
/// Relative paths stay relative to the current folder.
VEK_CXX_API std::string toHostPath(std::string_view libraryPath);

/// A network share of the share map and the host folder (UTF-8) where it is reached.
struct MappedShare {
  std::u16string share;  ///< "\\server\share"
  std::string folder;
};
/// The shares of the share map that have a folder, by server and share.
VEK_CXX_API std::vector<MappedShare> mappedShares();

}  // namespace vek::files
