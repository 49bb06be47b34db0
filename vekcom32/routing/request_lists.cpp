// The private request list of a line, in the shared heap.
#include "routing/request_lists.h"

#include <cstring>
#include <stdexcept>

#include "platform/atomic_word.h"
#include "vekglib/comclient.h"
#include "vekglib/locks.h"
#include "vekglib/shared_heap.h"

namespace vek::server {
namespace {

// The record at a heap offset the list knows to be in use; a missing one throws.
template <class T>
T* live(uint32_t offset) {
  T* record = sharedAddress<T>(offset);
  if (!record) throw std::logic_error("a record of the request list is missing");
  return record;
}

constexpr int32_t kNoTimeout = -1;

// Holds the list's lock for one scope, so it is also released when `live` throws halfway through a
// change. The name is a shared heap offset, the same in each process that locks this list.
class ListLock {
 public:
  explicit ListLock(uint32_t name) : name_(name) { VEKlibGCSLock(name_, kNoTimeout); }
  ~ListLock() { VEKlibGCSUnlock(name_); }
  ListLock(const ListLock&) = delete;
  ListLock& operator=(const ListLock&) = delete;

 private:
  uint32_t name_;
};

// A node block: the link to the next block, then its nodes.
constexpr size_t kBlockHeader = 8;

// CGLibComReqList copies whole items between the two types with memcpy, which is only right while
// their sizes agree.
static_assert(sizeof(GLibComReq) == sizeof(RequestItem));

}  // namespace

bool CGLibComReqList::IsEmpty() const { return VEKcom32_GLibComReqIsEmpty(queue_) == 1; }

void CGLibComReqList::RemoveHead(RequestItem& out) {
  GLibComReq item;
  VEKcom32_GLibComReqRemoveHead(queue_, &item);
  std::memcpy(&out, &item, sizeof(out));
}

uint32_t CGLibComReqList::AddHead(const RequestItem& item) {
  GLibComReq copy;
  std::memcpy(&copy, &item, sizeof(copy));
  return VEKcom32_GLibComReqAddHead(queue_, &copy);
}

uint32_t CGLibComReqList::AddTail(const RequestItem& item) {
  GLibComReq copy;
  std::memcpy(&copy, &item, sizeof(copy));
  return VEKcom32_GLibComReqAddTail(queue_, &copy);
}

CComReqListImpl::CComReqListImpl() {
  auto* o = static_cast<ReqListObject*>(VEKSharedNew(sizeof(ReqListObject)));
  std::memset(o, 0, sizeof(*o));
  o->header.refCount = 1;
  o->nodesPerBlock = 1;
  offset_ = sharedOffset(o);
}

// The inner scope matters: the lock word lies inside the list object, so the lock must be released
// before the object goes back to the heap.
CComReqListImpl::~CComReqListImpl() {
  {
    ListLock lock(lockName());
    releaseAllBlocks();
  }
  VEKSharedDelete(object());
}

ReqListObject* CComReqListImpl::object() const { return live<ReqListObject>(offset_); }
uint32_t CComReqListImpl::lockName() const { return sharedOffset(&object()->header.lockWord); }

// The count is read without the list lock: it changes only atomically.
bool CComReqListImpl::IsEmpty() const { return platform::atomic::load(&object()->count) == 0; }
int32_t CComReqListImpl::count() const { return platform::atomic::load(&object()->count); }

// Walks the block chain without taking the lock, so the result holds only while nobody else
// changes the list.
size_t CComReqListImpl::nodeBlockCount() const {
  size_t n = 0;
  for (uint32_t b = object()->blocks; b; b = *live<uint32_t>(b)) ++n;
  return n;
}

// The caller holds the list lock. When no node is free, a new block is chained in and its nodes go
// on the free chain: with one node per block that is 8 + 200 = 208 bytes. The node returned still
// has stale links and content, which `add` overwrites.
ReqListNode* CComReqListImpl::takeNode() {
  ReqListObject* o = object();
  if (!o->freeNodes) {
    const size_t perBlock = size_t(o->nodesPerBlock > 0 ? o->nodesPerBlock : 1);
    auto* block = static_cast<uint8_t*>(VEKSharedNew(uint32_t(kBlockHeader + perBlock * sizeof(ReqListNode))));
    std::memset(block, 0, kBlockHeader);
    *reinterpret_cast<uint32_t*>(block) = o->blocks;
    o->blocks = sharedOffset(block);
    for (size_t i = 0; i < perBlock; ++i) {
      auto* node = reinterpret_cast<ReqListNode*>(block + kBlockHeader + i * sizeof(ReqListNode));
      node->next = o->freeNodes;
      o->freeNodes = sharedOffset(node);
    }
  }
  auto* node = live<ReqListNode>(o->freeNodes);
  o->freeNodes = node->next;
  return node;
}

void CComReqListImpl::releaseAllBlocks() {
  ReqListObject* o = object();
  for (uint32_t b = o->blocks; b;) {
    auto* block = live<uint32_t>(b);
    // The link is read before its block is deleted; afterwards that memory is no longer ours.
    b = *block;
    VEKSharedDelete(block);
  }
  // All nodes lived in the deleted blocks, so each offset that could still lead to one is cleared.
  // The caller holds the lock.
  o->head = o->tail = 0;
  platform::atomic::store(&o->count, 0);
  o->freeNodes = 0;
  o->blocks = 0;
}

// Links the node at one end; in an empty list it becomes both head and tail. Adding B at the tail
// after A sets B.prev = A, A.next = B and tail = B.
uint32_t CComReqListImpl::add(const RequestItem& item, bool atHead) {
  ListLock lock(lockName());
  ReqListObject* o = object();
  ReqListNode* node = takeNode();
  std::memcpy(&node->item, &item, sizeof(item));
  const uint32_t at = sharedOffset(node);
  if (atHead) {
    node->prev = 0;
    node->next = o->head;
    if (o->head)
      live<ReqListNode>(o->head)->prev = at;
    else
      o->tail = at;
    o->head = at;
  } else {
    node->next = 0;
    node->prev = o->tail;
    if (o->tail)
      live<ReqListNode>(o->tail)->next = at;
    else
      o->head = at;
    o->tail = at;
  }
  // The count rises last, once the node is linked, because IsEmpty reads it without the lock.
  platform::atomic::fetchAdd(&o->count, 1);
  return at;
}

uint32_t CComReqListImpl::AddHead(const RequestItem& item) { return add(item, true); }
uint32_t CComReqListImpl::AddTail(const RequestItem& item) { return add(item, false); }

void CComReqListImpl::RemoveHead(RequestItem& out) {
  ListLock lock(lockName());
  ReqListObject* o = object();
  // On an empty list `out` stays as the caller passed it, and nothing reports this.
  if (!o->head) return;
  auto* node = live<ReqListNode>(o->head);
  std::memcpy(&out, &node->item, sizeof(out));
  o->head = node->next;
  if (o->head)
    live<ReqListNode>(o->head)->prev = 0;
  else
    o->tail = 0;
  node->next = o->freeNodes;
  node->prev = 0;
  o->freeNodes = sharedOffset(node);
  // fetchAdd gives the value before the change: removing the last item gives 1 - 1 = 0, and all
  // blocks return to the shared heap. While items remain, the freed node waits on the free chain
  // for the next `add`.
  if (platform::atomic::fetchAdd(&o->count, -1) - 1 <= 0) releaseAllBlocks();
}

bool CComReqListImpl::PeekHead(RequestItem& out) const {
  const ReqListObject* o = object();
  if (!platform::atomic::load(&o->count) || !o->head) return false;
  std::memcpy(&out, &live<ReqListNode>(o->head)->item, sizeof(out));
  return true;
}

}  // namespace vek::server
