// Shared objects, their routines by id, the containers and the shared-block registry.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "runtime/dispatch.h"
#include "runtime/locks.h"
#include "runtime/shared_heap.h"
#include "runtime/shared_registry.h"
#include "runtime/startup_steps.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/locks.h"
#include "vekglib/shared_heap.h"
#include "vekglib/shared_objects.h"

using namespace vek;
using namespace vek::rt;

namespace {

// Gives the heap offset registered under the number, or 0 when there is none, so a result can be
// compared directly with sharedOffset of a block.
uint32_t registered(int32_t number) {
  HeaderLock guard;  // the registry's own lock is only ever taken inside the header lock
  uint32_t value = 0;
  return sharedBlockRegistry()->lookup(uint32_t(number), value) ? value : 0;
}

int g_foreignDestroys = 0;
// Frees the object's own memory and nothing it refers to, so a string destroyed this way must have
// given up its characters beforehand.
int32_t foreignDestroy(void* object) {
  ++g_foreignDestroys;
  VEKSharedDelete(object);
  return 0;
}

}  // namespace

TEST(LibSharedBlock, IsRegisteredAndBuiltAtLoad) {
  LibSharedBlock* b = libSharedBlock();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(registered(kLibSharedBlockNumber), sharedOffset(b));
  EXPECT_EQ(b->header.refCount, 1);
  EXPECT_EQ(b->header.anchor, libraryAnchor(kLibraryVEKGLib));
  // A shared object's lock is named by a heap offset, that of the place 40 bytes into its header,
  // so the name is the same wherever the heap is mapped.
  EXPECT_EQ(b->header.lockName(), sharedOffset(b) + 40);
  EXPECT_EQ(b->serverExistenceCount, -1);
  EXPECT_EQ(b->traceSlotsFree, 0xFFFFFFFFu);
  EXPECT_EQ(b->messageSystemProcesses, 0);  // this process's message system counts itself
  EXPECT_EQ(b->vekNetUseCount, -1);
  EXPECT_EQ(b->requestQueue.nodesPerChunk, 1);
  EXPECT_EQ(b->watchClients.entriesPerChunk, 10);
  EXPECT_EQ(b->watchedFiles.entriesPerChunk, 3);
  EXPECT_EQ(b->watchedFiles.bucketCount, 17u);
  EXPECT_EQ(b->messageClients.nodesPerChunk, 10);
  EXPECT_EQ(b->messageClients.count, 1);  // its default client
  // The queue is embedded 56 bytes into the block and has a header of its own, so its lock is
  // named by offset 56 + 40 = 96 from the block, apart from the block's lock at 40.
  EXPECT_EQ(b->requestQueue.header.lockName(), sharedOffset(b) + 56 + 40);
}

TEST(LibSharedBlock, LastProcessEmptiesAndUnregistersIt) {
  startup::messageSystemRelease();  // as at unload, the message system lets go of the block first
  LibSharedBlock* b = libSharedBlock();
  // Leaves content in a list, in a map with a string key and in a plain field, so that the release
  // has something to clear away and the rebuilt block can be seen to start empty.
  b->messageClients.addTail(7);
  *b->watchedFiles.findOrInsert("C:\\x.ini") = 1;
  b->traceWord = 5;
  ReleaseLibSharedBlock();
  EXPECT_EQ(libSharedBlock(), nullptr);
  EXPECT_EQ(registered(kLibSharedBlockNumber), 0u);
  EXPECT_EQ(checkHeapConsistency(), "");
  RegisterLibSharedBlock();  // as a process that loads the library afterwards
  // The old pointer refers to the block that was given up, so it has to be fetched again.
  b = libSharedBlock();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->traceWord, 0u);
  // Zero here, not the 1 seen after load, because the message system has not yet added its default
  // client to the new block.
  EXPECT_EQ(b->messageClients.count, 0);
  EXPECT_EQ(registered(kLibSharedBlockNumber), sharedOffset(b));
  // Undoes the release at the top, so that the process has its message system again.
  startup::messageSystem();
}

TEST(SharedBlockRegistry, RegisteredBlockComesBackLockedAndIsFoundAgain) {
  void* first = nullptr;
  int32_t created = -1;
  // The return value is -1 here and also in the failing case of the next test; the block pointer
  // and the created flag tell the outcomes apart.
  EXPECT_EQ(VEKlibRegisterSharedBlock(4711, 100, &first, &created), -1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(created, 1);
  // A mark in the last of the 100 bytes, read again after the number has been unregistered.
  static_cast<char*>(first)[99] = 'z';
  EXPECT_EQ(VEKlibGCSUnlock(sharedOffset(first)), 1);
  EXPECT_EQ(VEKlibGCSUnlock(sharedOffset(first)) == 0, true);  // it was locked once
  void* again = nullptr;
  // A block that is found comes back locked just like one that is created, so each registration
  // needs its own unlock.
  VEKlibRegisterSharedBlock(4711, 100, &again, &created);
  EXPECT_EQ(again, first);
  EXPECT_EQ(created, 0);
  EXPECT_EQ(VEKlibGCSUnlock(sharedOffset(again)), 1);
  EXPECT_EQ(VEKlibUnRegisterSharedBlock(4711), -1);
  EXPECT_EQ(registered(4711), 0u);
  EXPECT_EQ(static_cast<char*>(first)[99], 'z');  // the block itself stays
  // Unregistering only forgets the number; the memory remains the caller's to free.
  VEKSharedDelete(first);
}

TEST(SharedBlockRegistry, BlockTheHeapCannotHoldIsReportedAndLeavesTheNumberFree) {
  testkit::ScriptedMessageBox boxes;
  // Starts as a non-null address, as created starts at -1, so the null and the 0 checked below
  // must have been written by the call.
  void* block = &boxes;
  int32_t created = -1;
  // A block as large as the whole heap cannot fit, because the heap's own header already takes
  // part of that space.
  EXPECT_EQ(VEKlibRegisterSharedBlock(4712, VEKlibGetMaximumSharedHeapSize(), &block, &created), -1);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(created, 0);
  EXPECT_TRUE(boxes.sawText("All the shared memory is used up"));
  EXPECT_EQ(registered(4712), 0u);
  void* later = nullptr;
  EXPECT_EQ(VEKlibRegisterSharedBlock(4712, 16, &later, &created), -1);  // the number is still free
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(created, 1);
  EXPECT_EQ(VEKlibGCSUnlock(sharedOffset(later)), 1);
  EXPECT_EQ(VEKlibUnRegisterSharedBlock(4712), -1);
  VEKSharedDelete(later);
}

TEST(SharedString, EmptyAndAssignedTexts) {
  SharedString* a = SharedString::create();
  SharedString* b = SharedString::create("");
  EXPECT_EQ(a->length, 0u);
  EXPECT_EQ(a->c_str(), b->c_str());  // the library's one empty string
  EXPECT_EQ(VEKlibIsSharedAddress(a->c_str(), 1), 0);
  a->assign("Hello");
  EXPECT_STREQ(a->c_str(), "Hello");
  // The length includes the terminating zero: five letters and one more make 6. A string without
  // text has length 0, not 1, and owns no characters.
  EXPECT_EQ(a->length, 6u);
  EXPECT_EQ(VEKlibIsSharedAddress(a->c_str(), 6), 1);
  b->assign(*a);
  EXPECT_STREQ(b->c_str(), "Hello");
  // Assigning from another shared string copies the characters, so either string can change or go
  // without touching the other.
  EXPECT_NE(b->chars, a->chars);
  a->assign(std::string());
  EXPECT_EQ(a->chars, 0u);
  EXPECT_EQ(SharedObjAddRef(&b->header), 2);
  EXPECT_EQ(SharedObjRelease(&b->header), 1);
  // Has to be read before the last release, since the object's memory is freed with it.
  const uint32_t chars = b->chars;
  EXPECT_EQ(SharedObjRelease(&b->header), 0);  // destroyed: characters and object go
  void* reused = VEKSharedNew(6);              // the last freed block of its class comes first
  EXPECT_EQ(sharedOffset(reused), chars);
  VEKSharedDelete(reused);
  SharedObjRelease(&a->header);
  EXPECT_EQ(checkHeapConsistency(), "");
}

TEST(SharedList, NodesComeFromChunksAndTheEmptyListGivesThemBack) {
  SharedList* l = SharedList::create(2);
  // With two nodes to a chunk, the third value needs a second chunk.
  for (uint32_t v : {10u, 20u, 30u}) l->addTail(v);
  EXPECT_EQ(l->count, 3);
  std::vector<uint32_t> seen;
  for (SharedListNode* n = l->first(); n; n = l->next(n)) seen.push_back(n->value);
  EXPECT_EQ(seen, (std::vector<uint32_t>{10, 20, 30}));
  // Takes out the middle node, so that 10 and 30 have to be linked to each other.
  l->removeNode(l->find(20));
  EXPECT_EQ(l->find(20), nullptr);
  EXPECT_EQ(l->removeHead(), 10u);
  EXPECT_EQ(sharedAddress<SharedListNode>(l->head)->prev, 0u);
  // One node is still in use, so the chunks stay; they go back to the heap only when the last
  // value leaves.
  EXPECT_NE(l->chunks, 0u);
  EXPECT_EQ(l->removeHead(), 30u);
  EXPECT_EQ(l->count, 0);
  EXPECT_EQ(l->chunks, 0u);
  EXPECT_EQ(l->head, 0u);
  EXPECT_EQ(l->tail, 0u);
  EXPECT_THROW(l->removeHead(), std::invalid_argument);
  SharedObjRelease(&l->header);
  EXPECT_EQ(checkHeapConsistency(), "");
}

TEST(SharedIntMap, ChainOrderIterationAndEmptying) {
  SharedIntMap* m = SharedIntMap::create(10);
  // An empty map starts at position 0, which is also the end value, so a loop on the position does
  // not run at all.
  EXPECT_EQ(m->startPosition(), 0u);
  // 17 buckets: keys 1, 19 and 33 all land in bucket 1.
  for (uint32_t k : {1u, 19u, 33u}) {
    // The key's low 12 bits are combined by XOR with the key shifted right by 4, then taken modulo
    // 17: 19 gives 19 ^ 1 = 18 and so 1, and 33 gives 33 ^ 2 = 35 and so 1.
    ASSERT_EQ(SharedIntMap::bucketOf(k, 17), 1u);
    *m->findOrInsert(k) = k * 10;
  }
  // A key longer than 12 bits: 0x345 ^ 0x1234 = 0x1171, which is 4465, and 4465 % 17 = 11.
  EXPECT_EQ(SharedIntMap::bucketOf(0x12345, 17), ((0x12345u & 0xFFF) ^ (0x12345u >> 4)) % 17);
  uint32_t pos = m->startPosition(), key = 0, value = 0;
  // The start is a marker and not an entry; nextAssoc turns it into the first entry and sets the
  // position to 0 after the last.
  EXPECT_EQ(pos, kSharedMapStart);
  std::vector<uint32_t> keys;
  while (pos) {
    m->nextAssoc(pos, key, value);
    keys.push_back(key);
    EXPECT_EQ(value, key * 10);
  }
  EXPECT_EQ(keys, (std::vector<uint32_t>{33, 19, 1}));  // newest first
  EXPECT_TRUE(m->lookup(19, value));
  EXPECT_FALSE(m->lookup(2, value));
  // The chain is 33, 19, 1, so the removals take its middle, then its end, then its only entry.
  EXPECT_TRUE(m->remove(19));
  EXPECT_FALSE(m->remove(19));
  EXPECT_TRUE(m->remove(1));
  EXPECT_TRUE(m->remove(33));  // the last key frees the bucket array and the chunks
  EXPECT_EQ(m->buckets, 0u);
  EXPECT_EQ(m->chunks, 0u);
  *m->findOrInsert(5) = 1;  // and the next insertion makes them again
  EXPECT_NE(m->buckets, 0u);
  SharedObjRelease(&m->header);
  EXPECT_EQ(checkHeapConsistency(), "");
}

TEST(SharedIntMap, NewBucketCountKeepsTheEntries) {
  SharedIntMap* m = SharedIntMap::create(4);
  for (uint32_t k = 1; k <= 40; ++k) *m->findOrInsert(k) = k + 1000;
  // Forty keys share fewer buckets, so there are chains whose entries have to be spread out again.
  m->setBucketCount(101);
  EXPECT_EQ(m->bucketCount, 101u);
  EXPECT_EQ(m->count, 40);
  uint32_t value = 0;
  // Entries must really move: key 18 hashes to 18 ^ 1 = 19, which is bucket 2 of 17 but bucket 19
  // of 101, and a lookup searches only the bucket for the current count.
  for (uint32_t k = 1; k <= 40; ++k) {
    ASSERT_TRUE(m->lookup(k, value)) << k;
    EXPECT_EQ(value, k + 1000);
  }
  SharedObjRelease(&m->header);
}

TEST(SharedStringMap, KeysMatchWithoutCaseAndTheirStringsGoWithThem) {
  SharedStringMap* m = SharedStringMap::create(3);
  *m->findOrInsert("Proj:\\Plant\\Morvane.ini") = 1;
  *m->findOrInsert("SLib:\\x.vek") = 2;
  // findOrInsert returns the address of the value, so equal addresses mean that both spellings
  // reached one entry; the count below stays at 2.
  EXPECT_EQ(m->findOrInsert("PROJ:\\plant\\MORVANE.INI"), m->findOrInsert("proj:\\Plant\\Morvane.ini"));
  EXPECT_EQ(m->count, 2);
  uint32_t value = 0;
  EXPECT_TRUE(m->lookup("slib:\\X.VEK", value));
  EXPECT_EQ(value, 2u);
  uint32_t pos = m->startPosition();
  const SharedString* key = nullptr;
  int n = 0;
  while (pos) {
    m->nextAssoc(pos, key, value);
    ++n;
  }
  EXPECT_EQ(n, 2);
  EXPECT_TRUE(m->remove("SLIB:\\x.vek"));
  m->removeAll();
  EXPECT_EQ(m->count, 0);
  SharedObjRelease(&m->header);
  EXPECT_EQ(checkHeapConsistency(), "");
}

TEST(SharedRoutines, RoutinesAreCalledThroughTheTableOfTheirLibrary) {
  // The library number fills the upper 16 bits and the routine number the lower ones, so this id
  // is 0x00090003.
  const uint32_t id = routineId(9, 3);
  registerSharedRoutine(id, foreignDestroy);
  SharedString* s = SharedString::create("x");
  // foreignDestroy frees only the object, so the characters must go first.
  s->clear();
  s->header.destroy.routine = id;  // as an object another library made
  g_foreignDestroys = 0;
  EXPECT_EQ(SharedObjRelease(&s->header), 0);
  EXPECT_EQ(g_foreignDestroys, 1);

  testkit::ScriptedMessageBox boxes;
  SharedString* t = SharedString::create();
  t->header.destroy.routine = routineId(10, 1);  // no library 10 in this process
  // The count still reaches 0, but no routine is found to destroy the object, so the test has to
  // free it itself at the end.
  EXPECT_EQ(SharedObjRelease(&t->header), 0);
  EXPECT_TRUE(boxes.sawText("The routine 0x000A0001 is not known in this process."));
  VEKSharedDelete(t);
}
