// Declaring a file changed, so that every watch on it learns of the change.
#pragma once

#include <string>
#include <string_view>

namespace vek::files {

/// Called by the file layer with the full path when it closes a file it wrote or deletes one.
void declareFileChanged(std::string_view fullPath);

/// The routine that tells the watches of a file (installed by the file watch); returns the one
/// it replaces.
using FileChangedRoutine = void (*)(const std::string& fullPath);
FileChangedRoutine setFileChangedRoutine(FileChangedRoutine routine);

/// A routine that hears every declaration (null: none); returns the one it replaces. For tests.
using FileChangedHook = void (*)(const std::string& fullPath);
FileChangedHook setFileChangedHookForTesting(FileChangedHook hook);

}  // namespace vek::files
