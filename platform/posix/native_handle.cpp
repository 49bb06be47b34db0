// Closing descriptors held as native handles.
#include "platform/native_handle.h"

#include <unistd.h>

namespace vek::platform {

void closeNativeHandle(NativeHandle handle) {
  if (isValid(handle)) ::close(static_cast<int>(handle));
}

}  // namespace vek::platform
