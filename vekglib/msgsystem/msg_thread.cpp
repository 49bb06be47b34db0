// Message threads in the shared heap and the event stack of each OS thread: which message thread
// is current, what a job collects, and the clean-up when an OS thread ends.
#include <cstring>

#include "msgsystem/msg_system.h"
#include "platform/atomic_word.h"
#include "platform/thread_local_key.h"
#include "runtime/dispatch.h"
#include "runtime/shared_heap.h"
#include "runtime/shared_objects_internal.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/shared_heap.h"
#include "vekglib/tls.h"

namespace vek::msgsystem {
namespace {

namespace atomic = platform::atomic;
using msgproc::t_eventstack;
using StackPtr = std::shared_ptr<t_eventstack>;

int32_t destroyThread(void* object) {
  auto* t = static_cast<CVEKmsgThread*>(object);
  resetThread(t);
  releaseShared(t->client);
  releaseShared(t->currentClient);
  t->client = t->currentClient = 0;
  t->collected.removeAll();
  t->name.clear();
  vek::rt::sharedDelete(t);
  return 0;
}

// The slot holds a heap copy of the stack's shared pointer; the map of the process holds another.
StackPtr*& stackSlot() { return *static_cast<StackPtr**>(rt::tls().slot(messageProcess().stackSlot)); }

// The bottom entry of some other OS thread's stack, with a reference; empty when none has one.
SharedRef someBottom(unsigned self) {
  MessageProcess& mp = messageProcess();
  std::vector<StackPtr> stacks;
  {
    std::lock_guard<std::mutex> g(mp.stacksLock);
    for (const auto& [id, stack] : mp.stacks)
      if (id != self) stacks.push_back(stack);
  }
  for (const StackPtr& stack : stacks) {
    std::lock_guard<std::mutex> g(stack->lock);
    if (!stack->threads.empty()) return SharedRef::share(stack->threads.front());
  }
  return {};
}

// The calling OS thread's stack, made on first use: empty while no process client is
// registered, otherwise starting with a copy of another stack's default thread (or of the
// process client's default thread when no other OS thread has one).
t_eventstack* myStack() {
  MessageProcess& mp = messageProcess();
  if (mp.stackSlot < 0) return nullptr;
  StackPtr*& slot = stackSlot();
  if (slot) return slot->get();
  std::lock_guard<std::recursive_mutex> g(mp.lock);
  auto stack = std::make_shared<t_eventstack>();
  stack->osThread = platform::currentThreadId();
  if (!mp.noProcessClient) {
    SharedRef source = someBottom(stack->osThread);
    if (!source) source = SharedRef::share(mp.processDefaultThread);
    if (source) {
      const uint32_t copy = cloneThread(source.offset());
      holdShared(copy);
      stack->threads.push_back(copy);
    }
  }
  {
    std::lock_guard<std::mutex> s(mp.stacksLock);
    mp.stacks[stack->osThread] = stack;
  }
  slot = new StackPtr(stack);
  return stack.get();
}

void releaseEntries(const std::vector<uint32_t>& entries) {
  for (uint32_t t : entries) {
    unholdShared(t);
    releaseShared(t);
  }
}

}  // namespace

void registerMessageThreadRoutine() { registerSharedRoutine(rt::vekglibRoutine(rt::kMsgThreadDestroy), destroyThread); }

uint32_t createThread(uint32_t client, const char* name, uint32_t attributes) {
  SharedRef current;
  if (!client) {
    current = currentClientRef();
    client = current.offset();
  }
  auto* t = static_cast<CVEKmsgThread*>(vek::rt::sharedNew(sizeof(CVEKmsgThread)));
  std::memset(static_cast<void*>(t), 0, sizeof *t);
  t->header.construct();
  t->header.destroy.routine = rt::vekglibRoutine(rt::kMsgThreadDestroy);
  t->one = 1;
  addRefShared(client);
  addRefShared(client);
  t->client = t->currentClient = client;
  t->name.construct();
  t->attributes = attributes;
  t->collected.construct(10);
  const uint32_t offset = sharedOffset(t);
  try {
    t->name.assign(name);
  } catch (...) {
    releaseShared(offset);
    throw;
  }
  return offset;
}

uint32_t cloneThread(uint32_t thread) {
  CVEKmsgThread* from = rt::existing(msgThread(thread));
  const uint32_t offset = createThread(clientOf(*from), nullptr, from->attributes);
  CVEKmsgThread* t = msgThread(offset);
  try {
    t->name.assign(from->name);
  } catch (...) {
    releaseShared(offset);
    throw;
  }
  setThreadCurrentClient(t, currentClientOf(*from));
  return offset;
}

void setThreadCurrentClient(CVEKmsgThread* thread, uint32_t client) {
  SharedRef current;
  if (!client) {
    current = currentClientRef();
    client = current.offset();
  }
  addRefShared(client);
  releaseShared(atomic::exchange(&thread->currentClient, client));
}

void setThreadClient(CVEKmsgThread* thread, uint32_t client) {
  addRefShared(client);
  releaseShared(atomic::exchange(&thread->client, client));
}

// The list is walked and grown in place under one hold of its lock, which each step of the
// list's own operations would take again.
void collect(CVEKmsgThread* thread, uint32_t message) {
  SharedList& list = thread->collected;
  SharedObjGuard g(list.header);
  const uint32_t node = rt::takeSharedElement(list.freeNodes, list.chunks, list.nodesPerChunk, sizeof(SharedListNode));
  const SharedListNode fresh{0, list.tail, message};
  std::memcpy(sharedAddress<SharedListNode>(node), &fresh, sizeof fresh);
  if (list.tail)
    sharedAddress<SharedListNode>(list.tail)->next = node;
  else
    list.head = node;
  list.tail = node;
  ++list.count;
}

void resetThread(CVEKmsgThread* thread) {
  std::vector<uint32_t> messages;
  {
    SharedList& list = thread->collected;
    SharedObjGuard g(list.header);
    messages.reserve(size_t(list.count > 0 ? list.count : 0) + 1);
    for (uint32_t n = list.head; n; n = sharedAddress<SharedListNode>(n)->next)
      messages.push_back(sharedAddress<SharedListNode>(n)->value);
    list.removeAll();
  }
  messages.push_back(atomic::exchange(&thread->firstError, 0u));
  for (uint32_t m : messages)
    if (m) release(msgRecord(m));
}

// ---- event stacks ----

void ensureEventStack() {
  if (messageProcess().running) myStack();
}

namespace {

// The top (current) or bottom (default) of the calling OS thread's stack, with a reference; the
// fallback thread while no process client is registered or the stack is empty.
SharedRef stackEnd(bool top) {
  MessageProcess& mp = messageProcess();
  if (!mp.running) return {};
  if (mp.hasOrphans.load(std::memory_order_acquire)) releaseOrphans();
  if (!mp.noProcessClient) {
    if (t_eventstack* stack = myStack()) {
      std::lock_guard<std::mutex> g(stack->lock);
      if (!stack->threads.empty()) return SharedRef::share(top ? stack->threads.back() : stack->threads.front());
    }
  }
  return SharedRef::share(mp.fallbackThread);
}

}  // namespace

SharedRef currentThread() { return stackEnd(true); }
SharedRef defaultThread() { return stackEnd(false); }

uint32_t currentThreadOffset() {
  return vek::rt::guarded(0u, [] { return currentThread().offset(); });
}
uint32_t defaultThreadOffset() {
  return vek::rt::guarded(0u, [] { return defaultThread().offset(); });
}
int32_t addRefThread(uint32_t thread) { return thread ? SharedObjAddRef(&msgThread(thread)->header) : 0; }
int32_t releaseThread(uint32_t thread) { return releaseShared(thread); }

uint32_t currentClient() {
  SharedRef t = defaultThread();
  return t ? clientOf(*msgThread(t.offset())) : 0;
}

// The default thread is held while its client's reference is taken: once it is let go, an
// unregistration on another OS thread may release the thread, and with it the client.
SharedRef currentClientRef() {
  SharedRef t = defaultThread();
  return t ? SharedRef::share(clientOf(*msgThread(t.offset()))) : SharedRef();
}

void pushThread(uint32_t thread) {
  t_eventstack* stack = messageProcess().running ? myStack() : nullptr;
  if (!stack) {
    releaseShared(thread);
    return;
  }
  SharedRef entry = SharedRef::adopt(thread);
  holdShared(thread);
  std::lock_guard<std::mutex> g(stack->lock);
  stack->threads.push_back(entry.detach());
}

void popThread() {
  t_eventstack* stack = messageProcess().running ? myStack() : nullptr;
  if (!stack) return;
  uint32_t top = 0;
  {
    std::lock_guard<std::mutex> g(stack->lock);
    if (stack->threads.empty()) return;
    top = stack->threads.back();
    stack->threads.pop_back();
  }
  releaseEntries({top});
}

void eventStackAtThreadEnd(void* address) {
  // This runs inside the clean-up of thread-local storage, where the shared heap must not be
  // used: the entries wait for the next message-system call of another thread.
  StackPtr*& slot = *static_cast<StackPtr**>(address);
  if (!slot) return;
  StackPtr stack = std::move(*slot);
  delete slot;
  slot = nullptr;
  MessageProcess& mp = messageProcess();
  {
    std::lock_guard<std::mutex> g(mp.stacksLock);
    auto it = mp.stacks.find(stack->osThread);
    if (it != mp.stacks.end() && it->second == stack) mp.stacks.erase(it);
  }
  std::vector<uint32_t> entries;
  {
    std::lock_guard<std::mutex> g(stack->lock);
    stack->ended = true;
    entries.swap(stack->threads);
    for (uint32_t t : stack->earlier)
      if (t) entries.push_back(t);
    stack->earlier.clear();
  }
  if (entries.empty()) return;
  std::lock_guard<std::mutex> g(mp.orphanLock);
  mp.orphans.insert(mp.orphans.end(), entries.begin(), entries.end());
  mp.hasOrphans.store(true, std::memory_order_release);
}

void releaseOrphans() {
  MessageProcess& mp = messageProcess();
  std::vector<uint32_t> entries;
  {
    std::lock_guard<std::mutex> g(mp.orphanLock);
    entries.swap(mp.orphans);
    mp.hasOrphans.store(false, std::memory_order_release);
  }
  releaseEntries(entries);
}

void releaseAllStacks() {
  MessageProcess& mp = messageProcess();
  std::vector<StackPtr> stacks;
  {
    std::lock_guard<std::mutex> g(mp.stacksLock);
    for (const auto& [id, stack] : mp.stacks) stacks.push_back(stack);
  }
  for (const StackPtr& stack : stacks) {
    std::vector<uint32_t> entries;
    {
      std::lock_guard<std::mutex> g(stack->lock);
      entries.swap(stack->threads);
      for (uint32_t t : stack->earlier)
        if (t) entries.push_back(t);
      stack->earlier.clear();
    }
    releaseEntries(entries);
  }
  releaseOrphans();
}

}  // namespace vek::msgsystem
