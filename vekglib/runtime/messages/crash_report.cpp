// The crash report seam: the crash message goes to the installed report writer and to standard
// error, then the process ends with the given code.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "runtime/messages/crash_report.h"
#include "vekglib/codepages.h"

namespace vek::rt {
namespace {

std::mutex& bufferLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}

std::u16string& buffer() {
  static std::u16string* text = new std::u16string();
  return *text;
}

std::atomic<CrashReportWriter> g_writer{nullptr};

}  // namespace

void setCrashReportWriter(CrashReportWriter writer) { g_writer.store(writer); }

void setCrashMessage(std::u16string_view text) {
  std::lock_guard<std::mutex> g(bufferLock());
  buffer().assign(text.substr(0, kCrashMessageLength));
}

std::u16string crashMessage() {
  std::lock_guard<std::mutex> g(bufferLock());
  return buffer();
}

void endWithCrashReport(int exitCode) {
  const std::u16string message = crashMessage();
  const std::string text = cp::utf16ToUtf8(message);
  setCrashMessage(u"");
  if (const CrashReportWriter writer = g_writer.load()) writer(message);
  std::fflush(stdout);
  std::fprintf(stderr, "Crash: %s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(exitCode);
}

}  // namespace vek::rt
