// Files that carry named objects, with the lifetime of a kernel object: they exist while some
// process holds them open, and the last holder to close removes them.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <functional>
#include <string>
#include <system_error>

#include "platform/native_handle.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// Open-file-description locks on a whole file: shared by every holder, exclusive for whoever
/// proves that no one else holds it. The kernel drops them when their owner ends, even by
/// SIGKILL.
enum class LockKind { Shared, Exclusive };
std::error_code lockFile(NativeHandle file, LockKind kind, bool wait);
void unlockFile(NativeHandle file);
/// Whether `path` names the open `file` (it may have been replaced or removed meanwhile).
bool isSameFile(const std::string& path, NativeHandle file);

/// A named object's file. Every holder keeps a shared lock on it; `close` removes the file when
/// the closer can take the lock exclusively, so the object lives as long as it is held.
class NamedFile {
 public:
  /// Fills a newly made file (size, initial contents) before any other process can see it.
  using Initialiser = std::function<std::error_code(NativeHandle file)>;
  /// How a new file is made.
  enum class Kind { Regular, Fifo };

  NamedFile() = default;
  NamedFile(NamedFile&&) noexcept = default;
  NamedFile& operator=(NamedFile&& other) noexcept;
  NamedFile(const NamedFile&) = delete;
  NamedFile& operator=(const NamedFile&) = delete;
  ~NamedFile();

  /// Opens the object at `path`, or makes it: a new regular file is built under a temporary name,
  /// passed through `init` and then linked into place, so that openers never see it half made.
  /// `created` tells which happened.
  static std::error_code openOrCreate(const std::string& path, Kind kind, const Initialiser& init, NamedFile& out,
                                      bool& created);
  /// Opens an existing object only.
  static std::error_code openExisting(const std::string& path, NamedFile& out);

  /// Gives up this holder's claim; removes the file when no other holder is left.
  void close();

  NativeHandle handle() const { return handle_.get(); }
  bool isOpen() const { return handle_.isValid(); }
  const std::string& path() const { return path_; }

 private:
  static std::error_code attach(const std::string& path, UniqueHandle file, NamedFile& out);
  UniqueHandle handle_;
  std::string path_;
  unsigned long device_ = 0;
  unsigned long inode_ = 0;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END
