// Reports of the library's own: the message system above installs what carries them.
#include "runtime/assert.h"

namespace vek::rt {
namespace {

// Constant initialisation makes the hooks null before any constructor of a static object runs, so
// early reports are dropped.
constinit ReportHooks g_hooks{};

}  // namespace

// All three hooks are replaced together, without a lock, so this must not run while another thread
// reports.
void installReportHooks(const ReportHooks& hooks) { g_hooks = hooks; }

void internalAssert(std::string_view text, uint32_t attributes) {
  if (g_hooks.internalAssert) g_hooks.internalAssert(text, attributes);
}

int32_t putLibraryMessage(const char* text, uint32_t attributes) {
  // A result of 0 may therefore mean that no hook is installed.
  return g_hooks.put ? g_hooks.put(text, attributes) : 0;
}

int32_t putLibraryMessageW(const char16_t* text, uint32_t attributes) {
  return g_hooks.putW ? g_hooks.putW(text, attributes) : 0;
}

std::string inputErrorText(std::string_view function, std::string_view fault) {
  return "Input error in '" + std::string(function) + "'. " + std::string(fault);
}

std::string internalErrorText(std::string_view where, std::string_view fault) {
  return "Internal error in '" + std::string(where) + "'. " + std::string(fault);
}

}  // namespace vek::rt
