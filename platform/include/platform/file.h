// Open files of the host: opening with share modes, reading and writing, byte-range locks, their
// status, and temporary and replacement files. Names in the file system are in filesystem.h, whole
// contents shared among processes in whole_file.h.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "platform/native_handle.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

enum class FileAccess { Read, Write, ReadWrite };
/// What other opens may do while this one holds the file. The modes are kept among every open of
/// this layer, in any process of the machine and in this one: an open whose access another open
/// denies, or which denies an access that another open holds, fails with a sharing violation.
enum class FileShare { DenyNone, DenyWrite, DenyRead, Exclusive };
/// OpenExisting fails on a missing file; CreateAlways makes it or empties it; OpenAlways makes a
/// missing one and keeps an existing one.
enum class FileCreate { OpenExisting, CreateAlways, OpenAlways };

/// The errors of this layer beyond the system's own: another open's share mode forbids the open,
/// and a byte range is locked by another open.
std::error_code sharingViolation();
std::error_code lockViolation();
bool isSharingViolation(const std::error_code& ec);
bool isLockViolation(const std::error_code& ec);

/// An open file. Byte-range locks are exclusive among opens of this layer; reads and writes of a
/// range that another open has locked fail with a lock violation, as the system's own files do
/// on the desktop.
class File {
 public:
  struct Options {
    FileAccess access = FileAccess::Read;
    FileShare share = FileShare::DenyNone;
    FileCreate create = FileCreate::OpenExisting;
    bool inherit = false;  ///< kept open in started programs
  };

  File() = default;
  File(File&&) noexcept = default;
  File& operator=(File&&) noexcept = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  /// A folder cannot be opened (permission_denied). An existing file is emptied by CreateAlways
  /// only after the share modes allow the open, so a refused open never touches the file.
  static std::error_code open(const std::string& hostPath, const Options& options, File& out);
  /// A new file with a unique name "<stem>XXXXXX" in `folder`, made exclusively (never an existing
  /// file or link), open for reading and writing; `path` receives its name.
  static std::error_code createTemporary(const std::string& folder, const std::string& stem, File& out,
                                         std::string& path);
  /// A new file beside `target` (the file behind it when it is a link) that is to take its
  /// place: made exclusively in the same folder, open for writing, with the target's permission
  /// bits and group, or those of a new file when there is no target. `path` receives its name.
  /// Written and flushed, it replaces the target with commitReplacement; otherwise the caller
  /// removes it and the target stays as it was. With a `stem` its name is "<stem>XXXXXX.TMP".
  static std::error_code createReplacement(const std::string& target, File& out, std::string& path,
                                           const char* stem = nullptr);

  std::error_code close();
  bool isOpen() const { return handle_.isValid(); }
  FileAccess access() const { return access_; }

  /// Reads up to `count` bytes at the position; `got` 0 at the end of the file.
  std::error_code read(void* buffer, size_t count, size_t& got);
  /// Writes all `count` bytes at the position.
  std::error_code write(const void* buffer, size_t count);
  /// `origin` 0 start, 1 current position, 2 end; `position` receives the new position.
  std::error_code seek(int64_t offset, int origin, uint64_t& position);
  std::error_code size(uint64_t& bytes) const;
  std::error_code setSize(uint64_t bytes);
  std::error_code flush();
  std::error_code lockRange(uint64_t position, uint64_t count);
  std::error_code unlockRange(uint64_t position, uint64_t count);
  /// A character device (a terminal, /dev/null) or a pipe.
  bool isDeviceOrPipe() const;
  /// Whether the position can be set (false for pipes and terminals).
  bool isSeekable() const { return seekable_; }

 private:
  std::error_code checkUnlocked(uint64_t count) const;
  int fd() const { return static_cast<int>(handle_.get()); }
  UniqueHandle handle_;
  FileAccess access_ = FileAccess::Read;
  bool seekable_ = true;
};

struct FileStatus {
  uint32_t mode = 0;   ///< permission bits (with the set-id and sticky bits)
  uint32_t owner = 0;  ///< the owning user's id (read only: setFileStatus leaves it)
  int64_t accessSeconds = 0;
  int64_t accessNanoseconds = 0;
  int64_t modifySeconds = 0;
  int64_t modifyNanoseconds = 0;
};
std::error_code fileStatus(const std::string& hostPath, FileStatus& status);
/// Gives the file the permission bits and times of `status`.
std::error_code setFileStatus(const std::string& hostPath, const FileStatus& status);

/// Puts the file made by File::createReplacement in the place of `target` in one step and
/// flushes the folder, so that the target is either the old file or the whole new one.
std::error_code commitReplacement(const std::string& replacement, const std::string& target);

}  // namespace vek::platform
VEK_PLATFORM_API_END
