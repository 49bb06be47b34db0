// Message texts for the layers below the message texts, which install them.
#include "runtime/client_messages.h"

namespace vek::rt {
namespace {

// The hooks are null from the start of the process, and each function below checks its own.
constinit MessageTextHooks g_hooks{};

}  // namespace

void installMessageTextHooks(const MessageTextHooks& hooks) { g_hooks = hooks; }

std::u16string clientMessageW(std::u16string_view basePath, uint32_t code, uint32_t flags, int32_t* resultKind) {
  // Without a hook the result is kind 1, not found, with an empty text. Otherwise resultKind is
  // handed on as it is, null included, so the hook has to accept null.
  if (!g_hooks.clientMessageW) {
    if (resultKind) *resultKind = 1;
    return {};
  }
  return g_hooks.clientMessageW(basePath, code, flags, resultKind);
}

std::string clientMessageA(std::string_view basePath, uint32_t code, uint32_t flags, int32_t* resultKind) {
  if (!g_hooks.clientMessageA) {
    if (resultKind) *resultKind = 1;
    return {};
  }
  return g_hooks.clientMessageA(basePath, code, flags, resultKind);
}

std::string bakeMessageText(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values) {
  // Without a hook the caller gets a copy of the text with its placeholders unreplaced.
  return g_hooks.bakeText ? g_hooks.bakeText(text, values) : std::string(text);
}

void createMessageTextCache() {
  if (g_hooks.createCache) g_hooks.createCache();
}

void deleteMessageTextCache() {
  if (g_hooks.deleteCache) g_hooks.deleteCache();
}

}  // namespace vek::rt
