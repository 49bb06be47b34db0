// What the POSIX implementations of the platform layer share: errno as an error code, whole
// writes, and the folder and link steps of replacing a file by rename.
#pragma once

#include <cerrno>
#include <climits>
#include <string>
#include <string_view>
#include <system_error>

namespace vek::platform::posix {

/// Byte-range locks far beyond any data that a file can hold: the four share-mode bytes of File
/// from kReservedLockBase, then the byte on which the writers of a settings file take turns
/// (FileUpdate), so that a writer's turn never looks like a share mode to an open.
constexpr long long kReservedLockBase = LLONG_MAX - 8;
constexpr long long kWriterTurnByte = kReservedLockBase + 4;

/// The first step of replacing a file whole (writeWholeFile): a new file beside `path` with a name
/// of its own (".<name>.<pid>.<n>.tmp"), made with O_EXCL, holding `content`, flushed to disk and
/// given the old file's mode and group (`mode` when there is none). It stays open as `fd`; on
/// failure nothing is left behind.
std::error_code writeReplacement(const std::string& path, std::string_view content, unsigned mode, int& fd,
                                 std::string& temporary);
/// The last step: renames the new file over `path` and flushes the folder; on failure the new
/// file is removed.
std::error_code commitReplacementFile(const std::string& temporary, const std::string& path);

/// errno as an error code of the generic category.
inline std::error_code lastError() { return {errno, std::generic_category()}; }

/// Writes all of `data` to `fd`, going on after interruptions and partial writes.
std::error_code writeAll(int fd, std::string_view data);

/// The folder part of a path ("." for a bare name, "/" for a name in the root).
std::string folderOf(const std::string& path);

/// The file behind a link (the path itself when it cannot be resolved): writers replace that
/// file, not the link.
std::string resolvedPath(const std::string& path);

/// Flushes a folder's entries to disk, so that a rename into it survives a crash.
void flushFolder(const std::string& folder);

}  // namespace vek::platform::posix
