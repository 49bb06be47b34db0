// Test-host commands of the log files: a shared object to lock on, and writing lines through it.
#include <string>
#include <vector>

#include "runtime/system_caps.h"
#include "testkit/host_commands.h"
#include "vekglib/codepages.h"
#include "vekglib/log_files.h"
#include "vekglib/shared_heap.h"
#include "vekglib/shared_objects.h"
#include "vekglib/tsa.h"

using vek::testkit::hostNumber;

/// log-object: a new shared string whose lock serialises the logs; replies its heap offset (the
/// host keeps its reference until it ends).
VEK_HOST_COMMAND("log-object") {
  (void)args;
  vek::SharedString* object = vek::SharedString::create("log lock");
  return std::to_string(vek::sharedOffset(object));
}

namespace {

// Writes lines "<tag> <i> ........" (<count> of them, args 2 and 3) through the log and releases it.
std::string writeLines(VEKlib::ILogToFile* log, const std::vector<std::string>& args) {
  if (!log) return "no log";
  const unsigned long long count = hostNumber(args.at(2));
  for (unsigned long long i = 0; i < count; ++i)
    log->WriteLine(vek::cp::ansiToWide(args.at(3) + " " + std::to_string(i) + " " + std::string(40, '.')).c_str());
  log->Release();
  return "done";
}

}  // namespace

/// log-write <offset> <name> <count> <tag>: writes lines "<tag> <i>" with a one-hour period through
/// the shared object's lock; replies "done".
VEK_HOST_COMMAND("log-write") {
  auto* object = vek::sharedAddress<vek::SharedObjectHeader>(uint32_t(hostNumber(args.at(0))));
  return writeLines(VEKfileCreateSharedObjectLockLogFile(object, vek::cp::ansiToWide(args.at(1)).c_str(), u"",
                                                         VEK_TIMELEN_MONTHS(1), 3600, 0),
                    args);
}

/// log-write-mutex <mutex> <name> <count> <tag>: the same through the named mutex <mutex>.
VEK_HOST_COMMAND("log-write-mutex") {
  return writeLines(
      VEKfileCreateMutexLockLogFile(vek::kernelObjectName(args.at(0)).c_str(), vek::cp::ansiToWide(args.at(1)).c_str(),
                                    u"", VEK_TIMELEN_MONTHS(1), 3600, 0),
      args);
}
