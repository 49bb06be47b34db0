// What a crash report needs of the system: fatal signals caught on an alternate stack, the
// faulting thread's registers, safe reads of the process's memory, the stack walk with symbols,
// x86-64 instruction decoding, the loaded modules and the other threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vek::platform::crash {

/// The x86-64 registers of a thread.
struct Registers {
  uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rbp = 0, rsp = 0;
  uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
  uint64_t rip = 0, eflags = 0;
  uint16_t cs = 0, gs = 0, fs = 0, ss = 0;
};

/// A fatal signal as the handler sees it.
struct Fault {
  int signal = 0;
  int code = 0;
  uint64_t address = 0;  ///< the address that faulted, for memory faults
  uint32_t threadId = 0;
  Registers registers;
  void* context = nullptr;  ///< the signal's machine context, for the stack walk
};

/// Called once per process for the first fatal signal, on the alternate stack. When it returns,
/// the signal's default action ends the process.
using Handler = void (*)(const Fault& fault);
/// Catches SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. The calling thread gets an alternate
/// stack; other threads get one through prepareThread.
void install(Handler handler);
void prepareThread();
/// Whether a handler is installed.
bool installed();

/// The exception number and name of a fault in the desktop's numbering (0xC0000005 "access
/// violation" for a segmentation fault, ...).
uint32_t exceptionNumberOf(int signal, int code);

/// Reads `size` bytes of this process at `address` without faulting; the bytes that could be read.
size_t readMemory(uint64_t address, void* out, size_t size);

/// The function around an address: name, start and size, and the module that holds it.
struct Symbol {
  bool found = false;
  std::string name;
  uint64_t start = 0;
  uint64_t size = 0;
  std::string module;
};
Symbol symbolAt(uint64_t address);

/// One frame of a stack walk.
struct Frame {
  uint64_t ip = 0;
  uint64_t sp = 0;
  uint64_t fp = 0;
  Symbol symbol;
};
/// Walks the stack of the faulting thread from the signal's context, at most `max` frames.
std::vector<Frame> walkStack(const Fault& fault, size_t max);

/// One decoded instruction.
struct Instruction {
  uint64_t address = 0;
  uint16_t size = 0;
  std::string mnemonic;
  std::string operands;
};
/// Decodes x86-64 code in Intel syntax; stops at the first byte that does not decode.
std::vector<Instruction> decode(const uint8_t* code, size_t size, uint64_t address);

/// The loaded modules: start, end and path.
struct Module {
  uint64_t start = 0;
  uint64_t end = 0;
  std::string path;
};
std::vector<Module> modules();

/// The ids of the process's threads.
std::vector<uint32_t> threadIds();
uint32_t currentThreadId();

/// Appends to a file only its owner may read (made with mode 0600); `created` tells whether it
/// was new.
std::error_code appendPrivate(const std::string& path, std::string_view data, bool& created);

/// The file name of the running program.
std::string programName();

/// Ends the process at once with `code`.
[[noreturn]] void exitNow(int code);

}  // namespace vek::platform::crash
