// Symbols, scopes and the task's global scope.
#include "vekl/symbol_tables.h"

#include "vekglib/locale.h"
#include "vekl/codegen.h"
#include "vekl/parse_tree.h"
#include "vekl/parser.h"
#include "vekl/tokens.h"

namespace vek::vekl {

// Keeps symbols in hashed scopes and resolves a name, an argument form and a type to one of them.
// A scope has one bucket entry for a name, and the entry holds a chain of the symbols that share
// the name but differ in signature. CScope::AddSymbol builds these chains, Find hands out their
// heads, and the chain functions pick an overload. CSymbolTables asks its three maps in a fixed
// order, 0 to 2, both to look up and to report a failed search. A scope owns what it has accepted
// and deletes it in RemoveAll.
CSymbol::CSymbol(std::string symbolName, uint8_t args, int32_t valueType) : name(std::move(symbolName)) {
  hasArgs = args;
  type = valueType;
}

CScope::CScope(uint32_t buckets, bool allocateNow) : bucketCount_(buckets) {
  if (allocateNow) buckets_.assign(bucketCount_, nullptr);
}

CScope::~CScope() { RemoveAll(); }

// The bucket must already be reduced by bucketCount_. Names that compare equal must also hash
// alike, or overloads of one name would end up in separate entries.
CScope::Entry* CScope::FindEntry(const std::string& name, uint32_t bucket) const {
  if (buckets_.empty()) return nullptr;
  for (Entry* e = buckets_[bucket]; e; e = e->next)
    if (vek::locale::equal(e->head->name.c_str(), name.c_str())) return e;
  return nullptr;
}

// Takes ownership only when it returns true. On false, a symbol of equal signature is already in
// the chain and the caller still has to delete its own.
bool CScope::AddSymbol(CSymbol* symbol) {
  const uint32_t bucket = vek::locale::hash(symbol->name.c_str()) % bucketCount_;
  if (Entry* e = FindEntry(symbol->name, bucket)) {
    CSymbol* last = e->head;
    // The walk covers the whole chain, to compare each signature and to find the tail. Appending
    // there keeps overloads in the order of their declaration, on which FindInChain and
    // TypeOfInChain depend when several fit.
    for (CSymbol* s = e->head; s; s = s->next) {
      if (static_cast<const CSignature&>(*s) == static_cast<const CSignature&>(*symbol)) return false;
      last = s;
    }
    if (last)
      last->next = symbol;
    else
      e->head = symbol;
    return true;
  }
  // Reached on the first symbol of a scope built without buckets, and again after RemoveAll has
  // cleared them.
  if (buckets_.empty()) buckets_.assign(bucketCount_, nullptr);
  buckets_[bucket] = new Entry{buckets_[bucket], symbol};
  return true;
}

CSymbol* CScope::Find(const std::string& name) const {
  if (buckets_.empty()) return nullptr;
  Entry* e = FindEntry(name, vek::locale::hash(name.c_str()) % bucketCount_);
  return e ? e->head : nullptr;
}

void CScope::RemoveAll() {
  // The loop variable is a reference to the bucket, so moving it on unlinks each entry before it
  // is deleted.
  for (Entry*& head : buckets_) {
    while (Entry* e = head) {
      head = e->next;
      for (CSymbol* s = e->head; s;) {
        CSymbol* next = s->next;
        delete s;
        s = next;
      }
      delete e;
    }
  }
  buckets_.clear();
}

// Type 0 accepts any type. It also falls back to the last symbol when no argument form fits: for a
// chain with one symbol (1, 4), a search for (0, 4) gives null, but (0, 0) gives that symbol.
CSymbol* FindInChain(CSymbol* head, uint8_t hasArgs, int32_t type) {
  CSymbol* last = nullptr;
  for (CSymbol* s = head; s; s = s->next) {
    if (s->hasArgs == hasArgs && (type == 0 || s->type == type)) return s;
    last = s;
  }
  return type == 0 ? last : nullptr;
}

int32_t TypeOfInChain(CSymbol* head, uint8_t hasArgs, bool statementFlag) {
  for (CSymbol* s = head; s; s = s->next) {
    // A statement symbol matches whatever its own argument form is, but the first hit in chain
    // order still decides.
    if (statementFlag && hasArgs == 1 && s->type == kTypeStatement) return kTypeStatement;
    if (s->hasArgs == hasArgs) return s->type;
  }
  return 0;
}

CSymbolTables::CSymbolTables() : declarations(10007, true), second(17), builtIns(311, true) {}

// A map that holds the name without a fitting overload does not end the search. With type 0 it
// does, because FindInChain then answers a symbol for any chain.
CSymbol* CSymbolTables::Lookup(const std::string& name, uint8_t hasArgs, int32_t type) const {
  for (int i = 0; i < 3; ++i)
    if (CSymbol* head = Map(i)->Find(name))
      if (CSymbol* s = FindInChain(head, hasArgs, type)) return s;
  return nullptr;
}

int32_t CSymbolTables::TypeOf(const std::string& name, uint8_t hasArgs) const {
  for (int i = 0; i < 3; ++i)
    if (CSymbol* head = Map(i)->Find(name))
      for (CSymbol* s = head; s; s = s->next)
        if (s->hasArgs == hasArgs) {
          if (s->type != 0) return s->type;
          // Leaves the chain, not the search: an untyped symbol passes the question on to the next
          // map.
          break;
        }
  return 0;
}

bool CSymbol::CheckArguments(CCodeGenContext& context, CParseBase* args) const {
  if (!hasArgs) return args == nullptr;
  if (ArgumentCount(args) != 1) return false;
  CPexpr* index = ArgumentExpression(args, 0);
  return index && index->IsType(context, kTypeX);
}

namespace {

std::string TypeText(ITaskConv& converter, int32_t type) { return converter.GetCatalogueMessage(9000 + type); }

/// The per-map diagnosis of a failed search; false when the map does not hold the name.
bool ReportMismatch(ITaskConv& converter, int32_t line, const CScope& map, const std::string& name, uint8_t hasArgs,
                    int32_t type) {
  CSymbol* head = map.Find(name);
  if (!head) return false;
  if (head->next) {
    int n = 0;
    bool typeMet = false, argsMet = false;
    for (CSymbol* s = head; s; s = s->next) {
      ++n;
      typeMet = typeMet || s->type == type;
      argsMet = argsMet || s->hasArgs == hasArgs;
    }
    const std::string overloads =
        FormatCatalogueMessage(converter, 10513, {{"@ident", name}, {"@n", std::to_string(n)}});
    // A type that no overload has is named first, then a missing argument form. The last pair
    // means that both occur, but in different overloads: with (0, 2) and (1, 3), a search for (1,
    // 2) gives 10518.
    const int32_t number = !typeMet ? 10514 : !argsMet ? (hasArgs ? 10516 : 10515) : (hasArgs ? 10518 : 10517);
    converter.ReportErrorNumber(number, line, {{"@overloads", overloads}, {"@type", TypeText(converter, type)}});
    return true;
  }
  // A single symbol can draw two reports here, one for its argument form and one for its type.
  if (head->hasArgs != hasArgs) converter.ReportErrorNumber(head->hasArgs ? 10511 : 10510, line, {{"@ident", name}});
  if (head->type != type)
    converter.ReportErrorNumber(
        10512, line,
        {{"@istype", TypeText(converter, head->type)}, {"@exptype", TypeText(converter, type)}, {"@ident", name}});
  return true;
}

}  // namespace

void CSymbolTables::ReportUnresolved(ITaskConv& converter, int32_t line, const std::string& name, uint8_t hasArgs,
                                     int32_t type) const {
  // The first map that holds the name makes the report, so 10509 appears only when none of them
  // knows it.
  for (int i = 0; i < 3; ++i)
    if (ReportMismatch(converter, line, *Map(i), name, hasArgs, type)) return;
  converter.ReportErrorNumber(10509, line, {{"@ident", name}});
}

void CSymbolTables::ReportUnresolvedType(ITaskConv& converter, int32_t line, const std::string& name,
                                         uint8_t hasArgs) const {
  for (int i = 0; i < 3; ++i) {
    CSymbol* head = Map(i)->Find(name);
    if (!head) continue;
    if (head->next) {
      int n = 0;
      bool argsMet = false;
      for (CSymbol* s = head; s; s = s->next) {
        ++n;
        argsMet = argsMet || s->hasArgs == hasArgs;
      }
      // No report is made when some overload has the wanted argument form.
      if (!argsMet) {
        const std::string overloads =
            FormatCatalogueMessage(converter, 10513, {{"@ident", name}, {"@n", std::to_string(n)}});
        converter.ReportErrorNumber(hasArgs ? 10516 : 10515, line, {{"@overloads", overloads}});
      }
    } else if (head->hasArgs != hasArgs) {
      converter.ReportErrorNumber(head->hasArgs ? 10511 : 10510, line, {{"@ident", name}});
    }
    return;
  }
  converter.ReportErrorNumber(10509, line, {{"@ident", name}});
}

void CSymbolTables::RemoveAll() {
  declarations.RemoveAll();
  second.RemoveAll();
  builtIns.RemoveAll();
}

}  // namespace vek::vekl
