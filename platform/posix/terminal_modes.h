// Setting a terminal's modes and bit rate through the kernel's second termios interface, which
// takes any bit rate by number beside the termios rate constants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <system_error>

namespace vek::platform::posix {

/// A terminal's modes as the kernel takes them: the C library's termios fields of the same names
/// (its control characters have the kernel's numbers).
struct TerminalModes {
  static constexpr size_t kControlChars = 19;
  uint32_t iflag = 0, oflag = 0, cflag = 0, lflag = 0;
  uint8_t line = 0;
  uint8_t cc[kControlChars] = {};
};

/// Sets the modes in one step. `rate` 0 takes the rate constant in `modes.cflag`; any other rate
/// is set by number. The C library's check after a change is left out on purpose: a pty drops
/// the parity bits, which is no fault in a line without parity. The device may round a rate or
/// keep another one: read it back with terminalRate.
std::error_code setTerminal(int fd, const TerminalModes& modes, uint32_t rate);
/// The output bit rate the terminal holds, in bits per second.
std::error_code terminalRate(int fd, uint32_t& rate);

}  // namespace vek::platform::posix
