// Shared objects: the reference-counted header with routines named by id, and the strings,
// lists and maps built on it. Every operation holds the object's cross-process lock.
#include "vekglib/shared_objects.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/atomic_word.h"
#include "runtime/dispatch.h"
#include "runtime/locks.h"
#include "runtime/name_compare.h"
#include "runtime/shared_heap.h"
#include "runtime/shared_objects_internal.h"
#include "vekglib/locks.h"
#include "vekglib/shared_heap.h"

namespace vek {
namespace {

namespace atomic = platform::atomic;

// Builds reference-counted strings, lists and maps inside the shared heap. Links are kept as heap
// offsets, which `at` turns into addresses of this process and `offsetOf` turns back. Each header
// names its routines by id, so release reaches the destroy routine that the object's own construct
// chose, and that one frees the contents before the object. List and map operations call one
// another with the lock held, so the lock must let its holder take it again. Strings add a change
// count that lets a reader copy the text without the lock.
template <class T>
T* at(uint32_t offset) {
  return rt::existing(sharedAddress<T>(offset));
}

uint32_t offsetOf(const void* p) { return sharedOffset(p); }

[[noreturn]] void missing(const char* where) {
  throw std::invalid_argument(std::string(where) + ": no element where one was expected");
}

// Elements of lists and maps come from chunks: a heap block whose first word links the next
// chunk, then `count` elements. Free elements are linked through their first word.
uint32_t takeElement(uint32_t& freeList, uint32_t& chunks, int32_t perChunk, uint32_t size) {
  // A chunk is taken when no free element is left. Should sharedNew throw, neither the free list
  // nor the chunk list has changed yet.
  if (!freeList) {
    const uint32_t count = perChunk > 0 ? uint32_t(perChunk) : 1u;
    auto* chunk = static_cast<uint32_t*>(vek::rt::sharedNew(4 + count * size));
    *chunk = chunks;
    chunks = offsetOf(chunk);
    // Elements are pushed from last to first, so the lowest is handed out first. With 4 elements
    // of 12 bytes the block is 52 bytes and the elements lie at 4, 16, 28 and 40.
    for (uint32_t i = count; i-- > 0;) {
      const uint32_t e = chunks + 4 + i * size;
      *at<uint32_t>(e) = freeList;
      freeList = e;
    }
  }
  // The element's first word still holds the old link and the rest is not cleared, so the caller
  // must set each field it relies on.
  const uint32_t e = freeList;
  freeList = *at<uint32_t>(e);
  return e;
}

// The link overwrites the element's first word, so whatever the caller still needs from the
// element must be read before. The memory stays in its chunk for the next takeElement.
void giveElement(uint32_t& freeList, uint32_t element) {
  *at<uint32_t>(element) = freeList;
  freeList = element;
}

// Frees every element at once, used or not. The caller must also drop its free list, which points
// into these chunks.
void freeChunks(uint32_t& chunks) {
  while (chunks) {
    auto* chunk = at<uint32_t>(chunks);
    // The link is read before the block that holds it is freed.
    chunks = *chunk;
    vek::rt::sharedDelete(chunk);
  }
}

uint32_t newBuckets(uint32_t count) {
  // Four bytes per bucket, set to zero because 0 marks an empty chain; 17 buckets take 68 bytes.
  void* p = vek::rt::sharedNew(count * 4);
  std::memset(p, 0, count * 4);
  return offsetOf(p);
}

uint32_t* bucketArray(const SharedMapBase& m) { return at<uint32_t>(m.buckets); }

// ---- what both maps do, for their entry types ----

template <class Entry, class Match>
Entry* findEntry(const SharedMapBase& m, uint32_t bucket, Match matches) {
  // A map without a bucket array is an empty one: it has none when constructed and after
  // removeAll.
  if (!m.buckets) return nullptr;
  for (uint32_t e = bucketArray(m)[bucket]; e; e = at<Entry>(e)->next)
    if (matches(*at<Entry>(e))) return at<Entry>(e);
  return nullptr;
}

template <class Entry, class Init>
Entry* insertEntry(SharedMapBase& m, uint32_t bucket, Init init) {
  // The bucket array is made at the first insertion. No search for an equal key happens here; the
  // caller must have done it.
  if (!m.buckets) m.buckets = newBuckets(m.bucketCount);
  const uint32_t e = takeElement(m.freeEntries, m.chunks, m.entriesPerChunk, sizeof(Entry));
  auto* entry = at<Entry>(e);
  entry->bucket = bucket;
  entry->value = 0;
  // The key is made before the entry joins its chain, so if that throws, the chain and the count
  // are as they were.
  init(*entry);
  entry->next = bucketArray(m)[bucket];
  bucketArray(m)[bucket] = e;
  ++m.count;
  return entry;
}

// `link` points at the word that leads to the entry, either the bucket itself or the previous
// entry's `next`, so removing the first entry of a chain needs no case of its own.
template <class Entry, class Match, class Clear>
bool removeEntry(SharedMapBase& m, uint32_t bucket, Match matches, Clear clearKey) {
  if (!m.buckets) return false;
  for (uint32_t* link = &bucketArray(m)[bucket]; *link; link = &at<Entry>(*link)->next) {
    Entry* entry = at<Entry>(*link);
    if (!matches(*entry)) continue;
    // The offset is saved before the next line overwrites the word it came from.
    const uint32_t e = *link;
    *link = entry->next;
    // The key is cleared while the entry is whole, since giveElement writes a link over its first
    // word.
    clearKey(*entry);
    giveElement(m.freeEntries, e);
    --m.count;
    return true;
  }
  return false;
}

// Empties the map under the caller's lock. Both routines are called for each entry without a test,
// so neither may be null, and they receive the heap offset of the key or value, not its address.
// The bucket count is kept for the array that the next insertion makes.
template <class Entry, class Clear>
void removeAllEntries(SharedMapBase& m, VEKSharedCleanupRoutine keys, VEKSharedCleanupRoutine values, Clear clearKey) {
  if (m.buckets) {
    for (uint32_t b = 0; b < m.bucketCount; ++b)
      for (uint32_t e = bucketArray(m)[b]; e;) {
        Entry* entry = at<Entry>(e);
        // The next offset is taken before the cleanup routines and clearKey touch the entry.
        e = entry->next;
        keys(offsetOf(&entry->key), 1);
        values(offsetOf(&entry->value), 1);
        clearKey(*entry);
      }
    vek::rt::sharedDelete(bucketArray(m));
  }
  m.buckets = 0;
  m.count = 0;
  m.freeEntries = 0;
  // Entries were not given back one by one; their memory goes here with the chunks.
  freeChunks(m.chunks);
}

// Spreads the entries over a new array. The entries themselves stay where they are, so pointers to
// their values remain good.
template <class Entry, class BucketOf>
void rebucket(SharedMapBase& m, uint32_t count, BucketOf bucketOf) {
  // Zero buckets would make bucketOf divide by zero.
  if (count == 0) count = 1;
  std::vector<uint32_t> entries;
  if (m.buckets) {
    for (uint32_t b = 0; b < m.bucketCount; ++b)
      for (uint32_t e = bucketArray(m)[b]; e; e = at<Entry>(e)->next) entries.push_back(e);
    vek::rt::sharedDelete(bucketArray(m));
  }
  // Must be set before the loop below, because the callers' bucketOf reads the map's bucket count.
  m.bucketCount = count;
  m.buckets = newBuckets(count);
  for (uint32_t e : entries) {
    Entry* entry = at<Entry>(e);
    entry->bucket = bucketOf(*entry);
    entry->next = bucketArray(m)[entry->bucket];
    bucketArray(m)[entry->bucket] = e;
  }
}

// Returns the entry at `position` and moves `position` to the following one, or to 0 after the
// last. Because the step is made before the return, the caller may remove the returned entry and
// go on. Changing the bucket count midway can repeat or skip entries.
template <class Entry>
Entry* nextEntry(const SharedMapBase& m, uint32_t& position, const char* where) {
  uint32_t e = position;
  if (e == kSharedMapStart) {
    e = 0;
    for (uint32_t b = 0; m.buckets && b < m.bucketCount && !e; ++b) e = bucketArray(m)[b];
  }
  // Reached with position 0, so a caller must stop when the position becomes 0.
  if (!e) missing(where);
  Entry* entry = at<Entry>(e);
  uint32_t next = entry->next;
  // At the end of a chain the later buckets are tried: from bucket 5 of 17, buckets 6 to 16 in
  // turn until one is not empty.
  for (uint32_t b = entry->bucket + 1; !next && b < m.bucketCount; ++b) next = bucketArray(m)[b];
  position = next;
  return entry;
}

void constructMap(SharedMapBase& m, int32_t entriesPerChunk, rt::VekglibRoutine destroy) {
  // The header comes first, since it sets the plain destroy routine that the next line replaces
  // with the map's own.
  m.header.construct();
  m.header.destroy.routine = rt::vekglibRoutine(destroy);
  // 17 is just the count to use later; the array is not allocated until something is inserted.
  m.bucketCount = 17;
  m.count = 0;
  m.chunks = 0;
  m.entriesPerChunk = entriesPerChunk > 0 ? entriesPerChunk : 1;
  m.buckets = 0;
  m.freeEntries = 0;
  m.unused = 0;
}

// Takes the key's own lock while the caller holds the map's, so the order is map first, then key.
bool sameText(const SharedString& key, const char* text) {
  SharedObjGuard g(key.header);
  return rt::namesEqual(key.c_str(), text);
}

void clearIntKey(SharedIntMapEntry&) {}
void clearStringKey(SharedStringMapEntry& e) { e.key.clear(); }

// ---- the routines of VEKGLib's shared objects ----

int32_t callEntry(SharedObjectHeader* object, const SharedRoutineEntry& entry) {
  // The adjustment leads from the header back to the address the routine expects: with 8, a header
  // at 0x1010 is passed as 0x1008.
  return rt::callSharedRoutine(entry.routine, reinterpret_cast<char*>(object) - entry.adjustment);
}

int32_t destroyObject(void* object) {
  vek::rt::sharedDelete(object);
  return 0;
}

int32_t addRefObject(void* object) {
  return atomic::fetchAdd(&static_cast<SharedObjectHeader*>(object)->refCount, 1) + 1;
}

// The decrement is atomic, so of several callers just one sees 0 and destroys the object. From a
// count of 2 the first release returns 1, the second 0. The result is kept in a local because the
// object may be gone by the return.
int32_t releaseObject(void* object) {
  auto* h = static_cast<SharedObjectHeader*>(object);
  const int32_t count = atomic::fetchAdd(&h->refCount, -1) - 1;
  if (count == 0) SharedObjDestroy(h);
  return count;
}

// clear has let go of the object's lock before the block that holds the lock word is freed.
int32_t destroyString(void* object) {
  static_cast<SharedString*>(object)->clear();
  return destroyObject(object);
}

int32_t destroyList(void* object) {
  static_cast<SharedList*>(object)->removeAll();
  return destroyObject(object);
}

int32_t destroyIntMap(void* object) {
  static_cast<SharedIntMap*>(object)->removeAll();
  return destroyObject(object);
}

// removeAll also frees the characters of each key, which lie in blocks outside the map's chunks.
int32_t destroyStringMap(void* object) {
  static_cast<SharedStringMap*>(object)->removeAll();
  return destroyObject(object);
}

const char kEmptyText[] = "";

}  // namespace

namespace rt {

// Ties the ids kept in shared objects to this process's functions. Ids are stored because a
// function's address need not be the same in another process. Each id here must pair with the type
// whose construct writes it.
void registerSharedObjectRoutines() {
  registerSharedRoutine(vekglibRoutine(kSharedObjDestroy), destroyObject);
  registerSharedRoutine(vekglibRoutine(kSharedObjAddRef), addRefObject);
  registerSharedRoutine(vekglibRoutine(kSharedObjRelease), releaseObject);
  registerSharedRoutine(vekglibRoutine(kSharedStringDestroy), destroyString);
  registerSharedRoutine(vekglibRoutine(kSharedListDestroy), destroyList);
  registerSharedRoutine(vekglibRoutine(kSharedIntMapDestroy), destroyIntMap);
  registerSharedRoutine(vekglibRoutine(kSharedStringMapDestroy), destroyStringMap);
}

}  // namespace rt

// ---- header ----

void SharedObjectHeader::construct() {
  anchor = libraryAnchor(kLibraryVEKGLib);
  destroy = {rt::vekglibRoutine(rt::kSharedObjDestroy), 0, 4};
  addRef = {rt::vekglibRoutine(rt::kSharedObjAddRef), 0, 16};
  release = {rt::vekglibRoutine(rt::kSharedObjRelease), 0, 28};
  lockWord = 0;
  // The maker holds the first reference, so one release without any addRef destroys the object.
  refCount = 1;
}

// The lock is named by the heap offset of the lock word, which is the same wherever a process has
// the heap mapped. The object must therefore lie in the heap.
uint32_t SharedObjectHeader::lockName() const { return offsetOf(&lockWord); }

void SharedObjLock(SharedObjectHeader* object) { vek::rt::lockSharedOffset(object->lockName(), -1); }
void SharedObjUnlock(SharedObjectHeader* object) { vek::rt::unlockSharedOffset(object->lockName()); }
int32_t SharedObjAddRef(SharedObjectHeader* object) { return callEntry(object, object->addRef); }
int32_t SharedObjRelease(SharedObjectHeader* object) { return callEntry(object, object->release); }
void SharedObjDestroy(SharedObjectHeader* object) { callEntry(object, object->destroy); }

namespace rt {

// Neither of these two takes a lock; the caller must guard the free list and chunk list it passes.
uint32_t takeSharedElement(uint32_t& freeList, uint32_t& chunks, int32_t perChunk, uint32_t size) {
  return takeElement(freeList, chunks, perChunk, size);
}
void giveSharedElement(uint32_t& freeList, uint32_t element) { giveElement(freeList, element); }

}  // namespace rt

// The lock's name is stored, so unlocking does not read the object again.
SharedObjGuard::SharedObjGuard(const SharedObjectHeader& object) : lock_(object.lockName()) {
  vek::rt::lockSharedOffset(lock_, -1);
}
SharedObjGuard::~SharedObjGuard() { vek::rt::unlockSharedOffset(lock_); }

// ---- strings ----

void SharedString::construct() {
  header.construct();
  header.destroy.routine = rt::vekglibRoutine(rt::kSharedStringDestroy);
  // This is the change count, and it must begin even or readers would take the string to be amid a
  // change.
  unused = 0;
  chars = 0;
  length = 0;
}

namespace {

// A string's word at offset 48 counts its changes: it is odd while a change is under way, and
// a change frees the old characters only after it has made the count odd. A reader copies the
// characters without the string's lock between two reads of the count, and keeps the copy only
// when both found the same even count (a sequence lock; the writers still take the string's
// lock among themselves). Orders: the writer's odd count is stored before a release fence and
// its even count with release; the reader reads the count with acquire, then the characters,
// then an acquire fence before reading the count again.
// The thread checker does not model fences; in its builds each fence is an exchange of the
// count instead, which orders the same accesses (and costs a write of the count's line).
#if defined(__SANITIZE_THREAD__)
constexpr bool kFencesAsExchanges = true;
#else
constexpr bool kFencesAsExchanges = false;
#endif

uint32_t* changeCount(SharedString& s) { return &s.unused; }

void beginChange(SharedString& s) {
  if constexpr (kFencesAsExchanges) {
    __atomic_fetch_add(changeCount(s), 1, __ATOMIC_ACQ_REL);
  } else {
    // A plain load and store are enough, since writers exclude one another by the string's lock. A
    // change takes the count from 6 to 7 here and to 8 in endChange.
    __atomic_store_n(changeCount(s), __atomic_load_n(changeCount(s), __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
  }
}

void endChange(SharedString& s) {
  // Release order makes the new characters, offset and length visible to a reader that sees the
  // even count.
  __atomic_store_n(changeCount(s), __atomic_load_n(changeCount(s), __ATOMIC_RELAXED) + 1, __ATOMIC_RELEASE);
}

// The reader's second look at the count, after its copy of the characters.
uint32_t countAfterCopy(SharedString& s) {
  if constexpr (kFencesAsExchanges) return __atomic_fetch_add(changeCount(s), 0, __ATOMIC_ACQ_REL);
  __atomic_thread_fence(__ATOMIC_ACQUIRE);
  return __atomic_load_n(changeCount(s), __ATOMIC_RELAXED);
}

// Both stores are atomic because a reader may load the words without the lock. It can still see a
// new offset with an old length, which the change count exposes.
void setChars(SharedString& s, uint32_t chars, uint32_t length) {
  __atomic_store_n(&s.chars, chars, __ATOMIC_RELAXED);
  __atomic_store_n(&s.length, length, __ATOMIC_RELAXED);
}

// The characters of an empty string become a copy of `text`.
void fillChars(SharedString& s, const char* text) {
  // Null and empty text both leave the string without a block. The stored length includes the
  // terminator: "abc" gives 4.
  const size_t n = text ? std::strlen(text) : 0;
  if (n == 0) return;
  char* p = static_cast<char*>(vek::rt::sharedNew(uint32_t(n + 1)));
  std::memcpy(p, text, n + 1);
  setChars(s, offsetOf(p), uint32_t(n + 1));
}

// Frees the characters; under the string's lock, inside a change.
void dropChars(SharedString& s) {
  // A reader may still be copying these bytes; the odd count set beforehand makes it discard its
  // copy.
  if (s.chars) vek::rt::sharedDelete(at<char>(s.chars));
  setChars(s, 0, 0);
}

// The reader's copy of characters that a writer may free and another may reuse meanwhile: the
// copy is kept only when the change count shows that nothing changed. A deliberate race, kept
// from the thread checker.
__attribute__((no_sanitize("thread"), noinline)) void copyRacing(char* to, const char* from, size_t n) {
  for (size_t i = 0; i < n; ++i)
    to[i] = __atomic_load_n(reinterpret_cast<const volatile char*>(from + i), __ATOMIC_RELAXED);
}

}  // namespace

void SharedString::construct(const char* text) {
  construct();
  fillChars(*this, text);  // a string being made is nobody else's yet: it needs no lock
}

// The pointer leads into the shared block and is good until the string's next change, so hold the
// lock while using it or take a copy with copySharedText.
const char* SharedString::c_str() const { return chars ? at<const char>(chars) : kEmptyText; }

void SharedString::clear() {
  SharedObjGuard g(header);
  beginChange(*this);
  dropChars(*this);
  endChange(*this);
}

// The old characters are freed before `text` is read, so `text` must not point into this string.
void SharedString::assign(const char* text) {
  SharedObjGuard g(header);
  beginChange(*this);
  dropChars(*this);
  fillChars(*this, text);
  endChange(*this);
}

// Passes a C string, so anything after a first zero byte in `text` is left out.
void SharedString::assign(const std::string& text) { assign(text.c_str()); }

void SharedString::assign(const SharedString& other) {
  // Assigning a string to itself would free the characters it is about to copy.
  if (&other == this) return;
  SharedObjGuard g(header);
  SharedObjGuard o(other.header);
  beginChange(*this);
  dropChars(*this);
  // The length already counts the terminator, so the block is copied as it is.
  if (other.chars && other.length) {
    char* p = static_cast<char*>(vek::rt::sharedNew(other.length));
    std::memcpy(p, other.c_str(), other.length);
    setChars(*this, offsetOf(p), other.length);
  }
  endChange(*this);
}

namespace rt {

std::string copySharedText(const SharedString& text) {
  auto& s = const_cast<SharedString&>(text);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const uint32_t before = __atomic_load_n(changeCount(s), __ATOMIC_ACQUIRE);
    // Odd means a writer is at work; the attempt is used up, and after four the lock is taken
    // instead.
    if (before & 1) continue;
    const uint32_t chars = __atomic_load_n(&s.chars, __ATOMIC_RELAXED);
    const uint32_t length = __atomic_load_n(&s.length, __ATOMIC_RELAXED);
    // A torn pair is caught by the count below; it must only stay inside the heap meanwhile.
    const uint64_t committed = uint32_t(__atomic_load_n(&heapHeader()->committedSize, __ATOMIC_RELAXED));
    // With 0x100000 bytes committed, offset 0xFFF00 and length 0x200 would end at 0x100100, past
    // the heap, so the pair is read anew. Characters with length 0 are a torn pair too.
    if (chars && (length == 0 || uint64_t(chars) + length > committed)) continue;
    // The terminator is not copied: a stored length of 4 gives 3 characters.
    std::string copy(length ? length - 1 : 0, '\0');
    if (chars && length > 1) copyRacing(copy.data(), at<const char>(chars), length - 1);
    // The count was even before, so finding it equal means no change began or ended during the
    // copy.
    if (countAfterCopy(s) == before) {
      // Cuts the copy at its first zero byte, which matches what the locked path below returns.
      copy.resize(std::strlen(copy.c_str()));
      return copy;
    }
  }
  SharedObjGuard g(text.header);  // changed under the reader all the time: with the lock
  return text.c_str();
}

}  // namespace rt

SharedString* SharedString::create(const char* text) {
  // The caller owns the one reference that construct sets and gives it up with SharedObjRelease.
  auto* s = static_cast<SharedString*>(vek::rt::sharedNew(sizeof(SharedString)));
  s->construct(text);
  return s;
}

// ---- lists ----

void SharedList::construct(int32_t perChunk) {
  header.construct();
  header.destroy.routine = rt::vekglibRoutine(rt::kSharedListDestroy);
  head = tail = 0;
  count = 0;
  freeNodes = 0;
  chunks = 0;
  // At least one node per chunk; the first chunk is taken when the first node is.
  nodesPerChunk = perChunk > 0 ? perChunk : 1;
}

SharedListNode* SharedList::newNode(SharedListNode* previous) {
  // Counts the node and sets its `prev`, but does not link it: the caller must still set the
  // neighbour's `next` and the list's head and tail.
  SharedObjGuard g(header);
  auto* node = at<SharedListNode>(takeElement(freeNodes, chunks, nodesPerChunk, sizeof(SharedListNode)));
  node->next = 0;
  node->prev = previous ? offsetOf(previous) : 0;
  node->value = 0;
  ++count;
  return node;
}

SharedListNode* SharedList::addTail(uint32_t value) {
  SharedObjGuard g(header);
  // `tail` is still the old last node here and becomes the new node's `prev`. After 10 and 20,
  // adding 30 links it behind 20 and then moves `tail`.
  SharedListNode* node = newNode(tail ? at<SharedListNode>(tail) : nullptr);
  node->value = value;
  if (tail) {
    at<SharedListNode>(tail)->next = offsetOf(node);
  } else {
    head = offsetOf(node);
  }
  tail = offsetOf(node);
  return node;
}

uint32_t SharedList::removeHead() {
  SharedObjGuard g(header);
  if (!head) missing("SharedList::RemoveHead");
  SharedListNode* node = at<SharedListNode>(head);
  // Read before freeNode, which overwrites part of the node and may free its chunk.
  const uint32_t value = node->value;
  head = node->next;
  if (head) {
    at<SharedListNode>(head)->prev = 0;
  } else {
    tail = 0;
  }
  freeNode(node);
  return value;
}

// The node must belong to this list, which is not checked. A sole node is both head and tail, so
// both become 0.
void SharedList::removeNode(SharedListNode* node) {
  SharedObjGuard g(header);
  if (!node) missing("SharedList::RemoveAt");
  const uint32_t self = offsetOf(node);
  if (self == head) {
    head = node->next;
  } else {
    at<SharedListNode>(node->prev)->next = node->next;
  }
  if (self == tail) {
    tail = node->prev;
  } else {
    at<SharedListNode>(node->next)->prev = node->prev;
  }
  freeNode(node);
}

// Walks from the head and returns the first match. The lock is released on return, so the node is
// good just as long as nobody removes it.
SharedListNode* SharedList::find(uint32_t value) const {
  SharedObjGuard g(header);
  for (uint32_t n = head; n; n = at<SharedListNode>(n)->next)
    if (at<SharedListNode>(n)->value == value) return at<SharedListNode>(n);
  return nullptr;
}

SharedListNode* SharedList::first() const {
  SharedObjGuard g(header);
  return head ? at<SharedListNode>(head) : nullptr;
}

// The node must still be in the list; to remove nodes during a walk, fetch the next one first.
SharedListNode* SharedList::next(const SharedListNode* node) const {
  SharedObjGuard g(header);
  if (!node) missing("SharedList::GetNext");
  return node->next ? at<SharedListNode>(node->next) : nullptr;
}

// Gives back a node that the caller has already unlinked. When the last one goes, all chunks are
// freed, so the node must not be touched afterwards.
void SharedList::freeNode(SharedListNode* node) {
  SharedObjGuard g(header);
  if (!node) missing("SharedList::FreeNode");
  giveElement(freeNodes, offsetOf(node));
  if (--count == 0) removeAll();
}

// The values are dropped without any cleanup. The chunk size setting stays, so the list can be
// filled again.
void SharedList::removeAll() {
  SharedObjGuard g(header);
  head = tail = 0;
  count = 0;
  freeNodes = 0;
  freeChunks(chunks);
}

SharedList* SharedList::create(int32_t perChunk) {
  auto* l = static_cast<SharedList*>(vek::rt::sharedNew(sizeof(SharedList)));
  l->construct(perChunk);
  return l;
}

// ---- maps ----

uint32_t SharedMapBase::startPosition() const {
  // An empty map gives 0, the same value that ends a walk, so a loop that runs while the position
  // is not 0 skips it.
  SharedObjGuard g(header);
  return count > 0 ? kSharedMapStart : 0;
}

// For key 0x12345 and 17 buckets: 0x345 xor 0x1234 is 0x1171, or 4465, and the remainder by 17 is
// bucket 11. `n` must not be 0, which constructMap and rebucket see to.
uint32_t SharedIntMap::bucketOf(uint32_t key, uint32_t n) { return ((key & 0xFFF) ^ (key >> 4)) % n; }

void SharedIntMap::construct(int32_t perChunk) { constructMap(*this, perChunk, rt::kSharedIntMapDestroy); }

void SharedIntMap::setBucketCount(uint32_t n) {
  SharedObjGuard g(header);
  rebucket<SharedIntMapEntry>(*this, n, [&](const SharedIntMapEntry& e) { return bucketOf(e.key, bucketCount); });
}

// `value` is left as it was when the key is not found.
bool SharedIntMap::lookup(uint32_t key, uint32_t& value) const {
  SharedObjGuard g(header);
  const auto* e = findEntry<SharedIntMapEntry>(*this, bucketOf(key, bucketCount),
                                               [&](const SharedIntMapEntry& x) { return x.key == key; });
  if (e) value = e->value;
  return e != nullptr;
}

// A new entry starts with value 0. The returned pointer leads into the entry and is used after the
// lock is released; it holds until the entry is removed or the map emptied.
uint32_t* SharedIntMap::findOrInsert(uint32_t key) {
  SharedObjGuard g(header);
  const uint32_t b = bucketOf(key, bucketCount);
  auto* e = findEntry<SharedIntMapEntry>(*this, b, [&](const SharedIntMapEntry& x) { return x.key == key; });
  if (!e) e = insertEntry<SharedIntMapEntry>(*this, b, [&](SharedIntMapEntry& x) { x.key = key; });
  return &e->value;
}

bool SharedIntMap::remove(uint32_t key) {
  SharedObjGuard g(header);
  const bool removed = removeEntry<SharedIntMapEntry>(
      *this, bucketOf(key, bucketCount), [&](const SharedIntMapEntry& x) { return x.key == key; }, clearIntKey);
  // With no entries left, this frees the bucket array and all chunks; the cleanup routines have no
  // entry to run on.
  if (removed && count == 0) removeAll();
  return removed;
}

void SharedIntMap::nextAssoc(uint32_t& position, uint32_t& key, uint32_t& value) const {
  SharedObjGuard g(header);
  const auto* e = nextEntry<SharedIntMapEntry>(*this, position, "SharedIntMap::GetNextAssoc");
  key = e->key;
  value = e->value;
}

void SharedIntMap::removeAll(VEKSharedCleanupRoutine keys, VEKSharedCleanupRoutine values) {
  SharedObjGuard g(header);
  removeAllEntries<SharedIntMapEntry>(*this, keys, values, clearIntKey);
}

SharedIntMap* SharedIntMap::create(int32_t perChunk) {
  auto* m = static_cast<SharedIntMap*>(vek::rt::sharedNew(sizeof(SharedIntMap)));
  m->construct(perChunk);
  return m;
}

// nameHash must give equal results for names that namesEqual treats as equal, or a lookup would
// search the wrong bucket.
uint32_t SharedStringMap::bucketOf(const char* key, uint32_t n) { return rt::nameHash(key) % n; }

void SharedStringMap::construct(int32_t perChunk) { constructMap(*this, perChunk, rt::kSharedStringMapDestroy); }

void SharedStringMap::setBucketCount(uint32_t n) {
  SharedObjGuard g(header);
  rebucket<SharedStringMapEntry>(*this, n,
                                 [&](const SharedStringMapEntry& e) { return bucketOf(e.key.c_str(), bucketCount); });
}

bool SharedStringMap::lookup(const char* key, uint32_t& value) const {
  SharedObjGuard g(header);
  const auto* e = findEntry<SharedStringMapEntry>(*this, bucketOf(key, bucketCount),
                                                  [&](const SharedStringMapEntry& x) { return sameText(x.key, key); });
  if (e) value = e->value;
  return e != nullptr;
}

uint32_t* SharedStringMap::findOrInsert(const char* key) {
  SharedObjGuard g(header);
  const uint32_t b = bucketOf(key, bucketCount);
  auto* e =
      findEntry<SharedStringMapEntry>(*this, b, [&](const SharedStringMapEntry& x) { return sameText(x.key, key); });
  // The key becomes a shared string of its own inside the entry, with its own copy of the text, so
  // the caller's `key` is not kept.
  if (!e) e = insertEntry<SharedStringMapEntry>(*this, b, [&](SharedStringMapEntry& x) { x.key.construct(key); });
  return &e->value;
}

bool SharedStringMap::remove(const char* key) {
  SharedObjGuard g(header);
  const bool removed = removeEntry<SharedStringMapEntry>(
      *this, bucketOf(key, bucketCount), [&](const SharedStringMapEntry& x) { return sameText(x.key, key); },
      clearStringKey);
  if (removed && count == 0) removeAll();
  return removed;
}

// `key` is set to the string inside the entry, not to a copy, so it must not be used once the
// entry is removed.
void SharedStringMap::nextAssoc(uint32_t& position, const SharedString*& key, uint32_t& value) const {
  SharedObjGuard g(header);
  const auto* e = nextEntry<SharedStringMapEntry>(*this, position, "SharedStringMap::GetNextAssoc");
  key = &e->key;
  value = e->value;
}

// For each entry both routines run first and see the key whole; its characters are freed after
// them.
void SharedStringMap::removeAll(VEKSharedCleanupRoutine keys, VEKSharedCleanupRoutine values) {
  SharedObjGuard g(header);
  removeAllEntries<SharedStringMapEntry>(*this, keys, values, clearStringKey);
}

SharedStringMap* SharedStringMap::create(int32_t perChunk) {
  auto* m = static_cast<SharedStringMap*>(vek::rt::sharedNew(sizeof(SharedStringMap)));
  m->construct(perChunk);
  return m;
}

}  // namespace vek
