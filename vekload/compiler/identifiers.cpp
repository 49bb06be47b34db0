// The thread's chain of identifier tables: the reserved words over the identifiers of the code
// section, the X atom, and the binding of identifiers to the global scope.
#include "vekl/identifiers.h"

#include "vekglib/locale.h"
#include "vekl/symbol_tables.h"

namespace vek::vekl {
namespace {

// Resolves names to atoms through a per-thread chain of tables, where the table created last is
// searched first and passes a miss to the next. For reserved words to win over identifiers, the
// user table has to be created before the reserved-word table. Binding then points the user
// table's atoms at global symbols. The X atom lives outside the chain, so destroying the tables
// does not free it.
thread_local CAtomTable* currentTable = nullptr;
thread_local Atom* xAtom = nullptr;

uint32_t hashOf(const std::string& name) { return vek::locale::hash(name.c_str()); }
bool sameName(const std::string& a, const std::string& b) { return vek::locale::equal(a.c_str(), b.c_str()); }

}  // namespace

CAtomTable::~CAtomTable() {
  if (currentTable == this) currentTable = next_;
}

CUserAtomTable::CUserAtomTable(CAtomTable* next) : CAtomTable(next), buckets_(kBuckets, nullptr) {}

CUserAtomTable::~CUserAtomTable() {
  for (Entry*& head : buckets_)
    while (Entry* e = head) {
      head = e->next;
      delete e->atom;
      delete e;
    }
  for (Atom* a : retired_) delete a;
}

Atom* CUserAtomTable::Lookup(const std::string& name) {
  for (Entry* e = buckets_[hashOf(name) % kBuckets]; e; e = e->next)
    if (sameName(e->atom->name, name)) return e->atom;
  return next_ ? next_->Lookup(name) : nullptr;
}

// The table owns the atom from here on and deletes it in its destructor. An atom of the same name
// is replaced within its entry, so a name has one entry at most.
void CUserAtomTable::Insert(Atom* atom) {
  Entry*& head = buckets_[hashOf(atom->name) % kBuckets];
  for (Entry* e = head; e; e = e->next)
    if (sameName(e->atom->name, atom->name)) {
      // The replaced atom may still be named by the tree: it is kept until the table goes.
      if (e->atom != atom) retired_.push_back(e->atom);
      e->atom = atom;
      return;
    }
  head = new Entry{head, atom};
}

CReservedWordsIdentTable::CReservedWordsIdentTable(CAtomTable* next) : CAtomTable(next) {
  atoms_.reserve(std::size(kReservedWords));
  for (const ReservedWord& w : kReservedWords) atoms_.push_back(new Atom{w.word, nullptr, nullptr, w.token});
  std::vector<uint32_t> hashes;
  for (Atom* a : atoms_) hashes.push_back(hashOf(a->name));
  // Tries each modulus until no two words share a slot. Hashes 130 and 255 collide at 125 (both 5)
  // but part at 126 (4 and 3). Staying below kSlots keeps every index inside the array.
  for (modulus_ = 125; modulus_ < uint32_t(kSlots); ++modulus_) {
    std::fill(std::begin(slots_), std::end(slots_), nullptr);
    bool placed = true;
    for (size_t i = 0; i < atoms_.size() && placed; ++i) {
      Atom*& slot = slots_[hashes[i] % modulus_];
      if (slot)
        placed = false;
      else
        slot = atoms_[i];
    }
    if (placed) {
      perfect_ = true;
      return;
    }
  }
  // No modulus below the table size places the words apart: look-ups compare every word.
  std::fill(std::begin(slots_), std::end(slots_), nullptr);
}

CReservedWordsIdentTable::~CReservedWordsIdentTable() {
  for (Atom* a : atoms_) delete a;
}

Atom* CReservedWordsIdentTable::Lookup(const std::string& name) {
  if (perfect_) {
    Atom* a = slots_[hashOf(name) % modulus_];
    // The name is still compared, because an identifier that is not reserved can hash to an
    // occupied slot.
    if (a && sameName(a->name, name)) return a;
  } else {
    for (Atom* a : atoms_)
      if (sameName(a->name, name)) return a;
  }
  return next_ ? next_->Lookup(name) : nullptr;
}

void CreateUserAtomTable() { currentTable = new CUserAtomTable(currentTable); }

void CreateReservedWordsTable() { currentTable = new CReservedWordsIdentTable(currentTable); }

void DestroyThreadAtomTables() {
  while (currentTable) delete currentTable;  // each destructor makes its next table current
}

Atom* LookupAtom(const std::string& name) { return currentTable ? currentTable->Lookup(name) : nullptr; }

Atom* NewIdentifierAtom(const std::string& name) {
  Atom* atom = new Atom{name, nullptr, nullptr, kTokIdent};
  if (currentTable) currentTable->Insert(atom);
  return atom;
}

// Entered in no table, so the caller holds the only pointer.
Atom* NewStringAtom(const std::string& text) { return new Atom{text, nullptr, nullptr, kTokString}; }

void BindAtomsToGlobalScope(const CSymbolTables& globalScope) {
  CUserAtomTable* table = currentTable ? currentTable->GetUserTable() : nullptr;
  if (!table) return;
  table->ForEach([&](Atom* atom) {
    // Cleared first, so a name the new global scope lacks does not keep an earlier binding.
    atom->symbol = nullptr;
    atom->scope = nullptr;
    // The lowest map wins: a name in maps 0 and 2 gets the symbol from 0. The return ends the work
    // for this atom only. Atoms keep a pointer to globalScope, which must outlive their use.
    for (int i = 0; i < 3; ++i)
      if (CSymbol* head = globalScope.Map(i)->Find(atom->name)) {
        atom->symbol = head;
        atom->scope = &globalScope;
        return;
      }
  });
}

CAtomTable* CurrentAtomTable() { return currentTable; }

Atom* ThreadXAtom() { return xAtom; }

void SetThreadXAtom(const CSymbolTables& taskTables) {
  // Frees the previous task's atom, so a task without a matching X leaves the thread with null.
  ClearThreadXAtom();
  if (taskTables.Lookup("X", 1, kTypeI)) xAtom = new Atom{"X", nullptr, nullptr, kTokIdent};
}

void ClearThreadXAtom() {
  delete xAtom;
  xAtom = nullptr;
}

}  // namespace vek::vekl
