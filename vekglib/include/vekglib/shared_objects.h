// Objects shared between processes: a reference-counted header, strings, lists and maps that live
// wholly in the shared heap and hold only offsets, each locked on its own lock word; and the
// registry that gives a heap block a well-known number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vekglib/export.h"

/// The clean-up routine of container elements: the element's shared heap offset and a count.
typedef void (*VEKSharedCleanupRoutine)(uint32_t element, uint32_t count);

/// Does nothing: the clean-up of elements that need none.
VEK_API void BroadcastKickEvent(uint32_t element, uint32_t count);

/// Finds the block registered under `number`, or allocates `size` bytes and registers them. The
/// block comes back locked (its lock is the block's own offset; unlock it with VEKlibGCSUnlock
/// once it is built or checked); `created` is 1 for a new block. Always -1.
VEK_API int32_t VEKlibRegisterSharedBlock(int32_t number, uint32_t size, void** block, int32_t* created);
/// Takes `number` out of the registry; the block itself stays. Always -1.
VEK_API int32_t VEKlibUnRegisterSharedBlock(int32_t number);

namespace vek {

/// One routine of a shared object: a routine id (see runtime/dispatch.h), the adjustment of the
/// object address (0) and the entry's distance from the header's start.
struct SharedRoutineEntry {
  uint32_t routine;
  int32_t adjustment;
  int32_t distance;
};

/// The start of every shared object.
struct VEK_CXX_API SharedObjectHeader {
  uint32_t anchor;  ///< the tag of the library that made the object
  SharedRoutineEntry destroy;
  SharedRoutineEntry addRef;
  SharedRoutineEntry release;
  uint32_t lockWord;  ///< its offset names the object's lock
  int32_t refCount;

  /// The default routines and a count of 1.
  void construct();
  /// The offset that names the object's lock: the object's offset + 40.
  uint32_t lockName() const;
};
static_assert(sizeof(SharedObjectHeader) == 48);
static_assert(offsetof(SharedObjectHeader, destroy) == 4);
static_assert(offsetof(SharedObjectHeader, addRef) == 16);
static_assert(offsetof(SharedObjectHeader, release) == 28);
static_assert(offsetof(SharedObjectHeader, lockWord) == 40);
static_assert(offsetof(SharedObjectHeader, refCount) == 44);

/// Calls the object's add-reference and release entries: the new count.
VEK_CXX_API int32_t SharedObjAddRef(SharedObjectHeader* object);
VEK_CXX_API int32_t SharedObjRelease(SharedObjectHeader* object);
/// Calls the object's destroy entry.
VEK_CXX_API void SharedObjDestroy(SharedObjectHeader* object);

/// Holds a shared object's lock for a scope.
class VEK_CXX_API SharedObjGuard {
 public:
  explicit SharedObjGuard(const SharedObjectHeader& object);
  ~SharedObjGuard();
  SharedObjGuard(const SharedObjGuard&) = delete;
  SharedObjGuard& operator=(const SharedObjGuard&) = delete;

 private:
  uint32_t lock_;
};

struct VEK_CXX_API SharedString {
  SharedObjectHeader header;
  uint32_t unused;
  uint32_t chars;   ///< offset of the characters, 0 when empty
  uint32_t length;  ///< bytes with the terminator, 0 when empty

  void construct();
  /// A new string with a copy of `text`; nobody else can reach it yet, so it takes no lock.
  void construct(const char* text);
  /// The characters in the heap, or the library's one empty string.
  const char* c_str() const;
  void assign(const char* text);
  void assign(const std::string& text);
  void assign(const SharedString& other);
  void clear();
  /// A new string in the heap.
  static SharedString* create(const char* text = nullptr);
};
static_assert(sizeof(SharedString) == 60);
static_assert(offsetof(SharedString, chars) == 52);
static_assert(offsetof(SharedString, length) == 56);

struct SharedListNode {
  uint32_t next;
  uint32_t prev;
  uint32_t value;
};
static_assert(sizeof(SharedListNode) == 12);

struct VEK_CXX_API SharedList {
  SharedObjectHeader header;
  uint32_t head;
  uint32_t tail;
  int32_t count;
  uint32_t freeNodes;
  uint32_t chunks;
  int32_t nodesPerChunk;

  void construct(int32_t nodesPerChunk);
  /// A node after `previous` (not linked in yet) with value 0.
  SharedListNode* newNode(SharedListNode* previous);
  SharedListNode* addTail(uint32_t value);
  /// The head's value; the head goes.
  uint32_t removeHead();
  void removeNode(SharedListNode* node);
  SharedListNode* find(uint32_t value) const;
  SharedListNode* first() const;
  SharedListNode* next(const SharedListNode* node) const;
  /// Back to the free nodes; the list is emptied when its count reaches 0.
  void freeNode(SharedListNode* node);
  void removeAll();
  static SharedList* create(int32_t nodesPerChunk);
};
static_assert(sizeof(SharedList) == 72);
static_assert(offsetof(SharedList, head) == 48);
static_assert(offsetof(SharedList, nodesPerChunk) == 68);

struct SharedIntMapEntry {
  uint32_t next;
  uint32_t bucket;
  uint32_t key;
  uint32_t value;
};
static_assert(sizeof(SharedIntMapEntry) == 16);

/// Iteration over a map: start with kSharedMapStart when the map has entries; each step gives
/// the entry at the position and moves on; 0 after the last.
constexpr uint32_t kSharedMapStart = 0xFFFFFFFFu;

/// The fields both maps share.
struct VEK_CXX_API SharedMapBase {
  SharedObjectHeader header;
  uint32_t bucketCount;
  int32_t count;
  uint32_t chunks;
  int32_t entriesPerChunk;
  uint32_t buckets;  ///< offset of the bucket array, 0 until first use
  uint32_t freeEntries;
  uint32_t unused;

  /// kSharedMapStart when the map has entries, else 0.
  uint32_t startPosition() const;
};

/// A map from 32-bit keys; bucket ((key AND 0xFFF) XOR (key >> 4)) mod the bucket count.
struct VEK_CXX_API SharedIntMap : SharedMapBase {
  void construct(int32_t entriesPerChunk);
  /// A new bucket array of `count` buckets; entries already there move into it.
  void setBucketCount(uint32_t count);
  bool lookup(uint32_t key, uint32_t& value) const;
  /// The value of `key`, made with value 0 at the head of its bucket when missing.
  uint32_t* findOrInsert(uint32_t key);
  bool remove(uint32_t key);
  void nextAssoc(uint32_t& position, uint32_t& key, uint32_t& value) const;
  void removeAll(VEKSharedCleanupRoutine keys = BroadcastKickEvent,
                 VEKSharedCleanupRoutine values = BroadcastKickEvent);
  static uint32_t bucketOf(uint32_t key, uint32_t bucketCount);
  static SharedIntMap* create(int32_t entriesPerChunk);
};
static_assert(sizeof(SharedIntMap) == 76);
static_assert(offsetof(SharedIntMap, bucketCount) == 48);
static_assert(offsetof(SharedIntMap, buckets) == 64);
static_assert(offsetof(SharedIntMap, freeEntries) == 68);

struct SharedStringMapEntry {
  uint32_t next;
  uint32_t bucket;
  SharedString key;
  uint32_t value;
};
static_assert(sizeof(SharedStringMapEntry) == 72);

/// A map from texts, compared and hashed without case by the library's locale table.
struct VEK_CXX_API SharedStringMap : SharedMapBase {
  void construct(int32_t entriesPerChunk);
  void setBucketCount(uint32_t count);
  bool lookup(const char* key, uint32_t& value) const;
  uint32_t* findOrInsert(const char* key);
  bool remove(const char* key);
  /// `key` receives the entry's key string.
  void nextAssoc(uint32_t& position, const SharedString*& key, uint32_t& value) const;
  /// Key strings are always cleared; the routines get the offsets of each key and value.
  void removeAll(VEKSharedCleanupRoutine keys = BroadcastKickEvent,
                 VEKSharedCleanupRoutine values = BroadcastKickEvent);
  static uint32_t bucketOf(const char* key, uint32_t bucketCount);
  static SharedStringMap* create(int32_t entriesPerChunk);
};
static_assert(sizeof(SharedStringMap) == 76);

}  // namespace vek
