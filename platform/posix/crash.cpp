// Fatal signals on an alternate stack, the faulting context, memory reads through
// process_vm_readv, the stack walk of libunwind and the x86-64 decoder of capstone.
#include "platform/crash.h"

#define UNW_LOCAL_ONLY
#include <algorithm>
#include <atomic>
#include <capstone/capstone.h>
#include <cerrno>
#include <csignal>
#include <cxxabi.h>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <libunwind.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

namespace vek::platform::crash {
namespace {

constexpr size_t kAltStackSize = 256 * 1024;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

std::atomic<Handler> g_handler{nullptr};
std::atomic<bool> g_inside{false};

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

/// The readable form of a C++ symbol name.
std::string demangled(const char* name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = (status == 0 && text) ? text : name;
  std::free(text);
  return out;
}

}  // namespace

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

void install(Handler handler) {
  g_handler.store(handler);
  prepareThread();
  for (const int s : kSignals) {
    struct sigaction action {};
    action.sa_sigaction = onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(s, &action, nullptr);
  }
}

bool installed() { return g_handler.load() != nullptr; }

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

size_t readMemory(uint64_t address, void* out, size_t size) {
  // Page by page, so a readable start is kept when the end is not.
  size_t done = 0;
  while (done < size) {
    const uint64_t at = address + done;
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

Symbol symbolAt(uint64_t address) {
  Symbol s;
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(uintptr_t(address)), &info) != 0) {
    if (info.dli_fname) {
      s.module = info.dli_fname;
      const size_t slash = s.module.rfind('/');
      if (slash != std::string::npos) s.module.erase(0, slash + 1);
    }
  }
  unw_proc_info_t proc{};
  if (unw_get_proc_info_by_ip(unw_local_addr_space, unw_word_t(address), &proc, nullptr) == 0 && proc.start_ip) {
    s.start = proc.start_ip;
    s.size = proc.end_ip > proc.start_ip ? proc.end_ip - proc.start_ip : 0;
  }
  if (info.dli_sname && info.dli_saddr) {
    s.found = true;
    s.name = demangled(info.dli_sname);
    if (!s.start) s.start = uint64_t(reinterpret_cast<uintptr_t>(info.dli_saddr));
  }
  return s;
}

std::vector<Frame> walkStack(const Fault& fault, size_t max) {
  std::vector<Frame> frames;
  unw_cursor_t cursor;
  auto* context = static_cast<unw_context_t*>(fault.context);
  if (!context || unw_init_local2(&cursor, context, UNW_INIT_SIGNAL_FRAME) != 0) return frames;
  do {
    Frame f;
    unw_word_t ip = 0, sp = 0, fp = 0;
    unw_get_reg(&cursor, UNW_REG_IP, &ip);
    unw_get_reg(&cursor, UNW_REG_SP, &sp);
    unw_get_reg(&cursor, UNW_X86_64_RBP, &fp);
    f.ip = ip, f.sp = sp, f.fp = fp;
    f.symbol = symbolAt(ip);
    char name[256];
    unw_word_t offset = 0;
    if (unw_get_proc_name(&cursor, name, sizeof name, &offset) == 0) {
      f.symbol.found = true;
      f.symbol.name = demangled(name);
    }
    frames.push_back(f);
  } while (frames.size() < max && unw_step(&cursor) > 0);
  return frames;
}

std::vector<Instruction> decode(const uint8_t* code, size_t size, uint64_t address) {
  std::vector<Instruction> out;
  csh handle;
  if (cs_open(CS_ARCH_X86, CS_MODE_64, &handle) != CS_ERR_OK) return out;
  cs_insn* insn = nullptr;
  const size_t count = cs_disasm(handle, code, size, address, 0, &insn);
  for (size_t i = 0; i < count; ++i)
    out.push_back({insn[i].address, insn[i].size, insn[i].mnemonic, insn[i].op_str});
  if (insn) cs_free(insn, count);
  cs_close(&handle);
  return out;
}

std::vector<Module> modules() {
  std::vector<Module> out;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* list = static_cast<std::vector<Module>*>(data);
        uint64_t low = ~uint64_t(0), high = 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
          const uint64_t start = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
          low = std::min(low, start);
          high = std::max(high, start + info->dlpi_phdr[i].p_memsz);
        }
        if (high) list->push_back({low, high, info->dlpi_name && *info->dlpi_name ? info->dlpi_name : "(main program)"});
        return 0;
      },
      &out);
  return out;
}

std::vector<uint32_t> threadIds() {
  std::vector<uint32_t> out;
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return out;
  while (dirent* e = ::readdir(d))
    if (e->d_name[0] >= '0' && e->d_name[0] <= '9') out.push_back(uint32_t(std::strtoul(e->d_name, nullptr, 10)));
  ::closedir(d);
  return out;
}

uint32_t currentThreadId() { return uint32_t(::syscall(SYS_gettid)); }

std::error_code appendPrivate(const std::string& path, std::string_view data, bool& created) {
  created = false;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) created = true;
  else if (errno == EEXIST) fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {errno, std::generic_category()};
  ::fchmod(fd, 0600);
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  return {};
}

std::string programName() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "<unknown program>";
  std::string name(path, size_t(n));
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

void exitNow(int code) { ::_exit(code); }

}  // namespace vek::platform::crash
