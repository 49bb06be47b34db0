// What drive letters and network shares stand for on this machine: the drive map and the share
// map (settings in the machine's registry hive, the environment before them), and the shares a
// process connected to free letters.
#pragma once

#include <string>
#include <string_view>

namespace vek::paths {

/// A drive letter's meaning: a host folder (a local drive), a network share "\\server\share"
/// (a connected drive), or nothing (no such drive).
struct DriveTarget {
  enum class Kind { None, Folder, Share };
  Kind kind = Kind::None;
  std::string folder;    ///< the host folder (UTF-8) of a local drive
  std::u16string share;  ///< the share of a connected drive, written with `\`
};

/// The drive map's entry of `letter` (A to Z, either case): the entry of `VEK_DRIVE_MAP`
/// ("X=/folder;Y=\\server\share"), else a share this process connected to the letter, else the
/// value named by the letter under HKEY_LOCAL_MACHINE\Software\Norrvik\DriveMap.
DriveTarget driveTarget(char16_t letter);

/// The host folder (UTF-8) where the share "\\server\share" (`/` accepted) is reached: the
/// default value of the key HKEY_LOCAL_MACHINE\Software\Norrvik\ShareMap\<server>\<share>;
/// "" when the share map has none.
std::string shareFolder(std::u16string_view share);

/// Connects `share` to `letter` for the rest of the process. False when the letter is already a
/// drive, or the share map does not know the share or its folder does not exist.
bool connectShare(char16_t letter, std::u16string_view share);

}  // namespace vek::paths
