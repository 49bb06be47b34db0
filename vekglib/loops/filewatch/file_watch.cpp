// File-change notification. Clients, watches and watched files are records in the shared heap,
// so a change declared in one process reaches every watch of the machine: a window client gets a
// posted message, a callback client a call in the thread that registered it, reached through that
// thread's help window. Files that programs outside the system change are seen through a monitor
// of their folders and declared the same way.
#include "loops/filewatch/file_watch.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "files/file_changed.h"
#include "loops/mainloop/help_window.h"
#include "msgsystem/msg_assert.h"
#include "msgsystem/msg_put.h"
#include "paths/host_path.h"
#include "paths/network_names.h"
#include "paths/virtual_drives.h"
#include "platform/endpoint.h"
#include "platform/file_monitor.h"
#include "platform/process.h"
#include "platform/thread_local_key.h"
#include "runtime/export_guard.h"
#include "runtime/prime_table.h"
#include "runtime/shared_heap.h"
#include "runtime/shared_objects_internal.h"
#include "runtime/shared_registry.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/file_watch.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"
#include "vekglib/network_names.h"
#include "vekglib/primes.h"
#include "vekglib/shared_heap.h"
#include "vekglib/shared_objects.h"
#include "vekglib/tls.h"

namespace vek::loops {
namespace {

// Registering puts a client record in the client table; adding a watch links that client to the
// one record kept per canonical file name, through a list on each side. A declaration looks the
// file up, raises its kick id and offers the change to the file's watches in list order, directly,
// by window message or through a client's pending queue. Records name each other by shared-heap
// offset, with 0 for none. The client table's lock is the file-watch lock: where both are needed
// it is taken before the file table's lock, which kickFile gives up during each delivery.
constexpr uint32_t kError = 0x20, kWarning = 0x21, kInfo = 0x40000022;

// One registered client. The watch list's header carries the client's lock and reference count.
struct WatchClient {
  SharedList watches;
  uint32_t ownerPid;  ///< the registering process
  uint32_t entry;     ///< window (endpoint id), or the callback's number in its process
  uint32_t attributes;
  SharedString name;
  // This and the next two fields are filled for callback clients only; a window client keeps them
  // 0, so the comparisons with the current thread fail for it.
  uint32_t threadId;
  uint32_t helpWindow;
  uint32_t privateMessage;
  SharedList pending;      ///< kicks waiting for the client's thread
  uint32_t ownerStart[2];  ///< the registering process's start time
};
// Every process that maps the shared heap reads these records at the same offsets, so a field may
// not move or grow. The start time is kept as two 32-bit words for that reason: it begins at 228,
// where a 64-bit field would be padded to 232 and bring the record to 240 bytes.
static_assert(sizeof(WatchClient) == 236);
static_assert(offsetof(WatchClient, entry) == 76);
static_assert(offsetof(WatchClient, name) == 84);
static_assert(offsetof(WatchClient, pending) == 156);

// Joins one client to one file. clientNode and fileNode are the offsets of its nodes in the two
// lists, kept so that destroyWatch can unlink it without a search. The record's own offset is the
// watch number that callers hold and callbacks receive.
struct WatchItem {
  SharedObjectHeader header;
  uint32_t client;
  uint32_t clientNode;
  uint32_t file;
  uint32_t fileNode;
  uint32_t mode;
  uint32_t tag;
  SharedString name;
};
static_assert(sizeof(WatchItem) == 132);

// Shared by all watches of one canonical name, from whatever process. It goes once its list is
// empty and no kick is running on it.
struct WatchedFile {
  SharedList watches;
  uint32_t signature;  ///< the file as last declared (inode, size, times), to tell a new change
  // 1 while kickFile works on the file. The table lock is open during deliveries, so this flag is
  // what keeps the record from being freed then and turns a second kick into a repeat request.
  uint32_t busy;
  // The watch whose delivery ended last; a change that arrives during a kick copies it to
  // stopWatch.
  uint32_t lastDone;
  uint32_t changedAgain;
  // Where a repeat pass ends, this watch included; 0 makes the pass run over the whole list.
  uint32_t stopWatch;
  SharedString name;
  // 0 until the first kick. kickFile skips 0 when the number wraps, so 0 keeps meaning "no change
  // yet".
  uint32_t kickId;
};
static_assert(sizeof(WatchedFile) == 156);
static_assert(offsetof(WatchedFile, kickId) == 152);

std::atomic<WatchReportHook> g_reportHook{nullptr};

/// One use of the shared memory for the duration of a call.
struct SharedUse {
  SharedUse() { vek::rt::useSharedMemory(); }
  ~SharedUse() { vek::rt::unUseSharedMemory(); }
  SharedUse(const SharedUse&) = delete;
  SharedUse& operator=(const SharedUse&) = delete;
};
std::atomic<uint64_t> g_lookups{0};

void report(const std::string& text, uint32_t attributes) {
  if (WatchReportHook hook = g_reportHook.load()) hook(text, attributes);
  vek::msgsystem::putText(text.c_str(), attributes);
}

// Offset 0 stands for "none" in all the records, so it must become a null pointer and not the
// address that lies at offset 0.
template <class T>
T* at(uint32_t offset) {
  return offset ? sharedAddress<T>(offset) : nullptr;
}

SharedIntMap& clientTable() { return rt::libSharedBlock()->watchClients; }
SharedStringMap& fileTable() { return rt::libSharedBlock()->watchedFiles; }

// Looks the number up without reading the memory it names, so a number that was never a client, or
// no longer is, can be asked about. The answer holds only as long as the caller keeps the lock
// itself.
bool isRegistered(uint32_t client) {
  if (!client) return false;
  SharedObjGuard hold(clientTable().header);
  uint32_t value = 0;
  return clientTable().lookup(client, value);
}

// Stored beside the process id because the system reuses ids: a later process with the same id has
// another start time and does not pass for the owner.
uint64_t ownStart() {
  static const uint64_t start = platform::processStartTime(platform::currentProcessId());
  return start;
}

// Puts the low word first: the words 5 and 1 give 0x100000005.
uint64_t startOf(const WatchClient& c) { return uint64_t(c.ownerStart[0]) | uint64_t(c.ownerStart[1]) << 32; }

bool ownerAlive(const WatchClient& c) { return platform::isProcessAlive(c.ownerPid, startOf(c)); }

// ---- this process's callbacks, and each thread's private message numbers ----

std::mutex g_callbackLock;
// The map is allocated once and never deleted, so it stays usable while the process destroys its
// static objects.
std::map<uint32_t, VEKFileWatchCallback>& callbacks() {
  static auto* map = new std::map<uint32_t, VEKFileWatchCallback>;
  return *map;
}
uint32_t g_nextCallback = 0;

VEKFileWatchCallback callbackOf(uint32_t number) {
  std::lock_guard<std::mutex> hold(g_callbackLock);
  auto it = callbacks().find(number);
  return it == callbacks().end() ? nullptr : it->second;
}

// Created by a thread's first callback client and deleted by destroyClient when the thread's last
// one goes, so null means that this thread has none.
thread_local std::map<uint32_t, uint32_t>* t_dispatch = nullptr;  // private message → client

// ---- files watched from this process, seen through the folder monitor ----

void declareChanged(const std::string& canonical, bool fromMonitor);
std::string canonicalName(const char* path);

std::mutex g_monitorLock;
// One monitor per process, created at the first call; callers hold g_monitorLock and must cope
// with null. Its routine gets a host path, which has to go back to the library's form and be made
// canonical before it can match a key of the file table.
platform::FileMonitor* monitor() {
  static std::unique_ptr<platform::FileMonitor> one = platform::FileMonitor::create([](const std::string& host) {
    vek::rt::syncThread();
    SharedUse use;
    rt::guarded(0, [&] {
      declareChanged(canonicalName(paths::fromHostPath(host).c_str()), true);
      return 0;
    });
  });
  return one.get();
}

std::string hostOf(const std::string& canonical) { return files::toHostPath(canonical); }

// ---- references and destruction ----

void addRef(WatchClient* c) { __atomic_add_fetch(&c->watches.header.refCount, 1, __ATOMIC_ACQ_REL); }

// The last reference frees the record. A client is held by its registration, by each kick on its
// way to its thread and by a running ipcCallback, so a callback may unregister its own client. The
// private message can be given back only in the thread that got it, hence the test of process and
// thread.
void release(WatchClient* c) {
  if (__atomic_sub_fetch(&c->watches.header.refCount, 1, __ATOMIC_ACQ_REL) > 0) return;
  if (c->privateMessage && c->ownerPid == platform::currentProcessId() && c->threadId == platform::currentThreadId())
    vek::loops::unRegCallbackForMsg(c->privateMessage);
  c->pending.removeAll();
  c->watches.removeAll();
  c->name.clear();
  vek::rt::sharedDelete(c);
}

// The caller holds the table lock. A file that is being kicked is left alone; kickFile calls this
// again after it has cleared busy.
void removeFileIfUnused(WatchedFile* f) {
  if (f->watches.count != 0 || __atomic_load_n(&f->busy, __ATOMIC_ACQUIRE)) return;
  // The table entry goes first, because the key is read from the name that is cleared below.
  fileTable().remove(f->name.c_str());
  f->watches.removeAll();
  f->name.clear();
  vek::rt::sharedDelete(f);
}

// Unlinks a watch from its client and its file and frees it; the file-watch lock is held.
void destroyWatch(WatchItem* w) {
  auto* c = at<WatchClient>(w->client);
  auto* f = at<WatchedFile>(w->file);
  SharedObjGuard table(fileTable().header);
  const uint32_t self = sharedOffset(w);
  if (c) {
    {
      // Kicks still queued for this watch would name freed memory, so they are taken out here,
      // each with the client reference that deliverKick added. The registration's own reference
      // keeps the client alive meanwhile.
      SharedObjGuard queue(c->pending.header);
      for (SharedListNode* n = c->pending.first(); n;) {
        // The next node is fetched before removeNode can free this one.
        SharedListNode* next = c->pending.next(n);
        if (n->value == self) {
          c->pending.removeNode(n);
          release(c);  // the queued kick's reference
        }
        n = next;
      }
    }
    // The stored node is used only if it still carries this watch; otherwise unlinking it would
    // take another watch off the list.
    if (SharedListNode* n = at<SharedListNode>(w->clientNode); n && n->value == self) {
      c->watches.removeNode(n);
    } else {
      vek::msgsystem::assertMessage("VEKfileWatch: Deleting Watch not found in Clients list.", kError);
    }
  }
  if (f) {
    if (SharedListNode* n = at<SharedListNode>(w->fileNode); n && n->value == self) {
      f->watches.removeNode(n);
    } else {
      vek::msgsystem::assertMessage("VEKfileWatch: Deleting Watch not found in file database.", kError);
    }
    {
      std::lock_guard<std::mutex> hold(g_monitorLock);
      // Only the owner's process asked its monitor for the file in addWatch, so only there is the
      // request withdrawn. This must come before removeFileIfUnused, which may free the name read
      // here.
      if (platform::FileMonitor* m = monitor(); m && c && c->ownerPid == platform::currentProcessId())
        m->unwatch(hostOf(f->name.c_str()));
    }
    removeFileIfUnused(f);
  }
  w->name.clear();
  vek::rt::sharedDelete(w);
}

// Takes a client out of the table and frees its watches; the file-watch lock is held.
void destroyClient(WatchClient* c) {
  const uint32_t self = sharedOffset(c);
  // Leaving the table comes first and decides who cleans up: a second call for the same client
  // finds nothing and stops before it reads the record.
  if (!clientTable().remove(self)) return;
  while (SharedListNode* n = c->watches.first()) destroyWatch(at<WatchItem>(n->value));
  if (t_dispatch && c->threadId == platform::currentThreadId() && c->ownerPid == platform::currentProcessId()) {
    t_dispatch->erase(c->privateMessage);
    if (t_dispatch->empty()) {
      delete t_dispatch;
      t_dispatch = nullptr;
    }
  }
  // Read now, because release may free the record. The use of the shared memory was taken by the
  // registering process, so a process that sweeps away a dead client must not give up one of its
  // own.
  const bool ownUse = c->ownerPid == platform::currentProcessId();
  release(c);
  if (ownUse) vek::rt::unUseSharedMemory();
}

void destroyClientLocked(WatchClient* c) {
  SharedObjGuard hold(clientTable().header);
  destroyClient(c);
}

// Clients whose process has ended go (their windows and threads with them).
void sweepDeadClients() {
  // The offsets are collected first and destroyed afterwards, since removing entries during the
  // walk would upset its position. The caller holds the client table's lock.
  std::vector<uint32_t> dead;
  uint32_t position = clientTable().startPosition(), key = 0, value = 0;
  while (position) {
    clientTable().nextAssoc(position, key, value);
    if (auto* c = at<WatchClient>(value); c && !ownerAlive(*c)) dead.push_back(value);
  }
  for (uint32_t offset : dead) destroyClient(at<WatchClient>(offset));
}

// ---- delivery ----

bool callDirect(WatchClient* c, uint32_t wParam, WatchItem* w) {
  VEKFileWatchCallback routine = callbackOf(c->entry);
  if (!routine) {
    report(std::string("VEKfileWatch: User callback function of ") + c->name.c_str() +
               " was not a valid code segment on change of " + w->name.c_str() + "\nDestroying client...",
           kWarning);
    destroyClientLocked(c);
    return false;
  }
  if (!routine(wParam, sharedOffset(w))) {
    report(std::string("VEKfileWatch: User callback of ") + c->name.c_str() + " returned FALSE on change of " +
               w->name.c_str(),
           kWarning);
    return false;
  }
  return true;
}

// Chooses the way to the client: a posted message for a window, a plain call when the client
// belongs to this very thread, otherwise the pending queue and the help window. postMessage
// answers -1 for success.
void deliverKick(WatchClient* c, uint32_t wParam, WatchItem* w) {
  const uint32_t watch = sharedOffset(w);
  if (c->attributes & FWE_WndMsg) {
    if (vek::loops::postMessage(c->entry, fileWatchMessage(), wParam, watch) == -1) return;
    report(
        std::string("VEKfileWatch: PostMessage failed posting change of ") + w->name.c_str() + " to " + c->name.c_str(),
        kWarning);
    // A failed post alone does not end the client, as the window may still exist; only a window
    // that is gone does.
    if (!vek::loops::isWindow(c->entry)) {
      report(std::string("The Window to recieve VEKfileWatch messages for ") + c->name.c_str() +
                 " was invalid. \nDestroying client...",
             kWarning);
      destroyClientLocked(c);
    }
    return;
  }
  if (c->ownerPid == platform::currentProcessId() && c->threadId == platform::currentThreadId()) {
    callDirect(c, wParam, w);
    return;
  }
  if (!ownerAlive(*c)) {  // its process ended without unregistering
    destroyClientLocked(c);
    return;
  }
  // This reference belongs to the kick and travels with it: deliverPostedKick gives it back, or
  // destroyWatch if the watch goes first, or the failure path below.
  addRef(c);
  bool post = true;
  if (wParam == 1) {
    SharedObjGuard queue(c->pending.header);
    // One message is enough for a whole queue, because ipcCallback empties it. With three kicks
    // before the thread gets to its messages, the first finds a count of 0 and posts, the other
    // two only add themselves.
    post = c->pending.count == 0;
    c->pending.addTail(watch);
  }
  if (!post) return;
  // An lParam of 0 means "empty the queue"; any other value is the single watch to deliver.
  if (vek::loops::postMessage(c->helpWindow, c->privateMessage, wParam, wParam == 1 ? 0 : watch) == -1) return;
  if (wParam == 1) {
    SharedObjGuard queue(c->pending.header);
    // The post failed, so the entry is taken back. If it stayed, the count would not be 0 for the
    // next kick, which would then post nothing.
    if (SharedListNode* n = c->pending.find(watch)) {
      c->pending.removeNode(n);
    }
  }
  release(c);
  if (vek::loops::isWindow(c->helpWindow))
    report(std::string("VEKfileWatch: IPC PostMessage for user callback function of ") + c->name.c_str() + "(" +
               std::to_string(sharedOffset(c)) + ") failed on change of " + w->name.c_str(),
           kWarning);
  else
    destroyClientLocked(c);
}

// The watch may have been removed between the post and now, so its number is tested in steps:
// inside the shared heap, owned by this client, still in its list. The kick's reference is given
// back whether or not the routine ran, and last, since callDirect may destroy the client.
bool deliverPostedKick(WatchClient* c, uint32_t watch) {
  auto* w = vek::rt::isSharedAddress(sharedAddress<void>(watch), sizeof(WatchItem)) ? at<WatchItem>(watch) : nullptr;
  if (w && w->client == sharedOffset(c) && c->watches.find(watch)) callDirect(c, 1, w);
  release(c);
  return true;
}

intptr_t ipcCallback(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  SharedUse use;
  (void)wParam;
  auto it = t_dispatch ? t_dispatch->find(message) : std::map<uint32_t, uint32_t>::iterator();
  // t_dispatch is tested first because the iterator made for a null map must not be compared with
  // anything.
  if (!t_dispatch || it == t_dispatch->end()) {
    report("Internal Error: FileWatch IPCCallback ClientIPCDispList.Lookup failed for msg " +
               std::to_string(int32_t(message)),
           kError);
    return 0;
  }
  auto* c = at<WatchClient>(it->second);
  if (lParam) return deliverPostedKick(c, uint32_t(lParam)) ? -1 : 0;
  // Holds the client while the queue is emptied: a routine may unregister it, and the loop still
  // reads its queue afterwards.
  addRef(c);
  for (;;) {
    uint32_t watch = 0;
    {
      SharedObjGuard queue(c->pending.header);
      if (c->pending.count == 0) break;
      // Off the queue before delivery, so destroyWatch cannot find the entry and give its
      // reference back a second time. The queue's lock is open again while the routine runs.
      watch = c->pending.removeHead();
    }
    deliverPostedKick(c, watch);
  }
  release(c);
  return -1;
}

// ---- kicks ----

bool inFileList(WatchedFile* f, uint32_t watch) { return f->watches.find(watch) != nullptr; }

// Kicks every watch of a file; the table lock is held and released around each delivery.
void kickFile(WatchedFile* f) {
  // Readers take the kick id without the table lock.
  const uint32_t kickId = __atomic_load_n(&f->kickId, __ATOMIC_RELAXED);
  // After 0xFFFFFFFF comes 1. The id is raised even when the file is already busy, so readers see
  // that change too.
  __atomic_store_n(&f->kickId, kickId == 0xFFFFFFFFu ? 1 : kickId + 1, __ATOMIC_RELEASE);
  // A change declared during a kick of the same file, perhaps by a callback, is handed to the
  // running kick. With watches A, B, C and a change during B's delivery, lastDone is A: the
  // running pass still reaches C, and the repeat pass ends after A.
  if (__atomic_exchange_n(&f->busy, 1u, __ATOMIC_ACQ_REL) == 1) {
    f->changedAgain = 1;
    f->stopWatch = f->lastDone;
    report("VEKfileWatch: File marked changed during change notification. Is there really a change???", kInfo);
    return;
  }
  f->stopWatch = 0;
  do {
    f->changedAgain = 0;
    // Deliveries may add or remove watches, so the pass runs over a copy of the numbers and asks
    // before each one whether it is still listed.
    std::vector<uint32_t> snapshot;
    // If the stop watch has been removed meanwhile, the repeat pass covers the whole list.
    const bool stopListed = f->stopWatch && inFileList(f, f->stopWatch);
    for (SharedListNode* n = f->watches.first(); n; n = f->watches.next(n)) {
      snapshot.push_back(n->value);
      if (stopListed && n->value == f->stopWatch) break;
    }
    for (uint32_t watch : snapshot) {
      if (!inFileList(f, watch)) continue;
      auto* w = at<WatchItem>(watch);
      // A routine may add or remove watches, and ending a client takes the file-watch lock, which
      // comes before this one in the order of locks; holding it here could deadlock.
      SharedObjUnlock(&fileTable().header);
      try {
        if (auto* c = at<WatchClient>(w->client)) deliverKick(c, 1, w);
      } catch (...) {
        vek::msgsystem::assertMessage("Exception caught from FileWatch Kick", kError);
      }
      SharedObjLock(&fileTable().header);
      f->lastDone = watch;
    }
  } while (f->changedAgain);
  __atomic_store_n(&f->busy, 0u, __ATOMIC_RELEASE);
  removeFileIfUnused(f);
}

// Gives an empty string when the path cannot be resolved; addWatch and declareChanged both refuse
// that.
std::string canonicalName(const char* path) {
  int32_t error = 0;
  const std::string name = vek::paths::GetCanonicalName(path ? path : "", 0, &error);
  if (error) return std::string();
  // Both separators are taken in paths: one spelling of each file is the table's key.
  std::string key(name);
  for (char& c : key)
    if (c == '/') c = '\\';
  return key;
}

void declareChanged(const std::string& canonical, bool fromMonitor) {
  // With no file watched anywhere, a declaration costs one atomic read and no lock.
  if (canonical.empty() || __atomic_load_n(&fileTable().count, __ATOMIC_ACQUIRE) == 0) return;
  SharedObjGuard table(fileTable().header);
  ++g_lookups;
  uint32_t offset = 0;
  if (!fileTable().lookup(canonical.c_str(), offset)) return;
  auto* f = at<WatchedFile>(offset);
  // Each change is declared once: by the program that made it, or by the first monitor to see it.
  const uint32_t signature = platform::fileSignature(hostOf(canonical));
  // A program that saves a file and declares it stores the new signature, so the monitors that
  // notice the same save afterwards find it equal and stay silent. A declaration by a program is
  // passed on even if the signature is the same.
  if (fromMonitor && signature == f->signature) return;
  f->signature = signature;
  kickFile(f);
}

}  // namespace

WatchReportHook setWatchReportHookForTesting(WatchReportHook hook) { return g_reportHook.exchange(hook); }
uint64_t watchedFileLookups() { return g_lookups.load(); }
int32_t watchClientCount() {
  SharedUse use;
  SharedObjGuard hold(clientTable().header);
  return clientTable().count;
}
void setKickIdForTesting(uint32_t watch, uint32_t kickId) {
  SharedUse use;
  if (auto* w = at<WatchItem>(watch))
    if (auto* f = at<WatchedFile>(w->file)) __atomic_store_n(&f->kickId, kickId, __ATOMIC_RELEASE);
}

// Gives -1 for success and 0 for failure. The outputs are reset before any test, and the message
// number is given even when the registration then fails.
int32_t registerClient(uint32_t* client, uintptr_t entry, uint32_t* messageNumber, uint32_t attributes, int32_t* error,
                       const char* name) {
  if (client) *client = 0;
  if (error) *error = 0;
  if (messageNumber) *messageNumber = fileWatchMessage();
  if (!client) return 0;
  if (!entry) {
    vek::msgsystem::assertMessage("FileWatchRegClient: Entry undef", kError);
    return 0;
  }
  const bool window = attributes & FWE_WndMsg;
  std::string clientName = name ? name : "";
  if (clientName.empty()) {
    char buffer[64];
    if (window)
      clientName = "Window " + std::to_string(uint32_t(entry));
    else {
      std::snprintf(buffer, sizeof buffer, "callback 0x%.8X in thread 0x%.8X", uint32_t(entry),
                    platform::currentThreadId());
      clientName = buffer;
    }
  }
  if (window && !vek::loops::isWindow(uint32_t(entry))) {
    report("VEKfileWatch: Registred callback of " + clientName + " is not a valid Window handle", kError);
    return 0;
  }
  SharedObjGuard hold(clientTable().header);
  // Clients of ended processes go before a new one is added; the lock taken above covers both
  // steps.
  sweepDeadClients();
  auto* c = static_cast<WatchClient*>(vek::rt::sharedNew(sizeof(WatchClient)));
  if (!c) return 0;
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  c->watches.construct(10);
  c->pending.construct(10);
  c->name.construct(clientName.c_str());
  c->attributes = attributes;
  // The registering process holds the client's use of the shared memory; when it has ended,
  // the client goes.
  c->ownerPid = platform::currentProcessId();
  c->ownerStart[0] = uint32_t(ownStart());
  c->ownerStart[1] = uint32_t(ownStart() >> 32);
  if (window) {
    c->entry = uint32_t(entry);
  } else {
    {
      std::lock_guard<std::mutex> lock(g_callbackLock);
      // A routine's address means nothing in another process, so the shared record carries a
      // number, counted from 1, and the address stays in this process's map.
      c->entry = ++g_nextCallback;
      callbacks()[c->entry] = reinterpret_cast<VEKFileWatchCallback>(entry);
    }
    c->threadId = platform::currentThreadId();
    // The help window and message belong to the calling thread, so the routine will run in the
    // thread that registers. On failure the record is not yet in the table and release alone
    // disposes of it.
    if (vek::loops::callbackForNewMsg(&c->helpWindow, &c->privateMessage, ipcCallback) != -1) {
      release(c);
      return 0;
    }
    if (!t_dispatch) t_dispatch = new std::map<uint32_t, uint32_t>;
    (*t_dispatch)[c->privateMessage] = sharedOffset(c);
  }
  *clientTable().findOrInsert(sharedOffset(c)) = sharedOffset(c);
  // Outlasts this call, unlike the SharedUse of fileWatchRegClient; destroyClient gives it back.
  vek::rt::useSharedMemory();
  *client = sharedOffset(c);
  return -1;
}

int32_t addWatch(uint32_t client, uint32_t* watch, const char* file, uint32_t mode, uint32_t tag, int32_t* error,
                 const char* watchName) {
  if (error) *error = 0;
  if (watch) *watch = 0;
  if (!isRegistered(client)) {
    report("Use of a non-registred VEKfileWatch client", kError);
    return 0;
  }
  const std::string canonical = canonicalName(file ? file : "");
  if (canonical.empty() || !watch) return 0;
  auto* c = at<WatchClient>(client);
  SharedObjGuard hold(clientTable().header);
  uint32_t fileOffset = 0;
  WatchedFile* f = nullptr;
  {
    SharedObjGuard table(fileTable().header);
    if (fileTable().lookup(canonical.c_str(), fileOffset)) {
      f = at<WatchedFile>(fileOffset);
    } else {
      f = static_cast<WatchedFile*>(vek::rt::sharedNew(sizeof(WatchedFile)));
      if (!f) return 0;
      std::memset(static_cast<void*>(f), 0, sizeof *f);
      f->watches.construct(10);
      f->name.construct(canonical.c_str());
      // The state at the first watch is the baseline, so a monitor event that finds the file
      // unchanged since then kicks nobody.
      f->signature = platform::fileSignature(hostOf(canonical));
      *fileTable().findOrInsert(canonical.c_str()) = sharedOffset(f);
      SharedStringMap& t = fileTable();
      // Keeps the chains short as files are added: with 101 buckets the table grows at 202 files,
      // to the first prime not below 202 * 5 / 4 + 37 = 289, which is 293.
      if (uint32_t(t.count) >= 2 * t.bucketCount)
        t.setBucketCount(uint32_t(vek::rt::firstPrimeNotBelow(int32_t(uint32_t(t.count) * 5 / 4 + 37))));
    }
  }
  auto* w = static_cast<WatchItem*>(vek::rt::sharedNew(sizeof(WatchItem)));
  if (!w) return 0;
  std::memset(static_cast<void*>(w), 0, sizeof *w);
  w->header.construct();
  w->client = client;
  w->file = sharedOffset(f);
  w->mode = mode;
  w->tag = tag;
  w->name.construct(watchName && *watchName ? watchName : canonical.c_str());
  SharedListNode* cn = nullptr;
  SharedListNode* fn = nullptr;
  {
    // kickFile walks the file's list under this lock, so the watch is linked under it, after its
    // fields are filled.
    SharedObjGuard table(fileTable().header);
    cn = c->watches.addTail(sharedOffset(w));
    fn = f->watches.addTail(sharedOffset(w));
  }
  if (!cn || !fn) vek::msgsystem::assertMessage("VEKfileWatch: Adding watch to lists didn't work ???", kError);
  w->clientNode = cn ? sharedOffset(cn) : 0;
  w->fileNode = fn ? sharedOffset(fn) : 0;
  {
    std::lock_guard<std::mutex> lock(g_monitorLock);
    // The monitor of the client's own process watches the folder; destroyWatch withdraws the
    // request under the same condition.
    if (platform::FileMonitor* m = monitor(); m && c->ownerPid == platform::currentProcessId())
      m->watch(hostOf(canonical));
  }
  *watch = sharedOffset(w);
  return -1;
}

void declareFileChanged(const std::string& path) {
  SharedUse use;
  declareChanged(canonicalName(path.c_str()), false);
}

}  // namespace vek::loops

namespace {

// The file layer declares through the watch from here on.
const bool g_declarer = (vek::files::setFileChangedRoutine(vek::loops::declareFileChanged), true);

// Takes 0 or the number of a live watch; only 0 is turned away.
vek::loops::WatchItem* watchItem(uint32_t watch) {
  return watch ? vek::sharedAddress<vek::loops::WatchItem>(watch) : nullptr;
}

int32_t giveField(uint32_t watch, uint32_t* out, uint32_t vek::loops::WatchItem::*field) {
  if (out) *out = 0;
  auto* w = watchItem(watch);
  if (!w) return 0;
  if (out) *out = w->*field;
  return -1;
}

// Runs `work` on a registered client under the file-watch lock: -1, or 0 after `misuse`.
template <class F>
int32_t withRegisteredClient(uint32_t client, const char* misuse, F&& work) {
  return vek::rt::guarded(0, [&] {
    // Held until the work is done, so the client cannot be unregistered between the lookup and its
    // use.
    vek::SharedObjGuard hold(vek::loops::clientTable().header);
    uint32_t value = 0;
    if (!vek::loops::clientTable().lookup(client, value)) {
      vek::loops::report(misuse, vek::loops::kError);
      return 0;
    }
    work(vek::sharedAddress<vek::loops::WatchClient>(client));
    return -1;
  });
}

}  // namespace

namespace vek::loops {

int32_t fileWatchRegClient(uint32_t* client, uintptr_t entry, uint32_t* messageNumber, uint32_t attributes,
                           uint32_t reserved, int32_t* error, const char* name) {
  SharedUse use;
  (void)reserved;
  vek::rt::syncThread();
  return vek::rt::guarded(0, [&] { return registerClient(client, entry, messageNumber, attributes, error, name); });
}

int32_t fileWatchUnRegClient(uint32_t client) {
  SharedUse use;
  vek::rt::syncThread();
  if (!client) return -1;
  return withRegisteredClient(client, "Unregistring a non-registred VEKfileWatch client", destroyClient);
}

int32_t fileWatchGetClientAttrs(uint32_t client, uint32_t* attributes) {
  SharedUse use;
  if (attributes) *attributes = 0;
  if (!client) return 0;
  if (!isRegistered(client)) {
    report("Using a non-registred VEKfileWatch client", kError);
    return 0;
  }
  if (attributes) *attributes = vek::sharedAddress<WatchClient>(client)->attributes;
  return -1;
}

const char* fileWatchGetClientName(uint32_t client) {
  SharedUse use;
  if (!client) return nullptr;
  if (!isRegistered(client)) {
    report("Using a non-registred VEKfileWatch client", kError);
    return nullptr;
  }
  return vek::rt::setResultA(1, vek::sharedAddress<WatchClient>(client)->name.c_str());
}

uint32_t fileWatchMsgNo() { return fileWatchMessage(); }

int32_t fileWatchAddItem(uint32_t client, uint32_t* watch, const char* file, uint32_t mode, uint32_t tag,
                         uint32_t reserved, int32_t* error, const char* watchName) {
  (void)reserved;
  vek::rt::syncThread();
  return vek::rt::guarded(0, [&] { return addWatch(client, watch, file, mode, tag, error, watchName); });
}

int32_t fileWatchRemoveItem(uint32_t watch) {
  SharedUse use;
  vek::rt::syncThread();
  if (!watch) return -1;
  return vek::rt::guarded(0, [&] {
    vek::SharedObjGuard hold(clientTable().header);
    destroyWatch(vek::sharedAddress<WatchItem>(watch));
    return -1;
  });
}

int32_t fileWatchFileChanged(const char* path, VEKVirtContext context) {
  SharedUse use;
  vek::rt::syncThread();
  if (!path) return -1;
  int32_t error = 0;
  const std::string real = context
                               ? vek::paths::TransContextVirtDriveA(
                                     reinterpret_cast<vek::paths::CVirtClientCx*>(context), path, 0x80000000u, error)
                               : vek::paths::TransVirtDriveA(path, 0x80000000u, error);
  vek::rt::guarded(0, [&] {
    vek::loops::declareFileChanged(real);
    return 0;
  });
  return -1;
}

int32_t fileWatchGetWatchClient(uint32_t watch, uint32_t* client) {
  SharedUse use;
  return giveField(watch, client, &WatchItem::client);
}
int32_t fileWatchGetWatchMode(uint32_t watch, uint32_t* mode) { return giveField(watch, mode, &WatchItem::mode); }
int32_t fileWatchGetWatchTag(uint32_t watch, uint32_t* tag) { return giveField(watch, tag, &WatchItem::tag); }

int32_t fileWatchGetWatchKickID(uint32_t watch, uint32_t* kickId) {
  SharedUse use;
  if (kickId) *kickId = 0;
  auto* w = watchItem(watch);
  if (!w) return 0;
  if (kickId) *kickId = __atomic_load_n(&vek::sharedAddress<WatchedFile>(w->file)->kickId, __ATOMIC_ACQUIRE);
  return -1;
}

// Orders two ids by their signed difference, which survives the wrap: 1 against 0xFFFFFFFF gives
// 2, so 1 is the later. This holds while the ids are less than 2^31 apart. 0, a file not yet
// kicked, comes before every other id.
int32_t fileWatchCompareKickIDs(uint32_t a, uint32_t b) {
  if (a == 0) return b != 0 ? -1 : 0;
  if (b == 0) return 1;
  return int32_t(a - b);
}

const char* fileWatchGetWatchName(uint32_t watch) {
  SharedUse use;
  auto* w = watchItem(watch);
  return w ? vek::rt::setResultA(1, w->name.c_str()) : nullptr;
}

const char* fileWatchGetFileName(uint32_t watch) {
  SharedUse use;
  auto* w = watchItem(watch);
  return w ? vek::rt::setResultA(1, vek::sharedAddress<WatchedFile>(w->file)->name.c_str()) : nullptr;
}

int32_t fileWatchSetClientNameW(uint32_t client, const char16_t* name) {
  SharedUse use;
  vek::rt::syncThread();
  if (!client) return -1;
  const std::string text = name ? vek::cp::wideToAnsi(name) : std::string();
  return withRegisteredClient(client, "Changing name of a non-registred VEKfileWatch client",
                              [&](WatchClient* c) { c->name.assign(text); });
}

int32_t fileWatchAddItemW(uint32_t client, uint32_t* watch, const char16_t* file, uint32_t mode, uint32_t tag,
                          uint32_t reserved, int32_t* error, const char16_t* watchName) {
  const std::string f = file ? vek::cp::wideToAnsi(file) : std::string();
  const std::string n = watchName ? vek::cp::wideToAnsi(watchName) : std::string();
  // A null name stays null, so addWatch still applies its default.
  return FileWatchAddItem(client, watch, file ? f.c_str() : nullptr, mode, tag, reserved, error,
                          watchName ? n.c_str() : nullptr);
}

int32_t fileWatchFileChangedW(const char16_t* path, VEKVirtContext context) {
  if (!path) return -1;
  return FileWatchFileChanged(vek::cp::wideToAnsi(path).c_str(), context);
}

// Unlike fileWatchFileChanged it does not translate virtual drives, and it holds the file-watch
// lock during the declaration.
int32_t fileWatchFileChangedThunk(const char* path) {
  SharedUse use;
  vek::rt::syncThread();
  if (!path || __atomic_load_n(&fileTable().count, __ATOMIC_ACQUIRE) == 0) return -1;
  vek::rt::guarded(0, [&] {
    vek::SharedObjGuard hold(clientTable().header);
    vek::loops::declareFileChanged(path);
    return 0;
  });
  return -1;
}

// The -1 is also the start position: stored in a uint32_t it is the 0xFFFFFFFF that
// nextWatchedFile expects first.
int32_t firstWatchedFilePosition() { return fileTable().startPosition() ? -1 : 0; }

uint32_t nextWatchedFile(uint32_t* position, const char** name) {
  SharedUse use;
  if (name) *name = nullptr;
  if (!position || !*position) return 0;
  vek::SharedObjGuard table(fileTable().header);
  // The table may have emptied since the start position was given; the walk then ends with
  // position 0.
  if (*position == 0xFFFFFFFFu && !fileTable().startPosition()) {
    *position = 0;
    return 0;
  }
  const vek::SharedString* key = nullptr;
  uint32_t value = 0;
  fileTable().nextAssoc(*position, key, value);
  if (name && key) *name = vek::rt::setResultA(1, key->c_str());
  return value;
}

uint32_t firstFileClientPosition(uint32_t file) {
  SharedUse use;
  auto* f = file ? vek::sharedAddress<WatchedFile>(file) : nullptr;
  vek::SharedListNode* n = f ? f->watches.first() : nullptr;
  return n ? vek::sharedOffset(n) : 0;
}

// The position is a list node's offset, moved on before the watch is read. A null name can also
// mean a watch without a client, so the end is told by position 0. The name points into the
// client's record and lasts no longer than that.
const char* nextFileClient(uint32_t reserved, uint32_t* position) {
  SharedUse use;
  (void)reserved;
  if (!position || !*position) return nullptr;
  const auto* n = vek::rt::existing(vek::sharedAddress<vek::SharedListNode>(*position));
  *position = n->next;
  auto* w = vek::sharedAddress<WatchItem>(n->value);
  if (!w) return nullptr;
  auto* c = w->client ? vek::sharedAddress<WatchClient>(w->client) : nullptr;
  return c ? c->name.c_str() : nullptr;
}

}  // namespace vek::loops
