// Linked into every program and library of the AddressSanitizer build (cmake/Sanitizers.cmake).
// GCC's undefined-behaviour checker is a runtime of its own beside the address checker's and
// writes its reports to standard error whatever its log_path option says; this hands it that
// option's path at load, so that its reports reach the report folder of vek-isolate like the
// others, also from a process whose standard error goes nowhere.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace {

__attribute__((constructor)) void giveTheReportPath() {
  const char* options = std::getenv("UBSAN_OPTIONS");
  if (!options) return;
  const std::string text(options);
  const size_t at = text.rfind("log_path=");  // the last one counts, as for the checker
  if (at == std::string::npos) return;
  const size_t from = at + 9;
  const std::string path = text.substr(from, text.find_first_of(" :,\t\n", from) - from);
  if (path.empty()) return;
  // Only its own copy of the call reaches its report file; a checker built into the address
  // checker's runtime (clang) reads log_path itself and has no library of its own.
  void* checker = ::dlopen("libubsan.so.1", RTLD_LAZY | RTLD_NOLOAD);
  if (!checker) return;
  if (auto* set = reinterpret_cast<void (*)(const char*)>(::dlsym(checker, "__sanitizer_set_report_path")))
    set(path.c_str());
  ::dlclose(checker);
}

}  // namespace
