// Help windows, window-message callbacks, the library's timers, main loops and idle work.
// A window handle is the 32-bit id of a thread's endpoint; any process may post to it.
#pragma once

#include <cstdint>

#include "platform/native_handle.h"
#include "platform/wait_set.h"
#include "vekglib/export.h"

/// Window message numbers the loops use.
enum : uint32_t {
  VEK_WM_DESTROY = 2,
  VEK_WM_CLOSE = 0x10,
  VEK_WM_QUIT = 0x12,
  VEK_WM_TIMER = 275,
  VEK_WM_USER = 0x400,
};

/// A window-message callback: (message number, wParam, lParam) → the window procedure's result.
typedef intptr_t (*VEKMsgCallback)(uint32_t message, uintptr_t wParam, intptr_t lParam);

// ---- help window and message callbacks ----

/// Registers `callback` for `message` (below 0x10000) in the calling thread's help window, which
/// `window` receives. -1 when registered, 0 otherwise.
VEK_API int32_t VEKlibCallbackForMsg(uint32_t* window, uint32_t message, VEKMsgCallback callback);
/// Takes the next private message number (5120..32767) not yet registered in this thread.
VEK_API int32_t VEKlibCallbackForNewMsg(uint32_t* window, uint32_t* message, VEKMsgCallback callback);
VEK_API int32_t VEKlibUnRegCallbackForMsg(uint32_t message);
VEK_API int32_t VEKlibThreadHelpWindowExists(void);

/// Posts a message to a window of any process of the machine: -1 when posted, 0 when the window
/// is gone (or its queue stays full).
VEK_API int32_t VEKlibPostMessage(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
/// Posts to the message queue of a thread (its help window) by thread id.
VEK_API int32_t VEKlibPostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam);
/// Sends a message and waits at most `timeoutMs` for the window's result: -1 with `result` set,
/// 0 when the window is gone or did not answer in time. Its own thread's window is called
/// directly.
VEK_API int32_t VEKlibSendMessageTimeout(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                         int32_t timeoutMs, intptr_t* result);
/// Whether `window` names a live window: -1 or 0.
VEK_API int32_t VEKlibIsWindow(uint32_t window);
/// The number of a registered message name (the same in every process, from 0xC000); 0 on failure.
VEK_API uint32_t VEKlibRegisterWindowMessage(const char* name);

// ---- timers ----

/// A timer's routine: (user value, message number, id, timer).
typedef void (*VEKTimerRoutine)(uintptr_t userValue, uint32_t message, uint32_t id, void* timer);
enum : uint32_t {
  VEK_TIMER_ONCE = 1,     ///< fires once (otherwise periodically)
  VEK_TIMER_ALT_MSG = 2,  ///< delivers "VEKlibTimer" instead of WM_TIMER
};
/// Makes a timer of `interval` 100 ms units: without a routine it posts to the window `target`
/// (wParam = id), with one it calls routine(target, ...). `out` (optional) is set to 0.
VEK_API void* VEKlibSetTimer(uintptr_t target, uint32_t id, uint32_t interval, VEKTimerRoutine routine, uint32_t flags,
                             uint32_t* out);
VEK_API int32_t VEKlibKillTimer(void* timer);
VEK_API uint32_t VEKlibTimerAltMsg(void);
/// The process's time stamp in 100 ms units; it never goes back when the tick count wraps.
VEK_API uint32_t VEKlibGetTimeStamp(void);

// ---- main loops ----

/// A kernel object a wait slot watches: a native handle and how its signal is taken.
struct VEKWaitHandle {
  vek::platform::NativeHandle handle = vek::platform::NativeHandle::invalid;
  vek::platform::SignalKind kind = vek::platform::SignalKind::Level;
};

/// Handler of a wait slot.
class IhCallback {
 public:
  virtual ~IhCallback() = default;
  virtual void OnSignalled() = 0;
  virtual void OnAbandoned() = 0;
  /// The handler's slot moved from `oldIndex` to `newIndex`; -1 when the loop goes.
  virtual void NewIndex(int32_t oldIndex, int32_t newIndex) = 0;
};

/// The exception routine of a loop: called with (code, information) for a fault raised inside a
/// handler, message handler or idle routine; non-zero when handled (the loop goes on). Faults are
/// C++ exceptions: the code is VEK_CPP_EXCEPTION and the information a `const std::exception_ptr*`.
/// A new loop's routine is VEKmsgReportUnhandledException (vekglib/messages.h).
typedef int32_t (*VEKExceptionRoutine)(uint32_t code, void* information);
constexpr uint32_t VEK_CPP_EXCEPTION = 0xE0564B43u;

class IVEKMainLoopHelper {
 public:
  virtual ~IVEKMainLoopHelper() = default;
  virtual int32_t Run() = 0;
  /// The new slot's index, -1 when 63 are in use.
  virtual int32_t AddWaitSlot(VEKWaitHandle handle, IhCallback* handler, uintptr_t context) = 0;
  virtual int32_t RemoveLastWaitSlot() = 0;
  virtual bool GetWaitSlot(int32_t index, VEKWaitHandle* handle, IhCallback** handler, uintptr_t* context) = 0;
  virtual bool SetWaitSlot(int32_t index, VEKWaitHandle handle, IhCallback* handler, uintptr_t context) = 0;
  virtual void RemoveWaitSlot(int32_t index) = 0;
  virtual void DoMsgQueue() = 0;
  virtual void IdleMsgQueue() = 0;
  virtual void WaitDoMsgQueue() = 0;
  virtual int32_t SetMaxDoMsgQueue(int32_t budget) = 0;
  virtual VEKExceptionRoutine SetExceptionRoutine(VEKExceptionRoutine routine) = 0;
  virtual VEKExceptionRoutine GetExceptionRoutine() = 0;
  virtual void Quit() = 0;
};

typedef void (*VEKMainLoopInit)(IVEKMainLoopHelper* loop);
VEK_API int32_t VEKlibCreateAndPerformMainLoop(VEKMainLoopInit init);
VEK_API IVEKMainLoopHelper* VEKlibGetMainLoopInterface(void);
VEK_API void VEKlibSetMainLoopInterface(IVEKMainLoopHelper* loop);
VEK_API void VEKlibQuitMainLoop(void);
VEK_API void VEKlibDoMsgQueue(void);
VEK_API void VEKlibIdleMsgQueue(void);
VEK_API void VEKlibWaitDoMsgQueue(void);
VEK_API int32_t VEKlibMaxDoMsgQueue(int32_t budget);

/// Installs `backend` as the calling thread's way of waiting (null: the native one); returns the
/// one it replaces (null for the native one). The Qt companion installs its backend with it.
VEK_API vek::platform::WaitBackend* VEKlibSetThreadWaitBackend(vek::platform::WaitBackend* backend);

// ---- idle work ----

typedef void (*VEKISMDispatch)(uintptr_t first, uintptr_t second);
typedef void (*VEKISMRoutine)(uintptr_t argument);
typedef void (*VEKISMRoutine0)(void);
typedef void (*VEKIdleRoutine)(void);

/// Each returns the entry's position, its handle for VEKlibRemoveISM.
VEK_API uintptr_t VEKlibAddISMPT(VEKISMDispatch dispatch, uintptr_t first, uintptr_t second, uint32_t reserved1,
                                 uint32_t reserved2, const char* name);
VEK_API uintptr_t VEKlibAddISMP(VEKISMRoutine routine, uintptr_t argument, uint32_t reserved1, uint32_t reserved2,
                                const char* name);
VEK_API uintptr_t VEKlibAddISMT(VEKISMRoutine routine, uintptr_t argument, uint32_t reserved1, uint32_t reserved2,
                                const char* name);
VEK_API uintptr_t VEKlibAddISM0(VEKISMRoutine0 routine, uint32_t reserved1, uint32_t reserved2, const char* name);
VEK_API int32_t VEKlibRemoveISM(uintptr_t position, uint32_t reserved1, uint32_t reserved2, uint32_t reserved3);
VEK_API void _VEKlib_ISM_CheckPoint(void);
/// Loads `library` and calls routine() once at the thread's next idle step; the number 0..31 of
/// the pending call, 0 when the library cannot be loaded or 32 calls are pending.
VEK_API int32_t VEKlibLockAndCallWhenIdle(VEKIdleRoutine routine, const char* library);
VEK_API void VEKlibCancelLockAndCall(int32_t number);
/// Frees `module` at the next idle step, so a library can unload itself; -1.
VEK_API int32_t VEKlibUnLoadInHap32(void* module);
