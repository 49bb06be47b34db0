// The start-up settings, read by the settings layer's reader once it is installed.
#include "runtime/startup_settings.h"

namespace vek::rt {
namespace {

constinit StartupSettingReader g_reader = nullptr;

}  // namespace

void installStartupSettingReader(StartupSettingReader reader) { g_reader = reader; }

int32_t readStartupSettingInt(const char* section, const char* key, int32_t fallback) {
  return g_reader ? g_reader(section, key, fallback) : fallback;
}

}  // namespace vek::rt
