// The user setting AutoBackup: whether files that are overwritten or deleted leave a ".BAK" copy.
#pragma once

namespace vek::files {

/// Read each time, so that a change of the setting counts at once.
bool autoBackupEnabled();

}  // namespace vek::files
