// vek-unsetup -f LOG -c: loads the removal helper and calls its two exports, as the removal
// program does.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dynamic_library.h"
#include "platform/process.h"

namespace {

// Loads the removal helper from the program's own folder, looks up both exports before calling
// either, then runs them in order and prints their results. The arguments are not handed over,
// since the exports take none; here they are searched only for --help. The exit code is 0 for help
// or when the first export returns 1, otherwise 1.
constexpr char kUsage[] =
    "usage: vek-unsetup -f LOG -c\n"
    "Loads libUnsetup.so (beside this program) and calls UnsetupInitialize and UnsetupUnInitialize: when\n"
    "the removal log LOG's .vul file says BATCH_FILE VEKCOM=yes, the lines naming the communication\n"
    "server vekcomnt leave <system folder>/system/autoexec.nt; the .vul file is deleted.\n"
    "Example: vek-unsetup -f /var/lib/vek/Uninst.isu -c\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  std::string program = vek::platform::currentProgramPath();
  // Keeps everything up to the last slash: /opt/vek/bin/vek-unsetup gives
  // /opt/vek/bin/libUnsetup.so. Without a slash, npos + 1 wraps to 0 and the bare library name
  // remains.
  const std::string library = program.substr(0, program.rfind('/') + 1) + "libUnsetup.so";
  vek::platform::LibraryError error;
  std::string detail;
  void* handle = vek::platform::loadLibrary(library, error, detail);
  if (!handle) {
    std::fprintf(stderr, "vek-unsetup: cannot load %s: %s\n", library.c_str(), detail.c_str());
    return 1;
  }
  using Export = int (*)();
  auto initialize = reinterpret_cast<Export>(vek::platform::librarySymbol(handle, "UnsetupInitialize"));
  auto uninitialize = reinterpret_cast<Export>(vek::platform::librarySymbol(handle, "UnsetupUnInitialize"));
  if (!initialize || !uninitialize) {
    std::fprintf(stderr, "vek-unsetup: %s lacks its exports\n", library.c_str());
    return 1;
  }
  const int first = initialize();
  const int second = uninitialize();
  std::printf("UnsetupInitialize %d, UnsetupUnInitialize %d\n", first, second);
  return first == 1 ? 0 : 1;
}
