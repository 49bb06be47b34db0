// The exports of the help windows: callbacks by message number, posts and sends, message names.
#include "loops/mainloop/help_window.h"
#include "vekglib/loops.h"

// Gives the help window functions of vek::loops their exported names; each export passes its
// arguments on unchanged and returns the result as it is, so checks and failure values belong in
// the functions behind them.
VEK_API int32_t VEKlibCallbackForMsg(uint32_t* window, uint32_t message, VEKMsgCallback callback) {
  return vek::loops::callbackForMsg(window, message, callback);
}

// Both output pointers may be null, and they are written only when a free number was found and
// registered.
VEK_API int32_t VEKlibCallbackForNewMsg(uint32_t* window, uint32_t* message, VEKMsgCallback callback) {
  return vek::loops::callbackForNewMsg(window, message, callback);
}

VEK_API int32_t VEKlibUnRegCallbackForMsg(uint32_t message) { return vek::loops::unRegCallbackForMsg(message); }

VEK_API int32_t VEKlibThreadHelpWindowExists(void) { return vek::loops::threadHelpWindowExists(); }

VEK_API int32_t VEKlibPostMessage(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return vek::loops::postMessage(window, message, wParam, lParam);
}

VEK_API int32_t VEKlibPostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return vek::loops::postThreadMessage(threadId, message, wParam, lParam);
}

// The return value tells only whether the send worked. The window's answer comes through `result`,
// so an answer of 0 can be told from a failure.
VEK_API int32_t VEKlibSendMessageTimeout(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                         int32_t timeoutMs, intptr_t* result) {
  return vek::loops::sendMessageTimeout(window, message, wParam, lParam, timeoutMs, result);
}

VEK_API int32_t VEKlibIsWindow(uint32_t window) { return vek::loops::isWindow(window); }

VEK_API uint32_t VEKlibRegisterWindowMessage(const char* name) { return vek::loops::registerWindowMessage(name); }
