// Shared libraries on Linux: dlopen.
#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace vek::platform {

// On failure returns null with the loader's text in `detail`. A name with a slash is checked on
// disk, so an existing file whose own dependency is missing counts as BadFormat; a bare name is
// judged by the text.
void* loadLibrary(const std::string& hostPath, LibraryError& error, std::string& detail) {
  error = LibraryError::None;
  detail.clear();
  void* handle = ::dlopen(hostPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle) return handle;
  // Read at once, because dlerror reports only the latest failure.
  const char* text = ::dlerror();
  detail = text ? text : "";
  struct stat st {};
  const bool named = hostPath.find('/') != std::string::npos;
  error = (named && ::stat(hostPath.c_str(), &st) != 0) || (!named && detail.find("No such file") != std::string::npos)
              ? LibraryError::NotFound
              : LibraryError::BadFormat;
  return nullptr;
}

void unloadLibrary(void* handle) {
  if (handle) ::dlclose(handle);
}

void* librarySymbol(void* handle, const char* name) { return handle ? ::dlsym(handle, name) : nullptr; }

void* loadedLibrarySymbol(const char* soname, const char* name) {
  // RTLD_NOLOAD finds a library only if it is already in the process, but still adds a reference,
  // which the dlclose gives back.
  void* handle = ::dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return nullptr;
  void* symbol = ::dlsym(handle, name);
  ::dlclose(handle);  // others keep it loaded
  return symbol;
}

bool libraryLoaded(const std::string& name) {
  void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (!handle) return false;
  ::dlclose(handle);  // others keep it loaded
  return true;
}

}  // namespace vek::platform
