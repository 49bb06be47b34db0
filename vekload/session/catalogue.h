// Texts of the component's message catalogue by number, with their named placeholders filled.
#pragma once

#include <cstdint>
#include <string>

namespace vek::load {

/// A version value: major, minor, release, build.
struct VersionValue {
  int major = 0, minor = 0, release = 0, build = 0;
};

/// The text of catalogue message n (the component's message file, the user's language).
std::string GetCatalogueMessage(uint32_t n);
std::string FormatCatalogueMessage(uint32_t n, const std::string& placeholder, const std::string& value);
std::string ReplacePlaceholder(const std::string& text, const std::string& placeholder, const std::string& value);
std::string FormatMessageInt(uint32_t n, const std::string& placeholder, int value);
std::string ReplaceInt(const std::string& text, const std::string& placeholder, int value);
/// The low 8 bits of `value`, 0 to 255.
std::string FormatMessageByte(uint32_t n, const std::string& placeholder, int value);
std::string ReplaceByte(const std::string& text, const std::string& placeholder, int value);
/// The version as "major.minor-release-build" with two digits of build at least ("2.8-1-06").
std::string ReplaceVersion(const std::string& text, const std::string& placeholder, const VersionValue& version);
std::string ReplaceText(const std::string& text, const std::string& placeholder, const std::string& value);

}  // namespace vek::load
