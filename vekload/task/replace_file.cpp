// Files written beside their target and renamed over it.
#include "replace_file.h"

#include "vekglib/file_api.h"
#include "vekglib/vekfile.h"

namespace vek::load {

namespace {

// Writes content to path + ".new", closes it and renames it over the target, and a failure at any
// of these steps removes the ".new" file and returns false.
std::string temporaryOf(const std::string& path) { return path + ".new"; }

}  // namespace

void DiscardReplacement(const std::string& temporary) {
  uint32_t error = 0;
  // Asks first because an open that failed may have left no file to remove.
  if (VEKfileFileExists(temporary.c_str())) VEKfileRemove(temporary.c_str(), files::kFileQuiet, &error, nullptr);
}

bool CommitReplacement(const std::string& temporary, const std::string& path) {
  uint32_t error = 0;
  if (VEKfileRename(temporary.c_str(), path.c_str(), files::kFileQuiet, &error, nullptr)) return true;
  DiscardReplacement(temporary);
  return false;
}

bool ReplaceFile(const std::string& path, const uint8_t* bytes, size_t size) {
  const std::string temporary = temporaryOf(path);
  VEKFILE handle = nullptr;
  uint32_t error = 0;
  const uint32_t flags = files::kModeWrite | files::kModeCreate | files::kShareDenyWrite | files::kModeNoInherit |
                         files::kFileQuiet | files::kFileNoBackup;
  bool ok = VEKfileOpenWrite(temporary.c_str(), &handle, flags, &error, nullptr);
  // An empty content skips the write and still yields an empty file.
  if (ok && size) ok = VEKfileWriteBuffer(handle, bytes, uint32_t(size), files::kFileQuiet, &error);
  if (handle) {
    if (ok) ok = VEKfileFlush(handle);
    // Closed on success and failure alike, and before the file is renamed or removed.
    VEKfileClose(&handle);
  }
  if (!ok) {
    DiscardReplacement(temporary);
    return false;
  }
  return CommitReplacement(temporary, path);
}

}  // namespace vek::load
