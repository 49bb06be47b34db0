// Message texts by number from the message files, in the language of the current message client.
// The message texts sit above the interpretation library that reads their files; they install
// what this header names when the library starts, and the layers below reach them only here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vek::rt {

/// The text of `code` in the message file `basePath` (a path without language extension, e.g.
/// "Prod:\System\Standard"), as VEKmsgGetClientMsgW gives it. `resultKind` (may be null): 0
/// found in the client's language, 2 found in the English file, 1 not found (the text then says
/// so). `flags` bit 0 asks for verified texts.
std::u16string clientMessageW(std::u16string_view basePath, uint32_t code, uint32_t flags, int32_t* resultKind);
/// The same in the ANSI code page.
std::string clientMessageA(std::string_view basePath, uint32_t code, uint32_t flags, int32_t* resultKind);

/// `text` with every placeholder ("@Object") replaced by its value, as VEKmsgBakeString does.
/// Values are not searched for placeholders again.
std::string bakeMessageText(std::string_view text, const std::vector<std::pair<std::string, std::string>>& values);

/// The cache of message files, made at start-up and dropped at unload; texts asked for outside
/// its life are read from their files each time.
void createMessageTextCache();
void deleteMessageTextCache();

/// What the message texts install; before that, texts are empty and placeholders stay.
struct MessageTextHooks {
  std::u16string (*clientMessageW)(std::u16string_view basePath, uint32_t code, uint32_t flags,
                                   int32_t* resultKind) = nullptr;
  std::string (*clientMessageA)(std::string_view basePath, uint32_t code, uint32_t flags,
                                int32_t* resultKind) = nullptr;
  std::string (*bakeText)(std::string_view text,
                          const std::vector<std::pair<std::string, std::string>>& values) = nullptr;
  void (*createCache)() = nullptr;
  void (*deleteCache)() = nullptr;
};
void installMessageTextHooks(const MessageTextHooks& hooks);

}  // namespace vek::rt
