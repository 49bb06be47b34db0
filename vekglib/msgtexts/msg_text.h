// Message texts by code and language: the per-process cache of message files, the check values
// of verified texts and placeholder replacement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vek::rt {

/// A placeholder and the text that replaces it.
template <class C>
using Placeholder = std::pair<std::basic_string<C>, std::basic_string<C>>;

/// `text` with every occurrence of each placeholder replaced by its value, from left to right; the
/// search goes on after an inserted value, so a value holding a placeholder is kept as it is.
/// Where several placeholders start at one place, the first in the list counts. Empty
/// placeholders are ignored.
std::string bakeText(std::string_view text, const std::vector<Placeholder<char>>& values);
std::u16string bakeText(std::u16string_view text, const std::vector<Placeholder<char16_t>>& values);

/// The check value of a verified text with the machine's key: the Sapphire II hash of four
/// bytes over key, text (UTF-16 little-endian) and key, read as a little-endian number with bit
/// 31 cleared.
uint32_t messageCheckValue(std::u16string_view text);
/// The 12-byte key: [VEKlib] MessageCheckKey of the machine's Morvane.ini (24 hexadecimal
/// digits), read at first use; the library's own key when the setting is missing or not valid.
const uint8_t* messageCheckKey();
constexpr size_t kMessageCheckKeySize = 12;

/// The text of `code` in the message file `basePath` for `client` (0: the user's language), as
/// VEKmsgTaskGetClientMsgW gives it; `resultKind` as there.
std::u16string clientMessageOf(uint32_t client, std::u16string_view basePath, uint32_t code, uint32_t flags,
                               int32_t* resultKind);

/// What runtime/client_messages.h gives the layers below: the text of `code` for the current
/// message client, and the cache of message files.
std::u16string messageTextW(std::u16string_view basePath, uint32_t code, uint32_t flags, int32_t* resultKind);
std::string messageTextA(std::string_view basePath, uint32_t code, uint32_t flags, int32_t* resultKind);
void createTextCache();
void deleteTextCache();

/// The languages of the message file `basePath` (in "Prod:\Texts" unless it names a folder):
/// `lcids` gets at most `*count` of them, `*count` the number found. VEK_TRUE when some file of
/// that name has a language extension, else VEK_FALSE.
int32_t installedLanguages(std::u16string_view basePath, int32_t* lcids, int32_t* count);

}  // namespace vek::rt
