// Endpoints on Unix datagram sockets in the scope's runtime folder, with the machine-wide
// endpoint table and the registered message names in one mapped file beside them.
#include "platform/endpoint.h"

#include "endpoint_wire.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

#include "platform/memory_map.h"
#include "platform/named_file.h"
#include "platform/process.h"
#include "platform/thread_local_key.h"

namespace vek::platform {

// Carries window messages between threads and processes, each receiver being an endpoint with a
// slot in a table mapped by the processes of one scope. A post looks its target up in that table:
// a target in the same process gets the message through a queue in memory, another one through a
// datagram to its socket file. Creating an endpoint claims a slot, binds the socket and only then
// publishes the id, and destroying it undoes this. A send is a post that carries a reply address
// and a sequence number, then waits on its own socket for the matching reply. The id word of a
// slot guards the slot's other fields.
std::error_code postLocal(uint32_t window, const WindowMessage& message);

namespace {

constexpr uint32_t kTableMagic = 0x5645'4B54;  // "VEKT"
constexpr uint32_t kEndpointSlots = 4096;
// Slot numbers 1 to 4096 need 13 bits, which leaves 19 bits of an id for the generation. Slot
// index 4 with generation 3 gives 3 << 13 | 5 = 0x6005.
constexpr uint32_t kIndexBits = 13;
constexpr uint32_t kNameSlots = 2048;
constexpr uint32_t kFirstMessageNumber = 0xC000;
constexpr uint32_t kBusy = 0xFFFF'FFFFu;
constexpr int kFullQueueWaitMs = 2000;

// The pid and the start time together name the owner, so a later process that gets the same pid is
// not taken for it. The generation outlives the endpoint: freeing an entry clears only the id.
struct EndpointEntry {
  uint32_t id;  ///< 0 free, kBusy while made or removed
  uint32_t pid;
  uint64_t startTime;
  uint32_t thread;
  uint32_t generation;
};
// Processes share these bytes through the mapped file, so the layout has to be the same in each of
// them.
static_assert(sizeof(EndpointEntry) == 24);

struct NameEntry {
  uint32_t number;
  char name[60];
};
static_assert(sizeof(NameEntry) == 64);

// All zero bytes make a valid empty table: each id is free, the name lock is free and no name is
// counted.
struct Table {
  uint32_t magic;
  uint32_t nameLock;  ///< pid of the process that changes the names, 0 when free
  uint32_t nameCount;
  uint32_t reserved;
  EndpointEntry endpoints[kEndpointSlots];
  NameEntry names[kNameSlots];
};

using endpoint_wire::kPost;
using endpoint_wire::kReply;
using endpoint_wire::kWireMagic;
using endpoint_wire::Wire;

std::atomic_ref<uint32_t> word(uint32_t& w) { return std::atomic_ref<uint32_t>(w); }
std::atomic_ref<uint64_t> word(uint64_t& w) { return std::atomic_ref<uint64_t>(w); }

// Who made an entry. The fields are written while the entry is busy and read
// by other threads and processes at any time: a reader takes them and then
// checks that the entry still holds the id it saw, so it never acts on the
// fields of an endpoint made in the meantime.
struct Owner {
  uint32_t pid = 0;
  uint64_t startTime = 0;
  uint32_t thread = 0;
};

bool readOwner(EndpointEntry& e, uint32_t id, Owner& out) {
  // Each field is stored with release after the entry was marked busy, so a
  // reader that sees a newer field also sees the newer id below.
  out.pid = word(e.pid).load(std::memory_order_acquire);
  out.startTime = word(e.startTime).load(std::memory_order_acquire);
  out.thread = word(e.thread).load(std::memory_order_acquire);
  // A relaxed load is enough here, as the acquire loads above cannot be moved after it.
  return word(e.id).load(std::memory_order_relaxed) == id;
}

std::atomic<Scope> g_scope{Scope::User};

std::error_code noSuchWindow() { return std::make_error_code(std::errc::no_such_process); }

uint64_t ownStartTime() {
  static const uint64_t start = processStartTime(currentProcessId());
  return start;
}

// The process's view of the table and what it needs to address sockets.
struct Machine {
  std::error_code error;
  std::string folder;
  NamedFile file;
  MemoryMap map;
  Table* table = nullptr;
  int folderFd = -1;  ///< for socket names too long for a socket address
  int sender = -1;    ///< the socket posts leave by
  unsigned group = 0;
};

// Built on first use, kept for the life of the process and never destroyed. A failure is kept as
// well: the early returns leave the table null and the error set, and later calls get the same
// result without another try.
Machine& machine() {
  static Machine* m = [] {
    auto* made = new Machine();
    if ((made->error = runtimeDirectory(g_scope.load(), made->folder))) return made;
    bool created = false;
    made->error = NamedFile::openOrCreate(
        made->folder + "/VEKendpoints", NamedFile::Kind::Regular,
        [](NativeHandle file) { return truncateFile(file, sizeof(Table)); }, made->file, created);
    if (made->error) return made;
    uint64_t size = 0;
    if ((made->error = fileSize(made->file.handle(), size))) return made;
    // Touching a mapped page beyond the end of the file raises SIGBUS, so a file that is too short
    // is grown before it is mapped.
    if (size < sizeof(Table) && (made->error = truncateFile(made->file.handle(), sizeof(Table)))) return made;
    if ((made->error = MemoryMap::map(made->file.handle(), sizeof(Table), made->map))) return made;
    made->table = static_cast<Table*>(made->map.data());
    uint32_t expected = 0;
    word(made->table->magic).compare_exchange_strong(expected, kTableMagic);
    made->folderFd = ::open(made->folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Non-blocking, so that a full receiver shows up as EAGAIN and sendWire decides how long to
    // wait.
    made->sender = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    struct stat st {};
    if (::stat(made->folder.c_str(), &st) == 0) made->group = unsigned(st.st_gid);
    return made;
  }();
  return *m;
}

Table* table() { return machine().table; }

std::string socketName(uint32_t id) {
  char name[32];
  std::snprintf(name, sizeof name, "VEKep.%08x", id);
  return name;
}

// The socket address of endpoint `id`; a folder too deep for a socket address is reached through
// the descriptor the process holds open on it.
socklen_t socketAddress(uint32_t id, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::string path = machine().folder + "/" + socketName(id);
  // The path needs room for its final zero byte. With the 108 bytes Linux gives sun_path and a
  // 14-character socket name, a folder of up to 92 characters fits directly; a longer one goes
  // through the descriptor. A return of 0 means that neither form fits.
  if (path.size() >= sizeof address.sun_path)
    path = "/proc/self/fd/" + std::to_string(machine().folderFd) + "/" + socketName(id);
  if (path.size() >= sizeof address.sun_path) return 0;
  std::memcpy(address.sun_path, path.data(), path.size());
  return socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
}

void unlinkSocket(uint32_t id) { ::unlink((machine().folder + "/" + socketName(id)).c_str()); }

// The entry that holds `id` and its owner, or null.
EndpointEntry* entryOf(uint32_t id, Owner& owner) {
  Table* t = table();
  // Undoes the id layout: 0x6005 has 5 in its low 13 bits, so index 4. Low bits of 0 wrap around
  // to a huge index, which the range check below refuses.
  const uint32_t index = (id & ((1u << kIndexBits) - 1)) - 1;
  if (!t || id == 0 || id == kBusy || index >= kEndpointSlots) return nullptr;
  EndpointEntry& e = t->endpoints[index];
  if (word(e.id).load(std::memory_order_acquire) != id) return nullptr;
  return readOwner(e, id, owner) ? &e : nullptr;
}

// Frees the entry of `id` when its owner has ended.
bool freeIfOwnerEnded(uint32_t id) {
  Owner owner;
  EndpointEntry* e = entryOf(id, owner);
  if (!e || isProcessAlive(owner.pid, owner.startTime)) return false;
  uint32_t expected = id;
  // Only one caller can turn the id into kBusy, and none can if the slot has been given to another
  // endpoint since the lookup. The socket file goes while the entry is still busy, before anyone
  // can claim the slot again.
  if (!word(e->id).compare_exchange_strong(expected, kBusy)) return false;
  unlinkSocket(id);
  word(e->id).store(0, std::memory_order_release);
  return true;
}

// Sockets connected to the endpoints this process posted to last, so that a further post to one
// of them is a send without a look-up of the socket's path. A socket whose endpoint has gone
// fails its send; the post then goes by the path, which tells what became of the endpoint.
class PeerSockets {
 public:
  /// Sends `wire` on the socket connected to its window: the errno of the send, 0 when it went,
  /// or -1 when the window has no socket (yet) or none could be connected (the post then goes
  /// by the path).
  int send(const Wire& wire) {
    std::lock_guard<std::mutex> guard(lock_);
    Peer* peer = find(wire.window);
    if (!peer) return -1;
    for (;;) {
      if (::send(peer->fd, &wire, sizeof wire, MSG_NOSIGNAL) == ssize_t(sizeof wire)) return 0;
      if (errno != EINTR) break;
    }
    const int e = errno;
    // Only a full queue keeps the socket: any other failure is the path's to tell.
    if (e != EAGAIN && e != ENOBUFS) drop(*peer);
    return e;
  }

 private:
  struct Peer {
    uint32_t window = 0;
    int fd = -1;
    uint64_t used = 0;
  };
  static constexpr size_t kPeers = 16;

  // The peer of `window`; a window without one gets it connected at its second post within the
  // last misses, so that posts in turn to more windows than are kept each stay one send by the
  // path instead of a connect and a close. The peer used longest ago makes room.
  Peer* find(uint32_t window) {
    Peer* oldest = &peers_[0];
    for (Peer& p : peers_) {
      if (p.fd >= 0 && p.window == window) {
        p.used = ++clock_;
        return &p;
      }
      if (p.fd < 0 || (oldest->fd >= 0 && p.used < oldest->used)) oldest = &p;
    }
    uint32_t* seen = std::find(std::begin(missed_), std::end(missed_), window);
    if (seen == std::end(missed_)) {
      missed_[nextMiss_++ % kPeers] = window;
      return nullptr;
    }
    *seen = 0;
    sockaddr_un address;
    const socklen_t length = socketAddress(window, address);
    if (length == 0) return nullptr;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      ::close(fd);
      return nullptr;
    }
    drop(*oldest);
    *oldest = Peer{window, fd, ++clock_};
    return oldest;
  }
  static void drop(Peer& p) {
    if (p.fd >= 0) ::close(p.fd);
    p = Peer{};
  }

  std::mutex lock_;
  Peer peers_[kPeers];
  uint64_t clock_ = 0;
  uint32_t missed_[kPeers] = {};  ///< windows posted to by the path lately (0: none)
  uint32_t nextMiss_ = 0;
};

// Never destroyed: posts may come from threads that outlive static destruction.
PeerSockets& peerSockets() {
  static auto* peers = new PeerSockets();
  return *peers;
}

std::error_code sendWire(const Wire& wire, FullQueue full = FullQueue::Wait) {
  Machine& m = machine();
  if (m.error) return m.error;
  // One try: on the connected socket, else by the path; the errno, 0 when it went.
  const auto attempt = [&]() -> int {
    const int e = peerSockets().send(wire);
    if (e == 0 || e == EAGAIN || e == ENOBUFS) return e;
    sockaddr_un address;
    const socklen_t length = socketAddress(wire.window, address);
    if (length == 0) return ENAMETOOLONG;
    const ssize_t n =
        ::sendto(m.sender, &wire, sizeof wire, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), length);
    return n == ssize_t(sizeof wire) ? 0 : errno;
  };
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(full == FullQueue::Wait ? kFullQueueWaitMs : 0);
  for (;;) {
    const int e = attempt();
    if (e == 0) return {};
    if (e == EINTR) continue;
    if (e == ENAMETOOLONG) return std::make_error_code(std::errc::filename_too_long);
    if (e == ECONNREFUSED || e == ENOENT || e == ENOTSOCK) {
      freeIfOwnerEnded(wire.window);
      return noSuchWindow();
    }
    if ((e == EAGAIN || e == ENOBUFS) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    return {e, std::generic_category()};
  }
}

// Endpoints of this process, for posts that need no datagram.
std::mutex g_localLock;
// Holds plain pointers, valid only under g_localLock: the destructor of an endpoint takes its
// pointer out under the same lock. The map is never destroyed, so endpoints that go during process
// exit can still use it.
std::unordered_map<uint32_t, Endpoint*>& localEndpoints() {
  static auto* map = new std::unordered_map<uint32_t, Endpoint*>();
  return *map;
}

// Within the process the message goes into a queue without a limit, so `full` matters only for
// endpoints of other processes.
std::error_code postMessage(const WindowMessage& message, FullQueue full = FullQueue::Wait) {
  Owner owner;
  if (!entryOf(message.window, owner)) return noSuchWindow();
  if (owner.pid == currentProcessId()) return postLocal(message.window, message);
  Wire wire{kWireMagic,         kPost,
            message.window,     message.message,
            message.wParam,     message.lParam,
            currentProcessId(), message.replyTo,
            message.sequence,   0};
  return sendWire(wire, full);
}

// Folds ASCII letters only. The zero byte ends the walk through `stored`, and the last check
// refuses a stored name that is longer: "Copy" matches "COPY", but neither "Cop" nor "CopyData".
bool sameNoCase(const char* stored, std::string_view name) {
  size_t i = 0;
  for (; i < name.size(); ++i) {
    char a = stored[i], b = name[i];
    if (a == 0) return false;
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    if (a != b) return false;
  }
  return stored[i] == 0;
}

// The lock of the name table: a pid word, taken over from an owner that has ended.
class NameLock {
 public:
  // Waits without a time limit and is not recursive: a thread that already holds the lock would
  // wait for itself.
  explicit NameLock(Table* t) : t_(t) {
    const uint32_t self = currentProcessId();
    for (int round = 0;; ++round) {
      uint32_t expected = 0;
      if (word(t_->nameLock).compare_exchange_strong(expected, self)) return;
      // The failed exchange left the holder's pid in `expected`. Every 64th round, after some 6 ms
      // of sleeping, that pid is checked, and the second exchange succeeds only while the same pid
      // is still there, so two waiters cannot both take over the lock.
      if (round % 64 == 63 && !isProcessAlive(expected, 0) &&
          word(t_->nameLock).compare_exchange_strong(expected, self))
        return;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  ~NameLock() { word(t_->nameLock).store(0, std::memory_order_release); }

 private:
  Table* t_;
};

}  // namespace

// g_localLock stays held during the push, so the endpoint cannot be destroyed under it. The lock
// order is g_localLock first, then the endpoint's own lock_. The sender's pid is filled in here
// because no socket credentials come with a local message.
std::error_code postLocal(uint32_t window, const WindowMessage& message) {
  std::lock_guard<std::mutex> guard(g_localLock);
  auto it = localEndpoints().find(window);
  if (it == localEndpoints().end()) return noSuchWindow();
  WindowMessage m = message;
  m.senderPid = currentProcessId();
  it->second->pushLocal(m);
  return {};
}

void releaseEndpointTable() {
  // The mapping stays: only the claim on the file goes.
  machine().file.close();
}

// Has to come before the first use of the table: machine() reads the scope once to choose the
// folder, while receiveDatagram reads it again for each datagram.
void setEndpointScope(Scope scope) { g_scope.store(scope); }
Scope endpointScope() { return g_scope.load(); }

std::error_code postWindowMessage(uint32_t window, uint32_t message, uint64_t wParam, int64_t lParam, FullQueue full) {
  WindowMessage m;
  m.window = window;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  return postMessage(m, full);
}

// Posts to the first endpoint in slot order that belongs to the thread and whose process is alive;
// further endpoints of that thread get nothing.
std::error_code postThreadWindowMessage(unsigned threadId, uint32_t message, uint64_t wParam, int64_t lParam,
                                        FullQueue full) {
  Table* t = table();
  if (!t) return machine().error;
  for (EndpointEntry& e : t->endpoints) {
    const uint32_t id = word(e.id).load(std::memory_order_acquire);
    Owner owner;
    if (id == 0 || id == kBusy || !readOwner(e, id, owner)) continue;
    if (owner.thread != threadId || !isProcessAlive(owner.pid, owner.startTime)) continue;
    return postWindowMessage(id, message, wParam, lParam, full);
  }
  return noSuchWindow();
}

// An entry of this process needs no check that its owner is alive, which spares that call while
// send polls.
bool endpointExists(uint32_t window) {
  Owner owner;
  return entryOf(window, owner) && (owner.pid == currentProcessId() || isProcessAlive(owner.pid, owner.startTime));
}

unsigned endpointProcess(uint32_t window) {
  Owner owner;
  return entryOf(window, owner) ? owner.pid : 0;
}

unsigned endpointThread(uint32_t window) {
  Owner owner;
  return entryOf(window, owner) ? owner.thread : 0;
}

// A snapshot: an endpoint may go as soon as its id is listed, and entries of an ended process are
// listed until they are freed.
std::vector<uint32_t> endpointsOfProcess(unsigned pid) {
  std::vector<uint32_t> ids;
  Table* t = table();
  if (!t) return ids;
  for (EndpointEntry& e : t->endpoints) {
    const uint32_t id = word(e.id).load(std::memory_order_acquire);
    Owner owner;
    if (id != 0 && id != kBusy && readOwner(e, id, owner) && owner.pid == pid) ids.push_back(id);
  }
  return ids;
}

size_t sweepEndpoints() {
  Table* t = table();
  if (!t) return 0;
  size_t freed = 0;
  std::unordered_map<uint64_t, bool> alive;
  for (EndpointEntry& e : t->endpoints) {
    const uint32_t id = word(e.id).load(std::memory_order_acquire);
    Owner owner;
    if (id == 0 || id == kBusy || !readOwner(e, id, owner)) continue;
    // Remembers the answer per process, so a process with fifty endpoints is looked up once here.
    // freeIfOwnerEnded checks again by itself before it frees anything.
    const uint64_t key = uint64_t(owner.pid) << 32 ^ owner.startTime;
    auto it = alive.find(key);
    if (it == alive.end()) it = alive.emplace(key, isProcessAlive(owner.pid, owner.startTime)).first;
    if (!it->second && freeIfOwnerEnded(id)) ++freed;
  }
  return freed;
}

// Returns the same number for the same name in each process that shares the table, and 0 when the
// name is empty, longer than 59 bytes or new to a full table. The spelling registered first is the
// one kept.
uint32_t registerMessageName(std::string_view name) {
  if (name.empty() || name.size() >= sizeof(NameEntry::name)) return 0;
  Table* t = table();
  if (!t) return 0;
  NameLock lock(t);
  // The count comes from shared memory, so it is capped before it bounds an index into the names.
  const uint32_t count = std::min(t->nameCount, kNameSlots);
  for (uint32_t i = 0; i < count; ++i)
    if (sameNoCase(t->names[i].name, name)) return t->names[i].number;
  if (count == kNameSlots) return 0;
  NameEntry& e = t->names[count];
  std::memset(e.name, 0, sizeof e.name);
  std::memcpy(e.name, name.data(), name.size());
  // The number follows from the position: the first name gets 0xC000, the fourth 0xC003 and the
  // last possible one 0xC7FF. Entries are never removed, so a number stays with its name.
  e.number = kFirstMessageNumber + count;
  // Counted last: if the process ends before this, the half-made entry is not looked at and the
  // next registration overwrites it.
  t->nameCount = count + 1;
  return e.number;
}

// ---- the endpoint ----

std::error_code Endpoint::create(std::unique_ptr<Endpoint>& out) {
  Machine& m = machine();
  if (m.error) return m.error;
  std::unique_ptr<Endpoint> made(new Endpoint());
  made->group_ = m.group;
  const int local = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (local < 0) return {errno, std::generic_category()};
  made->local_.reset(NativeHandle(local));
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return {errno, std::generic_category()};
  made->socket_.reset(NativeHandle(fd));
  const int on = 1;
  // Makes the kernel attach the sender's pid, uid and gid to each datagram. Set before the bind,
  // so no datagram can arrive without the credentials that receiveDatagram asks for.
  if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) return {errno, std::generic_category()};

  for (int attempt = 0; attempt < 2; ++attempt) {
    for (uint32_t i = 0; i < kEndpointSlots; ++i) {
      EndpointEntry& e = m.table->endpoints[i];
      uint32_t expected = 0;
      // From here the slot is this thread's alone: others skip a busy entry until the id is stored
      // or the slot is given back.
      if (!word(e.id).compare_exchange_strong(expected, kBusy)) continue;
      // Each new endpoint in a slot gets the next generation, so an old id no longer matches the
      // entry. After 524287 the count wraps and starts again at 1.
      uint32_t generation = (word(e.generation).load(std::memory_order_relaxed) + 1) & ((1u << (32 - kIndexBits)) - 1);
      if (generation == 0 || ((generation << kIndexBits) | (i + 1)) == kBusy) generation = 1;
      word(e.generation).store(generation, std::memory_order_release);
      word(e.pid).store(currentProcessId(), std::memory_order_release);
      word(e.startTime).store(ownStartTime(), std::memory_order_release);
      word(e.thread).store(currentThreadId(), std::memory_order_release);
      const uint32_t id = (generation << kIndexBits) | (i + 1);
      // bind fails on a name that exists, so a socket file left under this id has to go first.
      unlinkSocket(id);
      sockaddr_un address;
      const socklen_t length = socketAddress(id, address);
      if (length == 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        const std::error_code ec = length == 0 ? std::make_error_code(std::errc::filename_too_long)
                                               : std::error_code(errno, std::generic_category());
        word(e.id).store(0, std::memory_order_release);
        return ec;
      }
      made->id_ = id;
      made->slot_ = i;
      {
        // Has to happen before the id is published: a thread of this process that finds the id in
        // the table looks for the endpoint in this map next.
        std::lock_guard<std::mutex> guard(g_localLock);
        localEndpoints()[id] = made.get();
      }
      // Publishes the endpoint. Until this store lookups refuse the id, and by now the socket is
      // bound and the owner fields are written.
      word(e.id).store(id, std::memory_order_release);
      out = std::move(made);
      return {};
    }
    // The table is full. A second pass follows only if entries of ended processes could be freed.
    if (sweepEndpoints() == 0) break;
  }
  return std::make_error_code(std::errc::too_many_files_open);
}

// Works from the inside out: first no thread of this process can reach the endpoint, then its
// socket refuses datagrams, and last the slot is freed. The exchange leaves the slot alone unless
// it still holds this id.
Endpoint::~Endpoint() {
  {
    std::lock_guard<std::mutex> guard(g_localLock);
    localEndpoints().erase(id_);
  }
  socket_.reset();
  if (Table* t = table(); t && id_) {
    EndpointEntry& e = t->endpoints[slot_];
    uint32_t expected = id_;
    if (word(e.id).compare_exchange_strong(expected, kBusy)) {
      unlinkSocket(id_);
      word(e.id).store(0, std::memory_order_release);
    }
  }
}

// Each push adds one to the eventfd, which makes local_ readable. Queue and counter change under
// the same lock, so they cannot disagree when next() empties them.
void Endpoint::pushLocal(const WindowMessage& message) {
  std::lock_guard<std::mutex> guard(lock_);
  queue_.push_back(message);
  const uint64_t one = 1;
  while (::write(int(local_.get()), &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// Takes the next valid datagram and returns false when none is waiting or the socket fails.
// Invalid ones are counted in dropped_ and skipped, so they do not end the caller's loop.
bool Endpoint::receiveDatagram(WindowMessage& out, bool& isReply) {
  for (;;) {
    Wire wire{};
    struct iovec io {
      &wire, sizeof wire
    };
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(struct ucred))];
    struct msghdr header {};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(int(socket_.get()), &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    const struct ucred* sender = nullptr;
    for (struct cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS)
        sender = reinterpret_cast<const struct ucred*>(CMSG_DATA(c));
    // The sender has to run under this process's effective user or, in the service scope, have the
    // group of the runtime folder. A datagram without credentials is dropped.
    const bool trusted = sender && (sender->uid == ::geteuid() ||
                                    (endpointScope() == Scope::Service && unsigned(sender->gid) == group_));
    // The pid passed on is the one from the kernel's credentials, not the one written in the
    // datagram. MSG_TRUNC matters because a longer datagram is cut to exactly the expected size
    // and would pass the length check.
    if (!trusted || !endpoint_wire::decodeDatagram(&wire, size_t(n), (header.msg_flags & MSG_TRUNC) != 0, id_,
                                                   unsigned(sender->pid), out, isReply)) {
      ++dropped_;
      continue;
    }
    return true;
  }
}

// Messages set aside come first, then those of this process, then the socket. deferred_ is used
// without a lock, so next, hasMessage, putBack and send have to be called from one thread at a
// time.
bool Endpoint::next(WindowMessage& out) {
  if (!deferred_.empty()) {
    out = deferred_.front();
    deferred_.pop_front();
    return true;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!queue_.empty()) {
      out = queue_.front();
      queue_.pop_front();
      // One read sets the whole counter to zero, so it waits for the last message: after three
      // pushes the third call reads 3. Until then local_ stays readable for whoever polls it.
      if (queue_.empty()) {
        uint64_t count = 0;
        while (::read(int(local_.get()), &count, sizeof count) < 0 && errno == EINTR) {
        }
      }
      return true;
    }
  }
  bool isReply = false;
  // A reply here answers a send that gave up waiting: nobody wants it any more.
  while (receiveDatagram(out, isReply))
    if (!isReply) return true;
  return false;
}

// Takes the message out and puts it in front of the deferred ones, so the following next() returns
// that same message.
bool Endpoint::hasMessage() {
  WindowMessage m;
  if (!next(m)) return false;
  deferred_.push_front(m);
  return true;
}

// To put back several messages, begin with the one taken last: after taking A and B, put back B,
// then A.
void Endpoint::putBack(const WindowMessage& message) { deferred_.push_front(message); }

// Blocks until the reply comes, the target is gone or the time is up; a negative timeout sets no
// limit. Messages that arrive on the socket meanwhile are kept in order for next(), not handled
// here.
std::error_code Endpoint::send(uint32_t window, uint32_t message, uint64_t wParam, int64_t lParam, int timeoutMs,
                               int64_t& result) {
  // The reply would have to come from the very caller that is waiting for it.
  if (window == id_) return std::make_error_code(std::errc::resource_deadlock_would_occur);
  WindowMessage m;
  m.window = window;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.replyTo = id_;
  m.sequence = ++sequence_;
  // Skips 0 when the counter wraps around.
  if (m.sequence == 0) m.sequence = ++sequence_;
  if (auto ec = postMessage(m)) return ec;
  using Clock = std::chrono::steady_clock;
  // The time starts after the post, so a wait for a full queue is not counted in it.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    WindowMessage got;
    bool isReply = false;
    while (receiveDatagram(got, isReply)) {
      if (!isReply) {
        deferred_.push_back(got);
        continue;
      }
      // Another sequence number belongs to an earlier send that gave up, so that reply is dropped.
      if (got.sequence == m.sequence) {
        result = got.lParam;
        return {};
      }
    }
    // Checked only after the socket has been drained, so a reply already queued counts even if the
    // target has ended since.
    if (!endpointExists(window)) return noSuchWindow();
    int slice = 100;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::make_error_code(std::errc::timed_out);
      // Polls last at most 100 ms, so that the end of the target is noticed. A timeout of 250 ms
      // gives polls of about 100, 100 and 50 ms; a timeout of 0 looks at the socket once and gives
      // up.
      if (left < slice) slice = int(left);
    }
    struct pollfd p {
      int(socket_.get()), POLLIN, 0
    };
    ::poll(&p, 1, slice);
  }
}

// The result travels as lParam, with the request's sequence number so that send can match it. It
// goes by socket even within the process, because send waits on its socket only. A plain post has
// no reply address and gets no answer.
void Endpoint::reply(const WindowMessage& request, int64_t result) {
  if (request.replyTo == 0) return;
  Wire wire{kWireMagic,       kReply, request.replyTo, request.message, 0, result, currentProcessId(), 0,
            request.sequence, 0};
  (void)sendWire(wire);
}

namespace endpoint_wire {

// Works on bytes alone, without a socket. Window and sender pid come from the caller, not from the
// datagram, and `out` is untouched when the result is false.
bool decodeDatagram(const void* bytes, size_t length, bool truncated, uint32_t window, uint32_t senderPid,
                    WindowMessage& out, bool& isReply) {
  Wire wire;
  if (truncated || length != sizeof wire) return false;
  std::memcpy(&wire, bytes, sizeof wire);
  if (wire.magic != kWireMagic) return false;
  out.window = window;
  out.message = wire.message;
  out.wParam = wire.wParam;
  out.lParam = wire.lParam;
  out.senderPid = senderPid;
  out.replyTo = wire.replyTo;
  out.sequence = wire.sequence;
  // Any kind other than kReply is handed on as a post.
  isReply = wire.kind == kReply;
  return true;
}

}  // namespace endpoint_wire

}  // namespace vek::platform
