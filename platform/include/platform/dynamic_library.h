// Loading shared libraries into the process.
#pragma once

#include "platform/export.h"

#include <string>

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

enum class LibraryError { None, NotFound, BadFormat };

/// Loads the library at `hostPath` (a name without '/' is searched where the system looks for
/// libraries); null on failure, with `error` telling why and `detail` the loader's text.
void* loadLibrary(const std::string& hostPath, LibraryError& error, std::string& detail);
void unloadLibrary(void* handle);
/// The address of an exported symbol, null when the library has none of that name.
void* librarySymbol(void* handle, const char* name);
/// The address of `name` in the library `soname` when the process has loaded it already (as a
/// dependency of any other library, too); null otherwise. Loads nothing.
void* loadedLibrarySymbol(const char* soname, const char* name);
/// Whether the library of that name (as the loader knows it, "libQt6Widgets.so.6") is loaded in
/// the process already; it is never loaded by asking.
bool libraryLoaded(const std::string& name);

}  // namespace vek::platform
VEK_PLATFORM_API_END
