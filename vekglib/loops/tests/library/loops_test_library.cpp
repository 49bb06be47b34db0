// A library the loop tests load into their own process and into the helper process: each
// procedure notes what it did in the test machine's log, so a test sees where, how often and in
// which order it ran.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/dynamic_library.h"
#include "platform/process.h"
#include "platform/thread_local_key.h"
#include "vekglib/export.h"
#include "vekglib/loops.h"

namespace {

void note(const std::string& what) {
  const char* root = std::getenv("VEK_TEST_ROOT");
  std::ofstream(std::string(root ? root : "/tmp") + "/loops-library.log", std::ios::app)
      << what << ' ' << vek::platform::currentProcessId() << ' ' << vek::platform::currentThreadId() << '\n';
}

struct Loaded {
  Loaded() { note("load"); }
} g_loaded;

uint32_t g_keepAlive = 0;
intptr_t nothing(uint32_t, uintptr_t, intptr_t) { return 0; }

}  // namespace

/// Notes "call <argument>" and answers the argument + 1.
VEK_API int32_t LoopsTestCount(void*, int32_t argument) {
  note("call " + std::to_string(argument));
  return argument + 1;
}

/// Sleeps `ms`, keeping the helper busy.
VEK_API int32_t LoopsTestSleep(void*, int32_t ms) {
  note("sleep");
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return 1;
}

/// Gives the calling thread a help window, so the helper's loop stays.
VEK_API int32_t LoopsTestKeepAlive(void*, int32_t) {
  uint32_t window = 0;
  if (!g_keepAlive) VEKlibCallbackForNewMsg(&window, &g_keepAlive, nothing);
  note("keep");
  return 1;
}

/// Gives the help window back: the helper ends when it has nothing more to do.
VEK_API int32_t LoopsTestRelease(void*, int32_t) {
  if (g_keepAlive) VEKlibUnRegCallbackForMsg(std::exchange(g_keepAlive, 0u));
  note("release");
  return 1;
}

/// Run in the network layer's thread: notes "probe <starts of the layer>".
VEK_API void LoopsTestNetProbe(int32_t) {
  vek::platform::LibraryError why = vek::platform::LibraryError::None;
  std::string detail;
  int32_t starts = -1;
  const char* product = std::getenv("VEK_PRODUCT_DIR");
  if (void* layer = vek::platform::loadLibrary(std::string(product ? product : ".") + "/System/libVEKnet.so", why, detail)) {
    if (void* f = vek::platform::librarySymbol(layer, "VEKnetLayerStarts")) starts = reinterpret_cast<int32_t (*)()>(f)();
    vek::platform::unloadLibrary(layer);
  }
  note("probe " + std::to_string(starts));
}
