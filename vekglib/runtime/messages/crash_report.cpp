// The crash report seam: the crash message goes to the installed report writer and to standard
// error, then the process ends with the given code.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The buffer's text in the ANSI code page, kept beside it for readers that may not lock.
char g_ansi[kCrashMessageLength * 2 + 1];
std::atomic<uint32_t> g_ansiLength{0};

}  // namespace

void setCrashReportWriter(CrashReportWriter writer) { g_writer.store(writer); }

void setCrashMessage(std::u16string_view text) {
  std::lock_guard<std::mutex> g(bufferLock());
  buffer().assign(text.substr(0, kCrashMessageLength));
  const std::string ansi = cp::wideToAnsi(buffer());
  const size_t n = std::min(ansi.size(), sizeof g_ansi - 1);
  g_ansiLength.store(0);
  std::memcpy(g_ansi, ansi.data(), n);
  g_ansiLength.store(uint32_t(n));
}

size_t takeCrashMessageAnsi(char* out, size_t size) {
  if (!size) return 0;
  size_t n = g_ansiLength.exchange(0);
  if (n > size - 1) n = size - 1;
  std::memcpy(out, g_ansi, n);
  out[n] = 0;
  return n;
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
