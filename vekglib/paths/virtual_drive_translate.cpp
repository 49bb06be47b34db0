// The file operations that translate by themselves go through the process domain's virtual
// drives; relative and root-relative names and UNC paths stay as they are.
#include "paths/virtual_drives.h"
#include "paths/virtual_path.h"
#include "vekglib/codepages.h"

namespace vek::paths {

std::string translateVirtualPath(std::string_view path) {
  int32_t error = 0;
  const std::u16string translated = TransVirtDrive(cp::ansiToWide(path), 1 | 2 | 4, error);
  return error ? std::string() : cp::wideToAnsi(translated);
}

}  // namespace vek::paths
