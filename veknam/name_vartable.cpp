// The variable tables of tasks, DPacs and texts, read from their files on first use, and the
// machine-wide pool of variable entries with its use-order ring: when the pool is exhausted the
// least recently used tables give their entries back and are read again when next needed.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_set>

#include "name_db_internal.h"
#include "routines.h"
#include "vekglib/intp_api.h"
#include "vekglib/intp_vekl.h"
#include "vekglib/locale.h"
#include "vekglib/locks.h"
#include "vekglib/messages.h"
#include "vekglib/shared_heap.h"
#include "vekglib/undefined_marker.h"
#include "vekglib/virtual_drives.h"

namespace vek::nam {
namespace {

template <class T>
T* at(uint32_t offset) {
  return sharedAddress<T>(offset);
}

std::string copyText(const char* text) { return text ? text : ""; }

bool defined(const char* text) { return text && *text && std::strcmp(text, VEKintp_UndefinedAttr) != 0; }

int32_t decimal(const char* text) { return text ? int32_t(std::strtol(text, nullptr, 10)) : 0; }

// Records known to exist (a non-zero offset).
template <class T>
T& ref(uint32_t offset) {
  return *reinterpret_cast<T*>(VEKlibSharedBase + offset);
}

CNameVarTable* tableOf(uint32_t offset) { return &ref<CNameVarTable>(offset); }

// The pool's free list doubles as the lock of the pool and the ring.
SharedOffsetList& freeList(CNameRoot& r) { return ref<SharedOffsetList>(r.pool); }
SharedIntrusiveLru& ring(CNameRoot& r) { return ref<SharedIntrusiveLru>(r.lru); }

CNameVarTable* tableOfLink(LruLink* link) {
  return reinterpret_cast<CNameVarTable*>(reinterpret_cast<char*>(link) - offsetof(CNameVarTable, link));
}

// Reported once per process: the pool ran out with no table to take entries from.
std::atomic<bool> g_exhaustedReported{false};
std::atomic<int32_t> g_exhaustedReports{0};
std::atomic<int32_t> g_tableReads{0};
std::atomic<int32_t> g_evictions{0};

// What reading a table came to: read; its file did not open; the pool ran out of entries with no
// table to release; or the file declares more variables than the whole pool holds.
enum class ReadResult { Read, NotOpened, PoolExhausted, TooLarge };

// A table the pool cannot serve, reported once per process until the limit is set again.
void reportUnserved(const std::string& text) {
  if (g_exhaustedReported.exchange(true)) return;
  ++g_exhaustedReports;
  VEKmsgPut(text.c_str(), 0x40000002u | (CurrentClient() ? CurrentClient()->Flags() & kNoPrompt : 0u));
}

// Puts the table's entries on the free list (pool held): the table is empty afterwards.
void giveBack(CNameRoot& r, CNameVarTable& t) {
  SharedOffsetList& free = freeList(r);
  for (int32_t i = 0; i < t.byCell.Size(); ++i)
    if (const uint32_t v = t.byCell.GetAt(i)) PushFront(free, v);
  t.byCell.SetSize(0);
  t.byName.removeAll();
  t.records.removeAll();
  t.held = 0;
}

// Releases a table to the pool (pool held): nothing when it holds no entries.
void releaseLocked(CNameRoot& r, CNameVarTable& t) {
  if (!t.held) return;
  ring(r).Unlink(&t.link);
  giveBack(r, t);
}

// An entry for a table being read (pool held), 0 when the pool is exhausted and no table can give
// entries back. A table whose owner another thread holds is passed over, so that no reader waits
// for one that waits for the pool.
uint32_t takeEntry(CNameRoot& r) {
  SharedOffsetList& free = freeList(r);
  while (free.count == 0) {
    if (r.createdCount < r.poolLimit) {
      ++r.createdCount;
      auto* v = static_cast<CNameVariable*>(VEKSharedNew(sizeof(CNameVariable)));
      std::memset(static_cast<void*>(v), 0, sizeof *v);
      constructNamHeader(v->header, kVariableDestroy);
      v->name.construct();
      return sharedOffset(v);
    }
    CNameVarTable* victim = nullptr;
    for (LruLink* l = ring(r).Oldest(); l && !victim; l = ring(r).Newer(l)) {
      CNameVarTable* t = tableOfLink(l);
      if (VEKlibGCSLock(at<SharedObjectHeader>(t->owner)->lockName(), 0)) victim = t;
    }
    if (!victim) {
      reportUnserved(
          "VEKname: the variable pool is exhausted and no variable table can be released; the table being read "
          "stays empty.");
      return 0;
    }
    const uint32_t ownerLock = at<SharedObjectHeader>(victim->owner)->lockName();
    releaseLocked(r, *victim);
    ++g_evictions;
    VEKlibGCSUnlock(ownerLock);
  }
  return PopFront(free);
}

// Fills a table while it is being read (outside the ring).
class TableFiller {
 public:
  TableFiller(CNameRoot& r, CNameVarTable& t) : root_(r), table_(t) {}

  void start(int32_t declarations, int32_t growStep) {
    table_.byName.removeAll();
    table_.byCell.SetSize(0, growStep);
    SetBucketCount(table_.byName, primeAbove(uint32_t(declarations) * 5 / 4 + 5), false);
  }
  /// False when the pool gave no entry: the read fails.
  bool add(const char* name, int32_t type, int32_t cell, bool duplicateNamesHide = false) {
    if (cell < 0 || failed_) return !failed_;
    uint32_t known = 0;
    const bool seen = table_.byName.lookup(name, known);
    if (seen && !duplicateNamesHide) return true;
    if (table_.byCell.GetAt(cell)) return true;  // one variable per cell
    uint32_t entry = 0;
    {
      SharedObjGuard g(freeList(root_).header);
      entry = takeEntry(root_);
    }
    if (!entry) {
      failed_ = true;
      return false;
    }
    auto* v = &ref<CNameVariable>(entry);
    v->name.assign(name);
    v->type = type;
    v->cell = cell;
    table_.byCell.SetAt(cell, entry);
    *table_.byName.findOrInsert(name) = seen ? 0 : entry;
    return true;
  }
  bool failed() const { return failed_; }
  /// Whether `entries` are more than the whole pool holds: then no release can make room.
  bool exceedsPool(int32_t entries) const {
    SharedObjGuard g(freeList(root_).header);
    return entries > root_.poolLimit;
  }

 private:
  CNameRoot& root_;
  CNameVarTable& table_;
  bool failed_ = false;
};

// The entries a table's variables would take, counted in this process without the pool, by the
// filler's rules: one variable per cell, each name once unless duplicate names hide.
class EntryCounter {
 public:
  bool add(const char* name, int32_t, int32_t cell, bool duplicateNamesHide = false) {
    if (cell < 0) return true;
    std::string folded = copyText(name);
    locale::upperInPlace(folded.data());
    const bool seen = names_.count(folded) != 0;
    if ((seen && !duplicateNamesHide) || cells_.count(cell)) return true;
    cells_.insert(cell);
    names_.insert(std::move(folded));
    return true;
  }
  int32_t count() const { return int32_t(cells_.size()); }

 private:
  std::unordered_set<std::string> names_;
  std::unordered_set<int32_t> cells_;
};

// Hands every declaration of a section to `add` (name, type code, cell) until it answers false.
template <class Add>
void walkDeclarations(VEKINTPHANDLE section, bool texts, Add add) {
  VEKintpResetIntpHandlePos(section, 0, 0);
  VEKINTPPOS position = nullptr;
  const char *name = nullptr, *value = nullptr, *comment = nullptr, *type = nullptr;
  int32_t cell = 0, length = 0;
  while (VEKintpGetNextVEKLVarDef(section, &name, &value, &comment, &type, &cell, &length, &position)) {
    if (texts && (!type || type[0] != '$')) continue;
    if (!add(name, texts ? kTypeString : TypeOfLetter(type), cell)) return;
  }
}

// Whether the declarations that `walk` hands over take more entries than the whole pool holds;
// `declared` (an upper bound) spares the count where they fit anyway.
template <class Walk>
bool tooLargeForPool(const TableFiller& filler, int32_t declared, Walk walk) {
  if (!filler.exceedsPool(declared)) return false;
  EntryCounter counter;
  walk(counter);
  return filler.exceedsPool(counter.count());
}

// Reads a declarations section: each name once, the first declaration holding.
ReadResult readDeclarations(TableFiller& filler, VEKINTPHANDLE section, bool texts) {
  if (!section) return ReadResult::Read;
  const int32_t n = VEKintpGetVEKLVarDefSize(section);
  const auto walk = [&](auto& to) {
    walkDeclarations(section, texts,
                     [&](const char* name, int32_t type, int32_t cell) { return to.add(name, type, cell); });
  };
  if (tooLargeForPool(filler, n, walk)) return ReadResult::TooLarge;
  filler.start(n, texts ? n : 3 * n);
  walk(filler);
  return filler.failed() ? ReadResult::PoolExhausted : ReadResult::Read;
}

// The head parameter of that name, null when none.
const char* headParam(VEKINTPHANDLE head, const char* key) {
  VEKINTPPOS position = nullptr;
  const char *paramName = nullptr, *value = nullptr;
  while (head && VEKintpGetNextVEKLHeadParam(head, &paramName, &value, &position))
    if (locale::equal(paramName, key)) return value;
  return nullptr;
}

VEKINTPHANDLE firstSection(VEKINTPHANDLE handle, const char** name) {
  VEKINTPPOS position = nullptr;
  *name = nullptr;
  if (handle) VEKintpResetIntpHandlePos(handle, 0, 0);
  return handle ? VEKintpGetNextVEKLSection(handle, name, &position) : nullptr;
}

// The first section of that name (the readers' handles keep no name index).
VEKINTPHANDLE sectionNamed(VEKINTPHANDLE handle, const char* name) {
  VEKINTPPOS position = nullptr;
  const char* sectionName = nullptr;
  if (handle) VEKintpResetIntpHandlePos(handle, 0, 0);  // a null position goes on from the handle's own
  while (handle)
    if (VEKINTPHANDLE section = VEKintpGetNextVEKLSection(handle, &sectionName, &position)) {
      if (locale::equal(sectionName, name)) return section;
    } else {
      break;
    }
  return nullptr;
}

uint32_t noPromptBit() { return CurrentClient() ? CurrentClient()->Flags() & kNoPrompt : 0u; }

std::string controllerFolder(uint32_t controller) {
  CNameController* c = at<CNameController>(controller);
  return c ? dirSlash(clientFolder() + c->name.c_str()) : std::string();
}

struct Handle {
  VEKINTPHANDLE h = nullptr;
  ~Handle() {
    if (h) VEKintpDeleteIntpHandle(&h);
  }
};

ReadResult readTask(CNameRoot& r, CNameTask& task, CNameVarTable& t, bool full) {
  Handle file;
  uint32_t status = 0;
  VEKVirtContext context = nullptr;
  int32_t error = 0;
  const std::string folder = controllerFolder(task.controller);
  if (full && !folder.empty() && !VEKSetVirtContextDomain(2, folder.c_str(), &context, 0, &error)) context = nullptr;
  const int32_t ok =
      VEKintpOpenReadVEKLTaskFile(task.path.c_str(), &file.h, context, full ? 0x8118u : 0x8018u, &status, nullptr);
  if (context) VEKReleaseVirtContextDomain(context);
  if (!ok) return ReadResult::NotOpened;
  ++g_tableReads;
  if (full) {
    WatchVariableFile(kOwnerTask, &task.header);
    const char* first = nullptr;
    if (task.number == kTaskNumberUnset)
      if (const char* ln = headParam(firstSection(file.h, &first), "Ln"))
        task.number = int16_t(locale::equal(ln, "Proc") ? 255 : decimal(ln));
  }
  TableFiller filler(r, t);
  return readDeclarations(filler, sectionNamed(file.h, "Local"), false);
}

ReadResult readText(CNameRoot& r, CNameText& text, CNameVarTable& t, bool full) {
  Handle file;
  uint32_t status = 0;
  if (!VEKintpOpenReadVEKLVarDefFile(text.path.c_str(), &file.h, 0x218u | noPromptBit(), &status, nullptr))
    return ReadResult::NotOpened;
  ++g_tableReads;
  if (full) WatchVariableFile(kOwnerText, &text.header);
  TableFiller filler(r, t);
  return readDeclarations(filler, sectionNamed(file.h, "Strings"), true);
}

// Hands every field of a ruler to `add` (name, type code, offset) until it answers false; the
// offset past the last field.
template <class Add>
int32_t walkRuler(VEKINTPHANDLE section, bool full, Add add) {
  VEKintpResetIntpHandlePos(section, 0, 0);
  int32_t offset = 0, size = 0;
  VEKINTPPOS position = nullptr;
  const char *name = nullptr, *type = nullptr;
  while (VEKintpGetNextBPacElement(section, &name, &type, &position)) {
    int32_t code = TypeOfLetter(type);
    if (code == kTypeOther && !full) size = 0;
    if (code == kTypeI) size = 2;
    if (code == kTypeL || code == kTypeX) size = 1;
    if (code == kTypeR) size = 4;
    std::string trimmed = copyText(name);
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.pop_back();
    if (!add(trimmed.c_str(), code, offset)) break;
    offset += size;
  }
  return offset;
}

// Ruler and values of a BPac: fields by offset, records by name.
ReadResult readBPacBody(CNameRoot& r, CNameDPac& dpac, CNameVarTable& t, VEKINTPHANDLE file, bool full) {
  TableFiller filler(r, t);
  VEKINTPPOS sections = nullptr;
  const char* sectionName = nullptr;
  VEKintpResetIntpHandlePos(file, 0, 0);
  // The sections by name: the full read has the head before them, the variables-only read
  // starts with the ruler.
  while (VEKINTPHANDLE section = VEKintpGetNextVEKLSection(file, &sectionName, &sections)) {
    if (locale::equal(sectionName, "Ruler")) {
      const auto walk = [&](auto& to) {
        return walkRuler(section, full, [&](const char* name, int32_t type, int32_t offset) {
          return to.add(name, type, offset, true);
        });
      };
      if (tooLargeForPool(filler, VEKintpGetIntpHandleSize(section), walk)) return ReadResult::TooLarge;
      filler.start(VEKintpGetIntpHandleSize(section), 0);
      const int32_t offset = walk(filler);
      if (filler.failed()) return ReadResult::PoolExhausted;
      if (dpac.size < 0) dpac.size = int16_t(offset);
    } else if (locale::equal(sectionName, "Values")) {
      const int32_t block = dpac.size > 0 ? dpac.size : 0;
      VEKINTPPOS position = nullptr;
      VEKINTPOBJECT types = VEKintpGetNextIntpObject(section, &position);
      VEKintpGetNextIntpObject(section, &position);
      const int32_t a = types ? VEKintpGetIntpObjectSize(types) : 0;
      t.records.removeAll();
      SetBucketCount(t.records, primeAbove(uint32_t(VEKintpGetIntpHandleSize(section)) / 2 + 5), false);
      int32_t start = 0;
      while (VEKINTPOBJECT row = VEKintpGetNextIntpObject(section, &position)) {
        const char* number = VEKintpGetAttributeByNum(row, 0);
        if (defined(number)) start = decimal(number) * block;
        const char* symbol = a >= 2 ? VEKintpGetAttributeByNum(row, uint16_t(a - 2)) : nullptr;
        if (defined(symbol)) *t.records.findOrInsert(symbol) = uint32_t(start);
        start += block;
      }
      dpac.count = block > 0 ? start / block : 0;
    }
  }
  return ReadResult::Read;
}

ReadResult readDPac(CNameRoot& r, CNameDPac& dpac, CNameVarTable& t, bool full) {
  Handle file;
  uint32_t status = 0;
  if (full) {
    if (!VEKintpOpenReadVEKLDataFile(dpac.path.c_str(), &file.h, 0x3F18u | noPromptBit(), &status, nullptr))
      return ReadResult::NotOpened;
    if (!dpac.library) WatchVariableFile(kOwnerDPac, &dpac.header);
    const char* name = nullptr;
    VEKINTPHANDLE head = firstSection(file.h, &name);
    if (locale::equal(name, "BPac"))
      dpac.kind = kKindBPac;
    else if (locale::equal(name, "VPac"))
      dpac.kind = kKindVPac;
    else if (locale::equal(name, "QPac"))
      dpac.kind = kKindQPac;
    else if (locale::equal(name, "DPac"))
      dpac.kind = kKindDPac;
    if (!dpac.numberFromList)
      if (const char* ln = headParam(head, "Ln")) dpac.number = uint16_t(decimal(ln));
    if (dpac.kind == kKindVPac || dpac.kind == kKindQPac) {
      const char* pages = headParam(head, "Pages");
      dpac.size = int16_t(pages ? decimal(pages) : 1);
      if (dpac.size < 1) dpac.size = 1;
    } else if (dpac.kind == kKindBPac) {
      const char* block = headParam(head, "BlkSize");
      dpac.size = int16_t(block ? decimal(block) : -1);
    }
  } else if (dpac.kind == kKindVPac || dpac.kind == kKindQPac) {
    if (!VEKintpOpenReadVEKLVarDefFile(dpac.path.c_str(), &file.h, 0x218u | noPromptBit(), &status, nullptr))
      return ReadResult::NotOpened;
  } else if (dpac.kind == kKindBPac) {
    if (!VEKintpOpenReadBPacFile(dpac.path.c_str(), &file.h, 0x3818u | noPromptBit(), &status, nullptr))
      return ReadResult::NotOpened;
  } else {
    // A DPac holds no variables; an unknown kind was never read.
    return dpac.kind == kKindDPac ? ReadResult::Read : ReadResult::NotOpened;
  }
  ++g_tableReads;
  if (dpac.kind == kKindBPac) return readBPacBody(r, dpac, t, file.h, full);
  if (dpac.kind == kKindVPac || dpac.kind == kKindQPac) {
    TableFiller filler(r, t);
    return readDeclarations(filler, sectionNamed(file.h, "Variables"), false);
  }
  return ReadResult::Read;
}

CNameVarTable* newTable(uint32_t owner, uint8_t kind) {
  auto* t = static_cast<CNameVarTable*>(VEKSharedNew(sizeof(CNameVarTable)));
  std::memset(static_cast<void*>(t), 0, sizeof *t);
  constructNamHeader(t->header, kVarTableDestroy);
  t->link.reset();
  t->byCell.construct();
  t->byName.construct(2);
  t->records.construct(2);
  t->owner = owner;
  t->ownerKind = kind;
  return t;
}

// Makes sure the owner's table is read (owner locked) and touches it; null without a database.
template <class Owner>
CNameVarTable* ensureTable(Owner& owner, uint8_t kind) {
  CNameRoot* r = NameRoot();
  if (!r) return nullptr;
  if (!owner.variables) owner.variables = sharedOffset(newTable(sharedOffset(&owner), kind));
  CNameVarTable* t = tableOf(owner.variables);
  if (t->readOnce) WatchVariableFile(kind, &owner.header);  // the first read makes its reader's watch
  if (t->held) {
    bool library = false;
    if constexpr (std::is_same_v<Owner, CNameDPac>) library = owner.library != 0;
    if (!library) {
      SharedObjGuard g(freeList(*r).header);
      ring(*r).Touch(&t->link);
    }
    return t;
  }
  // More variables than the whole pool holds: empty until the file (or the pool) changes.
  if (t->unservedAt && t->unservedAt == r->poolLimit + 1) return t;
  // Being read, the table is outside the ring: an eviction its own reading starts never takes it.
  // A table never read gets the full read; a released one, or one whose file did not open at the
  // full read, the variables-only read.
  bool library = false;
  if constexpr (std::is_same_v<Owner, CNameDPac>) library = owner.library != 0;
  for (bool full : {t->readOnce == 0, false}) {
    ReadResult result = ReadResult::NotOpened;
    if constexpr (std::is_same_v<Owner, CNameTask>)
      result = readTask(*r, owner, *t, full);
    else if constexpr (std::is_same_v<Owner, CNameDPac>)
      result = readDPac(*r, owner, *t, full);
    else
      result = readText(*r, owner, *t, full);
    int32_t limit = 0;
    {
      SharedObjGuard g(freeList(*r).header);
      if (result == ReadResult::Read) {
        t->byCell.Compact();
        t->held = 1;
        if (full) t->readOnce = 1;
        if (!library) ring(*r).Append(&t->link);
        return t;
      }
      giveBack(*r, *t);  // a failed read leaves an empty table
      limit = r->poolLimit;
      if (result == ReadResult::TooLarge) {
        t->unservedAt = limit + 1;
        if (full) t->readOnce = 1;  // its head was read and its file is watched
      }
    }
    if (result == ReadResult::TooLarge) {
      reportUnserved("VEKname: " + copyText(owner.path.c_str()) +
                     " declares more variables than the variable pool holds (" + std::to_string(limit) +
                     "); its table stays empty until the file changes.");
      break;
    }
    // The pool ran dry with no table to release: tried again at the next use.
    if (result == ReadResult::PoolExhausted || !full) break;
  }
  return t;
}

bool fill(uint32_t entry, VarInfo& out) {
  if (!entry) return false;
  const auto* v = &ref<CNameVariable>(entry);
  out.name = v->name.c_str();
  out.type = v->type;
  out.cell = v->cell;
  return true;
}

bool findIn(const CNameVarTable* t, const char* name, VarInfo& out) {
  uint32_t value = 0;
  return t && name && t->byName.lookup(name, value) && fill(value, out);
}

bool slotOf(const CNameVarTable* t, int32_t slot, VarInfo& out) {
  return t && slot >= 0 && slot < t->byCell.Size() && fill(t->byCell.GetAt(slot), out);
}

// Element n of an array in a table: the declared element, else computed from element 0, keeping
// a 16-bit or real value inside the page of element 0.
template <class Find>
bool element(const char* name, int32_t n, VarInfo& out, Find find) {
  if (!name) return false;
  if (find((std::string(name) + "(" + std::to_string(n) + ")").c_str(), out)) return true;
  VarInfo first;
  if (!find((std::string(name) + "(0)").c_str(), first)) return false;
  out.name = std::string(name) + "(" + std::to_string(n) + ")";
  out.type = first.type;
  out.cell = ElementCell(first.type, first.cell, n);
  return true;
}

template <class Owner>
void releaseOwner(Owner& owner) {
  CNameRoot* r = NameRoot();
  if (!r || !owner.variables) return;
  SharedObjGuard o(owner.header);
  SharedObjGuard g(freeList(*r).header);
  tableOf(owner.variables)->unservedAt = 0;  // a changed file may fit
  releaseLocked(*r, *tableOf(owner.variables));
  if constexpr (std::is_same_v<Owner, CNameDPac>) giveBack(*r, *tableOf(owner.variables));  // a library DPac's
}

int32_t destroyVariable(void* object) {
  static_cast<CNameVariable*>(object)->name.clear();
  VEKSharedDelete(object);
  return 0;
}

int32_t destroyVarTable(void* object) {
  auto* t = static_cast<CNameVarTable*>(object);
  if (CNameRoot* r = AttachedRoot(); r && r->pool) {
    SharedObjGuard g(freeList(*r).header);
    if (t->held) ring(*r).Unlink(&t->link);
    giveBack(*r, *t);
  }
  t->byCell.Free();
  t->byName.removeAll();
  t->records.removeAll();
  VEKSharedDelete(t);
  return 0;
}

}  // namespace

int32_t TypeOfLetter(const char* letter) {
  if (!letter || !letter[0] || letter[1]) return kTypeOther;
  switch (letter[0]) {
    case 'L':
    case 'l': return kTypeL;
    case 'X':
    case 'x': return kTypeX;
    case 'I':
    case 'i': return kTypeI;
    case 'R':
    case 'r': return kTypeR;
    default: return kTypeOther;
  }
}

int32_t ElementCell(int32_t type, int32_t base, int32_t n) {
  int32_t c = base;
  switch (type) {
    case kTypeL:
    case kTypeX: return base + n;
    case kTypeI:
      c = base + 2 * n;
      if ((c + 1) / kCellsPerPage != base / kCellsPerPage) c = (c + 1) & ~1;
      return c;
    case kTypeR:
      c = base + 3 * n;
      if ((c + 2) / kCellsPerPage != base / kCellsPerPage) c = (c + 2) / 3 * 3;
      return c;
    default: return base;
  }
}

// ---- tasks ----

bool CNameTask::FindVariable(const char* name, VarInfo& out) {
  SharedObjGuard g(header);
  return findIn(ensureTable(*this, kOwnerTask), name, out);
}

bool CNameTask::VariableAtCell(int32_t cell, VarInfo& out) {
  SharedObjGuard g(header);
  return slotOf(ensureTable(*this, kOwnerTask), cell, out);
}

int32_t CNameTask::CellSlotCount() {
  SharedObjGuard g(header);
  const CNameVarTable* t = ensureTable(*this, kOwnerTask);
  return t ? t->byCell.Size() : 0;
}

bool CNameTask::FindElement(const char* name, int32_t n, VarInfo& out) {
  SharedObjGuard g(header);
  const CNameVarTable* t = ensureTable(*this, kOwnerTask);
  return element(name, n, out, [t](const char* key, VarInfo& v) { return findIn(t, key, v); });
}

void CNameTask::ReleaseVariables() { releaseOwner(*this); }

// ---- DPacs ----

bool CNameDPac::FindVariable(const char* variable, VarInfo& out) {
  SharedObjGuard g(header);
  return findIn(ensureTable(*this, kOwnerDPac), variable, out);
}

bool CNameDPac::VariableAtCell(int32_t cell, VarInfo& out) {
  SharedObjGuard g(header);
  const CNameVarTable* t = ensureTable(*this, kOwnerDPac);
  int32_t slot = cell;
  if (kind == kKindBPac)
    slot = size > 0 ? cell % size : cell;
  else if ((kind == kKindVPac || kind == kKindQPac) && size > 1)
    slot = cell % kCellsPerPage;
  return slotOf(t, slot, out);
}

int32_t CNameDPac::CellSlotCount() {
  SharedObjGuard g(header);
  const CNameVarTable* t = ensureTable(*this, kOwnerDPac);
  return t ? t->byCell.Size() : 0;
}

bool CNameDPac::NthField(int32_t n, VarInfo& out) {
  SharedObjGuard g(header);
  const CNameVarTable* t = ensureTable(*this, kOwnerDPac);
  if (!t || kind != kKindBPac) return false;
  int32_t seen = 0;
  for (int32_t i = 0; i < t->byCell.Size(); ++i)
    if (const uint32_t v = t->byCell.GetAt(i))
      if (seen++ == n) return fill(v, out);
  return false;
}

bool CNameDPac::FindElement(const char* variable, int32_t n, VarInfo& out) {
  SharedObjGuard g(header);
  const CNameVarTable* t = ensureTable(*this, kOwnerDPac);
  return element(variable, n, out, [t](const char* key, VarInfo& v) { return findIn(t, key, v); });
}

int32_t CNameDPac::RecordCell(const char* recordName) {
  SharedObjGuard g(header);
  const CNameVarTable* t = ensureTable(*this, kOwnerDPac);
  uint32_t value = 0;
  return t && recordName && t->records.lookup(recordName, value) ? int32_t(value) : -1;
}

DPacProps CNameDPac::Props() {
  SharedObjGuard g(header);
  const CNameVarTable* t = ensureTable(*this, kOwnerDPac);
  DPacProps p;
  p.number = Number();
  const int16_t names = int16_t(t ? t->byName.count : 0);
  if (kind == kKindBPac) {
    p.p1 = int16_t(count);
    p.p2 = size;
    p.p3 = names;
  } else {
    p.p1 = kind == kKindDPac ? int16_t(-1) : size;
    p.p3 = names;
  }
  return p;
}

void CNameDPac::ReleaseVariables() { releaseOwner(*this); }

// ---- texts ----

bool CNameText::FindVariable(const char* name, VarInfo& out) {
  SharedObjGuard g(header);
  return findIn(ensureTable(*this, kOwnerText), name, out);
}

bool CNameText::VariableAtCell(int32_t cell, VarInfo& out) {
  SharedObjGuard g(header);
  return slotOf(ensureTable(*this, kOwnerText), cell, out);
}

int32_t CNameText::CellSlotCount() {
  SharedObjGuard g(header);
  const CNameVarTable* t = ensureTable(*this, kOwnerText);
  return t ? t->byCell.Size() : 0;
}

void CNameText::ReleaseVariables() { releaseOwner(*this); }

// ---- module scope ----

bool CNameController::FindInModuleScope(const char* variable, int32_t n, VarInfo& out, uint16_t& segment,
                                        uint8_t& dpacKind) {
  EnsureLoaded();
  SharedObjGuard g(header);
  uint32_t position = kIterateStart, value = 0;
  const SharedString* key = nullptr;
  const auto found = [&](CNameDPac& d) {
    segment = d.Number();
    dpacKind = d.kind;
    return true;
  };
  if (n < 0) {
    while (Iterate(moduleScope, position, key, value))
      if (ref<CNameDPac>(value).FindVariable(variable, out)) return found(ref<CNameDPac>(value));
    return false;
  }
  // Both steps of the element look-up search the whole module scope.
  CNameDPac* holder = nullptr;
  const bool ok = element(variable, n, out, [&](const char* k, VarInfo& v) {
    uint32_t p = kIterateStart, val = 0;
    const SharedString* kk = nullptr;
    while (Iterate(moduleScope, p, kk, val))
      if (ref<CNameDPac>(val).FindVariable(k, v)) {
        holder = &ref<CNameDPac>(val);
        return true;
      }
    return false;
  });
  return ok && holder && found(*holder);
}

// ---- the pool ----

void constructPool(CNameRoot& r) {
  r.pool = sharedOffset(SharedOffsetList::create(10));
  r.lru = sharedOffset(SharedIntrusiveLru::create());
  r.createdCount = 0;
}

void destroyPool(CNameRoot& r) {
  if (!r.pool) return;
  SharedOffsetList& free = freeList(r);
  while (const uint32_t v = PopFront(free)) SharedObjRelease(at<SharedObjectHeader>(v));
  SharedObjRelease(&free.header);
  SharedObjRelease(at<SharedObjectHeader>(r.lru));
  r.pool = r.lru = 0;
}

void DestroyVarTable(uint32_t table) {
  if (table) SharedObjRelease(at<SharedObjectHeader>(table));
}

int32_t VariablePoolLimit() {
  CNameRoot* r = NameRoot();
  return r ? r->poolLimit : 0;
}

void SetVariablePoolLimit(int32_t limit) {
  if (CNameRoot* r = NameRoot()) {
    SharedObjGuard g(freeList(*r).header);
    r->poolLimit = limit;
    g_exhaustedReported = false;
  }
}

int32_t VariablePoolCreated() {
  CNameRoot* r = NameRoot();
  return r ? r->createdCount : 0;
}

int32_t VariablePoolFree() {
  CNameRoot* r = NameRoot();
  if (!r) return 0;
  SharedObjGuard g(freeList(*r).header);
  return freeList(*r).count;
}

int32_t VariablePoolExhaustedReports() { return g_exhaustedReports; }
int32_t VariableTableReads() { return g_tableReads; }
int32_t VariableTablesEvicted() { return g_evictions; }

int32_t VariableTablesHeld() {
  CNameRoot* r = NameRoot();
  if (!r) return 0;
  SharedObjGuard g(freeList(*r).header);
  return ring(*r).count;
}

void registerVariableRoutines() {
  registerSharedRoutine(namRoutine(kVariableDestroy), destroyVariable);
  registerSharedRoutine(namRoutine(kVarTableDestroy), destroyVarTable);
}

}  // namespace vek::nam
