// The crash report seam: the crash message goes to the installed report writer and to standard
// error, then the process ends with the given code.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "msgsystem/crash_report.h"
#include "vekglib/codepages.h"

namespace vek::msgsystem {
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
// Set when a report took the buffer without its lock: the buffer counts as empty.
std::atomic<bool> g_taken{false};

// The buffer's text in the ANSI code page, kept beside it for readers that may not lock.
char g_ansi[kCrashMessageLength * 2 + 1];
std::atomic<uint32_t> g_ansiLength{0};

}  // namespace

void setCrashReportWriter(CrashReportWriter writer) { g_writer.store(writer); }

void setCrashMessage(std::u16string_view text) {
  std::lock_guard<std::mutex> g(bufferLock());
  g_taken.store(false);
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
  g_taken.store(true);
  if (n > size - 1) n = size - 1;
  std::memcpy(out, g_ansi, n);
  out[n] = 0;
  return n;
}

std::u16string crashMessage() {
  std::lock_guard<std::mutex> g(bufferLock());
  return g_taken.load() ? std::u16string() : buffer();
}

int32_t reportUnhandledException(uint32_t code, void* information) {
  if (const CrashReportWriter writer = g_writer.load()) writer(code, information);
  return 1;
}

void endWithCrashReport(int exitCode) {
  const std::string text = cp::utf16ToUtf8(crashMessage());
  // An access violation raised here; the report takes the crash message as its first line.
  reportUnhandledException(0xC0000005u, nullptr);
  setCrashMessage(u"");
  std::fflush(stdout);
  std::fprintf(stderr, "Crash: %s\n", text.c_str());
  std::fflush(stderr);
  std::_Exit(exitCode);
}

}  // namespace vek::msgsystem
