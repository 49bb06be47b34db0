// Test-host commands that end, wait, or hold a descriptor for the programs the host starts.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <stdexcept>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include "testkit/host_commands.h"

using vek::testkit::hostNumber;

VEK_HOST_COMMAND("pid") { return std::to_string(::getpid()); }

VEK_HOST_COMMAND("exit") {
  std::cout << "ok" << std::endl;
  std::exit(args.empty() ? 0 : int(hostNumber(args[0])));
}

VEK_HOST_COMMAND("crash") {
  std::cout << "ok" << std::endl;
  ::raise(SIGKILL);
  return "";
}

// "openinherit <path>" → the number of a descriptor of the file that programs this host starts
// inherit unless they are started without inheritance.
VEK_HOST_COMMAND("openinherit") {
  const int fd = ::open(args.at(0).c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + args.at(0));
  return std::to_string(fd);
}

VEK_HOST_COMMAND("sleep") {
  std::this_thread::sleep_for(std::chrono::milliseconds(args.empty() ? 0 : hostNumber(args[0])));
  return "";
}

// "nosymfault" → a read of address 0 in code that no module holds, so it has no symbols: a
// page made at run time with some instructions before the faulting one.
VEK_HOST_COMMAND("nosymfault") {
  static const unsigned char code[] = {
      0x55,                                // push rbp
      0x48, 0x89, 0xE5,                    // mov rbp, rsp
      0x48, 0x31, 0xC0,                    // xor rax, rax
      0x48, 0x83, 0xC0, 0x01,              // add rax, 1
      0x48, 0x89, 0xC1,                    // mov rcx, rax
      0x90, 0x90, 0x90, 0x90,              // nop x4
      0x48, 0x8B, 0x04, 0x25, 0, 0, 0, 0,  // mov rax, qword ptr [0]
      0x5D,                                // pop rbp
      0xC3,                                // ret
  };
  void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return "no page";
  std::memset(page, 0x90, 4096);
  std::memcpy(static_cast<char*>(page) + 64, code, sizeof code);
  ::mprotect(page, 4096, PROT_READ | PROT_EXEC);
  std::cout << "ok" << std::endl;
  reinterpret_cast<void (*)()>(static_cast<char*>(page) + 64)();
  return "survived";
}
