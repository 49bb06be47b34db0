// A named memory area shared by the processes of a machine, with a machine-wide lifetime: it lives
// while some process is attached and is made afresh by the first process after the last one left
// (or was killed).
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <string>
#include <system_error>

#include "platform/memory_map.h"
#include "platform/native_handle.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// The area is the file `path`, truncated to its full size (sparse) and mapped whole. Every
/// attached process holds a shared lock on the lifetime file beside it ("<path>.live"): a process
/// that can take that lock alone knows that no live process holds the area, crashed holders
/// included, since the kernel drops their locks. Callers serialise attaching and detaching among
/// themselves (a named mutex), as the shared heap does.
class NamedMapping {
 public:
  NamedMapping() = default;
  NamedMapping(NamedMapping&&) noexcept = default;
  NamedMapping& operator=(NamedMapping&&) noexcept = default;
  NamedMapping(const NamedMapping&) = delete;
  NamedMapping& operator=(const NamedMapping&) = delete;
  ~NamedMapping() { close(); }

  /// Opens the lifetime file of the area `path` (made when missing) and tries to hold it alone:
  /// `fresh` tells that no other process holds the area. A fresh area is then made with `create`
  /// and shared with `share` once it is initialised; otherwise `mapExisting` maps it.
  static std::error_code open(const std::string& path, NamedMapping& out, bool& fresh);
  /// For a fresh area: makes its file afresh with `size` bytes (all zero, committed on first
  /// touch) and maps it whole.
  std::error_code create(size_t size);
  /// Lets other processes in: holds the lifetime lock shared from now on.
  std::error_code share();
  /// Waits until the process that makes the area has shared it, then maps the existing area whole.
  std::error_code mapExisting();

  void* data() const { return view_.data(); }
  size_t size() const { return view_.size(); }

  /// Unmaps the area and lets go of it; the last process of the machine removes its files.
  void detach();
  /// Unmaps the area and lets go of it, leaving its files as they are (a failed attach).
  void close();

 private:
  std::string path_;
  UniqueHandle live_;
  UniqueHandle area_;
  MemoryMap view_;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END
