// The crash report: a fatal signal or an assertion without user interface writes the "Crash" log
// in Machine:\VekLogFiles (readable by its owner only, since memory near a fault may hold secrets)
// with the fault, the registers, the instructions around the fault, the stack back trace, the
// raw stack, the other threads and every message routed to a buffer.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#include "platform/local_time.h"
#include "platform/crash.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/filesystem.h"
#include "platform/system_info.h"
#include "runtime/messages/crash_report.h"
#include "runtime/messages/msg_put.h"
#include "runtime/messages/msg_record.h"
#include "runtime/startup_steps.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/virtual_drives.h"

namespace vek::loops {
namespace {

namespace crash = platform::crash;

// This is the size of a ring, since message n goes to slot n % 256. Message 257 lands in slot 1
// and replaces message 1.
constexpr size_t kKeptMessages = 256;
// Longer message lines are cut to 511 characters plus the closing zero.
constexpr size_t kLineBytes = 512;
constexpr size_t kWindow = 20;  // instructions shown before and after the fault
constexpr size_t kMaxFrames = 100;

/// The messages routed to buffers, kept in fixed places so the report needs no allocation to
/// find them.
struct KeptLine {
  // Holds the running number of the message in `text`, which tells the report which message the
  // slot holds now. It drops to 0 while the text is being replaced.
  std::atomic<uint32_t> number{0};  // 0: empty
  char text[kLineBytes];
};
KeptLine g_kept[kKeptMessages];
std::atomic<uint32_t> g_keptCount{0};
char g_folder[1024];

// Runs for messages routed to a buffer, as installCrashReport registers it as an observer. The
// line is formatted before a slot is claimed, which keeps the time the slot is marked empty short.
void keepMessage(int, const rt::MsgRecord& message) {
  const std::string line = rt::msgRecordLine(message);
  // The atomic increment gives concurrent callers different numbers. Numbering starts at 1 because
  // 0 marks an empty slot.
  const uint32_t n = g_keptCount.fetch_add(1) + 1;
  KeptLine& place = g_kept[n % kKeptMessages];
  // The number is cleared before the text changes and set again only afterwards. A report that
  // meets the slot in between finds 0 instead of the number it expects and skips it.
  place.number.store(0);
  std::snprintf(place.text, sizeof place.text, "%s", line.c_str());
  place.number.store(n);
}

// The attribute makes the compiler check the arguments from the second on against the pattern, as
// it does for printf.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
  // One formatted piece holds at most 1023 characters and the rest is cut. Text joined on outside
  // this function, such as a symbol name, is not bound by that limit.
  char text[1024];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(text, sizeof text, pattern, args);
  va_end(args);
  return text;
}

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

/// The report, one log line per piece.
class Report {
 public:
  // Adds a line end of its own, so a text that already ends in "\r\n" leaves a blank line after
  // it.
  void line(const std::string& text) { out_ += text + "\r\n"; }
  const std::string& text() const { return out_; }

 private:
  std::string out_;
};

void writeRegisters(Report& r, const crash::Registers& g) {
  r.line(format("rax=%016llx rbx=%016llx rcx=%016llx rdx=%016llx rsi=%016llx rdi=%016llx\r\n",
                (unsigned long long)g.rax, (unsigned long long)g.rbx, (unsigned long long)g.rcx,
                (unsigned long long)g.rdx, (unsigned long long)g.rsi, (unsigned long long)g.rdi));
  r.line(format("r8=%016llx r9=%016llx r10=%016llx r11=%016llx r12=%016llx r13=%016llx r14=%016llx r15=%016llx\r\n",
                (unsigned long long)g.r8, (unsigned long long)g.r9, (unsigned long long)g.r10,
                (unsigned long long)g.r11, (unsigned long long)g.r12, (unsigned long long)g.r13,
                (unsigned long long)g.r14, (unsigned long long)g.r15));
  const uint64_t f = g.eflags;
  // Picks the word for one flag bit. With eflags 0x246, bits 2, 6 and 9 are set, which gives "pe",
  // "zr" and "ei"; the other flags print their clear words, and iopl, taken from bits 12 and 13,
  // is 0.
  auto bit = [f](int n, const char* set, const char* clear) { return (f >> n) & 1 ? set : clear; };
  r.line(format("rip=%016llx rsp=%016llx rbp=%016llx iopl=%1llx %s %s %s %s %s %s %s %s %s %s\r\n",
                (unsigned long long)g.rip, (unsigned long long)g.rsp, (unsigned long long)g.rbp,
                (unsigned long long)((f >> 12) & 3), bit(20, "vip", "   "), bit(19, "vif", "   "), bit(11, "ov", "nv"),
                bit(10, "dn", "up"), bit(9, "ei", "di"), bit(7, "ng", "pl"), bit(6, "zr", "nz"), bit(4, "ac", "na"),
                bit(2, "pe", "po"), bit(0, "cy", "nc")));
  r.line(format("cs=%04x  ss=%04x  fs=%04x  gs=%04x             efl=%08llx\r\n\r\n", g.cs, g.ss, g.fs, g.gs,
                (unsigned long long)f));
}

// `bytes` must point at the first byte of this very instruction, not at the start of the code
// block.
std::string instructionLine(const crash::Instruction& in, const uint8_t* bytes) {
  std::string hex;
  for (uint16_t i = 0; i < in.size; ++i) hex += format("%02x", bytes[i]);
  std::string text = format("%016llx %s", (unsigned long long)in.address, hex.c_str());
  // Address and blank take 17 columns, so the bytes have 25 before the mnemonic at column 42. The
  // size test keeps resize from cutting a longer line.
  if (text.size() < 42) text.resize(42, ' ');
  text += in.mnemonic;
  if (text.size() < 50) text.resize(50, ' ');
  return text + " " + in.operands;
}

void writeInstructions(Report& r, uint64_t ip) {
  const crash::Symbol symbol = crash::symbolAt(ip);
  uint64_t start = ip - 50, size = 100;
  if (symbol.found && symbol.start && symbol.start <= ip) {
    start = symbol.start;
    size = symbol.size ? symbol.size : 100;
    if (ip - start > 4096) start = ip - 4096;  // very long functions: the part before the fault
    // The range must reach at least 50 bytes past the fault. With start 0x1000, size 0x20 and ip
    // 0x1010, the end 0x1020 lies before 0x1042, so size becomes 0x42.
    if (start + size < ip + 50) size = ip + 50 - start;
  }
  r.line("function: " + (symbol.found ? symbol.name : std::string("<nosymbols>")) + "\r\n");
  // The 64 extra bytes let an instruction that begins near the end of the range be read whole.
  std::vector<uint8_t> code(size_t(size) + 64);
  const size_t got = crash::readMemory(start, code.data(), code.size());
  // The first start from which decoding lands on the instruction pointer.
  std::vector<crash::Instruction> list;
  size_t at = 0;
  // Instructions vary in length, so decoding from a wrong byte can step over `ip`. Each failed try
  // begins one byte later, up to `ip` itself, and the test against `got` keeps the start inside
  // the bytes really read.
  for (uint64_t s = start; s <= ip && s - start < got; ++s) {
    list = crash::decode(code.data() + (s - start), got - (s - start), s);
    // The list's size stands for "not found", as no valid index can equal it.
    at = list.size();
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].address == ip) at = i;
    if (at < list.size()) break;
    // A failed try must leave nothing behind, since an empty list after the loop means that no
    // start reached `ip`.
    list.clear();
  }
  if (list.empty()) {
    r.line("FAULT ->" + format("%016llx ??", (unsigned long long)ip) + "                       ???");
    r.line("");
    return;
  }
  // The comparison keeps the unsigned subtraction from wrapping. With at = 5 the listing begins at
  // 0; with at = 30 it runs from 10 to 50, or to the last decoded instruction if that comes
  // sooner.
  const size_t first = at > kWindow ? at - kWindow : 0;
  const size_t last = std::min(list.size() - 1, at + kWindow);
  for (size_t i = first; i <= last; ++i)
    r.line((i == at ? "FAULT ->" : "        ") + instructionLine(list[i], code.data() + (list[i].address - start)));
  r.line("");
}

void writeBackTrace(Report& r, const crash::Fault& fault) {
  r.line("*----> Stack Back Trace <----*\r\nFramePtr         ReturnAd         Param#1          Param#2          "
         "Param#3          Param#4          Function Name");
  const std::vector<crash::Frame> frames = crash::walkStack(fault, kMaxFrames);
  for (size_t i = 0; i < frames.size(); ++i) {
    const crash::Frame& f = frames[i];
    // Starting from zero gives defined output for words the read below does not fill.
    uint64_t params[4] = {};
    // In a frame kept with rbp, the saved frame pointer and the return address take the first 16
    // bytes. The four words above them are printed as parameters, whatever they hold.
    crash::readMemory(f.fp + 16, params, sizeof params);
    // The return address of a frame is the instruction pointer of its caller, the next frame in
    // the list. The last frame has none and shows 0.
    const uint64_t back = i + 1 < frames.size() ? frames[i + 1].ip : 0;
    std::string name = f.symbol.module.empty() ? std::string() : f.symbol.module + "!";
    name += f.symbol.found ? f.symbol.name : std::string("<nosymbols>");
    r.line(format("%016llx %016llx %016llx %016llx %016llx %016llx ", (unsigned long long)f.fp,
                  (unsigned long long)back, (unsigned long long)params[0], (unsigned long long)params[1],
                  (unsigned long long)params[2], (unsigned long long)params[3]) +
           name + " ");
  }
  r.line("");
}

void writeRawStack(Report& r, uint64_t sp) {
  uint8_t bytes[1024];
  // All 1024 bytes must be readable or the section is left out, heading included, although only 20
  // rows of 16 bytes are printed.
  if (crash::readMemory(sp, bytes, sizeof bytes) != sizeof bytes) return;
  r.line("*----> Raw Stack Dump <----*");
  for (int row = 0; row < 20; ++row) {
    const uint8_t* b = bytes + row * 16;
    std::string text = format("%016llx  ", (unsigned long long)(sp + uint64_t(row) * 16));
    for (int i = 0; i < 16; ++i) text += format(i == 8 ? "- %02x " : "%02x ", b[i]);
    text += " ";
    for (int i = 0; i < 16; ++i) text += (b[i] >= 0x20 && b[i] < 0x7F) ? char(b[i]) : '.';
    r.line(text);
  }
  r.line("");
}

std::string logPath() {
  const int64_t now = int64_t(std::time(nullptr));
  const platform::CalendarTime t = platform::splitTime(now, true);
  // Adding an hour to the time, not to the hour number, handles midnight: a report at 23:15 goes
  // to a name ending in "2300-0000", under the date of its start.
  const platform::CalendarTime end = platform::splitTime(now + 3600, true);
  return std::string(g_folder) + format("/Crash %.4d-%.2d-%.2d %.2d00-%.2d00.txt", t.year, t.month, t.day, t.hour, end.hour);
}

// Builds the whole report in memory and appends it to the log at the end. A null `fault` means an
// assertion: there is no state dump with registers, code and stack, and the exception number is
// c0000005.
void writeReport(const std::u16string& firstLine, const crash::Fault* fault) {
  Report r;
  if (!firstLine.empty()) r.line(cp::wideToAnsi(firstLine));
  r.line("An exception has occured. ");
  r.line(format("App: %s (pid=%u)\r\n", crash::programName().c_str(), unsigned(platform::currentProcessId())));
  const int64_t now = int64_t(std::time(nullptr));
  const platform::CalendarTime t = platform::splitTime(now, true);
  r.line(format("When: %d/%d/%d @ %d:%d:%d.%d\r\n", t.month, t.day, t.year, t.hour, t.minute, t.second, 0));
  const uint32_t code = fault ? crash::exceptionNumberOf(fault->signal, fault->code) : 0xC0000005u;
  r.line(format("Exception number: %08x (%s)\r\n\r\n", code, exceptionName(code)));
  r.line("*----> System Information <----*");
  r.line("        Computer Name: " + platform::computerName());
  const std::string user = platform::environmentVariable("USER");
  r.line("        User Name: " + (user.empty() ? std::string("<unknown user name>") : user));
  r.line(format("        Number of Processors: %u", platform::queryProcessor().count));
  r.line("");
  for (const crash::Module& m : crash::modules())
    r.line(format("(%016llx - %016llx) %s\r\n", (unsigned long long)m.start, (unsigned long long)m.end, m.path.c_str()));
  r.line("");
  const uint32_t faulting = crash::currentThreadId();
  if (fault) {
    r.line(format("State Dump for Thread Id 0x%x\r\n", faulting));
    writeRegisters(r, fault->registers);
    writeInstructions(r, fault->registers.rip);
    writeBackTrace(r, *fault);
    writeRawStack(r, fault->registers.rsp);
  }
  for (const uint32_t id : crash::threadIds()) {
    // The faulting thread already has its full dump above. Without a fault, the current thread is
    // listed like the others.
    if (fault && id == faulting) continue;
    r.line(format("State Dump for Thread Id 0x%x\r\n", id));
    r.line(format(">>>>> GetThreadContext failed: err(%d), hthread(0x%x)\n", 95, id));
    writeRegisters(r, crash::Registers{});
  }
  // Every message routed to a buffer, oldest first.
  const uint32_t count = g_keptCount.load();
  // Only the newest 256 messages can still be in the ring: a count of 300 starts at 45, a count of
  // 10 at 1.
  const uint32_t from = count > kKeptMessages ? count - kKeptMessages + 1 : 1;
  for (uint32_t n = from; n <= count; ++n) {
    const KeptLine& place = g_kept[n % kKeptMessages];
    // A slot with another number is being rewritten or already holds a newer message, so it is
    // skipped.
    if (place.number.load() == n) r.line(std::string(place.text, strnlen(place.text, sizeof place.text)));
  }
  const std::string path = logPath();
  bool created = false;
  platform::makeDirectory(g_folder);
  const std::string header = "Crash dump. Please send this file to your system's support. Thank you.\r\n";
  // The heading goes in only when the hour's file does not exist yet; later reports of that hour
  // are appended below it.
  if (!platform::pathExists(path)) crash::appendPrivate(path, header + "\r\n", created);
  crash::appendPrivate(path, r.text(), created);
}

void onFault(const crash::Fault& fault) {
  const std::u16string first = rt::crashMessage();
  // Cleared once taken, so that a later report does not open with this message.
  rt::setCrashMessage(u"");
  writeReport(first, &fault);
}

void onAssertion(const std::u16string& first) {
  static std::atomic<bool> once{false};
  // Only the first call writes a report. Any further one, even from within the first, ends the
  // process here.
  if (once.exchange(true)) crash::exitNow(rt::kCrashReportFaultExitCode);
  writeReport(first, nullptr);
}

}  // namespace

/// Where the crash log goes, fixed when the library starts: a crash must not read settings.
void installCrashReport() {
  int32_t error = 0;
  const char* folder = VEKTransVirtDrive("Machine:\\VekLogFiles", 0, &error);
  const std::string host = files::toHostPath(folder ? folder : "");
  // The folder must be set before the handlers below are registered, because logPath reads it when
  // a report is written.
  std::snprintf(g_folder, sizeof g_folder, "%s", host.c_str());
  rt::addBufferObserver(&keepMessage);
  rt::setCrashReportWriter(&onAssertion);
  // A non-empty variable leaves out only the fault handler; assertions still write their report.
  if (platform::environmentVariable("VEK_NO_CRASH_REPORT").empty()) crash::install(&onFault);
}

}  // namespace vek::loops

namespace vek::startup {
void crashReport() { loops::installCrashReport(); }
}  // namespace vek::startup
