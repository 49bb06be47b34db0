// What the loops share of the help window, the functions behind its exports, and hooks for tests.
#pragma once

#include <cstdint>

#include "vekglib/loops.h"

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

/// Behind the exports of the same names in vekglib/loops.h (VEKlibCallbackForMsg: callbackForMsg), documented there.
int32_t callbackForMsg(uint32_t* window, uint32_t message, VEKMsgCallback callback);
int32_t callbackForNewMsg(uint32_t* window, uint32_t* message, VEKMsgCallback callback);
int32_t unRegCallbackForMsg(uint32_t message);
int32_t threadHelpWindowExists();
int32_t postMessage(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
int32_t postThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam);
int32_t sendMessageTimeout(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam, int32_t timeoutMs,
                           intptr_t* result);
int32_t isWindow(uint32_t window);
uint32_t registerWindowMessage(const char* name);

}  // namespace vek::loops
