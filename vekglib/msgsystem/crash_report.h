// The crash report: what a process writes when it must end because of an unhandled fault or an
// assertion that nobody can answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vek::msgsystem {

/// The exit code of a process ended by an assertion without user interface.
constexpr int kAssertionExitCode = 989;
/// The exit code when writing the crash report itself faults.
constexpr int kCrashReportFaultExitCode = 999;
/// The crash-message buffer keeps at most this many UTF-16 characters.
constexpr size_t kCrashMessageLength = 199;

/// Fills the crash-message buffer, the first line of the next crash report (cut to
/// kCrashMessageLength characters).
void setCrashMessage(std::u16string_view text);
std::u16string crashMessage();
/// The crash-message buffer in the ANSI code page, copied into `out` (cut to fit, terminated)
/// without a lock or the heap, for a fatal signal's handler; its length. Then the buffer is empty.
size_t takeCrashMessageAnsi(char* out, size_t size);

/// What writes the whole report, with the crash-message buffer on top (the crash-report writer of
/// the loops installs itself): the exception's code and information as
/// VEKmsgReportUnhandledException takes them.
using CrashReportWriter = void (*)(uint32_t code, void* information);
void setCrashReportWriter(CrashReportWriter writer);
/// The report through the installed writer (nothing without one); 1.
int32_t reportUnhandledException(uint32_t code, void* information);

/// Writes the crash report for an access violation raised at the caller's place, with the
/// crash-message buffer on top, and ends the process with `exitCode`.
[[noreturn]] void endWithCrashReport(int exitCode);

}  // namespace vek::msgsystem
