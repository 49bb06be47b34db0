// Symbols, scopes and the task's global scope.
#include "vekl/symbol_tables.h"

#include "vekglib/locale.h"
#include "vekl/tokens.h"

namespace vek::vekl {

CSymbol::CSymbol(std::string symbolName, uint8_t args, int32_t valueType) : name(std::move(symbolName)) {
  hasArgs = args;
  type = valueType;
}

CScope::CScope(uint32_t buckets, bool allocateNow) : bucketCount_(buckets) {
  if (allocateNow) buckets_.assign(bucketCount_, nullptr);
}

CScope::~CScope() { RemoveAll(); }

CScope::Entry* CScope::FindEntry(const std::string& name, uint32_t bucket) const {
  if (buckets_.empty()) return nullptr;
  for (Entry* e = buckets_[bucket]; e; e = e->next)
    if (vek::locale::equal(e->head->name.c_str(), name.c_str())) return e;
  return nullptr;
}

bool CScope::AddSymbol(CSymbol* symbol) {
  const uint32_t bucket = vek::locale::hash(symbol->name.c_str()) % bucketCount_;
  if (Entry* e = FindEntry(symbol->name, bucket)) {
    CSymbol* last = e->head;
    for (CSymbol* s = e->head; s; s = s->next) {
      if (static_cast<const CSignature&>(*s) == static_cast<const CSignature&>(*symbol)) return false;
      last = s;
    }
    if (last) last->next = symbol;
    else e->head = symbol;
    return true;
  }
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
    if (statementFlag && hasArgs == 1 && s->type == kTypeStatement) return kTypeStatement;
    if (s->hasArgs == hasArgs) return s->type;
  }
  return 0;
}

CSymbolTables::CSymbolTables() : declarations(10007, true), second(17), builtIns(311, true) {}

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
          break;
        }
  return 0;
}

void CSymbolTables::RemoveAll() {
  declarations.RemoveAll();
  second.RemoveAll();
  builtIns.RemoveAll();
}

}  // namespace vek::vekl
