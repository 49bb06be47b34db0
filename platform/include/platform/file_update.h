// Files read whole and replaced whole: a writer holds the file's lock, writes a temporary file
// beside it and renames it into place, so readers see the old contents or the new, never a mix.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace vek::platform {

/// The whole contents of a file; `no_such_file_or_directory` when it does not exist.
std::error_code readWholeFile(const std::string& path, std::string& out);

/// One writer's hold on a file. Writers of one file, in any thread or process, take turns: each
/// reads the contents under the hold and replaces them whole, so no writer loses another's change.
class FileUpdate {
 public:
  FileUpdate() = default;
  FileUpdate(FileUpdate&& other) noexcept;
  FileUpdate& operator=(FileUpdate&& other) noexcept;
  FileUpdate(const FileUpdate&) = delete;
  FileUpdate& operator=(const FileUpdate&) = delete;
  ~FileUpdate();

  /// Waits for the hold on `path` and reads the file. A missing file is made empty when `create`
  /// is set; otherwise the update holds nothing and `exists()` is false.
  static std::error_code begin(const std::string& path, bool create, FileUpdate& out);

  bool exists() const { return fd_ >= 0; }
  const std::string& contents() const { return contents_; }
  /// Writes `contents` to a new file in the same folder (made exclusively, with the old file's
  /// permissions), flushes it to disk and renames it over the file.
  std::error_code commit(std::string_view contents);
  /// Gives up the hold; the next writer goes on.
  void end();

 private:
  int fd_ = -1;
  std::string path_;
  std::string contents_;
};

}  // namespace vek::platform
