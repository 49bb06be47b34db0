// A line's request list in the shared heap: order, node storage and use from several threads.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "routing/request_lists.h"
#include "vekglib/comclient.h"
#include "vekglib/shared_heap.h"

using namespace vek::server;

namespace {

// Numbered items go into the lists at either end, and the tests check the order, contents and node
// storage as they come out. The number sits in the first two bytes, low byte first, and the other
// bytes are a pattern computed from it. A removed item therefore tells its number, and rebuilding
// the item from that number shows with one memcmp whether each byte survived.
RequestItem itemOf(uint32_t n) {
  RequestItem item{};
  for (size_t i = 0; i < sizeof(item.bytes); ++i) item.bytes[i] = uint8_t(n + i);
  item.bytes[0] = uint8_t(n);
  item.bytes[1] = uint8_t(n >> 8);
  return item;
}
// Reads back 16 bits only, so numbers must stay below 65536; the largest used here is 2299, stored
// as 0xFB, 0x08.
uint32_t numberOf(const RequestItem& item) { return uint32_t(item.bytes[0]) | uint32_t(item.bytes[1]) << 8; }

TEST(LineRequestList, HeadAndTailOrder) {
  CComReqListImpl list;
  EXPECT_TRUE(list.IsEmpty());
  // The list grows as 1; 1 2; 3 1 2; 3 1 2 4; 5 3 1 2 4, which is the order the removals must
  // give.
  const struct {
    bool atHead;
    uint32_t number;
  } adds[] = {{false, 1}, {false, 2}, {true, 3}, {false, 4}, {true, 5}};
  for (const auto& a : adds) {
    const uint32_t node = a.atHead ? list.AddHead(itemOf(a.number)) : list.AddTail(itemOf(a.number));
    EXPECT_NE(node, 0u);
    auto* n = vek::sharedAddress<ReqListNode>(node);
    EXPECT_EQ(numberOf(n->item), a.number);
  }
  RequestItem peeked{};
  ASSERT_TRUE(list.PeekHead(peeked));
  EXPECT_EQ(numberOf(peeked), 5u);
  EXPECT_EQ(list.count(), 5);
  std::vector<uint32_t> order;
  while (!list.IsEmpty()) {
    RequestItem out{};
    list.RemoveHead(out);
    const RequestItem expected = itemOf(numberOf(out));
    EXPECT_EQ(0, memcmp(&out, &expected, sizeof(out)));  // the whole item travels
    order.push_back(numberOf(out));
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{5, 3, 1, 2, 4}));
  EXPECT_FALSE(list.PeekHead(peeked));
}

// Both forms of list keep the same order through the same interface.
TEST(RequestLists, BothFormsKeepHeadAndTailOrder) {
  CComReqListImpl line;
  // This wraps the queue that tools' requests also use, so it must be empty at the start, and the
  // loop drains it again for whoever uses it next.
  CGLibComReqList router(VEKcom32_GetRequestList());
  for (CComReqList* list : {static_cast<CComReqList*>(&line), static_cast<CComReqList*>(&router)}) {
    ASSERT_TRUE(list->IsEmpty());
    EXPECT_NE(list->AddTail(itemOf(1)), 0u);
    EXPECT_NE(list->AddHead(itemOf(2)), 0u);
    EXPECT_NE(list->AddTail(itemOf(3)), 0u);
    std::vector<uint32_t> order;
    while (!list->IsEmpty()) {
      RequestItem out{};
      list->RemoveHead(out);
      const RequestItem expected = itemOf(numberOf(out));
      EXPECT_EQ(0, memcmp(&out, &expected, sizeof(out)));
      order.push_back(numberOf(out));
    }
    EXPECT_EQ(order, (std::vector<uint32_t>{2, 1, 3}));
  }
}

TEST(LineRequestList, RemovingTheLastItemReturnsAllNodeStorage) {
  CComReqListImpl list;
  for (uint32_t n = 0; n < 10; ++n) list.AddTail(itemOf(n));
  EXPECT_EQ(list.nodeBlockCount(), 10u);
  RequestItem out{};
  for (int i = 0; i < 9; ++i) list.RemoveHead(out);
  EXPECT_EQ(list.nodeBlockCount(), 10u);  // freed nodes are kept while items remain
  list.AddTail(itemOf(99));
  EXPECT_EQ(list.nodeBlockCount(), 10u);  // and used again
  // Takes number 9, the last of the first ten; the next call takes 99 and empties the list, which
  // releases all ten blocks at once.
  list.RemoveHead(out);
  list.RemoveHead(out);
  EXPECT_EQ(numberOf(out), 99u);
  EXPECT_EQ(list.nodeBlockCount(), 0u);
  auto* object = vek::sharedAddress<ReqListObject>(list.offset());
  EXPECT_EQ(object->freeNodes, 0u);
  EXPECT_EQ(object->head, 0u);
  EXPECT_EQ(object->tail, 0u);
  EXPECT_TRUE(list.IsEmpty());
  list.AddHead(itemOf(7));  // an emptied list takes items again
  EXPECT_EQ(list.count(), 1);
}

TEST(LineRequestList, ThreadsAppendWhileTheOwnerRemoves) {
  CComReqListImpl list;
  constexpr uint32_t kPerThread = 300;
  std::vector<std::thread> writers;
  for (uint32_t t = 0; t < 3; ++t) {
    writers.emplace_back([&list, t] {
      for (uint32_t i = 0; i < kPerThread; ++i) list.AddTail(itemOf(t * 1000 + i));
    });
  }
  std::vector<uint32_t> last(3, 0);
  std::vector<uint32_t> seen(3, 0);
  uint32_t taken = 0;
  while (taken < 3 * kPerThread) {
    // Checking and then removing needs no common lock, because only this thread removes: a list
    // seen as filled cannot become empty in between.
    if (list.IsEmpty()) {
      std::this_thread::yield();
      continue;
    }
    RequestItem out{};
    list.RemoveHead(out);
    const uint32_t n = numberOf(out);
    const uint32_t t = n / 1000, i = n % 1000;
    ASSERT_LT(t, 3u);
    // A writer's first item has i = 0, which is not greater than the initial 0 in last, so the
    // comparison starts with its second item.
    if (seen[t]) {
      EXPECT_GT(i, last[t]);  // each writer's items keep their order
    }
    last[t] = i;
    ++seen[t];
    ++taken;
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(seen, (std::vector<uint32_t>{kPerThread, kPerThread, kPerThread}));
  EXPECT_EQ(list.nodeBlockCount(), 0u);
}

}  // namespace
