// The exports of the network names: canonical names, comparing and hashing file names,
// connecting drives and the computer's name; texts come back in result slot 1.
#include "vekglib/network_names.h"

#include <string>

#include "paths/network_names.h"
#include "runtime/tls_manager.h"
#include "vekglib/tls.h"

namespace {

using namespace vek::paths;

// The texts returned by these exports share one slot, so a caller that needs a text for longer
// copies it before the next call that fills the slot.
constexpr int kSlot = 1;

// A null name is treated as an empty one, since a std::string must not be built from a null
// pointer.
std::string narrow(const char* text) { return text ? std::string(text) : std::string(); }
std::u16string wide(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

}  // namespace

VEK_API const char* VEKlibGetCanonicalName(const char* path, uint32_t flags, int32_t* error) {
  vek::rt::syncThread();
  // The path is copied and the name worked out before the slot is written, so `path` may itself be
  // an earlier result from that slot.
  return vek::rt::setResultA(kSlot, GetCanonicalName(narrow(path), flags, error));
}

VEK_API const char16_t* VEKlibGetCanonicalNameW(const char16_t* path, uint32_t flags, int32_t* error) {
  vek::rt::syncThread();
  return vek::rt::setResultW(kSlot, GetCanonicalNameW(wide(path), flags, error));
}

VEK_API int32_t VEKlibCompareFileName(const char* a, const char* b, uint32_t flags, int32_t* error) {
  vek::rt::syncThread();
  // The bool is translated explicitly because VEK_TRUE is -1, not the 1 that a plain conversion
  // would give.
  return CompareFileName(narrow(a), narrow(b), flags, error) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKlibCompareFileNameW(const char16_t* a, const char16_t* b, uint32_t flags, int32_t* error) {
  vek::rt::syncThread();
  return CompareFileNameW(wide(a), wide(b), flags, error) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKlibCompareFileNameLsW(const char16_t* a, const char16_t* b, uint32_t flags, int32_t* error) {
  vek::rt::syncThread();
  return CompareFileNameLsW(wide(a), wide(b), flags, error) ? VEK_TRUE : VEK_FALSE;
}

VEK_API uint32_t VEKlibHashFileNameW(const char16_t* path, uint32_t flags, int32_t* error) {
  vek::rt::syncThread();
  return HashFileNameW(wide(path), flags, error);
}

VEK_API char VEKlibForceConnect(const char* name, uint32_t flags, int32_t* error) {
  vek::rt::syncThread();
  return ForceConnect(narrow(name), flags, error);
}

VEK_API char16_t VEKlibForceConnectW(const char16_t* name, uint32_t flags, int32_t* error) {
  vek::rt::syncThread();
  return ForceConnectW(wide(name), flags, error);
}

VEK_API uint8_t VEKNetBIOS(NCB* block) {
  vek::rt::syncThread();
  // currentNet is asked at each call and its result is not kept here, so these exports hold no
  // network state of their own.
  return currentNet().CallNetBIOS(block);
}

VEK_API int32_t VEKNetBIOSInstalled(void) {
  vek::rt::syncThread();
  return currentNet().NetBIOSInstalled() ? VEK_TRUE : VEK_FALSE;
}

VEK_API const char* VEKlibGetComputerName(void) {
  vek::rt::syncThread();
  std::string name;
  // Failure is reported as a null pointer, not as an empty text, and slot 1 is not written in that
  // case. Callers have to test the pointer before they use it.
  if (!currentNet().ComputerName(name)) return nullptr;
  return vek::rt::setResultA(kSlot, name);
}
