// The exports of file times: arguments checked, the times as TSA values.
#include "files/file_times.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/tls.h"
#include "vekglib/tsa.h"

// Checks the pointers of the caller, brings the thread state up to date and hands over to the
// file-time functions, turning their bool into VEK_TRUE or VEK_FALSE. The wide forms convert the
// path and call the narrow ones, so the checks live in one place.
VEK_API int32_t VEKGetFileTime(const char* path, uint32_t* t) {
  if (!path) {
    vek::rt::internalAssert("VEKGetFileTime parameter 1 is NULL");
    return VEK_FALSE;
  }
  if (!t) {
    vek::rt::internalAssert("VEKGetFileTime parameter 2 is NULL");
    return VEK_FALSE;
  }
  vek::rt::syncThread();
  return vek::files::getFileTime(path, *t) ? VEK_TRUE : VEK_FALSE;
}

// A null path is passed on as null, so that the narrow form reports it.
VEK_API int32_t VEKGetFileTimeW(const char16_t* path, uint32_t* t) {
  if (!path) return VEKGetFileTime(nullptr, t);
  return VEKGetFileTime(vek::cp::wideToAnsi(path).c_str(), t);
}

VEK_API int32_t VEKSetFileTime(const char* path, uint32_t* t) {
  if (!path || !t) {
    vek::rt::internalAssert("Parametererror VEKlibSetFileTime");
    return VEK_FALSE;
  }
  vek::rt::syncThread();
  // 0x7FFFFFFF is the last value let through; from 0x80000000 on, a message is put and the file is
  // not touched.
  if (*t >= 0x80000000u) {
    vek::rt::putLibraryMessage("VEKlibSetFileTime: Time beyond supported interval", 32);
    return VEK_FALSE;
  }
  return vek::files::setFileTime(path, *t) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKSetFileTimeW(const char16_t* path, uint32_t* t) {
  if (!path) return VEKSetFileTime(nullptr, t);
  return VEKSetFileTime(vek::cp::wideToAnsi(path).c_str(), t);
}
