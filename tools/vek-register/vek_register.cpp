// vek-register: runs a component library's registration or unregistration.
#include <cstdio>
#include <cstring>
#include <string>

#include "vekglib/com_server.h"

namespace {

// Reads one library path and an optional -u from the command line, hands both to registerLibrary
// and turns its HRESULT into the exit status.
void usage(FILE* to) {
  std::fputs(
      "Usage: vek-register [-u] LIBRARY\n"
      "Runs the component library's DllRegisterServer, or with -u its DllUnregisterServer, which\n"
      "write or remove its classes in the classes hive of the registry store.\n"
      "Exit status 0 on success, 1 with the result printed otherwise.\n"
      "\n"
      "Example:\n"
      "  vek-register build/default/bin/libVEKload.so\n"
      "  vek-register -u build/default/bin/libVEKload.so\n",
      to);
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  const char* library = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      usage(stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "-u")) {
      // The switch may stand before or after the path, since nothing runs until the whole command
      // line has been read.
      unregister = true;
    } else if (!library && argv[i][0] != '-') {
      library = argv[i];
    } else {
      // A second path ends here just as an unknown option does, so one run handles one library.
      usage(stderr);
      return 1;
    }
  }
  if (!library) {
    usage(stderr);
    return 1;
  }
  std::string message;
  const HRESULT result = vek::component::registerLibrary(library, unregister, message);
  // A success code other than VEK_S_OK also counts as a failure here.
  if (result == VEK_S_OK) return 0;
  std::fprintf(stderr, "vek-register: %s%s%s failed: 0x%08X\n", message.c_str(), message.empty() ? "" : " ",
               unregister ? "Unregistration" : "Registration", unsigned(result));
  return 1;
}
