// Watches of the files a client's view of the database was read from.
#include "name_db_internal.h"

namespace vek::nam {

void WatchVariableFile(uint8_t ownerKind, SharedObjectHeader* object) {
  (void)ownerKind;
  (void)object;
}

}  // namespace vek::nam
