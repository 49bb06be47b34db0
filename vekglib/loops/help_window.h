// What the loops share of the help window, and hooks for tests.
#pragma once

#include <cstdint>

namespace vek::loops {

constexpr uint32_t kFirstPrivateMessage = 5120;
constexpr uint32_t kPrivateMessageEnd = 0x8000;

/// The number of the registered message "VEKlibTimer" in this process.
uint32_t timerMessage();
/// The number of the registered message "VEKfileWatch" in this process.
uint32_t fileWatchMessage();

/// Sets the process's private-number counter (the last number handed out), for tests.
void setPrivateMessageCounter(uint32_t last);

/// Adds `offset` milliseconds to the tick count the time stamp reads, for tests of its wrap.
void setTickOffset(uint32_t offset);

}  // namespace vek::loops
