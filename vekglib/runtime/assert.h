// Reporting internal misuse and broken invariants from inside the library. The message system
// lies above the core runtime: it installs what carries these reports when the library starts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vek::rt {

/// Reports through VEKmsgAssert; `attributes` is 0, or 3 for a critical condition.
void internalAssert(std::string_view text, uint32_t attributes = 0);

/// Puts a message of the library's own, as VEKmsgPut and VEKmsgPutW do, for the layers below the
/// message system; returns what they return.
int32_t putLibraryMessage(const char* text, uint32_t attributes);
int32_t putLibraryMessageW(const char16_t* text, uint32_t attributes);

/// "Input error in '<function>'. <fault>"
std::string inputErrorText(std::string_view function, std::string_view fault);
/// "Internal error in '<where>'. <fault>"
std::string internalErrorText(std::string_view where, std::string_view fault);

/// What the message system gives the layers below it; until it is installed, reports and messages
/// go nowhere (and the puts return 0).
struct ReportHooks {
  void (*internalAssert)(std::string_view text, uint32_t attributes) = nullptr;
  int32_t (*put)(const char* text, uint32_t attributes) = nullptr;
  int32_t (*putW)(const char16_t* text, uint32_t attributes) = nullptr;
};
void installReportHooks(const ReportHooks& hooks);

}  // namespace vek::rt
