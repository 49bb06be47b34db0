// A writer's hold on a file that is changed only by replacing it whole: the hold is a lock on the
// file itself, so no lock file stands beside it (settings files lie in users' and projects'
// folders, where one would be copied around with them).
#pragma once

#include "platform/export.h"

#include <string>
#include <string_view>
#include <system_error>

#include "platform/native_handle.h"
#include "platform/whole_file.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// Writers of one file, in any thread or process, take turns: each reads the contents under the
/// hold and replaces them whole (writeWholeFile), so no writer loses another's change and readers
/// see the old file or the new one. The hold is a lock on a byte beyond the share-mode bytes of
/// File, so opens for reading are never refused while a writer holds it; a writer that takes the
/// hold also removes the new files that writers killed before their rename left beside the file.
class FileUpdate {
 public:
  FileUpdate() = default;
  FileUpdate(FileUpdate&&) noexcept = default;
  FileUpdate& operator=(FileUpdate&&) noexcept = default;
  FileUpdate(const FileUpdate&) = delete;
  FileUpdate& operator=(const FileUpdate&) = delete;
  ~FileUpdate();

  /// Waits for the hold on `path` and reads the file. Waiting writers line up behind the one that
  /// holds it, also across its replacement of the file; resource_unavailable_try_again only when
  /// the file is replaced under a writer for a minute on end. A missing file is made empty when
  /// `create` is set; otherwise the update holds nothing and `exists()` is false.
  static std::error_code begin(const std::string& path, bool create, FileUpdate& out);

  bool exists() const { return handle_.isValid(); }
  const std::string& contents() const { return contents_; }
  /// Replaces the file by `contents`, keeping its permissions.
  std::error_code commit(std::string_view contents);
  /// Gives up the hold; the next writer goes on.
  void end();

 private:
  UniqueHandle handle_;
  std::string path_;
  std::string contents_;
};

}  // namespace vek::platform
VEK_PLATFORM_API_END
