// The modification time of a file as a TSA value: local standard time, as every other TSA.
#include "platform/file.h"
#include "platform/local_time.h"
#include "runtime/assert.h"
#include "time/time_lengths.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/tls.h"
#include "vekglib/tsa.h"

namespace {

namespace platform = vek::platform;

// The UTC seconds of a TSA: the zone's standard offset at that instant is taken off.
int64_t unixOf(uint32_t t) {
  const int64_t local = int64_t(t) + vek::tsa::kUnixTo1980;
  const int64_t guess = local - platform::standardOffsetSeconds(local);
  return local - platform::standardOffsetSeconds(guess);
}

}  // namespace

VEK_API int32_t VEKGetFileTime(const char* path, uint32_t* t) {
  if (!path) {
    vek::rt::internalAssert("VEKGetFileTime parameter 1 is NULL");
    return VEK_FALSE;
  }
  if (!t) {
    vek::rt::internalAssert("VEKGetFileTime parameter 2 is NULL");
    return VEK_FALSE;
  }
  VEKSyncThread();
  platform::FileStatus status;
  if (platform::fileStatus(vek::files::toHostPath(path), status)) return VEK_FALSE;
  const int64_t local = status.modifySeconds + platform::standardOffsetSeconds(status.modifySeconds);
  *t = uint32_t(local - vek::tsa::kUnixTo1980);
  return VEK_TRUE;
}

VEK_API int32_t VEKGetFileTimeW(const char16_t* path, uint32_t* t) {
  if (!path) return VEKGetFileTime(nullptr, t);
  return VEKGetFileTime(vek::cp::wideToAnsi(path).c_str(), t);
}

VEK_API int32_t VEKSetFileTime(const char* path, uint32_t* t) {
  if (!path || !t) {
    vek::rt::internalAssert("Parametererror VEKlibSetFileTime");
    return VEK_FALSE;
  }
  VEKSyncThread();
  if (*t >= 0x80000000u) {
    vek::rt::putLibraryMessage("VEKlibSetFileTime: Time beyond supported interval", 32);
    return VEK_FALSE;
  }
  const std::string host = vek::files::toHostPath(path);
  platform::FileStatus status;
  if (platform::fileStatus(host, status)) return VEK_FALSE;
  status.modifySeconds = unixOf(*t);
  status.modifyNanoseconds = 0;
  return platform::setFileStatus(host, status) ? VEK_FALSE : VEK_TRUE;
}

VEK_API int32_t VEKSetFileTimeW(const char16_t* path, uint32_t* t) {
  if (!path) return VEKSetFileTime(nullptr, t);
  return VEKSetFileTime(vek::cp::wideToAnsi(path).c_str(), t);
}
