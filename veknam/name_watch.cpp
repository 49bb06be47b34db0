// Watches of the files a client's view of the database was read from.
#include <cstdio>

#include "name_db_internal.h"
#include "vekglib/file_watch.h"

namespace vek::nam {
namespace {

int32_t watchRoutine(uint32_t wParam, uint32_t watch) {
  (void)wParam;
  (void)watch;
  return 1;
}

}  // namespace

void RegisterFileWatchClient(VEKnameClient& client, const std::string& folder) {
  char thread[9];
  std::snprintf(thread, sizeof thread, "%08X", client.ThreadId());
  const std::string name = "VEKname client of project " + folder + " in thread " + thread;
  uint32_t message = 0;
  int32_t error = 0;
  if (!FileWatchRegClient(&client.fileWatchClient, reinterpret_cast<uintptr_t>(&watchRoutine), &message, FWE_Callback,
                          0, &error, name.c_str()))
    client.fileWatchClient = 0;
}

void EnsureWatches(CNameProject& project) { (void)project; }

void InvalidateProject(CNameProject& project) { project.Invalidate(); }

void InvalidateAllProjects() {}

void DestroyWatches(VEKnameClient& client) {
  if (client.fileWatchClient) FileWatchUnRegClient(client.fileWatchClient);
  client.fileWatchClient = 0;
}

void WatchVariableFile(uint8_t ownerKind, SharedObjectHeader* object) {
  (void)ownerKind;
  (void)object;
}

}  // namespace vek::nam
