// The exports of embedded files: reading, removing and inserting a named block of a host file,
// narrow and wide.
#include <string>

#include "files/embedded_files.h"
#include "runtime/export_guard.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/tls.h"

namespace {

// Turns null into an empty string, which loses the difference between a missing and an empty
// argument; orNull brings it back from the original pointer.
std::string narrow(const char16_t* text) { return text ? vek::cp::wideToAnsi(text) : std::string(); }
// The pointer belongs to `converted`, so callers keep that string in a named variable until the
// narrow export has returned.
const char* orNull(const char16_t* text, const std::string& converted) { return text ? converted.c_str() : nullptr; }

}  // namespace

VEK_API const char* VEKfileOpenReadEmbeddedFile(const char* path, const char* name, uint32_t flags, uint32_t* errorOut,
                                                const char* displayName) {
  vek::rt::syncThread();
  std::string content;
  const bool read = vek::rt::guarded(false, [&] {
    return vek::files::readEmbeddedFile(path ? path : "", name, flags, errorOut, displayName, content);
  });
  // The result slot is filled only after a successful read, so null means failure, while an empty
  // block gives a pointer to an empty string.
  return read ? vek::rt::setResultA(1, content) : nullptr;
}

VEK_API const char16_t* VEKfileOpenReadEmbeddedFileW(const char16_t* path, const char16_t* name, uint32_t flags,
                                                     uint32_t* errorOut, const char16_t* displayName) {
  const std::string n = narrow(name), d = narrow(displayName);
  // The temporary made for `path` lives until the end of this full expression, which covers the
  // whole call. A null path becomes an empty one here, just as the narrow export would make it.
  const char* content =
      VEKfileOpenReadEmbeddedFile(narrow(path).c_str(), orNull(name, n), flags, errorOut, orNull(displayName, d));
  return content ? vek::rt::setResultW(1, vek::cp::ansiToWide(content)) : nullptr;
}

VEK_API int32_t VEKfileOpenRemoveEmbeddedFile(const char* path, const char* name, uint32_t flags, uint32_t* errorOut,
                                              const char* displayName) {
  vek::rt::syncThread();
  // The result is -1 for success and 0 for failure. A null `path` is passed on as an empty string,
  // but a null `name` stays null so that removeEmbeddedFile can report it.
  return vek::rt::guarded(
      0, [&] { return vek::files::removeEmbeddedFile(path ? path : "", name, flags, errorOut, displayName) ? -1 : 0; });
}

VEK_API int32_t VEKfileOpenRemoveEmbeddedFileW(const char16_t* path, const char16_t* name, uint32_t flags,
                                               uint32_t* errorOut, const char16_t* displayName) {
  const std::string n = narrow(name), d = narrow(displayName);
  return VEKfileOpenRemoveEmbeddedFile(narrow(path).c_str(), orNull(name, n), flags, errorOut, orNull(displayName, d));
}

VEK_API int32_t VEKfileOpenInsertEmbeddedFile(const char* path, const char* point, const char* name,
                                              const char* content, uint32_t flags, uint32_t* errorOut,
                                              const char* displayName) {
  vek::rt::syncThread();
  return vek::rt::guarded(0, [&] {
    // `point`, `name` and `content` go through unchanged: the first two are asserted when null,
    // whereas null content inserts an empty block.
    return vek::files::insertEmbeddedFile(path ? path : "", point, name, content, flags, errorOut, displayName) ? -1
                                                                                                                : 0;
  });
}

VEK_API int32_t VEKfileOpenInsertEmbeddedFileW(const char16_t* path, const char16_t* point, const char16_t* name,
                                               const char16_t* content, uint32_t flags, uint32_t* errorOut,
                                               const char16_t* displayName) {
  // Four named strings, because the pointers that orNull returns in the call below refer into
  // them.
  const std::string p = narrow(point), n = narrow(name), c = narrow(content), d = narrow(displayName);
  return VEKfileOpenInsertEmbeddedFile(narrow(path).c_str(), orNull(point, p), orNull(name, n), orNull(content, c),
                                       flags, errorOut, orNull(displayName, d));
}
