// Files written whole: the new content goes to a file beside the target, which is then renamed
// over it, so a failed write leaves the old file and no half-written one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vek::load {

/// Writes `size` bytes as the new content of `path` (a library path). False, with the old file
/// untouched, when the new file cannot be written or put in its place.
bool ReplaceFile(const std::string& path, const uint8_t* bytes, size_t size);
/// Puts the written `temporary` in the place of `path`; false (and `temporary` gone) on failure.
bool CommitReplacement(const std::string& temporary, const std::string& path);
/// Removes a temporary that is not to be used.
void DiscardReplacement(const std::string& temporary);

}  // namespace vek::load
