// VEKload: compiles and loads the files of its command line through one load session.
#include <string>
#include <vector>

#include "load_program.h"
#include "vekglib/version.h"

VEK_FILE_VERSION(3, 0, 1, 1);

int main(int argc, char** argv) { return vek::load::program::Run(std::vector<std::string>(argv + 1, argv + argc)); }

// The system's font library keeps a cache for the life of the process, which the leak checker of
// the sanitizer build would count against it.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
