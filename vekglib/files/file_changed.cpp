// File-change declarations: nobody watches yet, only a test's hook hears them.
#include <atomic>

#include "files/file_changed.h"

namespace vek::files {
namespace {

std::atomic<FileChangedHook>& hookSlot() {
  static std::atomic<FileChangedHook> hook{nullptr};
  return hook;
}

}  // namespace

void declareFileChanged(std::string_view fullPath) {
  if (FileChangedHook hook = hookSlot().load()) hook(std::string(fullPath));
}

FileChangedHook setFileChangedHookForTesting(FileChangedHook hook) { return hookSlot().exchange(hook); }

}  // namespace vek::files
