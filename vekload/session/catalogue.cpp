// The catalogue helpers: every text the component shows or writes is fetched by its number and
// its placeholders ("@file", "@seg", ...) filled in turn.
#include "catalogue.h"

#include <cstdio>

#include "vekglib/messages.h"
#include "vekload_module.h"

namespace vek::load {

// Fetches a text by number and fills one placeholder per call; the integer, byte and version
// helpers first turn their value into text and then go through ReplaceText, so a message with
// several placeholders is built by passing each result to the next call. An unknown text becomes
// an empty string.
std::string GetCatalogueMessage(uint32_t n) {
  const char* text = VEKmsgGetClientMsg(catalogueClient().c_str(), n, 0, nullptr);
  return text ? text : "";
}

std::string ReplaceText(const std::string& text, const std::string& placeholder, const std::string& value) {
  const char* baked = VEKmsgBakeString(text.c_str(), placeholder.c_str(), value.c_str());
  // When no replaced text comes back, the input is returned with its placeholder still in it.
  return baked ? baked : text;
}

std::string ReplacePlaceholder(const std::string& text, const std::string& placeholder, const std::string& value) {
  return ReplaceText(text, placeholder, value);
}

std::string FormatCatalogueMessage(uint32_t n, const std::string& placeholder, const std::string& value) {
  return ReplaceText(GetCatalogueMessage(n), placeholder, value);
}

std::string ReplaceInt(const std::string& text, const std::string& placeholder, int value) {
  return ReplaceText(text, placeholder, std::to_string(value));
}

std::string FormatMessageInt(uint32_t n, const std::string& placeholder, int value) {
  return ReplaceInt(GetCatalogueMessage(n), placeholder, value);
}

std::string ReplaceByte(const std::string& text, const std::string& placeholder, int value) {
  // Masking maps negative and large values into one byte: -1 prints as 255 and 300 as 44.
  return ReplaceText(text, placeholder, std::to_string(value & 0xFF));
}

std::string FormatMessageByte(uint32_t n, const std::string& placeholder, int value) {
  return ReplaceByte(GetCatalogueMessage(n), placeholder, value);
}

std::string ReplaceVersion(const std::string& text, const std::string& placeholder, const VersionValue& version) {
  char formatted[64];
  // Build 12 of 10.0, release 3, prints as "10.0-3-12". Four ints of at most 11 characters and
  // three separators fit easily into the 64 bytes.
  std::snprintf(formatted, sizeof formatted, "%d.%d-%d-%.2d", version.major, version.minor, version.release,
                version.build);
  return ReplaceText(text, placeholder, formatted);
}

}  // namespace vek::load
