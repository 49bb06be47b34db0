// The main loop of a thread and its idle list, and the functions behind their exports.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "vekglib/loops.h"

namespace vek::loops {

constexpr int32_t kMaxWaitSlots = 63;

/// One thread's idle work: entries run one per idle step, round robin.
class CISM {
 public:
  enum class Kind { Pair, One, None };
  struct Entry {
    Kind kind;
    void* routine;
    uintptr_t first;
    uintptr_t second;
    std::string name;
  };

  /// The calling thread's list, made on first use.
  static CISM& current();
  ~CISM();

  uintptr_t add(Kind kind, void* routine, uintptr_t first, uintptr_t second, const char* name);
  bool remove(uintptr_t position);
  bool empty() const { return entries_.empty(); }
  /// Runs one entry; false when there was nothing to run. `guard` runs the call (the loop's
  /// exception guard), null to call it plainly.
  bool step(bool (*guard)(void* context, Entry& entry), void* context);

 private:
  std::list<Entry> entries_;
  std::list<Entry>::iterator cursor_ = entries_.end();
  uint32_t wakeMessage_ = 0;
  uint32_t wakeWindow_ = 0;  ///< the help window of the list's thread
};

class CMainLoop : public IVEKMainLoopHelper {
 public:
  CMainLoop();
  ~CMainLoop() override;

  int32_t Run() override;
  int32_t AddWaitSlot(VEKWaitHandle handle, IhCallback* handler, uintptr_t context) override;
  int32_t RemoveLastWaitSlot() override;
  bool GetWaitSlot(int32_t index, VEKWaitHandle* handle, IhCallback** handler, uintptr_t* context) override;
  bool SetWaitSlot(int32_t index, VEKWaitHandle handle, IhCallback* handler, uintptr_t context) override;
  void RemoveWaitSlot(int32_t index) override;
  void DoMsgQueue() override;
  void IdleMsgQueue() override;
  void WaitDoMsgQueue() override;
  int32_t SetMaxDoMsgQueue(int32_t budget) override;
  VEKExceptionRoutine SetExceptionRoutine(VEKExceptionRoutine routine) override;
  VEKExceptionRoutine GetExceptionRoutine() override;
  void Quit() override { quit_ = true; }

  int32_t slotCount() const { return count_; }

 private:
  struct Slot {
    VEKWaitHandle handle;
    IhCallback* handler = nullptr;
    uintptr_t context = 0;
  };
  /// Polls (or waits up to `timeoutMs` for) the slots, and the thread's input when `withInput`:
  /// the signalled slot whose signal was taken, -1 for none; `input` tells whether input is ready.
  int32_t pollSlots(int timeoutMs, bool withInput, bool& input);
  void dispatchSlot(int32_t index);
  /// Runs `work` under the loop's exception guard; false when a fault was handled.
  template <class F>
  bool guarded(F work);
  static bool guardedIdle(void* loop, CISM::Entry& entry);

  Slot slots_[kMaxWaitSlots];
  int32_t count_ = 0;
  int32_t budget_ = -1;
  VEKExceptionRoutine exceptionRoutine_;
  bool quit_ = false;
};

/// The calling thread's loop, null when it has none.
IVEKMainLoopHelper* threadLoop();
void setThreadLoop(IVEKMainLoopHelper* loop);

/// Behind the exports of the same names in vekglib/loops.h (VEKlibDoMsgQueue: doMsgQueue), documented there.
int32_t createAndPerformMainLoop(VEKMainLoopInit init);
IVEKMainLoopHelper* getMainLoopInterface();
void setMainLoopInterface(IVEKMainLoopHelper* loop);
void quitMainLoop();
void doMsgQueue();
void idleMsgQueue();
void waitDoMsgQueue();
/// Sets the longest idle sleep of every thread (1 ms unless set), so that a test sees whether
/// something else ends the sleep; returns the one it replaces.
int setIdleTickForTesting(int ms);
platform::WaitBackend* setThreadWaitBackend(platform::WaitBackend* backend);
int32_t maxDoMsgQueue(int32_t budget);
uintptr_t addISMPT(VEKISMDispatch dispatch, uintptr_t first, uintptr_t second, const char* name);
uintptr_t addISMP(VEKISMRoutine routine, uintptr_t argument, const char* name);
uintptr_t addISMT(VEKISMRoutine routine, uintptr_t argument, const char* name);
uintptr_t addISM0(VEKISMRoutine0 routine, const char* name);
int32_t removeISM(uintptr_t position);
void ismCheckPoint();
int32_t lockAndCallWhenIdle(VEKIdleRoutine routine, const char* library);
void cancelLockAndCall(int32_t number);
int32_t unloadInHelper(void* module);

}  // namespace vek::loops
