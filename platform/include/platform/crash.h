// What a crash report needs of the system: fatal signals caught on an alternate stack, the
// faulting thread's registers, safe reads of the process's memory, the stack walk with symbols,
// x86-64 instruction decoding, the loaded modules and the other threads. Everything here past
// install() may run in a fatal signal's handler: it takes no lock a crashed thread may hold,
// allocates nothing and fills the caller's fixed buffers.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <cstdint>

VEK_PLATFORM_API_BEGIN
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
/// Catches SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT, and makes ready beforehand what the
/// handler needs (the decoder, the unwinder's first walk, the local time's offset). The calling
/// thread gets an alternate stack; other threads get one through prepareThread.
void install(Handler handler);
void prepareThread();
/// Whether a handler is installed.
bool installed();

/// The exception number of a fault in the desktop's numbering (0xC0000005 for a segmentation
/// fault, ...).
uint32_t exceptionNumberOf(int signal, int code);

/// Reads `size` bytes of this process at `address` without faulting; the bytes that could be read.
size_t readMemory(uint64_t address, void* out, size_t size);

/// The function around an address: name (C++ names readable), start and size, and the file name
/// of the module that holds it.
struct Symbol {
  bool found = false;
  char name[256] = {};
  uint64_t start = 0;
  uint64_t size = 0;
  char module[128] = {};
};
void symbolAt(uint64_t address, Symbol& out);

/// One frame of a stack walk.
struct Frame {
  uint64_t ip = 0;
  uint64_t sp = 0;
  uint64_t fp = 0;
  Symbol symbol;
};
/// Walks the stack of the faulting thread from the signal's context into `frames`, at most
/// `max`; the frames found.
size_t walkStack(const Fault& fault, Frame* frames, size_t max);

/// One decoded instruction.
struct Instruction {
  uint64_t address = 0;
  uint16_t size = 0;
  char mnemonic[32] = {};
  char operands[160] = {};
};
/// Decodes x86-64 code in Intel syntax into `out` (at most `max`); stops at the first byte that
/// does not decode. The instructions decoded.
size_t decode(const uint8_t* code, size_t size, uint64_t address, Instruction* out, size_t max);

/// The loaded modules: start, end and path (from the process's memory map).
struct Module {
  uint64_t start = 0;
  uint64_t end = 0;
  char path[256] = {};
};
size_t modules(Module* out, size_t max);

/// The ids of the process's threads, at most `max`.
size_t threadIds(uint32_t* out, size_t max);
uint32_t currentThreadId();

/// The local date and time now, with milliseconds, by the zone's offset taken when the handler
/// was installed (a change to or from daylight saving time since then is not seen).
struct ClockTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
};
ClockTime localTimeNow();

/// A file only its owner may read, opened to append (made with mode 0600 unless it exists; a
/// link in its place is refused); `created` tells whether it was new. Null path or failure: -1.
int openPrivateLog(const char* path, bool& created);
void writeAll(int file, const void* data, size_t size);
void closeLog(int file);
/// Makes the folder (mode 0700) when it is missing.
void makeFolder(const char* path);

/// The file name of the running program into `out` (cut to fit, terminated).
void programName(char* out, size_t size);

/// Ends the process at once with `code`.
[[noreturn]] void exitNow(int code);

}  // namespace vek::platform::crash
VEK_PLATFORM_API_END
