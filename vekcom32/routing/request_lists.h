// The request lists of the server's threads: every thread that serves requests owns one, other
// threads append 192-byte request queue items to it and set the thread's request event.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vekglib/shared_objects.h"

namespace vek::server {

/// One request queue item as it travels between threads; its fields belong to the queue's items.
struct RequestItem {
  uint8_t bytes[192];
};
static_assert(sizeof(RequestItem) == 192);

/// The queue interface of a serving thread; every operation moves whole items.
class CComReqList {
 public:
  virtual ~CComReqList() = default;
  virtual bool IsEmpty() const = 0;
  /// Copies the head item out and removes it; the caller has checked that the list is not empty.
  virtual void RemoveHead(RequestItem& out) = 0;
  /// Answer the new node's shared heap offset.
  virtual uint32_t AddHead(const RequestItem& item) = 0;
  virtual uint32_t AddTail(const RequestItem& item) = 0;
};

/// The router's list: the machine-wide server request queue that the tools append to.
class CGLibComReqList final : public CComReqList {
 public:
  /// `queue`: the queue's shared heap offset (VEKcom32_GetRequestList).
  explicit CGLibComReqList(uint32_t queue) : queue_(queue) {}
  bool IsEmpty() const override;
  void RemoveHead(RequestItem& out) override;
  uint32_t AddHead(const RequestItem& item) override;
  uint32_t AddTail(const RequestItem& item) override;

 private:
  uint32_t queue_;
};

/// A node of a line's list: the links, then the item.
struct ReqListNode {
  uint32_t next;
  uint32_t prev;
  RequestItem item;
};
static_assert(sizeof(ReqListNode) == 200);

/// A line's list object in the shared heap, in the form of the server request queue.
struct ReqListObject {
  SharedObjectHeader header;
  uint32_t head;
  uint32_t tail;
  int32_t count;
  uint32_t freeNodes;     ///< free nodes, chained by `next`
  uint32_t blocks;        ///< node blocks, chained by their first word
  int32_t nodesPerBlock;  ///< 1
  uint32_t reserved;
};
static_assert(sizeof(ReqListObject) == 76);
static_assert(offsetof(ReqListObject, head) == 48);

/// The list of one line: a list object of its own, locked across processes on each change.
class CComReqListImpl final : public CComReqList {
 public:
  /// Allocates and sets up the list object. Throws what VEKSharedNew throws.
  CComReqListImpl();
  /// Empties the list and returns its object to the shared heap.
  ~CComReqListImpl() override;
  CComReqListImpl(const CComReqListImpl&) = delete;
  CComReqListImpl& operator=(const CComReqListImpl&) = delete;

  bool IsEmpty() const override;
  void RemoveHead(RequestItem& out) override;
  uint32_t AddHead(const RequestItem& item) override;
  uint32_t AddTail(const RequestItem& item) override;
  /// Copies the head item out without removing it and without the lock; false when empty.
  bool PeekHead(RequestItem& out) const;

  uint32_t offset() const { return offset_; }
  int32_t count() const;
  /// Node blocks the list holds (free or in use).
  size_t nodeBlockCount() const;

 private:
  ReqListObject* object() const;
  uint32_t lockName() const;
  ReqListNode* takeNode();
  void releaseAllBlocks();
  uint32_t add(const RequestItem& item, bool atHead);

  uint32_t offset_ = 0;
};

}  // namespace vek::server
