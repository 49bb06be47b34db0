// Virtual drives in their first form: no drive is defined yet, every path stays as it is.
#include "files/virtual_drive_seam.h"

namespace vek::files {

std::string translateVirtualPath(std::string_view path) { return std::string(path); }

}  // namespace vek::files
