// A library the loop tests load into their own process and into the helper process: each
// procedure notes what it did in the test machine's log, so a test sees where, how often and in
// which order it ran.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dynamic_library.h"
#include "platform/process.h"
#include "platform/thread_local_key.h"
#include "vekglib/export.h"
#include "vekglib/loops.h"
#include "vekglib/veknet_transport.h"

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
  if (void* layer =
          vek::platform::loadLibrary(std::string(product ? product : ".") + "/System/libVEKnet.so", why, detail)) {
    if (void* f = vek::platform::librarySymbol(layer, "VEKnetLayerStarts"))
      starts = reinterpret_cast<int32_t (*)()>(f)();
    vek::platform::unloadLibrary(layer);
  }
  note("probe " + std::to_string(starts));
}

// ---- network layer: a server and a sender run in the layer's thread ----

namespace {

std::string testFile(const char* name) {
  const char* root = std::getenv("VEK_TEST_ROOT");
  return std::string(root ? root : "/tmp") + "/" + name;
}

// The lines of a request file the test wrote: key, password, payload in hexadecimal.
std::vector<std::string> requestLines(const char* name) {
  std::ifstream in(testFile(name));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  lines.resize(3);
  return lines;
}

std::string hex(const uint8_t* data, uint32_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint32_t i = 0; i < length; ++i) out += {digits[data[i] >> 4], digits[data[i] & 15]};
  return out.empty() ? "-" : out;
}

std::string unhex(const std::string& text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(char(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

vek::netlink::Server g_server;

int32_t serverEvents(int32_t event, VEKnetEventRecord* record) {
  if (event == VEKNET_SERVER_POST) note("got " + hex(record->data, record->length));
  if (event == VEKNET_SERVER_CONNECT) note(std::string("connect ") + record->computer);
  return -1;
}

}  // namespace

/// Starts a server with the key and password of net-serve.txt: notes "serve <ok> <status>", then
/// "connect <computer>" and "got <hex>" for what its clients post.
VEK_API void LoopsTestNetServe(int32_t) {
  const auto lines = requestLines("net-serve.txt");
  const bool ok = g_server.start(lines[0].c_str(), lines[1].c_str(), serverEvents, nullptr);
  note("serve " + std::to_string(ok) + " " + std::to_string(g_server.status()));
}

/// Ends the server.
VEK_API void LoopsTestNetUnserve(int32_t) {
  g_server.stop();
  note("unserve");
}

/// Posts the packet of net-post.txt to the server of its key: notes "posted <status>".
VEK_API void LoopsTestNetPost(int32_t) {
  const auto lines = requestLines("net-post.txt");
  const std::string packet = unhex(lines[2]);
  const int32_t status =
      vek::netlink::postOnce(lines[0].c_str(), "TESTPC", lines[1].c_str(), packet.data(), uint32_t(packet.size()));
  note("posted " + std::to_string(status));
}
