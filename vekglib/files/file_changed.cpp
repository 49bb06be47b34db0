// File-change declarations: the file watch tells every watch of the file, and a test's hook hears them.
#include <atomic>

#include "files/file_changed.h"

namespace vek::files {
namespace {

std::atomic<FileChangedHook>& hookSlot() {
  static std::atomic<FileChangedHook> hook{nullptr};
  return hook;
}

std::atomic<FileChangedRoutine>& routineSlot() {
  static std::atomic<FileChangedRoutine> routine{nullptr};
  return routine;
}

}  // namespace

void declareFileChanged(std::string_view fullPath) {
  const std::string path(fullPath);
  if (FileChangedHook hook = hookSlot().load()) hook(path);
  if (FileChangedRoutine routine = routineSlot().load()) routine(path);
}

FileChangedRoutine setFileChangedRoutine(FileChangedRoutine routine) { return routineSlot().exchange(routine); }

FileChangedHook setFileChangedHookForTesting(FileChangedHook hook) { return hookSlot().exchange(hook); }

}  // namespace vek::files
