// Whole files that several processes read and change: whole reads, whole writes through a
// temporary file and rename, and a writers' lock held on a file beside the data.
#pragma once

#include "platform/export.h"

#include <string>
#include <string_view>
#include <system_error>

#include "platform/native_handle.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// Reads a whole file; no_such_file_or_directory when it does not exist.
std::error_code readWholeFile(const std::string& path, std::string& out);

/// Replaces the file at `path` with `content`: a new file is made with O_EXCL in the same folder,
/// written and flushed to disk, then renamed over the old one and the folder flushed, so that a
/// reader sees either the old or the new content whole and a crash leaves no half-written file.
/// The new file keeps the old one's mode and group; a file made afresh gets `mode`.
std::error_code writeWholeFile(const std::string& path, std::string_view content, unsigned mode);

/// Removes the new files that writeWholeFile left beside `path` when a writer's process ended between
/// writing one and renaming it into place: those whose process no longer runs. For the writer that
/// holds the file's writers' lock, so that no replacement is under way meanwhile.
void removeLeftoverReplacements(const std::string& path);

/// The exclusive lock of the writers of one file, on a lock file beside it (made with `mode` when
/// missing). Threads and processes exclude each other; the kernel drops the lock when its
/// process ends, even by SIGKILL.
class WriterLock {
 public:
  WriterLock() = default;
  WriterLock(WriterLock&&) noexcept = default;
  WriterLock& operator=(WriterLock&&) noexcept = default;
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  ~WriterLock() { release(); }

  /// Waits until the lock is free and takes it.
  static std::error_code acquire(const std::string& lockPath, unsigned mode, WriterLock& out);
  void release();
  bool held() const { return handle_.isValid(); }

 private:
  UniqueHandle handle_;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END
