// The file layer's messages: texts of the catalogues, causes and object texts, and putting them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace vek::files {

using Placeholders = std::vector<std::pair<std::string, std::string>>;

/// A text of the catalogue "VekFile" / "Shell" with its placeholders filled.
std::string fileText(uint32_t number, const Placeholders& values = {});
std::string shellText(uint32_t number, const Placeholders& values = {});
/// The text of a cause number (1..14).
std::string causeText(uint32_t cause);
/// "@Object" of a file: the display name when one is given, else message 57 with the path.
std::string objectText(std::string_view path, std::string_view displayName);

/// The cause number of a host error; a missing file whose folder is missing too is a bad path.
uint32_t causeOfError(const std::error_code& ec, const std::string& hostPath = {});

/// Puts `text` as an error (or with `category`), dropped when `flags` has bit 31; answers the
/// put's result.
int putFileMessage(const std::string& text, uint32_t flags, uint32_t category = 0);
/// Puts `text` with a prompt and its buttons (message-box type bits); 0 when dropped.
int putFilePrompt(const std::string& text, uint32_t flags, const std::string& prompt, uint32_t buttons);

/// What to do about a target that exists, by the flags' bits 0x30000: go on (overwrite), stop
/// (answer false) or skip (answer true without writing, the No of a copy's Yes/No/Cancel). The
/// Yes/No/Cancel question (0x20000) is asked for copies only; other writes overwrite then.
enum class ExistingTarget { GoOn, Stop, Skip };
ExistingTarget askAboutExistingTarget(const std::string& text, uint32_t flags, bool copying);

/// The answer of a prompt that was routed instead of shown: the default button + 16.
constexpr int kRoutedIgnore = 5 + 16;

inline void setErrorOut(uint32_t* errorOut, uint32_t value) {
  if (errorOut) *errorOut = value;
}
inline void markErrorOut(uint32_t* errorOut, uint32_t mark) {
  if (errorOut) *errorOut |= mark;
}

}  // namespace vek::files
