// The crash report: a fatal signal or an assertion without user interface writes the "Crash" log
// in Machine:\VekLogFiles (readable by its owner only, since memory near a fault may hold secrets)
// with the fault, the registers, the instructions around the fault, the stack back trace, the
// raw stack, the other threads and every message the machine's message buffers hold. The writer
// runs inside the fatal signal's handler: it formats into buffers fixed when the library started,
// writes with plain system calls and takes no lock that the crashed thread may hold.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "files/log_file.h"
#include "msgsystem/buffer_dump.h"
#include "msgsystem/crash_report.h"
#include "msgsystem/msg_system.h"
#include "paths/virtual_drives.h"
#include "platform/crash.h"
#include "platform/process.h"
#include "platform/system_info.h"
#include "runtime/startup_steps.h"
#include "time/time_lengths.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"
#include "vekglib/tsa.h"
#include "vekglib/virtual_drives.h"

namespace vek::loops {
namespace {

namespace crash = platform::crash;

constexpr size_t kWindow = 20;  // instructions shown before and after the fault
constexpr size_t kMaxFrames = 100;
constexpr size_t kMaxModules = 512;
constexpr size_t kMaxThreads = 1024;
constexpr uint64_t kLongestLeadIn = 4096;  // of a long function, only the part before the fault
constexpr size_t kCodeBytes = kLongestLeadIn + 256;
constexpr int32_t kCrashLogKeep = 0x50000001;  // one month
constexpr int32_t kCrashLogPeriod = 3600;      // one file per hour

// What the report needs, fixed when the library started: a crash must not read settings.
char g_folder[1024];
char g_computer[256];
char g_user[256];
char g_version[256];
unsigned g_processors = 0;

// The report's working storage: nothing is allocated once a fault has come.
crash::Module g_modules[kMaxModules];
uint32_t g_threads[kMaxThreads];
crash::Frame g_frames[kMaxFrames];
uint8_t g_code[kCodeBytes];
uint64_t g_starts[kCodeBytes];
crash::Instruction g_decoded[64];
crash::Instruction g_shown[2 * kWindow + 1];
char g_output[64 * 1024];
size_t g_outputUsed = 0;
int g_log = -1;

const char* exceptionName(uint32_t code) {
  switch (code) {
    case 0x40000005u: return "vdm event";
    case 0x40010005u: return "control-c exception";
    case 0x40010008u: return "control-break exception";
    case 0x80000002u: return "datatype misalignment";
    case 0x80000003u: return "hardcoded breakpoint";
    case 0x80000004u: return "single step exception";
    case 0xC0000005u: return "access violation";
    case 0xC0000006u: return "in page io error";
    case 0xC000001Du: return "illegal instruction";
    case 0xC0000094u: return "divide by zero";
    case 0xC0000096u: return "privileged instruction";
    case 0xC00000FDu: return "stack overflow";
    case 0xC0000194u: return "possible deadlock";
    default: return "unknown exception";
  }
}

/// One piece of the report, built in place.
class Line {
 public:
  Line& operator<<(const char* text) {
    for (; text && *text && used_ < sizeof text_ - 1; ++text) text_[used_++] = *text;
    return *this;
  }
  Line& put(char c) {
    if (used_ < sizeof text_ - 1) text_[used_++] = c;
    return *this;
  }
  /// Lower-case hexadecimal, at least `digits` long.
  Line& hex(uint64_t value, int digits) {
    char d[16];
    int n = 0;
    do d[n++] = "0123456789abcdef"[value & 15], value >>= 4;
    while (value && n < 16);
    for (int i = n; i < digits; ++i) put('0');
    while (n) put(d[--n]);
    return *this;
  }
  Line& dec(uint64_t value) {
    char d[20];
    int n = 0;
    do d[n++] = char('0' + value % 10), value /= 10;
    while (value && n < 20);
    while (n) put(d[--n]);
    return *this;
  }
  /// Blanks up to column `column`.
  Line& padTo(size_t column) {
    while (used_ < column) put(' ');
    return *this;
  }
  size_t size() const { return used_; }
  const char* data() const { return text_; }

 private:
  char text_[2048];
  size_t used_ = 0;
};

void flush() {
  crash::writeAll(g_log, g_output, g_outputUsed);
  g_outputUsed = 0;
}

void append(const char* data, size_t size) {
  while (size) {
    if (g_outputUsed == sizeof g_output) flush();
    const size_t take = std::min(size, sizeof g_output - g_outputUsed);
    std::memcpy(g_output + g_outputUsed, data, take);
    g_outputUsed += take;
    data += take;
    size -= take;
  }
}

/// Writes one log line (the log adds the line end).
void emit(const Line& line) {
  append(line.data(), line.size());
  append("\r\n", 2);
}
void emit(const char* text) { emit(Line() << text); }

void writeRegisters(const crash::Registers& g) {
  Line general;
  const char* names[6] = {"rax=", " rbx=", " rcx=", " rdx=", " rsi=", " rdi="};
  const uint64_t values[6] = {g.rax, g.rbx, g.rcx, g.rdx, g.rsi, g.rdi};
  for (int i = 0; i < 6; ++i) (general << names[i]).hex(values[i], 16);
  emit(general << "\r\n");
  Line extended;
  const uint64_t more[8] = {g.r8, g.r9, g.r10, g.r11, g.r12, g.r13, g.r14, g.r15};
  for (int i = 0; i < 8; ++i) (extended << (i ? " r" : "r")).dec(uint64_t(8 + i)).put('=').hex(more[i], 16);
  emit(extended << "\r\n");
  const uint64_t f = g.eflags;
  auto bit = [f](int n, const char* set, const char* clear) { return (f >> n) & 1 ? set : clear; };
  Line pointers;
  (pointers << "rip=").hex(g.rip, 16) << " rsp=";
  pointers.hex(g.rsp, 16) << " rbp=";
  pointers.hex(g.rbp, 16) << " iopl=";
  pointers.hex((f >> 12) & 3, 1);
  const char* flags[10] = {bit(20, "vip", "   "), bit(19, "vif", "   "), bit(11, "ov", "nv"), bit(10, "dn", "up"),
                           bit(9, "ei", "di"),    bit(7, "ng", "pl"),    bit(6, "zr", "nz"),  bit(4, "ac", "na"),
                           bit(2, "pe", "po"),    bit(0, "cy", "nc")};
  for (const char* word : flags) pointers << " " << word;
  emit(pointers << "\r\n");
  Line segments;
  (segments << "cs=").hex(g.cs, 4) << "  ss=";
  segments.hex(g.ss, 4) << "  fs=";
  segments.hex(g.fs, 4) << "  gs=";
  segments.hex(g.gs, 4) << "             efl=";
  segments.hex(f, 8);
  emit(segments << "\r\n\r\n");
}

// One instruction line; its bytes lie in g_code, which starts at `codeStart`.
void writeInstruction(const crash::Instruction& in, bool fault, uint64_t codeStart) {
  Line l;
  l << (fault ? "FAULT ->" : "        ");
  l.hex(in.address, 16).put(' ');
  for (uint16_t i = 0; i < in.size; ++i) l.hex(g_code[size_t(in.address - codeStart) + i], 2);
  l.padTo(8 + 42) << in.mnemonic;
  l.padTo(8 + 50) << " " << in.operands;
  emit(l);
}

// The addresses of the instructions decoded from `from` (an offset in g_code) into g_starts, up
// to the first one at or past `ip`; the count, and whether one begins exactly at `ip`.
size_t decodeStarts(size_t from, size_t got, uint64_t base, uint64_t ip, bool& landed) {
  landed = false;
  size_t count = 0;
  size_t at = from;
  while (at < got && count < kCodeBytes) {
    const size_t n = crash::decode(g_code + at, got - at, base + at, g_decoded, sizeof g_decoded / sizeof g_decoded[0]);
    if (!n) break;
    for (size_t i = 0; i < n && count < kCodeBytes; ++i) {
      g_starts[count++] = g_decoded[i].address;
      if (g_decoded[i].address >= ip) {
        landed = g_decoded[i].address == ip;
        return count;
      }
    }
    at = size_t(g_decoded[n - 1].address + g_decoded[n - 1].size - base);
  }
  return count;
}

void writeInstructions(uint64_t ip) {
  crash::Symbol symbol;
  crash::symbolAt(ip, symbol);
  uint64_t start = ip - 50, size = 100;
  if (symbol.found && symbol.start && symbol.start <= ip) {
    start = symbol.start;
    size = symbol.size ? symbol.size : 100;
    if (ip - start > kLongestLeadIn) start = ip - kLongestLeadIn;
    if (start + size < ip + 50) size = ip + 50 - start;
  }
  emit(Line() << "function: " << (symbol.found ? symbol.name : "<nosymbols>") << "\r\n");
  const size_t got = crash::readMemory(start, g_code, std::min<uint64_t>(size + 64, kCodeBytes));
  // The first start from which decoding lands on the instruction pointer.
  bool landed = false;
  size_t count = 0;
  for (uint64_t s = start; s <= ip && s - start < got && !landed; ++s)
    count = decodeStarts(size_t(s - start), got, start, ip, landed);
  if (!landed) {
    emit((Line() << "FAULT ->").hex(ip, 16) << " ??                       ???");
    emit("");
    return;
  }
  const size_t at = count - 1;
  const uint64_t first = g_starts[at > kWindow ? at - kWindow : 0];
  const size_t offset = size_t(first - start);
  const size_t n = crash::decode(g_code + offset, got - offset, first, g_shown, std::min(at, kWindow) + kWindow + 1);
  for (size_t i = 0; i < n; ++i) writeInstruction(g_shown[i], g_shown[i].address == ip, start);
  emit("");
}

void writeBackTrace(const crash::Fault& fault) {
  emit(
      "*----> Stack Back Trace <----*\r\nFramePtr         ReturnAd         Param#1          Param#2          "
      "Param#3          Param#4          Function Name");
  const size_t frames = crash::walkStack(fault, g_frames, kMaxFrames);
  for (size_t i = 0; i < frames; ++i) {
    const crash::Frame& f = g_frames[i];
    uint64_t params[4] = {};
    crash::readMemory(f.fp + 16, params, sizeof params);
    const uint64_t back = i + 1 < frames ? g_frames[i + 1].ip : 0;
    Line l;
    l.hex(f.fp, 16).put(' ').hex(back, 16).put(' ');
    for (const uint64_t p : params) l.hex(p, 16).put(' ');
    if (f.symbol.module[0]) l << f.symbol.module << "!";
    l << (f.symbol.found ? f.symbol.name : "<nosymbols>") << " ";
    emit(l);
  }
  emit("");
}

void writeRawStack(uint64_t sp) {
  uint8_t bytes[1024];
  if (crash::readMemory(sp, bytes, sizeof bytes) != sizeof bytes) return;
  emit("*----> Raw Stack Dump <----*");
  for (int row = 0; row < 20; ++row) {
    const uint8_t* b = bytes + row * 16;
    Line l;
    l.hex(sp + uint64_t(row) * 16, 16) << "  ";
    for (int i = 0; i < 16; ++i) (i == 8 ? l << "- " : l).hex(b[i], 2).put(' ');
    l.put(' ');
    for (int i = 0; i < 16; ++i) l.put((b[i] >= 0x20 && b[i] < 0x7F) ? char(b[i]) : '.');
    emit(l);
  }
  emit("");
}

void writeMessage(const msgsystem::msgbuf::DumpedMessage& message, void*) {
  char line[msgsystem::msgbuf::kDumpTextBytes + 4 * msgsystem::msgbuf::kDumpTitleBytes + 32];
  const size_t n = msgsystem::msgbuf::dumpedMessageLine(message, line, sizeof line);
  append(line, n);
  append("\r\n", 2);
}

// "<folder>/Crash yyyy-mm-dd hh00-hh00.txt" for the hour of `t`.
void logPath(const crash::ClockTime& t, char* out, size_t size) {
  Line l;
  l << g_folder << "/Crash ";
  l.dec(uint64_t(t.year)).put('-');
  auto two = [&l](int v) { l.put(char('0' + v / 10 % 10)).put(char('0' + v % 10)); };
  two(t.month);
  l.put('-');
  two(t.day);
  l.put(' ');
  two(t.hour);
  l << "00-";
  two((t.hour + 1) % 24);
  l << "00.txt";
  const size_t n = std::min(l.size(), size - 1);
  std::memcpy(out, l.data(), n);
  out[n] = 0;
}

void writeReport(const char* firstLine, uint32_t code, const crash::Fault* fault) {
  const crash::ClockTime now = crash::localTimeNow();
  char path[1200];
  logPath(now, path, sizeof path);
  crash::makeFolder(g_folder);
  bool created = false;
  g_log = crash::openPrivateLog(path, created);
  if (g_log < 0) return;
  g_outputUsed = 0;
  if (created) emit("Crash dump. Please send this file to your system's support. Thank you.\r\n");
  if (firstLine && *firstLine) emit(firstLine);
  emit("An exception has occured. ");
  char application[256];
  msgsystem::processTitleInto(application, sizeof application);
  emit((Line() << "App: " << application << " (pid=").dec(platform::currentProcessId()) << ")\r\n");
  Line when;
  (when << "When: ").dec(uint64_t(now.month)).put('/').dec(uint64_t(now.day)).put('/').dec(uint64_t(now.year));
  (when << " @ ").dec(uint64_t(now.hour)).put(':').dec(uint64_t(now.minute)).put(':').dec(uint64_t(now.second));
  when.put('.').dec(uint64_t(now.millisecond));
  emit(when << "\r\n");
  emit((Line() << "Exception number: ").hex(code, 8) << " (" << exceptionName(code) << ")\r\n\r\n");
  emit("*----> System Information <----*");
  emit(Line() << "        Computer Name: " << g_computer);
  emit(Line() << "        User Name: " << g_user);
  emit((Line() << "        Number of Processors: ").dec(g_processors));
  emit(Line() << "        Windows Version: " << g_version);
  emit("");
  const size_t modules = crash::modules(g_modules, kMaxModules);
  for (size_t i = 0; i < modules; ++i) {
    Line l;
    l.put('(').hex(g_modules[i].start, 16) << " - ";
    l.hex(g_modules[i].end, 16) << ") " << g_modules[i].path << "\r\n";
    emit(l);
  }
  emit("");
  const uint32_t faulting = crash::currentThreadId();
  if (fault) {
    emit((Line() << "State Dump for Thread Id 0x").hex(faulting, 1) << "\r\n");
    writeRegisters(fault->registers);
    writeInstructions(fault->registers.rip);
    writeBackTrace(*fault);
    writeRawStack(fault->registers.rsp);
  }
  const size_t threads = crash::threadIds(g_threads, kMaxThreads);
  for (size_t i = 0; i < threads; ++i) {
    const uint32_t id = g_threads[i];
    if (fault && id == faulting) continue;
    emit((Line() << "State Dump for Thread Id 0x").hex(id, 1) << "\r\n");
    // Linux gives another thread's registers only to a debugger.
    emit((Line() << ">>>>> GetThreadContext failed: err(95), hthread(0x").hex(id, 1) << ")\n");
    writeRegisters(crash::Registers{});
  }
  // Every message of the machine's buffers, oldest first, whichever process put it.
  msgsystem::msgbuf::dumpBuffers(&writeMessage, nullptr);
  flush();
  crash::closeLog(g_log);
  g_log = -1;
}

// What the fault handler hands VEKmsgReportUnhandledException as the exception's information.
constexpr uint32_t kFaultMark = 0x544C4146u;  // "FALT"
struct FaultInformation {
  uint32_t mark;
  const crash::Fault* fault;
};

// The thread whose report is being written, 0 when none.
std::atomic<uint32_t> g_writingThread{0};

// The report of VEKmsgReportUnhandledException. A fault while it is written (an unreadable
// information record, say) comes back here through the fault handler and ends the process; a
// report of another thread waits until this one is written, as they share the storage.
void writeUnhandled(uint32_t code, void* information) {
  const uint32_t me = crash::currentThreadId();
  for (uint32_t holder = 0; !g_writingThread.compare_exchange_weak(holder, me); holder = 0) {
    if (holder == me) crash::exitNow(msgsystem::kCrashReportFaultExitCode);
    std::this_thread::yield();
  }
  try {
    char first[2 * msgsystem::kCrashMessageLength + 1];
    msgsystem::takeCrashMessageAnsi(first, sizeof first);
    const crash::Fault* fault = nullptr;
    std::string thrown;
    if (code == VEK_CPP_EXCEPTION && information) {
      // A C++ exception says what it was, when the crash message does not.
      thrown = "Unhandled exception";
      try {
        std::rethrow_exception(*static_cast<const std::exception_ptr*>(information));
      } catch (const std::exception& x) {
        thrown += std::string(": ") + x.what();
      } catch (...) {
      }
    } else if (information) {
      const auto* given = static_cast<const FaultInformation*>(information);
      if (given->mark == kFaultMark) fault = given->fault;
    }
    writeReport(first[0] || thrown.empty() ? first : thrown.c_str(), code, fault);
  } catch (...) {
    crash::exitNow(msgsystem::kCrashReportFaultExitCode);
  }
  g_writingThread.store(0);
}

void onFault(const crash::Fault& fault) {
  FaultInformation information{kFaultMark, &fault};
  vek::msgsystem::reportUnhandledException(crash::exceptionNumberOf(fault.signal, fault.code), &information);
}

void copyInto(char* out, size_t size, const std::string& text) { std::snprintf(out, size, "%s", text.c_str()); }

}  // namespace

/// Fixes where the crash log goes and what the report tells of the machine, when the library
/// starts: a crash must not read settings.
void installCrashReport() {
  int32_t error = 0;
  copyInto(g_folder, sizeof g_folder,
           files::toHostPath(vek::paths::TransVirtDriveA("Machine:\\VekLogFiles", 0, error)));
  copyInto(g_computer, sizeof g_computer, platform::computerName());
  const std::string user = platform::environmentVariable("USER");
  copyInto(g_user, sizeof g_user, user.empty() ? std::string("<unknown user name>") : user);
  g_processors = platform::queryProcessor().count;
  const platform::SystemRelease system = platform::systemRelease();
  copyInto(g_version, sizeof g_version, system.name + " " + system.release);
  msgsystem::setCrashReportWriter(&writeUnhandled);
  if (platform::environmentVariable("VEK_NO_CRASH_REPORT").empty()) crash::install(&onFault);
  // Crash logs are kept for a month, as the rolling logs keep theirs.
  files::CVEKfileLogFile old(u"Crash", u"", kCrashLogKeep, kCrashLogPeriod, 0);
  old.removeExpired(vek::tsa::now(0));
}

}  // namespace vek::loops

namespace vek::startup {
void crashReport() { loops::installCrashReport(); }
}  // namespace vek::startup
