// Module files on Linux, through the dynamic loader.
#include "platform/module_file.h"

#include <dlfcn.h>

namespace vek::platform {

std::string moduleFileOf(const void* address) {
  Dl_info info{};
  if (!::dladdr(address, &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

}  // namespace vek::platform
