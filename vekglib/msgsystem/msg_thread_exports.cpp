// The exports of message threads: making, pushing and popping them, their fields and the messages
// they collected.
#include "msgsystem/msg_system.h"
#include "platform/atomic_word.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/messages.h"
#include "vekglib/shared_heap.h"
#include "vekglib/tls.h"

using namespace vek;
using namespace vek::rt;
using namespace vek::msgsystem;

namespace atomic = vek::platform::atomic;

namespace {

// A thread made and pushed, or 0 when the heap cannot supply it.
uint32_t newThread(uint32_t client, const char* name, uint32_t attributes, bool push) {
  // While the message system is not running there is no client to own the thread and no stack to
  // push it on, so the answer is 0 before the heap is touched.
  if (!messageProcess().running) return 0;
  return guarded(0u, [&] {
    const uint32_t t = createThread(client, name, attributes);
    // pushThread adopts the reference that createThread returned. A pushed thread therefore
    // belongs to the stack, and popThread gives that reference up; without the push the caller
    // owns it and ends it with VEKmsgReleaseThread.
    if (push) pushThread(t);
    return t;
  });
}

// A null text becomes an empty string, so the wide forms hand "" to the narrow ones instead of
// null.
std::string ansi(const char16_t* text) { return cp::wideToAnsi(text ? text : u""); }

}  // namespace

VEK_API uint32_t VEKmsgNewThread(uint32_t client, const char* name, uint32_t attributes, uint32_t, uint32_t) {
  return newThread(client, name, attributes, false);
}

VEK_API uint32_t VEKmsgNewThreadW(uint32_t client, const char16_t* name, uint32_t attributes, uint32_t r1,
                                  uint32_t r2) {
  // The temporary string lives until the end of the full expression, which is long enough for the
  // call to read it.
  return VEKmsgNewThread(client, ansi(name).c_str(), attributes, r1, r2);
}

VEK_API uint32_t VEKmsgAddCurThread(uint32_t client, const char* name, uint32_t attributes, uint32_t, uint32_t) {
  return newThread(client, name, attributes, true);
}

VEK_API uint32_t VEKmsgAddCurThreadW(uint32_t client, const char16_t* name, uint32_t attributes, uint32_t r1,
                                     uint32_t r2) {
  return VEKmsgAddCurThread(client, ansi(name).c_str(), attributes, r1, r2);
}

VEK_API int32_t VEKmsgSetCurThread(uint32_t client, uint32_t thread, uint32_t, uint32_t) {
  return setCurrentThread(client, thread) ? VEK_TRUE : VEK_FALSE;
}

// An empty stack is no failure: popThread returns without doing anything and the answer is still
// VEK_TRUE.
VEK_API int32_t VEKmsgRemoveCurThread(uint32_t, uint32_t) {
  removeCurrentThread();
  return VEK_TRUE;
}

namespace vek::msgsystem {

bool setCurrentThread(uint32_t client, uint32_t thread) {
  if (!thread || !messageProcess().running) return false;
  return guarded(false, [&] {
    // The stack gets a reference of its own, because pushThread takes one over. The caller's
    // reference stays and must still be released.
    addRefShared(thread);
    // Done before the push, so the thread already reports for the right client when it becomes
    // current. Client 0 stands for the client of the default thread.
    setThreadCurrentClient(msgThread(thread), client);
    pushThread(thread);
    return true;
  });
}

void removeCurrentThread() {
  guarded(true, [] {
    popThread();
    return true;
  });
}

}  // namespace vek::msgsystem

// The caller gets a borrowed offset: the reference taken for the lookup is dropped before the
// return.
VEK_API uint32_t VEKmsgGetCurThread(uint32_t, uint32_t) { return currentThreadOffset(); }

VEK_API uint32_t VEKmsgGetDefaultThread(uint32_t, uint32_t) { return defaultThreadOffset(); }

// The clone takes over client, current client, attributes and name, but starts with no collected
// messages and no first error. The caller owns it.
VEK_API uint32_t VEKmsgCloneThread(uint32_t thread) {
  if (!thread) return 0;
  return guarded(0u, [&] { return cloneThread(thread); });
}

VEK_API int32_t VEKmsgResetThread(uint32_t thread) {
  return guarded(VEK_FALSE, [&] {
    if (thread) resetThread(msgThread(thread));
    return VEK_TRUE;
  });
}

VEK_API int32_t VEKmsgAddRefThread(uint32_t thread) { return addRefThread(thread); }

VEK_API int32_t VEKmsgReleaseThread(uint32_t thread) { return releaseThread(thread); }

VEK_API uint32_t VEKmsgGetThreadAttrs(uint32_t thread) { return thread ? msgThread(thread)->attributes : 0; }

VEK_API int32_t VEKmsgSetThreadAttrs(uint32_t thread, uint32_t attributes) {
  if (thread) msgThread(thread)->attributes = attributes;
  return VEK_TRUE;
}

VEK_API const char* VEKmsgGetThreadName(uint32_t thread) { return thread ? msgThread(thread)->name.c_str() : ""; }

VEK_API const char16_t* VEKmsgGetThreadNameW(uint32_t thread) {
  return setResultW(1, cp::ansiToWide(thread ? textOf(msgThread(thread)->name) : std::string()));
}

VEK_API int32_t VEKmsgSetThreadName(uint32_t thread, const char* name) {
  if (!thread) return VEK_FALSE;
  return guarded(VEK_FALSE, [&] {
    msgThread(thread)->name.assign(name);
    return VEK_TRUE;
  });
}

VEK_API int32_t VEKmsgSetThreadNameW(uint32_t thread, const char16_t* name) {
  return VEKmsgSetThreadName(thread, ansi(name).c_str());
}

VEK_API int32_t VEKmsgSetThreadCurCli(uint32_t thread, uint32_t client) {
  return guarded(VEK_FALSE, [&] {
    if (thread) setThreadCurrentClient(msgThread(thread), client);
    return VEK_TRUE;
  });
}

VEK_API int32_t VEKmsgThreadGetCount(uint32_t thread) {
  if (!thread) return 0;
  SharedList& list = msgThread(thread)->collected;
  // collect() and resetThread() change the list under this same lock.
  SharedObjGuard g(list.header);
  return list.count;
}

VEK_API uint32_t VEKmsgThreadGetStartPos(uint32_t thread) {
  if (!thread) return 0;
  SharedList& list = msgThread(thread)->collected;
  SharedObjGuard g(list.header);
  return list.head;
}

// A position is the heap offset of a list node, and 0 ends the walk. It holds until the thread is
// reset, which empties the list. The message comes back without an extra reference.
VEK_API uint32_t VEKmsgThreadGetNext(uint32_t, uint32_t* position) {
  if (!position || !*position) return 0;
  const SharedListNode* node = sharedAddress<SharedListNode>(*position);
  *position = node->next;
  return node->value;
}

VEK_API uint32_t VEKmsgThreadGetFirstError(uint32_t thread) {
  // An atomic read, to match the atomic exchange with which resetThread clears the field.
  return thread ? atomic::load(&msgThread(thread)->firstError) : 0;
}
