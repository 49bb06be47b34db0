// Message clients: the machine-wide client list, the process client and sub clients, the
// references a process keeps and their sweep after a process ended without unloading, and the
// message system's start-up steps.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "msgsystem/message_buffers.h"
#include "msgsystem/msg_system.h"
#include "platform/atomic_word.h"
#include "platform/process.h"
#include "platform/thread_local_key.h"
#include "runtime/assert.h"
#include "runtime/client_messages.h"
#include "runtime/dispatch.h"
#include "runtime/locks.h"
#include "runtime/shared_heap.h"
#include "runtime/shared_registry.h"
#include "runtime/startup_steps.h"
#include "runtime/tls_manager.h"
#include "text/language_codes.h"
#include "vekglib/codepages.h"
#include "vekglib/locale_table.h"
#include "vekglib/locks.h"
#include "vekglib/shared_heap.h"
#include "vekglib/tls.h"

namespace vek::msgsystem {
namespace {

// Puts a thread at the bottom of an event stack, below the ones there.
void putAtBottom(std::vector<uint32_t>& threads, uint32_t thread) {
  // The front of the vector is the bottom of the stack. With {A, B} and thread T the push gives
  // {A, B, T}, and the rotation moves the last element to the front: {T, A, B}.
  threads.push_back(thread);
  std::rotate(threads.begin(), threads.end() - 1, threads.end());
}

namespace atomic = platform::atomic;

constexpr const char kDefaultClientTitle[] = "Unregistered message client";
constexpr uint32_t kDefaultClientAttributes = 0x20000000u;
constexpr const char k16BitClientTitle[] = "16-bit";

// The process client's title once more, in storage fixed at start-up, for a crash report that may
// neither lock nor allocate: a writer (under the title lock) makes the version odd while it
// copies, a reader copies again when the version changed under it.
constexpr size_t kFixedTitleSize = 256;
std::atomic<char> g_fixedTitle[kFixedTitleSize];
std::atomic<uint32_t> g_fixedTitleVersion{0};

// One writer at a time is assumed. From version 4 the first increment gives 5, which tells readers
// to wait, and the second gives 6. A title of 300 characters is cut to 255, which leaves room for
// the terminator.
void setFixedTitle(const std::string& title) {
  const size_t n = std::min(title.size(), kFixedTitleSize - 1);
  g_fixedTitleVersion.fetch_add(1, std::memory_order_acq_rel);
  for (size_t i = 0; i < n; ++i) g_fixedTitle[i].store(title[i], std::memory_order_relaxed);
  g_fixedTitle[n].store(0, std::memory_order_relaxed);
  g_fixedTitleVersion.fetch_add(1, std::memory_order_release);
}

/// The machine-wide table of the processes using the message system: a registered block that is
/// a SharedList of owner records.
constexpr int32_t kMsgOwnerTableNumber = 124;

/// The references one process keeps for its bookkeeping; a process that finds the owner ended
/// releases them.
struct MsgOwnerRecord {
  SharedObjectHeader header;
  uint32_t pid;
  uint32_t unused;
  // Identifies the process together with pid, because the system may give the number of an ended
  // process to a new one.
  uint64_t startTime;
  SharedIntMap held;  ///< shared object offset -> references held
};

SharedList* ownerTable() {
  static SharedList* table = nullptr;
  // Only success is remembered. When the block could not be registered, table stays null and the
  // next call tries again.
  if (table) return table;
  void* block = nullptr;
  int32_t created = 0;
  vek::rt::guarded(int32_t(-1), [&] {
    return vek::rt::registerSharedBlock(kMsgOwnerTableNumber, sizeof(SharedList), &block, &created);
  });
  if (!block) return nullptr;
  auto* list = static_cast<SharedList*>(block);
  // Just the process that created the block constructs the list; constructing it again would lose
  // the records other processes have entered.
  if (created) list->construct(10);
  vek::rt::unlockSharedOffset(sharedOffset(list));
  table = list;
  return table;
}

SharedList* clientList() {
  rt::LibSharedBlock* b = rt::libSharedBlock();
  return b ? &b->messageClients : nullptr;
}

// Runs in whichever process lets go of the last reference, which need not be the one that created
// the client.
int32_t destroyClient(void* object) {
  auto* c = static_cast<CVEKmsgClient*>(object);
  if (SharedList* list = clientList()) {
    SharedObjGuard g(list->header);
    // The node is looked at under the list's lock because takeOver in another process may unlink
    // the client and set node to 0; a second removal would damage the list.
    if (c->node) list->removeNode(sharedAddress<SharedListNode>(c->node));
    c->node = 0;
  }
  // clientCount belongs to this process alone, so a client that another process created must not
  // lower it.
  if (c->ownerPid == messageProcess().pid) --messageProcess().clientCount;
  c->title.clear();
  c->language.clear();
  vek::rt::sharedDelete(c);
  return 0;
}

// Null before createOwnerRecord and after removeOwnerRecord; holdShared and unholdShared then do
// nothing.
MsgOwnerRecord* ownRecord() { return sharedAddress<MsgOwnerRecord>(messageProcess().ownerRecord); }

void createOwnerRecord() {
  MessageProcess& mp = messageProcess();
  SharedList* table = ownerTable();
  if (!table) return;
  auto* r = static_cast<MsgOwnerRecord*>(vek::rt::sharedNew(sizeof(MsgOwnerRecord)));
  std::memset(static_cast<void*>(r), 0, sizeof *r);
  r->header.construct();
  r->pid = mp.pid;
  r->startTime = mp.startTime;
  r->held.construct(10);
  // The record enters the table only when it is filled in. Once it is linked, any process may
  // sweep it, and a pid or start time still zero would make this process look ended.
  table->addTail(sharedOffset(r));
  mp.ownerRecord = sharedOffset(r);
}

void freeOwnerRecord(MsgOwnerRecord* r) {
  // This drops the counts, not the references they stand for; those must have been released
  // before.
  r->held.removeAll();
  vek::rt::sharedDelete(r);
}

void removeOwnerRecord() {
  MessageProcess& mp = messageProcess();
  MsgOwnerRecord* r = ownRecord();
  if (!r) return;
  mp.ownerRecord = 0;
  if (SharedList* table = ownerTable()) {
    // The record is unlinked under the table's lock before it is freed, so that a sweep walking
    // the table does not meet freed memory.
    SharedObjGuard g(table->header);
    if (SharedListNode* n = table->find(sharedOffset(r))) table->removeNode(n);
  }
  freeOwnerRecord(r);
}

// Takes over what an ended process kept: its clients leave the list, its references go.
void takeOver(MsgOwnerRecord* r) {
  // The clients are only unlinked here. One that somebody else still references lives on outside
  // the list, and node 0 keeps destroyClient from unlinking it a second time.
  if (SharedList* list = clientList()) {
    SharedObjGuard g(list->header);
    for (SharedListNode* n = list->first(); n;) {
      SharedListNode* next = list->next(n);
      CVEKmsgClient* c = rt::existing(msgClient(n->value));
      // A client stores just the low 32 bits of the start time, hence the cast of the record's
      // 64-bit value.
      if (c->ownerPid == r->pid && c->ownerStart == uint32_t(r->startTime)) {
        c->node = 0;
        list->removeNode(n);
      }
      n = next;
    }
  }
  // The counts are copied out first, so that the releases below, which may run destroy routines,
  // happen without the map's lock. An object held three times is released three times.
  std::vector<std::pair<uint32_t, uint32_t>> held;
  {
    SharedObjGuard g(r->held.header);
    uint32_t position = r->held.startPosition();
    while (position) {
      uint32_t key = 0, value = 0;
      r->held.nextAssoc(position, key, value);
      held.emplace_back(key, value);
    }
  }
  for (const auto& [object, count] : held)
    for (uint32_t i = 0; i < count; ++i) releaseShared(object);
  freeOwnerRecord(r);
  // The ended process never reached stopMessageSystem, so its place in the machine-wide count is
  // given back for it.
  if (rt::LibSharedBlock* b = rt::libSharedBlock()) atomic::fetchAdd(&b->messageSystemProcesses, -1);
}

// ---- language ----

void setLanguage(CVEKmsgClient* c, const char* language) {
  // Null and "" both mean that the client follows the locale; followsLocale then lets
  // applyLocaleLanguage renew the language later. A named language is left alone there.
  if (!language || !*language) {
    c->language.assign(localeLanguage());
    c->followsLocale = 1;
  } else {
    c->language.assign(language);
    c->followsLocale = 0;
  }
}

// Removes `client` from the process's client list and lets go of the list's reference; false
// when the list does not hold it.
bool dropProcessClient(uint32_t client) {
  MessageProcess& mp = messageProcess();
  auto it = std::find(mp.clients.begin(), mp.clients.end(), client);
  if (it == mp.clients.end()) return false;
  mp.clients.erase(it);
  // The bookkeeping goes before the reference. If the process ended between the two steps, one
  // reference would be left over; in the other order a sweeping process would release it a second
  // time.
  unholdShared(client);
  releaseShared(client);
  return true;
}

uint32_t createSubClient(const char* title) {
  MessageProcess& mp = messageProcess();
  std::lock_guard<std::recursive_mutex> g(mp.lock);
  if (!mp.running) return 0;
  // A sub client starts with the attributes of the default thread, or 0 when there is none. The
  // SharedRef keeps that thread alive while it is read.
  uint32_t attributes = 0;
  if (SharedRef t = defaultThread()) attributes = msgThread(t.offset())->attributes;
  const uint32_t sub = createClient(title, attributes);
  // The process's list takes over the reference that createClient returned; holdShared only notes
  // it for a sweep, it does not add another.
  mp.clients.push_back(sub);
  holdShared(sub);
  if (CVEKmsgClient* process = msgClient(mp.processClient)) {
    CVEKmsgClient* made = rt::existing(msgClient(sub));
    made->language.assign(process->language);
    made->followsLocale = process->followsLocale;
  }
  return sub;
}

void removeSubClient(uint32_t client) {
  MessageProcess& mp = messageProcess();
  if (!client) {
    rt::internalAssert(rt::inputErrorText("VEKmsgUnRegSubClient", "pClient is NULL!"));
    return;
  }
  std::lock_guard<std::recursive_mutex> g(mp.lock);
  // The assertion returns when it is ignored. The call then has no further effect, because
  // dropProcessClient does not find a foreign client in this process's list.
  if (msgClient(client)->ownerPid != mp.pid) rt::internalAssert("VEKmsgUnRegSubClient called from the wrong process");
  // Only what this process's list holds is let go: another process's client is not ours to release.
  if (client == mp.processClient || (mp.fallbackThread && clientOf(*msgThread(mp.fallbackThread)) == client)) return;
  // A client waiting behind a newer registration must stay, since unregisterProcessClient will
  // make it the process client again.
  for (const MessageProcess::Registration& r : mp.earlierRegistrations)
    if (r.client == client) return;
  dropProcessClient(client);
}

// This process's message system stops: what it holds goes, and it no longer counts among the
// processes using the message system; the last one releases the buffers.
void stopMessageSystem() {
  MessageProcess& mp = messageProcess();
  std::lock_guard<std::recursive_mutex> g(mp.lock);
  // Cleared first, so that the functions that check it turn away calls while the references are
  // being given back.
  mp.running = false;
  rt::guarded(0, [&] {
    releaseAllStacks();
    for (const MessageProcess::Registration& r : mp.earlierRegistrations) {
      unholdShared(r.defaultThread);
      releaseShared(r.defaultThread);
    }
    mp.earlierRegistrations.clear();
    unholdShared(mp.processDefaultThread);
    releaseShared(mp.processDefaultThread);
    mp.processDefaultThread = 0;
    unholdShared(mp.fallbackThread);
    releaseShared(mp.fallbackThread);
    mp.fallbackThread = 0;
    while (!mp.clients.empty()) dropProcessClient(mp.clients.back());
    mp.processClient = 0;
    // The owner record goes last, because each unholdShared above still needs it.
    removeOwnerRecord();
    return 0;
  });
  // The count rests at -1 when no process uses the message system. With two processes it is 1: the
  // first to leave makes it 0, the second -1, and that one releases the buffers.
  if (rt::LibSharedBlock* block = rt::libSharedBlock())
    if (atomic::fetchAdd(&block->messageSystemProcesses, -1) - 1 < 0)
      rt::guarded(0, [] {
        msgbuf::releaseAll();
        return 0;
      });
}

}  // namespace

// ---- references ----

void addRefShared(uint32_t offset) {
  // Offset 0 stands for no object throughout; the reference functions accept it and do nothing, so
  // callers need no check of their own.
  if (offset) SharedObjAddRef(sharedAddress<SharedObjectHeader>(offset));
}

int32_t releaseShared(uint32_t offset) {
  return offset ? SharedObjRelease(sharedAddress<SharedObjectHeader>(offset)) : 0;
}

int32_t sharedRefCount(uint32_t offset) {
  return offset ? atomic::load(&sharedAddress<SharedObjectHeader>(offset)->refCount) : 0;
}

// Takes over a reference the caller already owns, without raising the count; share is the form
// that adds one.
SharedRef SharedRef::adopt(uint32_t offset) {
  SharedRef r;
  r.offset_ = offset;
  return r;
}

SharedRef SharedRef::share(uint32_t offset) {
  addRefShared(offset);
  return adopt(offset);
}

SharedRef& SharedRef::operator=(SharedRef&& other) noexcept {
  // Without this check a move onto itself would release the reference and then keep its offset.
  if (this != &other) {
    releaseShared(offset_);
    offset_ = other.offset_;
    other.offset_ = 0;
  }
  return *this;
}

SharedRef::~SharedRef() { releaseShared(offset_); }

// The reference passes to the caller, who must release it; the destructor then finds 0.
uint32_t SharedRef::detach() {
  const uint32_t o = offset_;
  offset_ = 0;
  return o;
}

void MessageProcess::setTitle(std::string text) {
  std::lock_guard<std::mutex> g(titleLock_);
  title_ = std::move(text);
  // Called under the title lock because the version works for one writer only: two overlapping
  // writers would raise it by 2 and make it look even in the middle of a copy.
  setFixedTitle(title_.empty() ? std::string(kDefaultClientTitle) : title_);
}

size_t processTitleInto(char* out, size_t size) {
  if (!size) return 0;
  size_t n = 0;
  // The number of tries is bounded because a signal handler may have interrupted the writer on its
  // own thread, and the version then stays odd for as long as the handler runs. In that case n
  // stays 0 and the default title is used.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const uint32_t before = g_fixedTitleVersion.load(std::memory_order_acquire);
    if (before & 1) continue;
    // Acquire loads keep the second look at the version after the characters (a fence would do
    // as well, but the thread checker cannot follow one).
    for (n = 0; n + 1 < size; ++n)
      if (!(out[n] = g_fixedTitle[n].load(std::memory_order_acquire))) break;
    if (g_fixedTitleVersion.load(std::memory_order_relaxed) == before) break;
  }
  // n is at most size - 1 here, so the terminator fits: with size 4 the title "Viewer" becomes
  // "Vie".
  out[n] = 0;
  if (n == 0) {  // no client was ever registered
    n = std::min(sizeof kDefaultClientTitle - 1, size - 1);
    std::memcpy(out, kDefaultClientTitle, n);
    out[n] = 0;
  }
  return n;
}

std::string MessageProcess::title() {
  std::lock_guard<std::mutex> g(titleLock_);
  return title_.empty() ? kDefaultClientTitle : title_;
}

MessageProcess& messageProcess() {
  // Never destroyed, so threads and exit code that run during static destruction can still use it.
  static MessageProcess* process = new MessageProcess();
  return *process;
}

// Notes a reference that this process already has; the object's own count does not change. Two
// calls for one offset store 2, and a sweep after this process ended would release two references.
void holdShared(uint32_t offset) {
  MsgOwnerRecord* r = ownRecord();
  if (!r || !offset) return;
  SharedObjGuard g(r->held.header);
  ++*r->held.findOrInsert(offset);
}

void unholdShared(uint32_t offset) {
  MsgOwnerRecord* r = ownRecord();
  if (!r || !offset) return;
  SharedObjGuard g(r->held.header);
  uint32_t count = 0;
  if (!r->held.lookup(offset, count)) return;
  // A count of 3 becomes 2, while the last one removes the entry, so the map lists just the
  // objects still held. An offset that was never noted is ignored above.
  if (count <= 1) {
    r->held.remove(offset);
  } else {
    *r->held.findOrInsert(offset) = count - 1;
  }
}

void sweepEndedProcesses() {
  SharedList* table = ownerTable();
  if (!table) return;
  const unsigned self = messageProcess().pid;
  std::vector<MsgOwnerRecord*> ended;
  {
    // Taking a record out of the table under its lock claims it: no two processes take over
    // one ended process.
    SharedObjGuard g(table->header);
    for (SharedListNode* n = table->first(); n;) {
      // The successor is read before the node may be removed.
      SharedListNode* next = table->next(n);
      auto* r = rt::existing(sharedAddress<MsgOwnerRecord>(n->value));
      if (r->pid != self && !platform::isProcessAlive(r->pid, r->startTime)) {
        ended.push_back(r);
        table->removeNode(n);
      }
      n = next;
    }
  }
  // The takeover runs after the table's lock is released, since it takes the locks of the client
  // list and of the record's map and may run destroy routines.
  for (MsgOwnerRecord* r : ended) takeOver(r);
}

uint32_t currentClientOrNone() {
  return messageProcess().running ? rt::guarded(0u, [] { return currentClient(); }) : 0u;
}

std::string clientLanguage(uint32_t client) {
  if (!client || !messageProcess().running) return std::string();
  return rt::guarded(std::string(), [&] { return textOf(msgClient(client)->language); });
}

std::string localeLanguage() {
  const char* code = vek::locale::languageCodeOf(0x400);
  return code ? code : "ENU";
}

uint32_t createClient(const char* title, uint32_t attributes) {
  MessageProcess& mp = messageProcess();
  auto* c = static_cast<CVEKmsgClient*>(vek::rt::sharedNew(sizeof(CVEKmsgClient)));
  // Zeroing leaves node at 0, so destroyClient can tell a client that never reached the list.
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  c->header.construct();
  c->header.destroy.routine = rt::vekglibRoutine(rt::kMsgClientDestroy);
  c->ownerStart = uint32_t(mp.startTime);
  c->one = 1;
  c->ownerPid = mp.pid;
  c->attributes = attributes;
  c->title.construct();
  c->language.construct();
  // Counted before anything below can throw: the release in the catch block runs destroyClient,
  // which takes the count back because ownerPid is already set.
  ++mp.clientCount;
  const uint32_t offset = sharedOffset(c);
  try {
    c->title.assign(title);
    if (SharedList* list = clientList()) {
      SharedObjGuard g(list->header);
      // The list stores the offset without a reference of its own; the client stays listed until
      // destroyClient or takeOver unlinks it.
      c->node = sharedOffset(list->addTail(offset));
    }
  } catch (...) {
    releaseShared(offset);
    throw;
  }
  return offset;
}

void setClientLanguage(CVEKmsgClient* client, const char* language) { setLanguage(client, language); }

uint32_t registerProcessClient(const char* title, uint32_t attributes, const char* language, bool loading) {
  MessageProcess& mp = messageProcess();
  std::lock_guard<std::recursive_mutex> g(mp.lock);
  if (!loading && !mp.running) return 0;
  return rt::guarded(0u, [&]() -> uint32_t {
    releaseOrphans();
    sweepEndedProcesses();
    // The calling thread needs its stack before the stacks are collected below, or it would miss
    // the new default thread.
    if (!loading) ensureEventStack();
    const uint32_t client = createClient(title, attributes);
    mp.clients.push_back(client);
    holdShared(client);
    // The language applies to all clients of the process, including sub clients registered
    // earlier, not just to the new one.
    for (uint32_t c : mp.clients) setLanguage(msgClient(c), language);
    const uint32_t thread = createThread(client, "", attributes);
    if (loading) {
      // The start-up thread is kept apart; through it unregisterProcessClient finds the client to
      // fall back to when no registration is left.
      mp.fallbackThread = thread;
      holdShared(thread);
    } else {
      // A client registered while another one is takes its place until it is unregistered:
      // the earlier client and its default threads wait aside, so that puts and the current
      // client both name the newest one and unregistering it gives the earlier one back.
      const bool displacing = !mp.noProcessClient;
      if (displacing) {
        // The references of the displaced pair are neither released nor taken again; they stay
        // held while the pair waits here.
        mp.earlierRegistrations.push_back({mp.processClient, mp.processDefaultThread});
      } else if (mp.processDefaultThread) {
        unholdShared(mp.processDefaultThread);
        releaseShared(mp.processDefaultThread);
      }
      mp.processDefaultThread = thread;
      holdShared(thread);
      // Every OS thread's stack gets the new default thread at its bottom: the registering one
      // the thread itself, the others copies of it.
      const unsigned self = platform::currentThreadId();
      std::vector<std::shared_ptr<msgproc::t_eventstack>> stacks;
      {
        // The stacks are copied out so that stacksLock is not held while threads are cloned and
        // the stacks' own locks are taken; the shared pointers keep each stack alive meanwhile.
        std::lock_guard<std::mutex> s(mp.stacksLock);
        for (const auto& [id, stack] : mp.stacks) stacks.push_back(stack);
      }
      for (const auto& stack : stacks) {
        uint32_t entry = 0;
        if (stack->osThread == self) {
          // The process already owns one reference to this thread as its default thread; its place
          // on the stack needs a second one.
          addRefShared(thread);
          entry = thread;
        } else {
          entry = cloneThread(thread);
        }
        holdShared(entry);
        bool placed = false;
        {
          std::lock_guard<std::mutex> s(stack->lock);
          // Checked under the stack's lock: once the OS thread has ended, nothing may be added,
          // and the entry is given back below.
          if (!stack->ended) {
            if (!displacing) {
              putAtBottom(stack->threads, entry);
            } else if (stack->threads.empty()) {
              // The 0 marks that this stack had no bottom to set aside, so that each displacing
              // registration still leaves one entry to take back.
              stack->earlier.push_back(0);
              stack->threads.push_back(entry);
            } else {
              // The old bottom waits in earlier and the new one takes its place: {D1, A} becomes
              // {D2, A} with D1 set aside. Entries above the bottom are not touched.
              stack->earlier.push_back(stack->threads.front());
              stack->threads.front() = entry;
            }
            placed = true;
          }
        }
        if (!placed) {
          unholdShared(entry);
          releaseShared(entry);
        }
      }
      mp.processClient = client;
      mp.setTitle(title ? title : "");
      mp.noProcessClient = false;
      return client;
    }
    // At start-up noProcessClient is left as it was and no stack is changed, unlike in a
    // registration by the program.
    mp.processClient = client;
    mp.setTitle(title ? title : "");
    return client;
  });
}

int32_t unregisterProcessClient() {
  MessageProcess& mp = messageProcess();
  std::lock_guard<std::recursive_mutex> g(mp.lock);
  if (mp.noProcessClient || !mp.running) return 0;
  releaseOrphans();
  // The client registered before this one, if it is still registered, comes back.
  const bool restoring = !mp.earlierRegistrations.empty();
  const MessageProcess::Registration earlier =
      restoring ? mp.earlierRegistrations.back() : MessageProcess::Registration{};
  if (!restoring) mp.noProcessClient = true;
  std::vector<std::shared_ptr<msgproc::t_eventstack>> stacks;
  {
    std::lock_guard<std::mutex> s(mp.stacksLock);
    for (const auto& [id, stack] : mp.stacks) stacks.push_back(stack);
  }
  for (const auto& stack : stacks) {
    // A stack made after the earlier client was displaced gets its own copy of its default thread.
    uint32_t copy = 0;
    if (restoring) {
      bool needsCopy = false;
      {
        std::lock_guard<std::mutex> s(stack->lock);
        // An empty earlier list means the stack did not take part in the displacement.
        // Registrations need mp.lock, which is held here, so the answer still holds when the copy
        // is placed below.
        needsCopy = stack->earlier.empty() && !stack->ended;
      }
      if (needsCopy) {
        copy = cloneThread(earlier.defaultThread);
        holdShared(copy);
      }
    }
    uint32_t bottom = 0;
    {
      std::lock_guard<std::mutex> s(stack->lock);
      if (!stack->threads.empty()) {
        bottom = stack->threads.front();
        stack->threads.erase(stack->threads.begin());
      }
      if (restoring && !stack->earlier.empty()) {
        // Undoes the exchange made at registration: {D2, A} with D1 set aside becomes {D1, A}
        // again. A 0 taken from the list puts nothing back.
        copy = stack->earlier.back();
        stack->earlier.pop_back();
      }
      if (copy && !stack->ended) {
        putAtBottom(stack->threads, copy);
        // The stack owns the entry now; 0 turns the release after the lock into no action.
        copy = 0;
      }
    }
    unholdShared(copy);
    releaseShared(copy);
    unholdShared(bottom);
    releaseShared(bottom);
  }
  const uint32_t old = mp.processClient;
  // This is the process's own reference to the default thread, separate from those the stacks gave
  // up in the loop.
  unholdShared(mp.processDefaultThread);
  releaseShared(mp.processDefaultThread);
  if (restoring) {
    // The waiting pair moves back together with the references it kept, so nothing is added or
    // held anew.
    mp.earlierRegistrations.pop_back();
    mp.processClient = earlier.client;
    mp.processDefaultThread = earlier.defaultThread;
  } else {
    mp.processClient = mp.fallbackThread ? clientOf(*msgThread(mp.fallbackThread)) : 0;
    mp.processDefaultThread = 0;
  }
  mp.setTitle(mp.processClient ? textOf(msgClient(mp.processClient)->title) : std::string());
  // The old client goes last, when neither the process client nor the title refers to it any more.
  dropProcessClient(old);
  return 1;
}

}  // namespace vek::msgsystem

// ---- start-up ----

namespace vek::startup {
namespace {

void clearStackPointer(void* destination, const void*) { *static_cast<void**>(destination) = nullptr; }

}  // namespace

void messageClientLock() {
  msgsystem::MessageProcess& mp = msgsystem::messageProcess();
  msgsystem::registerMsgRecordRoutine();
  // createClient puts the same routine value into each client's header, so the process that drops
  // the last reference runs its own destroyClient.
  registerSharedRoutine(rt::vekglibRoutine(rt::kMsgClientDestroy), msgsystem::destroyClient);
  msgsystem::registerMessageThreadRoutine();
  msgsystem::msgbuf::registerRoutines();
  mp.pid = platform::currentProcessId();
  mp.startTime = platform::processStartTime(mp.pid);
  mp.stackSlot = rt::tls().allocate(sizeof(void*), nullptr, clearStackPointer, msgsystem::eventStackAtThreadEnd);
}

void messageClientLockRelease() {
  msgsystem::MessageProcess& mp = msgsystem::messageProcess();
  if (mp.stackSlot >= 0) vek::rt::freeTls(mp.stackSlot);
  // -1 marks that there is no slot, so a second release does nothing.
  mp.stackSlot = -1;
}

void messageSystem() {
  rt::createMessageTextCache();
  msgsystem::MessageProcess& mp = msgsystem::messageProcess();
  rt::LibSharedBlock* block = rt::libSharedBlock();
  if (!rt::heapInUse() || !block) return;
  // The count goes from -1 to 0 for the first process of the machine, and only that one empties
  // the buffer table.
  if (platform::atomic::fetchAdd(&block->messageSystemProcesses, 1) + 1 == 0) msgsystem::msgbuf::clearTable();
  const bool started = rt::guarded(false, [&] {
    // The owner record must exist before the client is registered, or holdShared would note
    // nothing and a sweep could not release what this process held.
    msgsystem::createOwnerRecord();
    msgsystem::sweepEndedProcesses();
    mp.running = true;
    return msgsystem::registerProcessClient(msgsystem::kDefaultClientTitle, msgsystem::kDefaultClientAttributes,
                                            nullptr, true) != 0;
  });
  // A failed start is undone here, including the place in the process count taken above.
  if (!started) msgsystem::stopMessageSystem();
}

void messageSystemRelease() {
  rt::deleteMessageTextCache();
  msgsystem::MessageProcess& mp = msgsystem::messageProcess();
  // After a failed start the message system is already stopped; going on would lower the process
  // count twice.
  if (!mp.running) return;
  rt::guarded(0, msgsystem::unregisterProcessClient);
  msgsystem::stopMessageSystem();
}

}  // namespace vek::startup

// ---- what the C interface asks of the clients ----

namespace vek::msgsystem {

uint32_t registerSubClient(const char* title) { return createSubClient(title); }

void unregisterSubClient(uint32_t client) { removeSubClient(client); }

int32_t numberOfClients() {
  SharedList* list = clientList();
  if (!list || !messageProcess().running) return 0;
  // Clients of processes that ended without unloading are taken out first, so they are not
  // counted.
  sweepEndedProcesses();
  SharedObjGuard g(list->header);
  return list->count;
}

void setCurrentClientTitle(const char* title) {
  const SharedRef held = currentClientRef();
  const uint32_t client = held.offset();
  if (!client) return;
  msgClient(client)->title.assign(title);
  MessageProcess& mp = messageProcess();
  std::lock_guard<std::recursive_mutex> g(mp.lock);
  // The process's own copy of the title, which the crash report reads, follows only when the
  // renamed client is the process client.
  if (client == mp.processClient) mp.setTitle(title ? title : "");
}

uint32_t defaultThreadAttributes() {
  SharedRef t = defaultThread();
  return t ? msgThread(t.offset())->attributes : 0u;
}

void setDefaultThreadAttributes(uint32_t attributes) {
  if (SharedRef t = defaultThread()) msgThread(t.offset())->attributes = attributes;
}

void setProcessLanguage(const char* language) {
  MessageProcess& mp = messageProcess();
  std::lock_guard<std::recursive_mutex> g(mp.lock);
  for (uint32_t c : mp.clients) setLanguage(msgClient(c), language);
}

void applyLocaleLanguage() {
  SharedList* list = clientList();
  if (!list || !messageProcess().running) return;
  sweepEndedProcesses();
  const std::string language = localeLanguage();
  // Under the list's lock no other process unlinks a client while it is read.
  SharedObjGuard g(list->header);
  for (SharedListNode* n = list->first(); n; n = list->next(n)) {
    CVEKmsgClient* c = rt::existing(msgClient(n->value));
    // The list is machine-wide, so this also renews clients of other processes, but none whose
    // language was set by name.
    if (c->followsLocale) c->language.assign(language);
  }
}

// ---- the 16-bit forms ----

uint32_t registerClient16(const char* title, uint32_t attributes, const char* language, bool withLanguage,
                          int32_t* error) {
  if (error) *error = 0;
  MessageProcess& mp = messageProcess();
  // lock16 is taken before the process lock, as in unregisterClient16; taking them in opposite
  // orders could deadlock.
  std::lock_guard<std::mutex> g16(mp.lock16);
  std::lock_guard<std::recursive_mutex> g(mp.lock);
  if (!mp.running) return 0;
  return rt::guarded(0u, [&]() -> uint32_t {
    // The first 16-bit program registers one process client for all of them; later ones add just a
    // sub client.
    if (mp.subs16.empty()) {
      mp.client16 = registerProcessClient(k16BitClientTitle, 0, nullptr, false);
      if (!mp.client16) return 0;
    }
    const uint32_t sub = createSubClient(title);
    mp.subs16.push_back(sub);
    if (SharedRef t = defaultThread()) {
      CVEKmsgThread* thread = msgThread(t.offset());
      // Compared before setThreadClient changes the thread's client. The current client moves
      // along only when it was that client, so one chosen separately stays.
      const bool currentWasClient = currentClientOf(*thread) == clientOf(*thread);
      setThreadClient(thread, sub);
      if (currentWasClient) setThreadCurrentClient(thread, sub);
      thread->attributes = attributes;
    }
    CVEKmsgClient* made = rt::existing(msgClient(sub));
    // Replaces the attributes that createSubClient took from the default thread. Without
    // withLanguage the language copied from the process client stays.
    made->attributes = attributes;
    if (withLanguage) setLanguage(made, language);
    return sub;
  });
}

int32_t unregisterClient16() {
  MessageProcess& mp = messageProcess();
  std::lock_guard<std::mutex> g16(mp.lock16);
  std::lock_guard<std::recursive_mutex> g(mp.lock);
  if (mp.subs16.empty() || !mp.running) return 0;
  return rt::guarded(0, [&] {
    // The program that goes is the default thread's current client, else the last registered.
    uint32_t sub = mp.subs16.back();
    if (SharedRef t = defaultThread()) {
      CVEKmsgThread* thread = msgThread(t.offset());
      const uint32_t current = currentClientOf(*thread);
      // With {S1, S2} registered and S1 current, S1 goes and S2 stays; were the current client
      // neither of them, S2 would go. Either way sub is in the list, so the erase below finds it.
      if (std::find(mp.subs16.begin(), mp.subs16.end(), current) != mp.subs16.end()) sub = current;
      setThreadClient(thread, mp.client16);
      setThreadCurrentClient(thread, mp.client16);
    }
    mp.subs16.erase(std::find(mp.subs16.begin(), mp.subs16.end(), sub));
    dropProcessClient(sub);
    if (!mp.subs16.empty()) return VEK_TRUE;
    // The last 16-bit program has gone, so the shared process client goes too, and an earlier
    // registration, if there is one, comes back.
    mp.client16 = 0;
    return unregisterProcessClient();
  });
}

}  // namespace vek::msgsystem
