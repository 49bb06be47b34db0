// The message system's clients and message threads in the shared heap, and what each process
// keeps of them: its client list, the event stacks of its OS threads and the references it holds.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "msgsystem/msg_record.h"
#include "platform/atomic_word.h"
#include "runtime/export_guard.h"
#include "runtime/shared_heap.h"
#include "vekglib/shared_heap.h"
#include "vekglib/shared_objects.h"

namespace vek::msgsystem {

/// A named producer of messages; listed machine-wide.
struct CVEKmsgClient {
  SharedObjectHeader header;
  uint32_t ownerStart;  ///< low 32 bits of the start time of the process that made it
  int32_t one;
  uint32_t ownerPid;  ///< the process that made it
  uint32_t attributes;
  SharedString title;
  SharedString language;  ///< three-letter code, e.g. "ENU"
  int32_t followsLocale;  ///< 1 when the language was taken from the user's locale
  uint32_t node;          ///< its node in the machine-wide client list, 0 once unlinked
};
static_assert(offsetof(CVEKmsgClient, one) == 52);
static_assert(offsetof(CVEKmsgClient, ownerPid) == 56);
static_assert(offsetof(CVEKmsgClient, attributes) == 60);
static_assert(offsetof(CVEKmsgClient, title) == 64);
static_assert(offsetof(CVEKmsgClient, language) == 124);
static_assert(offsetof(CVEKmsgClient, followsLocale) == 184);
static_assert(offsetof(CVEKmsgClient, node) == 188);
static_assert(sizeof(CVEKmsgClient) == 192);

/// A named context through which messages are put; not an OS thread.
struct CVEKmsgThread {
  SharedObjectHeader header;
  uint32_t unused48;
  int32_t one;
  uint32_t client;         ///< a reference is held
  uint32_t currentClient;  ///< on whose behalf it reports; a reference is held
  SharedString name;
  uint32_t attributes;
  SharedList collected;  ///< message offsets, each holding a reference
  uint32_t unused200;
  uint32_t firstError;  ///< the first error or critical error since creation or reset
};
static_assert(offsetof(CVEKmsgThread, one) == 52);
static_assert(offsetof(CVEKmsgThread, client) == 56);
static_assert(offsetof(CVEKmsgThread, currentClient) == 60);
static_assert(offsetof(CVEKmsgThread, name) == 64);
static_assert(offsetof(CVEKmsgThread, attributes) == 124);
static_assert(offsetof(CVEKmsgThread, collected) == 128);
static_assert(offsetof(CVEKmsgThread, collected) + offsetof(SharedList, head) == 176);
static_assert(offsetof(CVEKmsgThread, collected) + offsetof(SharedList, count) == 184);
static_assert(offsetof(CVEKmsgThread, firstError) == 204);
static_assert(sizeof(CVEKmsgThread) == 208);

inline CVEKmsgClient* msgClient(uint32_t offset) { return sharedAddress<CVEKmsgClient>(offset); }
inline CVEKmsgThread* msgThread(uint32_t offset) { return sharedAddress<CVEKmsgThread>(offset); }
/// A thread's client fields, which other OS threads may replace at any time.
inline uint32_t clientOf(const CVEKmsgThread& t) { return platform::atomic::load(&t.client); }
inline uint32_t currentClientOf(const CVEKmsgThread& t) { return platform::atomic::load(&t.currentClient); }

/// Reference counting of clients and threads by offset; 0 is ignored.
void addRefShared(uint32_t offset);
int32_t releaseShared(uint32_t offset);

/// One counted reference for the length of a call.
class SharedRef {
 public:
  SharedRef() = default;
  /// Takes over a reference the caller holds.
  static SharedRef adopt(uint32_t offset);
  /// Adds a reference of its own.
  static SharedRef share(uint32_t offset);
  SharedRef(SharedRef&& other) noexcept : offset_(other.offset_) { other.offset_ = 0; }
  SharedRef& operator=(SharedRef&& other) noexcept;
  ~SharedRef();
  SharedRef(const SharedRef&) = delete;
  SharedRef& operator=(const SharedRef&) = delete;

  uint32_t offset() const { return offset_; }
  explicit operator bool() const { return offset_ != 0; }
  /// Gives the reference up to the caller.
  uint32_t detach();

 private:
  uint32_t offset_ = 0;
};

// ---- clients ----

/// Language of a client: "" follows the user's locale.
std::string localeLanguage();
/// A new client of this process (reference count 1), appended to the machine-wide list.
uint32_t createClient(const char* title, uint32_t attributes);
void setClientLanguage(CVEKmsgClient* client, const char* language);

// ---- message threads ----

/// A new thread of `client` (0: the current client); the caller owns the reference.
uint32_t createThread(uint32_t client, const char* name, uint32_t attributes);
/// A thread like `thread` without collected messages or first error.
uint32_t cloneThread(uint32_t thread);
/// Replaces the thread's current client (0: the current client).
void setThreadCurrentClient(CVEKmsgThread* thread, uint32_t client);
/// Replaces the thread's client.
void setThreadClient(CVEKmsgThread* thread, uint32_t client);
/// Keeps `message` in the thread's collected messages; the caller has added the reference.
void collect(CVEKmsgThread* thread, uint32_t message);
/// Lets go of the collected messages and the first error.
void resetThread(CVEKmsgThread* thread);

// ---- what a process keeps ----

namespace msgproc {

/// The message threads of one OS thread in push order: the bottom is its default message
/// thread, the top its current one. Each entry holds a reference.
struct t_eventstack {
  std::mutex lock;
  std::vector<uint32_t> threads;
  /// The default threads that a later registration of the process client took off the bottom,
  /// oldest first, each holding a reference (0 where the stack had none); unregistering puts the
  /// last one back.
  std::vector<uint32_t> earlier;
  unsigned osThread = 0;
  bool ended = false;
};

}  // namespace msgproc

struct MessageProcess {
  std::recursive_mutex lock;         ///< the message lock: registering, unregistering, making stacks
  std::atomic<bool> running{false};  ///< between start-up and unload, with the shared heap in use
  bool loading = false;
  std::atomic<bool> noProcessClient{true};
  uint32_t processClient = 0;
  uint32_t fallbackThread = 0;        ///< the default client's default thread
  uint32_t processDefaultThread = 0;  ///< default thread of the registered process client
  /// Process clients registered before the current one and not unregistered yet, oldest first,
  /// with their default threads (the process holds a reference to each thread).
  struct Registration {
    uint32_t client;
    uint32_t defaultThread;
  };
  std::vector<Registration> earlierRegistrations;
  std::vector<uint32_t> clients;        ///< the process's clients in creation order
  std::atomic<int32_t> clientCount{0};  ///< clients made here and not destroyed yet
  uint32_t ownerRecord = 0;             ///< references this process holds, for the sweep
  int32_t stackSlot = -1;               ///< thread-local slot of the event stack
  unsigned pid = 0;
  uint64_t startTime = 0;

  std::mutex stacksLock;  ///< guards `stacks`; never held while the heap is used
  std::map<unsigned, std::shared_ptr<msgproc::t_eventstack>> stacks;

  std::mutex orphanLock;  ///< entries of stacks whose OS thread ended, released at the next chance
  std::vector<uint32_t> orphans;
  std::atomic<bool> hasOrphans{false};

  /// The process client's title, for messages that cannot use the heap; set under its own lock.
  void setTitle(std::string text);
  std::string title();

  std::mutex lock16;             ///< the lock of the 16-bit clients
  uint32_t client16 = 0;         ///< the process client "16-bit" while 16-bit clients are registered
  std::vector<uint32_t> subs16;  ///< the 16-bit programs' sub clients, in registration order

 private:
  std::mutex titleLock_;
  std::string title_;
};

MessageProcess& messageProcess();

/// The process client's title (the current client of its threads) into `out`, cut to fit and
/// terminated, without a lock or the heap: for a crash report. Its length.
size_t processTitleInto(char* out, size_t size);

/// The calling OS thread's current and default message thread (the fallback thread while no
/// process client is registered), each with a reference; empty when the message system does not
/// run in this process.
SharedRef currentThread();
SharedRef defaultThread();
/// The offsets of the two without a reference (VEKmsgGetCurThread, VEKmsgGetDefaultThread): 0
/// when the message system does not run or the heap has no room.
uint32_t currentThreadOffset();
uint32_t defaultThreadOffset();
/// A reference more on a message thread, and one given back (VEKmsgAddRefThread,
/// VEKmsgReleaseThread); the thread is freed at its last.
int32_t addRefThread(uint32_t thread);
/// Makes `thread` current for the calling OS thread with a reference of its own, and takes it
/// off again (VEKmsgSetCurThread, VEKmsgRemoveCurThread).
bool setCurrentThread(uint32_t client, uint32_t thread);
void removeCurrentThread();
int32_t releaseThread(uint32_t thread);
/// The client of the calling OS thread's default message thread, 0 when none. Without a
/// reference: another OS thread may let it go at any time, so a caller that keeps it or counts
/// it takes currentClientRef instead.
uint32_t currentClient();
/// The same client with a reference of its own.
SharedRef currentClientRef();
/// The current client, or 0 while the message system does not run.
uint32_t currentClientOrNone();
/// The language of a client ("" for none or when it cannot be read).
std::string clientLanguage(uint32_t client);

/// Pushes `thread` on the calling OS thread's stack; takes over one reference.
void pushThread(uint32_t thread);
/// Pops and releases the top of the calling OS thread's stack; nothing when it is empty.
void popThread();

/// References the process keeps for its bookkeeping (stack entries, its clients, the fallback
/// thread) are also entered machine-wide, so that a process that finds this one dead releases
/// them.
void holdShared(uint32_t offset);
void unholdShared(uint32_t offset);
/// Takes over the references of processes that ended without unloading the library: their
/// bookkeeping references are released and their clients leave the machine-wide list.
void sweepEndedProcesses();

/// Releases the references of OS threads that ended since the last call.
void releaseOrphans();
/// Makes the calling OS thread's event stack when it has none yet.
void ensureEventStack();
/// The clean-up of the event-stack slot when an OS thread ends.
void eventStackAtThreadEnd(void* slot);
/// At unload: every stack lets go of its entries.
void releaseAllStacks();
/// Enters the destroy routine of message threads in this process's table.
void registerMessageThreadRoutine();

/// Registers this process's client; `loading` makes its thread the fallback thread. A client
/// registered while another is takes its place at the bottom of every stack until it is
/// unregistered; the earlier one then comes back.
uint32_t registerProcessClient(const char* title, uint32_t attributes, const char* language, bool loading);
/// 1 when a process client was unregistered, else 0.
int32_t unregisterProcessClient();

/// A client for a part of the process, and its end.
uint32_t registerSubClient(const char* title);
void unregisterSubClient(uint32_t client);
/// The clients of all processes of the machine; 0 while the message system does not run.
int32_t numberOfClients();
/// The title of the current client (nothing when there is none).
void setCurrentClientTitle(const char* title);
/// The attribute word of the calling OS thread's default message thread (0 when none).
uint32_t defaultThreadAttributes();
void setDefaultThreadAttributes(uint32_t attributes);
/// The language of every client of the process; "" follows the user's locale.
void setProcessLanguage(const char* language);
/// Every client of the machine that follows the locale gets this process's locale language.
void applyLocaleLanguage();
/// The 16-bit programs of a host process, each a sub client of the process client "16-bit":
/// registering one (with its language when `withLanguage`; `error`, may be null, receives 0), and
/// unregistering the current one (else the last registered), the process client with the last.
uint32_t registerClient16(const char* title, uint32_t attributes, const char* language, bool withLanguage,
                          int32_t* error);
int32_t unregisterClient16();

/// The reference count of a client or thread, for diagnostics and tests.
int32_t sharedRefCount(uint32_t offset);

}  // namespace vek::msgsystem
