// The name database's containers: chunks and buckets come and go with the entries, iteration,
// offset vectors growing by an eighth, the offset stack and the use-order ring.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "vekglib/shared_heap.h"
#include "veknam/containers.h"

using namespace vek;
using namespace vek::nam;

namespace {

// Owns one map per test. The release sits in the destructor so that it also runs when a fatal
// assertion leaves the test early.
struct NameMapHolder {
  SharedNameMap* map = SharedNameMap::create(2);
  ~NameMapHolder() { SharedObjRelease(&map->header); }
};

}  // namespace

// An offset of 0 means that no block is allocated. Removing the last entry must free both the
// bucket array and the chunks, and the next insertion must be able to make them again.
TEST(SharedNameMap, RemovingTheOnlyEntryLeavesNoBucketsAndNoChunks) {
  NameMapHolder h;
  *h.map->findOrInsert("Ahu1") = 0x40;
  EXPECT_NE(h.map->buckets, 0u);
  EXPECT_NE(h.map->chunks, 0u);
  EXPECT_TRUE(h.map->remove("AHU1"));  // case does not matter
  EXPECT_EQ(h.map->count, 0);
  EXPECT_EQ(h.map->buckets, 0u);
  EXPECT_EQ(h.map->chunks, 0u);
  *h.map->findOrInsert("Boiler2") = 0x80;  // and they come back
  uint32_t v = 0;
  EXPECT_TRUE(h.map->lookup("boiler2", v));
  EXPECT_EQ(v, 0x80u);
  EXPECT_NE(h.map->buckets, 0u);
}

TEST(SharedNameMap, BucketCountWithoutCreateMakesTheArrayOnFirstInsertion) {
  NameMapHolder h;
  *h.map->findOrInsert("x") = 1;
  h.map->remove("x");
  // With false only the count is stored. The earlier insert and remove made sure that no bucket
  // array is left, so the look-up below has to cope with a missing one.
  SetBucketCount(*h.map, 53, false);
  EXPECT_EQ(h.map->bucketCount, 53u);
  EXPECT_EQ(h.map->buckets, 0u);
  uint32_t v = 0;
  EXPECT_FALSE(h.map->lookup("x", v));  // no buckets: not found
  *h.map->findOrInsert("x") = 2;
  EXPECT_NE(h.map->buckets, 0u);
  SetBucketCount(*h.map, 7, true);  // entries move along
  EXPECT_TRUE(h.map->lookup("X", v));
  EXPECT_EQ(v, 2u);
}

// A position of 0 marks the end of an iteration, and an empty map must reach it on the first call.
// Both key types are checked.
TEST(SharedNameMap, IteratingAnEmptyMapEndsAtOnce) {
  NameMapHolder h;
  uint32_t position = kIterateStart, value = 7;
  const SharedString* key = nullptr;
  EXPECT_FALSE(Iterate(*h.map, position, key, value));
  EXPECT_EQ(position, 0u);

  SharedAddressMap* a = SharedAddressMap::create(2);
  uint32_t k = 0;
  position = kIterateStart;
  EXPECT_FALSE(Iterate(*a, position, k, value));
  EXPECT_EQ(position, 0u);
  SharedObjRelease(&a->header);
}

TEST(SharedNameMap, IterationVisitsEveryEntryOnce) {
  NameMapHolder h;
  // 23 entries in 5 buckets put at least five into one of them, so the walk must follow entries
  // within a bucket as well as go from bucket to bucket.
  SetBucketCount(*h.map, 5, false);
  for (int i = 0; i < 23; ++i) *h.map->findOrInsert(("T" + std::to_string(i)).c_str()) = uint32_t(i + 1);
  std::set<uint32_t> seen;
  uint32_t position = kIterateStart, value = 0;
  const SharedString* key = nullptr;
  while (Iterate(*h.map, position, key, value)) {
    EXPECT_EQ("T" + std::to_string(value - 1), key->c_str());
    // The set catches an entry visited twice; the size check after the loop catches one that was
    // missed.
    EXPECT_TRUE(seen.insert(value).second);
  }
  EXPECT_EQ(seen.size(), 23u);
}

TEST(SharedAddressMap, KeysDifferingAboveBit15SpreadOverBuckets) {
  // Controller keys (PLA << 16) | (ELA << 8): the low twelve bits alone would put them all in
  // one bucket.
  std::set<uint32_t> buckets;
  // The keys run from 0x10100 to 0x80100 and share the low twelve bits 0x100. Some collisions
  // among the 17 buckets are accepted, but at least five must be used.
  for (uint32_t pla = 1; pla <= 8; ++pla) buckets.insert(SharedAddressMap::bucketOf(pla << 16 | 1u << 8, 17));
  EXPECT_GT(buckets.size(), 4u);
}

// Setting index 5 of an empty vector makes the size 6 and zeroes the five elements before it.
// Reads outside the range, negative ones included, give 0 instead of failing.
TEST(SharedOffsetVector, SetAtBeyondTheSizeGrowsAndZeroes) {
  SharedOffsetVector* v = SharedOffsetVector::create();
  v->SetAt(5, 0x1234);
  EXPECT_EQ(v->Size(), 6);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(v->GetAt(i), 0u) << i;
  EXPECT_EQ(v->GetAt(5), 0x1234u);
  EXPECT_EQ(v->GetAt(6), 0u);
  EXPECT_EQ(v->GetAt(-1), 0u);
  SharedObjRelease(&v->header);
}

// A step of 0 means growth by an eighth of the size, kept between 4 and 1024; a set step replaces
// that. If the new size needs more than the step gives, it becomes the capacity itself.
TEST(SharedOffsetVector, GrowthFollowsTheStep) {
  struct Case {
    int32_t step;
    int32_t start;
    int32_t next;
    int32_t capacity;
  } cases[] = {
      {0, 8, 9, 12},             // an eighth of 8 is 1: at least 4
      {0, 80, 81, 90},           // an eighth of 80
      {0, 16000, 16001, 17000},  // at most 1024... 16000 / 8 = 2000 -> 1024
      {32, 8, 9, 40},            // a set step
      {0, 8, 30, 30},            // more than the growth asked: exactly that
  };
  for (const Case& c : cases) {
    SharedOffsetVector* v = SharedOffsetVector::create(c.step);
    v->SetSize(c.start);
    // The 9 in the last old element shows that the contents survive both the growth and the
    // compaction.
    v->SetAt(c.start - 1, 9);
    v->SetSize(c.next);
    // 17000 in the table only marks the capped case; the capacity compared is 16000 + 1024 =
    // 17024.
    const int32_t expected = c.capacity == 17000 ? 16000 + 1024 : c.capacity;
    EXPECT_EQ(v->capacity, expected) << c.step << " " << c.start;
    EXPECT_EQ(v->GetAt(c.start - 1), 9u);
    EXPECT_EQ(v->GetAt(c.next - 1), 0u);
    v->Compact();
    EXPECT_EQ(v->capacity, c.next);
    EXPECT_EQ(v->GetAt(c.start - 1), 9u);
    v->SetSize(0);
    EXPECT_EQ(v->data, 0u);
    SharedObjRelease(&v->header);
  }
}

TEST(SharedOffsetList, IsAStackWhoseChunksGoWhenEmpty) {
  SharedOffsetList* l = SharedOffsetList::create(10);
  for (uint32_t i = 1; i <= 12; ++i) PushFront(*l, i * 16);
  // Pushing and popping work at the same end, so 192 comes out first and 16 last.
  for (uint32_t i = 12; i >= 1; --i) EXPECT_EQ(PopFront(*l), i * 16);
  EXPECT_EQ(l->count, 0);
  EXPECT_EQ(l->chunks, 0u);
  // An empty list answers 0, which is why the loop above starts at 1 and never pushes a 0.
  EXPECT_EQ(PopFront(*l), 0u);
  SharedObjRelease(&l->header);
}

TEST(SharedIntrusiveLru, WalksFromTheLeastRecentlyUsed) {
  SharedIntrusiveLru* ring = SharedIntrusiveLru::create();
  auto* links = static_cast<LruLink*>(VEKSharedNew(4 * sizeof(LruLink)));
  // The links are raw shared memory, so each must be reset before linked() or the ring may look at
  // it.
  for (int i = 0; i < 4; ++i) links[i].reset();
  EXPECT_FALSE(links[0].linked());
  for (int i = 0; i < 4; ++i) ring->Append(&links[i]);
  // The order goes from 0 1 2 3 to 0 2 3 1 here, and to 0 3 1 once link 2 is taken out.
  ring->Touch(&links[1]);
  ring->Touch(&links[1]);  // already the most recent: stays
  ring->Unlink(&links[2]);
  EXPECT_FALSE(links[2].linked());
  std::vector<int> order;
  for (LruLink* l = ring->Oldest(); l; l = ring->Newer(l)) order.push_back(int(l - links));
  EXPECT_EQ(order, (std::vector<int>{0, 3, 1}));
  EXPECT_EQ(ring->count, 3);
  // The ring points into the array, so the links must leave it before the array is deleted. Link 2
  // is already out, and unlinking it again must do no harm.
  for (int i = 0; i < 4; ++i) ring->Unlink(&links[i]);
  EXPECT_EQ(ring->Oldest(), nullptr);
  VEKSharedDelete(links);
  SharedObjRelease(&ring->header);
}
