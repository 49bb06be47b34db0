// The modification time of a file as a TSA value: local standard time, as every other TSA.
#include "files/file_times.h"

#include "platform/file.h"
#include "platform/local_time.h"
#include "time/time_lengths.h"
#include "vekglib/host_path.h"

namespace vek::files {
namespace {

// The UTC seconds of a TSA: the zone's standard offset at that instant is taken off.
int64_t unixOf(uint32_t t) {
  const int64_t local = int64_t(t) + tsa::kUnixTo1980;
  const int64_t guess = local - platform::standardOffsetSeconds(local);
  return local - platform::standardOffsetSeconds(guess);
}

}  // namespace

bool getFileTime(std::string_view path, uint32_t& t) {
  platform::FileStatus status;
  if (platform::fileStatus(toHostPath(path), status)) return false;
  const int64_t local = status.modifySeconds + platform::standardOffsetSeconds(status.modifySeconds);
  t = uint32_t(local - tsa::kUnixTo1980);
  return true;
}

bool setFileTime(std::string_view path, uint32_t t) {
  const std::string host = toHostPath(path);
  platform::FileStatus status;
  if (platform::fileStatus(host, status)) return false;
  status.modifySeconds = unixOf(t);
  status.modifyNanoseconds = 0;
  return !platform::setFileStatus(host, status);
}

}  // namespace vek::files
