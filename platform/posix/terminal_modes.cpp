// Terminal modes and bit rates through termios2 (BOTHER for rates without a constant). Kept
// apart from the serial port because the kernel's termios header and the C library's cannot be
// included together.
#include "terminal_modes.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>

#include "posix_support.h"

namespace vek::platform::posix {

static_assert(TerminalModes::kControlChars == NCCS, "the kernel's control characters");

std::error_code setTerminal(int fd, const TerminalModes& modes, uint32_t rate) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return lastError();
  t.c_iflag = modes.iflag;
  t.c_oflag = modes.oflag;
  t.c_cflag = modes.cflag;
  t.c_lflag = modes.lflag;
  t.c_line = modes.line;
  std::memcpy(t.c_cc, modes.cc, sizeof t.c_cc);
  t.c_cflag &= ~tcflag_t(CBAUD << IBSHIFT);  // the input rate follows the output rate
  if (rate) {
    t.c_cflag &= ~tcflag_t(CBAUD);
    t.c_cflag |= BOTHER;
    t.c_ospeed = t.c_ispeed = rate;
  }
  if (::ioctl(fd, TCSETS2, &t) != 0) return lastError();
  return {};
}

std::error_code terminalRate(int fd, uint32_t& rate) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return lastError();
  rate = t.c_ospeed;
  return {};
}

}  // namespace vek::platform::posix
