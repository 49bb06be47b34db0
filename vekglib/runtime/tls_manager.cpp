// Thread-local storage manager and per-thread result slots.
#include "runtime/tls_manager.h"

#include <algorithm>
#include <cstring>

#include "runtime/assert.h"

namespace vek::rt {
namespace {

// Set under g_managerCreate; read without it once made, on every call of the library.
std::atomic<TlsManager*> g_manager{nullptr};
// Held while the manager is made and while it is deleted, so that two first callers of tls() get
// the same one.
constinit std::mutex g_managerCreate;

// Every manager's key destructor reaches its own manager through this list.
constinit std::mutex g_liveLock;
// Made on first use and never destroyed, so that no order of start-up or exit meets it unmade.
std::vector<TlsManager*>& liveManagers() {
  static auto* live = new std::vector<TlsManager*>();
  return *live;
}
// Counts from 1, so that 0 can mean no manager in t_managerId. Ids are not handed out twice, so a
// new manager at a deleted one's address does not match a thread's old id.
constinit std::atomic<uint64_t> g_nextManagerId{1};

// The calling thread's record in the manager it last synchronised with.
thread_local uint64_t t_managerId = 0;
// Meaningful only while t_managerId equals the manager's id; resetting that id to 0 is how the
// record is forgotten.
thread_local void* t_record = nullptr;

// Sizes 1 and 2 align to themselves, 3 and 4 to 4, and larger ones to 8, so a 3000-byte slot also
// starts at a multiple of 8.
int32_t alignmentOf(int32_t size) {
  if (size == 1 || size == 2) return size;
  if (size <= 4) return 4;
  return 8;
}

}  // namespace

TlsManager::TlsManager() : id_(g_nextManagerId++) {
  key_.create(&TlsManager::atThreadEnd);
  std::lock_guard<std::mutex> g(g_liveLock);
  liveManagers().push_back(this);
}

TlsManager::~TlsManager() {
  {
    // Leaves the list first, so a thread end that reads the list from here on does not find this
    // manager.
    std::lock_guard<std::mutex> g(g_liveLock);
    std::vector<TlsManager*>& live = liveManagers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
  }
  std::lock_guard<std::recursive_mutex> g(lock_);
  const unsigned self = platform::currentThreadId();
  for (auto& [id, record] : threads_) {
    destroyRecord(record);
    // The block was just freed, so this thread's key must not keep pointing to it.
    if (id == self) key_.set(nullptr);
  }
  threads_.clear();
  key_.destroy();
  if (t_managerId == id_) t_managerId = 0;
}

size_t TlsManager::slotCount() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  return slots_.size();
}

bool TlsManager::fits(int32_t offset, int32_t size) const {
  if (offset + size > length_) return false;
  for (int32_t i = 0; i < size; ++i)
    if (!free_[size_t(offset + i)]) return false;
  return true;
}

// First fit over the byte map free_, growing the area when no run is long enough. The template
// gets the initial value, the known threads are told that a copy is due, and the calling thread
// gets its own copy before the call returns.
int32_t TlsManager::allocate(int32_t size, const void* initialValue, VEKTLSInitRoutine init,
                             VEKTLSCleanupRoutine cleanup) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (size <= 0) size = 1;
  const int32_t align = alignmentOf(size);
  int32_t offset = -1;
  for (;;) {
    int32_t at = 0;
    while (at + size <= length_) {
      int32_t freeRun = 0;
      while (freeRun < size && free_[size_t(at + freeRun)]) ++freeRun;
      if (freeRun == size) {
        offset = at;
        break;
      }
      // Moves to the next aligned start behind the used byte that ended the run. With alignment 8
      // and a run of 20, the step is 8 + 16 = 24; the starts at 8 and 16 would meet the same used
      // byte.
      at += align + (freeRun / align) * align;
    }
    if (offset >= 0) break;
    // Grows by at least the requested size. The old length is a multiple of 32 and so suitably
    // aligned, which means the new part alone can hold the slot and the next pass succeeds.
    const int32_t grown = (length_ + std::max<int32_t>(2048, size) + 31) / 32 * 32;
    template_.resize(size_t(grown), 0);
    free_.resize(size_t(grown), true);
    length_ = grown;
  }
  for (int32_t i = 0; i < size; ++i) free_[size_t(offset + i)] = false;
  // The same routine serves twice: here it fills the template from the caller's value, and in
  // syncLocked it fills a thread's copy from the template.
  if (init) init(template_.data() + offset, initialValue);
  slots_[offset] = Slot{init, cleanup, offset, size};

  // Other threads' blocks are not touched here; each thread makes its copy at its next sync. A
  // record too short for the offset gets only the flag, and syncLocked marks the slot when it
  // enlarges the block.
  for (auto& [id, record] : threads_) {
    if (offset < record.length) record.pending[size_t(offset)] = true;
    record.pendingFlag.store(true, std::memory_order_release);
  }
  syncLocked();
  return offset;
}

// Runs the cleanup for every thread's finished copy, on the calling thread, then for the template,
// and returns 1 once no slot is left. An unknown offset is reported and frees nothing.
int32_t TlsManager::release(int32_t offset) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto it = slots_.find(offset);
  if (it == slots_.end()) {
    internalAssert("VEKFreeTLS: entry not allocated!");
    return slots_.empty() ? 1 : 0;
  }
  const Slot slot = it->second;
  for (auto& [id, record] : threads_) {
    if (slot.offset >= record.length) continue;
    // This thread never made its copy, so there is nothing to clean up; clearing the mark keeps a
    // later sync from making one for a slot that is gone.
    if (record.pending[size_t(slot.offset)]) {
      record.pending[size_t(slot.offset)] = false;
    } else if (slot.cleanup) {
      slot.cleanup(record.block + slot.offset);
    }
  }
  if (slot.cleanup) slot.cleanup(template_.data() + slot.offset);
  for (int32_t i = 0; i < slot.size; ++i) free_[size_t(slot.offset + i)] = true;
  slots_.erase(it);
  syncLocked();
  return slots_.empty() ? 1 : 0;
}

void TlsManager::sync() {
  // Fast path: the thread is known here and has seen every allocation.
  if (t_managerId == id_ && !static_cast<ThreadRecord*>(t_record)->pendingFlag.load(std::memory_order_acquire)) return;
  std::lock_guard<std::recursive_mutex> g(lock_);
  syncLocked();
}

// Brings the calling thread up to date: finds or makes its record, enlarges its block if the area
// has grown, and initialises the copies still due. The caller must hold lock_.
void TlsManager::syncLocked() {
  const unsigned self = platform::currentThreadId();
  auto it = threads_.find(self);
  if (it == threads_.end()) {
    ThreadRecord record;
    record.threadId = self;
    record.length = length_;
    // At least one byte, because calloc may return null for 0 bytes and the key would then hold no
    // block for this thread.
    record.block = static_cast<uint8_t*>(std::calloc(size_t(std::max<int32_t>(length_, 1)), 1));
    record.pending.assign(size_t(length_), false);
    // A thread seen for the first time has no copies yet, so all existing slots are due.
    for (const auto& [off, s] : slots_) record.pending[size_t(off)] = true;
    record.pendingFlag = true;
    it = threads_.try_emplace(self).first;
    ThreadRecord& fresh = it->second;
    fresh.block = record.block;
    fresh.pending = std::move(record.pending);
    fresh.length = record.length;
    fresh.threadId = self;
    key_.set(fresh.block);
  }
  ThreadRecord& r = it->second;
  t_managerId = id_;
  t_record = &r;
  if (!r.pendingFlag) return;
  if (r.length < length_) {
    auto* bigger = static_cast<uint8_t*>(std::calloc(size_t(length_), 1));
    // Live copies move as plain bytes, without their init or cleanup routines, so a slot's
    // contents must bear being moved. Addresses that slot() gave into the old block end here.
    if (r.length > 0) std::memcpy(bigger, r.block, size_t(r.length));
    std::free(r.block);
    r.block = bigger;
    // The key must follow the block: slot() reads the address from it, and threadEnded compares it
    // with the record.
    key_.set(bigger);
    const int32_t oldLength = r.length;
    r.pending.resize(size_t(length_), false);
    r.length = length_;
    // Slots beyond the old length could not be marked by allocate, so they are marked now that the
    // record is long enough.
    for (const auto& [off, s] : slots_)
      if (off >= oldLength) r.pending[size_t(off)] = true;
  }
  for (const auto& [off, s] : slots_) {
    if (!r.pending[size_t(off)]) continue;
    if (s.init) s.init(r.block + off, template_.data() + off);
    r.pending[size_t(off)] = false;
  }
  r.pendingFlag.store(false, std::memory_order_release);
}

void* TlsManager::slot(int32_t offset) {
  // Fast path: the thread's block has seen every allocation, so the copy is there.
  if (t_managerId == id_) {
    auto* r = static_cast<ThreadRecord*>(t_record);
    if (!r->pendingFlag.load(std::memory_order_acquire)) return r->block + offset;
  }
  // May replace the block, so the address is read from the key only afterwards.
  sync();
  return static_cast<uint8_t*>(key_.get()) + offset;
}

// Cleans up the copies that were really made, skipping those beyond the block or still pending,
// then frees the block. The caller holds lock_ and removes the record.
void TlsManager::destroyRecord(ThreadRecord& record) {
  for (const auto& [off, s] : slots_) {
    if (off >= record.length || record.pending[size_t(off)]) continue;
    if (s.cleanup) s.cleanup(record.block + off);
  }
  std::free(record.block);
  record.block = nullptr;
  record.length = 0;
}

void TlsManager::threadEnded(unsigned threadId, void* block) {
  std::lock_guard<std::recursive_mutex> g(lock_);
  auto it = threads_.find(threadId);
  // The callback hands the same block to each manager in the list, so a manager acts only if the
  // block is the one it made for this thread.
  if (it == threads_.end() || it->second.block != block) return;
  destroyRecord(it->second);
  threads_.erase(it);
  // t_record now points to an erased record; without this reset, the fast path would still use it.
  if (t_managerId == id_) t_managerId = 0;
}

void TlsManager::atThreadEnd(void* block) {
  // The ending thread's copies are cleaned up now, once; its record goes with them.
  const unsigned self = platform::currentThreadId();
  std::vector<TlsManager*> managers;
  {
    std::lock_guard<std::mutex> g(g_liveLock);
    // Works on a copy, so that the cleanup routines do not run under g_liveLock.
    managers = liveManagers();
  }
  for (TlsManager* m : managers) m->threadEnded(self, block);
}

TlsManager& tls() {
  if (TlsManager* made = g_manager.load(std::memory_order_acquire)) return *made;
  std::lock_guard<std::mutex> g(g_managerCreate);
  // Checked again under the lock, since another thread may have made the manager in the meantime.
  if (!g_manager.load(std::memory_order_relaxed)) g_manager.store(new TlsManager(), std::memory_order_release);
  return *g_manager.load(std::memory_order_relaxed);
}

bool tlsExists() { return g_manager.load(std::memory_order_acquire) != nullptr; }

void syncThread() {
  // Does not create a manager just to synchronise with it.
  if (tlsExists()) tls().sync();
}

// Deletes the manager only if it has no slots. Otherwise it stays, marked as closing, and the code
// that releases the last slot calls this again.
void tlsShutdown() {
  std::lock_guard<std::mutex> g(g_managerCreate);
  TlsManager* m = g_manager.load(std::memory_order_relaxed);
  if (!m) return;
  m->setClosing();
  if (m->slotCount() == 0) {
    g_manager.store(nullptr, std::memory_order_release);
    delete m;
  }
}

// ---- result slots ----

namespace {

// Offsets of the result slots, -1 while not allocated. Callers count slots from 1, so slot 1 is
// entry 0.
int32_t g_resultA[6] = {-1, -1, -1, -1, -1, -1};
int32_t g_resultW[6] = {-1, -1, -1, -1, -1, -1};

template <class S>
void constructString(void* destination, const void* source) {
  // For the template there is no source, which gives an empty string. For a thread's copy the
  // source is the template's slot, whose string is copied. The slot holds just a pointer, so the
  // string object stays in place when the block is enlarged.
  const S* from = source ? *static_cast<S* const*>(source) : nullptr;
  *static_cast<S**>(destination) = from ? new S(*from) : new S();
}

template <class S>
void destroyString(void* address) {
  S*& s = *static_cast<S**>(address);
  delete s;
  s = nullptr;
}

template <class S>
S& resultString(int32_t offset) {
  return **static_cast<S**>(tls().slot(offset));
}

}  // namespace

void allocateResultSlots() {
  for (int i = 0; i < 6; ++i) {
    g_resultA[i] = tls().allocate(sizeof(void*), nullptr, constructString<std::string>, destroyString<std::string>);
    g_resultW[i] =
        tls().allocate(sizeof(void*), nullptr, constructString<std::u16string>, destroyString<std::u16string>);
  }
}

void freeResultSlots() {
  for (int i = 0; i < 6; ++i) {
    if (g_resultA[i] >= 0) tls().release(g_resultA[i]);
    if (g_resultW[i] >= 0) tls().release(g_resultW[i]);
    // From here on setResultA and setResultW return null instead of using a freed slot.
    g_resultA[i] = g_resultW[i] = -1;
  }
  if (tls().closing() && tls().slotCount() == 0) tlsShutdown();
}

const char* setResultA(int slot, std::string_view text) {
  // Slot 0, slot 7 or a slot not yet allocated gives null.
  if (slot < 1 || slot > 6 || g_resultA[slot - 1] < 0) return nullptr;
  std::string& s = resultString<std::string>(g_resultA[slot - 1]);
  s.assign(text);
  // The pointer belongs to the calling thread's string and holds until that thread sets the same
  // slot again or the string is destroyed.
  return s.c_str();
}

const char16_t* setResultW(int slot, std::u16string_view text) {
  if (slot < 1 || slot > 6 || g_resultW[slot - 1] < 0) return nullptr;
  std::u16string& s = resultString<std::u16string>(g_resultW[slot - 1]);
  s.assign(text);
  return s.c_str();
}

}  // namespace vek::rt
