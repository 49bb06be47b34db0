// The thread-local storage manager: one OS key per process pointing at a per-thread block.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/thread_local_key.h"
#include "vekglib/tls.h"

namespace vek::rt {

class TlsManager {
 public:
  TlsManager();
  ~TlsManager();
  TlsManager(const TlsManager&) = delete;
  TlsManager& operator=(const TlsManager&) = delete;

  int32_t allocate(int32_t size, const void* initialValue, VEKTLSInitRoutine init, VEKTLSCleanupRoutine cleanup);
  /// 1 when no slot is left afterwards.
  int32_t release(int32_t offset);
  void sync();
  /// The calling thread's copy of the slot at `offset`, synchronising the thread first when its
  /// block does not reach that far yet.
  void* slot(int32_t offset);

  unsigned tlsIndex() const { return key_.index(); }
  int32_t areaLength() const { return length_; }
  size_t slotCount() const;
  void setClosing() { closing_ = true; }
  bool closing() const { return closing_; }

 private:
  struct Slot {
    VEKTLSInitRoutine init;
    VEKTLSCleanupRoutine cleanup;
    int32_t offset;
    int32_t size;
  };
  struct ThreadRecord {
    uint8_t* block = nullptr;
    std::vector<bool> pending;
    std::atomic<bool> pendingFlag{true};
    int32_t length = 0;
    unsigned threadId = 0;
  };

  static void atThreadEnd(void* block);
  void syncLocked();
  void destroyRecord(ThreadRecord& record);
  void threadEnded(unsigned threadId, void* block);
  bool fits(int32_t offset, int32_t size) const;

  mutable std::recursive_mutex lock_;
  platform::ThreadLocalKey key_;
  int32_t length_ = 0;
  std::vector<uint8_t> template_;
  std::vector<bool> free_;
  std::map<int32_t, Slot> slots_;
  std::map<unsigned, ThreadRecord> threads_;
  bool closing_ = false;
  uint64_t id_;  // tells this manager apart from one made later at the same address
};

/// The process's manager, made on first use.
TlsManager& tls();
/// True once the process's manager exists.
bool tlsExists();
/// Called at unload: destroys the manager once no slot is left.
void tlsShutdown();
/// Frees a slot (VEKFreeTLS): its clean-up runs for every thread; the last slot of a closing
/// library shuts the slots down. Answers whether it was the last.
int32_t freeTls(int32_t offset);
/// The set-up and clean-up routines of a 4-byte slot that copies its initial value and holds
/// nothing to free (VEKTLSCopy4, VEKTLSNoCleanup).
void copySlot4(void* destination, const void* source);
void noSlotCleanup(void*);
/// Brings the calling thread's slots up to date, as VEKSyncThread does (nothing before the
/// manager exists).
void syncThread();

/// Result slots, numbered 1..6.
const char* setResultA(int slot, std::string_view text);
const char16_t* setResultW(int slot, std::u16string_view text);
void allocateResultSlots();
void freeResultSlots();

}  // namespace vek::rt
