// Seeing files change that other programs write: a thread of its own watches the folders of the
// files asked for and reports each file that was written, replaced, made or removed.
#pragma once

#include "platform/export.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

class FileMonitor {
 public:
  /// Called in the monitor's thread with the host path of a file that changed.
  using Changed = std::function<void(const std::string& hostPath)>;

  /// Null when the system gives no monitor.
  static std::unique_ptr<FileMonitor> create(Changed changed);
  ~FileMonitor();
  FileMonitor(const FileMonitor&) = delete;
  FileMonitor& operator=(const FileMonitor&) = delete;

  /// Counted: each watch of a file needs one unwatch. False when its folder cannot be watched.
  bool watch(const std::string& hostPath);
  void unwatch(const std::string& hostPath);

 private:
  FileMonitor(int inotify, int stop, Changed changed);
  void run();

  int inotify_;
  int stop_;
  Changed changed_;
  std::mutex lock_;
  std::map<std::string, int> files_;        // host path → watches
  std::map<int, std::string> folders_;      // watch descriptor → folder
  std::map<std::string, int> folderWatch_;  // folder → watch descriptor
  std::thread thread_;
};

/// A value that changes whenever the file's content is replaced or written (inode, size and
/// modification time); 0 for a missing file.
uint32_t fileSignature(const std::string& hostPath);

}  // namespace vek::platform
VEK_PLATFORM_API_END
