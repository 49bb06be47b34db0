// Fatal signals on an alternate stack, the faulting context, memory reads through
// process_vm_readv, the stack walk of libunwind, the x86-64 decoder of capstone and the heap-free
// demangler of libiberty, with the process's modules and threads read from /proc by plain calls.
#include "platform/crash.h"

#define UNW_LOCAL_ONLY
#include <algorithm>
#include <atomic>
#include <capstone/capstone.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <libunwind.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

// The heap-free demangler of libiberty (its header clashes with the C library's).
extern "C" int cplus_demangle_v3_callback(const char* mangled, int options,
                                          void (*callback)(const char*, size_t, void*), void* opaque);

namespace vek::platform::crash {
namespace {

// Option bits of libiberty's demangler, restated here because its header is not included.
constexpr int kDemangleParams = 1;
constexpr int kDemangleAnsi = 2;

// Room for the whole report, which runs on this stack; large buffers such as `g_maps` are static
// because they would not fit.
constexpr size_t kAltStackSize = 256 * 1024;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

std::atomic<Handler> g_handler{nullptr};
// Set by the first fault and not cleared again, so a second entry to onSignal ends the process
// instead of starting another report.
std::atomic<bool> g_inside{false};

// Copies the signal and the interrupted registers into a Fault and hands it to the installed
// handler on the faulting thread. `context` is passed on as well, because walkStack starts its
// unwinding from it.
void onSignal(int signal, siginfo_t* info, void* context) {
  if (g_inside.exchange(true)) {
    // A fault inside the report itself.
    ::_exit(999);
  }
  Fault f;
  f.signal = signal;
  f.code = info ? info->si_code : 0;
  f.address = info ? uint64_t(reinterpret_cast<uintptr_t>(info->si_addr)) : 0;
  f.threadId = currentThreadId();
  f.context = context;
  if (auto* uc = static_cast<ucontext_t*>(context)) {
    const greg_t* g = uc->uc_mcontext.gregs;
    Registers& r = f.registers;
    r.rax = uint64_t(g[REG_RAX]), r.rbx = uint64_t(g[REG_RBX]), r.rcx = uint64_t(g[REG_RCX]);
    r.rdx = uint64_t(g[REG_RDX]), r.rsi = uint64_t(g[REG_RSI]), r.rdi = uint64_t(g[REG_RDI]);
    r.rbp = uint64_t(g[REG_RBP]), r.rsp = uint64_t(g[REG_RSP]);
    r.r8 = uint64_t(g[REG_R8]), r.r9 = uint64_t(g[REG_R9]), r.r10 = uint64_t(g[REG_R10]);
    r.r11 = uint64_t(g[REG_R11]), r.r12 = uint64_t(g[REG_R12]), r.r13 = uint64_t(g[REG_R13]);
    r.r14 = uint64_t(g[REG_R14]), r.r15 = uint64_t(g[REG_R15]);
    r.rip = uint64_t(g[REG_RIP]), r.eflags = uint64_t(g[REG_EFL]);
    // One 64-bit slot packs four 16-bit selectors, lowest first: cs, gs, fs, ss.
    // 0x002B000000000033 gives cs 0x33, gs 0, fs 0 and ss 0x2B.
    const uint64_t segments = uint64_t(g[REG_CSGSFS]);
    r.cs = uint16_t(segments), r.gs = uint16_t(segments >> 16), r.fs = uint16_t(segments >> 32);
    r.ss = uint16_t(segments >> 48);
  }
  if (const Handler h = g_handler.load()) h(f);
  // The default action ends the process as the signal says.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  ::sigaction(signal, &plain, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

/// Copies a text into a fixed buffer, cut to fit and terminated.
void copyText(char* out, size_t size, const char* text) {
  if (!size) return;
  size_t n = 0;
  if (text)
    while (text[n] && n + 1 < size) out[n] = text[n], ++n;
  // The loop stops at `size` - 1, which keeps this byte free: "hello" into 4 bytes becomes "hel".
  // A null text gives an empty string.
  out[n] = 0;
}

struct TextOut {
  char* out;
  size_t size;
  size_t used;
};

// Called by the demangler once per fragment of the name. Text beyond the buffer is dropped, and
// the terminator is rewritten each time, so the buffer is a valid string after every piece.
void appendPiece(const char* piece, size_t length, void* data) {
  auto* t = static_cast<TextOut*>(data);
  for (size_t i = 0; i < length && t->used + 1 < t->size; ++i) t->out[t->used++] = piece[i];
  t->out[t->used] = 0;
}

/// The readable form of a C++ symbol name, made without the heap; other names as they are.
void demangled(const char* name, char* out, size_t size) {
  TextOut text{out, size, 0};
  if (size) out[0] = 0;
  // The demangler returns 0 for names that are not mangled C++, such as "main"; those are copied
  // unchanged.
  if (!name || cplus_demangle_v3_callback(name, kDemangleParams | kDemangleAnsi, appendPiece, &text) == 0 || !text.used)
    copyText(out, size, name);
}

// Returns a pointer into `path`, not a copy: "/usr/lib/a.so" gives "a.so", a path without a slash
// comes back whole, and null stays null.
const char* fileNameOf(const char* path) {
  const char* name = path;
  for (const char* p = path; p && *p; ++p)
    if (*p == '/') name = p + 1;
  return name;
}

// What the handler uses, made ready before any fault.
csh g_decoder = 0;
// The single instruction buffer that decode overwrites on each step; allocated at install because
// the handler must not use the heap.
cs_insn* g_instruction = nullptr;
// Seconds east of UTC as they stood at install; localTimeNow adds them instead of asking the C
// library for the zone during a fault.
long g_zoneOffset = 0;
char g_maps[512 * 1024];

}  // namespace

// An alternate signal stack belongs to one thread, so each thread that should survive its own
// stack overflow long enough to report it has to call this. A stack that is already set is kept,
// which makes repeated calls harmless.
void prepareThread() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  void* memory = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;
  stack_t stack{};
  stack.ss_sp = memory;
  stack.ss_size = kAltStackSize;
  ::sigaltstack(&stack, nullptr);
}

namespace {

// Runs once what the handler will run, so that lazy bindings and first-use set-ups of the C
// library, libunwind and the demangler happen now and not inside a fault.
void warmUp() {
  // Steps at most four frames of its own stack; the results are thrown away, as only the set-up
  // they cause matters.
  unw_context_t context;
  unw_cursor_t cursor;
  if (unw_getcontext(&context) == 0 && unw_init_local(&cursor, &context) == 0) {
    for (int i = 0; i < 4 && unw_step(&cursor) > 0; ++i) {
      char name[64];
      unw_word_t offset = 0;
      unw_get_proc_name(&cursor, name, sizeof name, &offset);
    }
  }
  Symbol symbol;
  symbolAt(uint64_t(reinterpret_cast<uintptr_t>(&warmUp)), symbol);
  uint8_t byte = 0;
  readMemory(uint64_t(reinterpret_cast<uintptr_t>(&warmUp)), &byte, 1);
  uint32_t ids[1];
  threadIds(ids, 1);
  localTimeNow();
  // push rbp; mov rbp, rsp; mov rax, qword ptr [0]; call +0; lea rcx, [rip + 8]; ret
  const uint8_t code[] = {0x55, 0x48, 0x89, 0xE5, 0x48, 0x8B, 0x04, 0x25, 0, 0, 0, 0,   0xE8,
                          0,    0,    0,    0,    0x48, 0x8D, 0x0D, 8,    0, 0, 0, 0xC3};
  // The sample holds six instructions, so eight slots take them all.
  Instruction decoded[8];
  decode(code, sizeof code, 0x1000, decoded, 8);
}

}  // namespace

// The order matters: the decoder and zone offset are ready before warmUp uses them, and the
// handler is stored before the first sigaction, so that a signal arriving at once finds it. A
// later call replaces the handler and reuses the decoder.
void install(Handler handler) {
  if (!g_decoder) {
    csh decoder = 0;
    if (cs_open(CS_ARCH_X86, CS_MODE_64, &decoder) == CS_ERR_OK) {
      g_instruction = cs_malloc(decoder);
      // The decoder is published only together with its instruction buffer; otherwise it is closed
      // and decode returns 0.
      if (g_instruction)
        g_decoder = decoder;
      else
        cs_close(&decoder);
    }
  }
  const time_t now = ::time(nullptr);
  struct tm local {};
  if (::localtime_r(&now, &local)) g_zoneOffset = local.tm_gmtoff;
  warmUp();
  g_handler.store(handler);
  prepareThread();
  for (const int s : kSignals) {
    struct sigaction action {};
    action.sa_sigaction = onSignal;
    // SA_ONSTACK moves the handler to the stack from prepareThread, without which a stack overflow
    // would leave it no room to run. SA_SIGINFO supplies `info` and `context`.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(s, &action, nullptr);
  }
}

bool installed() { return g_handler.load() != nullptr; }

// The signal alone decides for SIGSEGV, SIGTRAP and SIGABRT; for SIGBUS, SIGILL and SIGFPE the
// si_code picks between two numbers. Any other signal gives 0.
uint32_t exceptionNumberOf(int signal, int code) {
  switch (signal) {
    case SIGSEGV: return 0xC0000005u;
    case SIGBUS: return code == BUS_ADRALN ? 0x80000002u : 0xC0000006u;
    case SIGILL: return code == ILL_PRVOPC ? 0xC0000096u : 0xC000001Du;
    case SIGFPE: return (code == FPE_INTDIV || code == FPE_FLTDIV) ? 0xC0000094u : 0xC0000090u;
    case SIGTRAP: return 0x80000003u;
    case SIGABRT: return 0x40000015u;
    default: return 0;
  }
}

// Goes through the kernel, so a bad address yields an error return and not another fault. Returns
// the bytes copied from the start, which may be fewer than `size`.
size_t readMemory(uint64_t address, void* out, size_t size) {
  // Page by page, so a readable start is kept when the end is not.
  size_t done = 0;
  while (done < size) {
    const uint64_t at = address + done;
    // Bytes left in the current page. Reading 32 bytes at 0x1FF0 takes 16, then 16 more at 0x2000;
    // if that second page is unmapped, the result is 16.
    const size_t inPage = 4096 - size_t(at % 4096);
    const size_t take = std::min(size - done, inPage);
    iovec local{static_cast<char*>(out) + done, take};
    iovec remote{reinterpret_cast<void*>(uintptr_t(at)), take};
    const ssize_t n = ::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0);
    if (n <= 0) break;
    done += size_t(n);
    if (size_t(n) < take) break;
  }
  return done;
}

// Combines two sources: dladdr gives the module and the exported name, the unwind tables give the
// function's bounds. Each may fail alone, so `module` can be filled while `found` is false.
void symbolAt(uint64_t address, Symbol& s) {
  s = Symbol{};
  Dl_info info{};
  const bool known = ::dladdr(reinterpret_cast<void*>(uintptr_t(address)), &info) != 0;
  if (known && info.dli_fname) copyText(s.module, sizeof s.module, fileNameOf(info.dli_fname));
  unw_proc_info_t proc{};
  if (unw_get_proc_info_by_ip(unw_local_addr_space, unw_word_t(address), &proc, nullptr) == 0 && proc.start_ip) {
    s.start = proc.start_ip;
    s.size = proc.end_ip > proc.start_ip ? proc.end_ip - proc.start_ip : 0;
  }
  if (known && info.dli_sname && info.dli_saddr) {
    s.found = true;
    demangled(info.dli_sname, s.name, sizeof s.name);
    // Without unwind data the start comes from the symbol itself and the size stays 0.
    if (!s.start) s.start = uint64_t(reinterpret_cast<uintptr_t>(info.dli_saddr));
  }
}

size_t walkStack(const Fault& fault, Frame* frames, size_t max) {
  unw_cursor_t cursor;
  auto* context = static_cast<unw_context_t*>(fault.context);
  // The flag tells libunwind that the context comes from a signal, so the first address is the
  // faulting instruction itself and not a return address.
  if (!context || !max || unw_init_local2(&cursor, context, UNW_INIT_SIGNAL_FRAME) != 0) return 0;
  size_t count = 0;
  do {
    Frame& f = frames[count++];
    unw_word_t ip = 0, sp = 0, fp = 0;
    unw_get_reg(&cursor, UNW_REG_IP, &ip);
    unw_get_reg(&cursor, UNW_REG_SP, &sp);
    unw_get_reg(&cursor, UNW_X86_64_RBP, &fp);
    f.ip = ip, f.sp = sp, f.fp = fp;
    symbolAt(ip, f.symbol);
    char name[256];
    unw_word_t offset = 0;
    // Runs after symbolAt, which resets the whole symbol. libunwind can also name functions that
    // dladdr does not see, so its name wins; on failure the dladdr name stays.
    if (unw_get_proc_name(&cursor, name, sizeof name, &offset) == 0) {
      f.symbol.found = true;
      demangled(name, f.symbol.name, sizeof f.symbol.name);
    }
  } while (count < max && unw_step(&cursor) > 0);
  return count;
}

// Returns how many instructions were decoded, stopping at `max`, at the end of the bytes or at the
// first sequence that is no valid instruction.
size_t decode(const uint8_t* code, size_t size, uint64_t address, Instruction* out, size_t max) {
  if (!g_decoder || !g_instruction) return 0;
  size_t count = 0;
  const uint8_t* at = code;
  size_t left = size;
  uint64_t where = address;
  // Each call moves `at`, `left` and `where` past the instruction it decoded, so the loop needs no
  // stepping of its own.
  while (count < max && left > 0 && cs_disasm_iter(g_decoder, &at, &left, &where, g_instruction)) {
    Instruction& in = out[count++];
    in.address = g_instruction->address;
    in.size = g_instruction->size;
    copyText(in.mnemonic, sizeof in.mnemonic, g_instruction->mnemonic);
    copyText(in.operands, sizeof in.operands, g_instruction->op_str);
  }
  return count;
}

namespace {

// Moves `p` to the first character that is not a lowercase hex digit: "1f-" returns 31 with `p` on
// the dash. No digits give 0.
uint64_t hexAt(const char*& p, const char* end) {
  uint64_t v = 0;
  for (; p < end; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9')
      v = v * 16 + uint64_t(c - '0');
    else if (c >= 'a' && c <= 'f')
      v = v * 16 + uint64_t(c - 'a' + 10);
    else
      break;
  }
  return v;
}

// `a` is terminated, `b` is not. A shorter `a` differs at its terminator, so nothing behind it is
// read.
bool sameText(const char* a, const char* b, size_t bLength) {
  size_t i = 0;
  for (; i < bLength; ++i)
    if (a[i] != b[i]) return false;
  return a[i] == 0;
}

}  // namespace

// Lists the mapped files, one entry for each run of neighbouring mappings of the same path. The
// text lives in the shared `g_maps`, which every call overwrites.
size_t modules(Module* out, size_t max) {
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  size_t used = 0;
  for (;;) {
    // The kernel hands the list out in pieces, so reading goes on until end of file or a full
    // buffer.
    const ssize_t n = ::read(fd, g_maps + used, sizeof g_maps - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += size_t(n);
    if (used == sizeof g_maps - 1) break;
  }
  ::close(fd);
  size_t count = 0;
  const char* p = g_maps;
  const char* end = g_maps + used;
  while (p < end) {
    const char* lineEnd = p;
    while (lineEnd < end && *lineEnd != '\n') ++lineEnd;
    // "start-end perms offset device inode   path"
    const char* q = p;
    const uint64_t start = hexAt(q, lineEnd);
    if (q < lineEnd && *q == '-') ++q;
    const uint64_t stop = hexAt(q, lineEnd);
    const char* path = q;
    while (path < lineEnd && *path != '/') ++path;
    // Mappings without a file path, such as "[heap]" or anonymous memory, have no slash and are
    // skipped.
    if (path < lineEnd && *(path - 1) == ' ') {
      const size_t length = size_t(lineEnd - path);
      // A library is mapped in several segments on successive lines: 1000-2000 and 2000-5000 of
      // one path become a single module 1000-5000. A path too long for the field passes length 0,
      // which matches no stored path.
      if (count && sameText(out[count - 1].path, path, length < sizeof out[0].path ? length : 0)) {
        if (stop > out[count - 1].end) out[count - 1].end = stop;
      } else if (count < max && length < sizeof out[0].path) {
        Module& m = out[count++];
        m.start = start;
        m.end = stop;
        for (size_t i = 0; i < length; ++i) m.path[i] = path[i];
        m.path[length] = 0;
      }
    }
    p = lineEnd + 1;
  }
  return count;
}

size_t threadIds(uint32_t* out, size_t max) {
  const int fd = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  // Layout of a getdents64 record; `name` really runs on to its terminator, and `length` covers
  // the whole record.
  struct Entry {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
  };
  // Aligned to 8 because the records start with 64-bit fields.
  alignas(8) char buffer[4096];
  size_t count = 0;
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* e = reinterpret_cast<const Entry*>(buffer + at);
      // Thread folders are named by their decimal id; this passes over "." and "..".
      if (e->name[0] >= '0' && e->name[0] <= '9' && count < max) {
        uint32_t id = 0;
        for (const char* c = e->name; *c >= '0' && *c <= '9'; ++c) id = id * 10 + uint32_t(*c - '0');
        out[count++] = id;
      }
      // A zero length would keep the loop on the same record for good.
      if (!e->length) break;
      at += e->length;
    }
  }
  ::close(fd);
  return count;
}

uint32_t currentThreadId() { return uint32_t(::syscall(SYS_gettid)); }

// Does the calendar arithmetic itself, so no time zone code of the C library runs in a fault.
ClockTime localTimeNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t seconds = int64_t(now.tv_sec) + g_zoneOffset;
  // Rounds down for times before 1970 too: second -1 gives day -1 and 86399 seconds into it, which
  // is 23:59:59.
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const int64_t inDay = seconds - days * 86400;
  // Days since 1970-01-01 to a civil date.
  days += 719468;
  // An era is 400 years, or 146097 days. Years are counted from 1 March, which puts the leap day
  // last. For 1970-01-01 the shifted day 719468 gives era 4, day 135080 of it, year 369 and day
  // 306 of that year.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March as 0. Day 306 gives `mp` 10, so day 1 of month 1; January and February
  // belong to the next civil year, hence 369 + 1600 + 1 = 1970.
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  ClockTime t;
  t.day = int(dayOfYear - (153 * mp + 2) / 5 + 1);
  t.month = int(mp < 10 ? mp + 3 : mp - 9);
  t.year = int(yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0));
  t.hour = int(inDay / 3600);
  t.minute = int(inDay / 60 % 60);
  t.second = int(inDay % 60);
  t.millisecond = int(now.tv_nsec / 1000000);
  return t;
}

int openPrivateLog(const char* path, bool& created) {
  created = false;
  if (!path) return -1;
  // O_EXCL tells a new file from an existing one, which is then opened for appending. O_NOFOLLOW
  // refuses a symbolic link as the last part of the path.
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0)
    created = true;
  else if (errno == EEXIST)
    fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  // An existing file may have wider permissions, so they are narrowed to the owner here.
  if (fd >= 0) ::fchmod(fd, 0600);
  return fd;
}

// Continues after short writes and interruptions; any other error ends it without a report. A
// negative `file` writes nothing.
void writeAll(int file, const void* data, size_t size) {
  size_t done = 0;
  while (file >= 0 && done < size) {
    const ssize_t n = ::write(file, static_cast<const char*>(data) + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
}

void closeLog(int file) {
  if (file >= 0) ::close(file);
}

// Makes each parent in turn: "/a/b/c" tries "/a", "/a/b" and then the whole path. Results are
// ignored, since folders that already exist fail too.
void makeFolder(const char* path) {
  char partial[1024];
  size_t n = 0;
  for (const char* p = path; p && *p && n + 1 < sizeof partial; ++p) {
    if (*p == '/' && n > 0) {
      partial[n] = 0;
      ::mkdir(partial, 0700);
    }
    partial[n++] = *p;
  }
  partial[n] = 0;
  if (n) ::mkdir(partial, 0700);
}

void programName(char* out, size_t size) {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return copyText(out, size, "<unknown program>");
  // readlink adds no terminator, which is why one byte was held back above.
  path[n] = 0;
  copyText(out, size, fileNameOf(path));
}

// Skips exit handlers and stream flushing, which could hang or fault again in a broken process.
void exitNow(int code) { ::_exit(code); }

}  // namespace vek::platform::crash
