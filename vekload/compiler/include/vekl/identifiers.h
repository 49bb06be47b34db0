// The thread's identifier tables: atoms, the reserved words and the identifiers of the code
// section being compiled, chained so that a look-up asks the reserved words first.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "vekl/tokens.h"

namespace vek::vekl {

class CSymbol;
class CSymbolTables;
class CScope;

/// One identifier-table entry: a reserved word, an identifier or a string literal.
struct Atom {
  std::string name;
  CSymbol* symbol = nullptr;             ///< the bound chain, after binding
  const CSymbolTables* scope = nullptr;  ///< the scope it was bound in
  int32_t token = kTokIdent;
};

/// Base of the tables of one thread's chain. A table's destructor makes its next table the
/// thread's current one when it is the current one.
class CAtomTable {
 public:
  explicit CAtomTable(CAtomTable* next) : next_(next) {}
  virtual ~CAtomTable();
  CAtomTable(const CAtomTable&) = delete;
  CAtomTable& operator=(const CAtomTable&) = delete;

  virtual Atom* Lookup(const std::string& name) = 0;
  virtual void Insert(Atom* atom) = 0;
  /// The first identifier table at or below this one.
  virtual class CUserAtomTable* GetUserTable() { return next_ ? next_->GetUserTable() : nullptr; }
  CAtomTable* Next() const { return next_; }

 protected:
  CAtomTable* next_;
};

/// The identifiers of a code section: 10007 buckets; owns its atoms.
class CUserAtomTable final : public CAtomTable {
 public:
  static constexpr uint32_t kBuckets = 10007;
  explicit CUserAtomTable(CAtomTable* next);
  ~CUserAtomTable() override;
  Atom* Lookup(const std::string& name) override;
  void Insert(Atom* atom) override;
  CUserAtomTable* GetUserTable() override { return this; }
  /// Every atom of the table, in no particular order.
  template <class F>
  void ForEach(F f) {
    for (Entry* e : buckets_)
      for (; e; e = e->next) f(e->atom);
  }

 private:
  struct Entry {
    Entry* next;
    Atom* atom;
  };
  std::vector<Entry*> buckets_;
  std::vector<Atom*> retired_;
};

/// The reserved words: a perfect hash found at run time (the hash depends on the user's locale),
/// one hash and at most one comparison per look-up.
class CReservedWordsIdentTable final : public CAtomTable {
 public:
  static constexpr int kSlots = 631;
  explicit CReservedWordsIdentTable(CAtomTable* next);
  ~CReservedWordsIdentTable() override;
  Atom* Lookup(const std::string& name) override;
  void Insert(Atom* atom) override {
    if (next_) next_->Insert(atom);
  }
  uint32_t Modulus() const { return modulus_; }
  /// False when no modulus placed the words apart: look-ups then compare every word.
  bool Perfect() const { return perfect_; }

 private:
  Atom* slots_[kSlots] = {};
  std::vector<Atom*> atoms_;
  uint32_t modulus_ = 125;
  bool perfect_ = false;
};

/// The reserved words in table order, with their tokens.
struct ReservedWord {
  const char* word;
  int32_t token;
};
extern const ReservedWord kReservedWords[62];

void CreateUserAtomTable();
void CreateReservedWordsTable();
/// Deletes the thread's tables, top first; nothing on a thread without tables.
void DestroyThreadAtomTables();
/// Look-up on the thread's current table; null when no table knows the name.
Atom* LookupAtom(const std::string& name);
/// A new identifier atom (token 257), inserted through the current table, which owns it (the
/// thread must have its tables).
Atom* NewIdentifierAtom(const std::string& name);
/// A string atom (token 260): in no table; it belongs to whoever receives it.
Atom* NewStringAtom(const std::string& text);
/// Binds every identifier of the thread's user table to its chain in the global scope: the
/// first of the three maps that holds the name.
void BindAtomsToGlobalScope(const CSymbolTables& globalScope);

/// The thread's current table and X atom.
CAtomTable* CurrentAtomTable();
Atom* ThreadXAtom();
/// Sets the X atom by the task tables: an atom named X when the tables hold X with an argument
/// list and type I, none otherwise. The atom is the caller's until ClearThreadXAtom.
void SetThreadXAtom(const CSymbolTables& taskTables);
void ClearThreadXAtom();

}  // namespace vek::vekl
