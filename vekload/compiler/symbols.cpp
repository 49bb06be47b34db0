// The converter's factories of local and attached-package variable symbols.
#include "vekl/symbols.h"

namespace vek::vekl {

namespace {

// Creates variable symbols whose address class and value type are fixed at compile time by the
// template arguments A and T. Each named factory stands for one combination of the two, so callers
// need not name the templates. NewLocalVariable makes the same choice at run time for local cells,
// through a table of the factories. The symbols come from new and belong to the caller until a
// scope accepts them.
template <int A, int32_t T>
CSymbol* Local(const std::string& name, int32_t cell) {
  // The address stores the cell in one byte, so it has to lie between 0 and 255.
  return new CVarSymbol<VcLocAddr<A>, T>(name, {static_cast<uint8_t>(cell)});
}

template <int A, int32_t T>
CSymbol* APac(const std::string& name, uint8_t apac, uint8_t cell) {
  return new CVarSymbol<VcAPacAddr<A>, T>(name, {apac, cell});
}

}  // namespace

// The local factories with an odd suffix use A = 1, the others A = 0.
CSymbol* NewLocVarSymbol1(const std::string& name, int32_t cell) { return Local<1, kTypeL>(name, cell); }
CSymbol* NewLocVarSymbol(const std::string& name, int32_t cell) { return Local<0, kTypeL>(name, cell); }
CSymbol* NewLocVarSymbol3(const std::string& name, int32_t cell) { return Local<1, kTypeX>(name, cell); }
CSymbol* NewLocVarSymbol4(const std::string& name, int32_t cell) { return Local<0, kTypeX>(name, cell); }
CSymbol* NewLocVarSymbol5(const std::string& name, int32_t cell) { return Local<1, kTypeI>(name, cell); }
CSymbol* NewLocVarSymbol6(const std::string& name, int32_t cell) { return Local<0, kTypeI>(name, cell); }
CSymbol* NewLocVarSymbol7(const std::string& name, int32_t cell) { return Local<1, kTypeR>(name, cell); }
CSymbol* NewLocVarSymbol8(const std::string& name, int32_t cell) { return Local<0, kTypeR>(name, cell); }

// The suffixes run the other way from the local ones: here the name without a suffix has A = 1 and
// the even suffixes have A = 0.
CSymbol* NewAPacVarSymbol(const std::string& name, uint8_t apac, uint8_t cell) {
  return APac<1, kTypeL>(name, apac, cell);
}
CSymbol* NewAPacVarSymbol2(const std::string& name, uint8_t apac, uint8_t cell) {
  return APac<0, kTypeL>(name, apac, cell);
}
CSymbol* NewAPacVarSymbol3(const std::string& name, uint8_t apac, uint8_t cell) {
  return APac<1, kTypeX>(name, apac, cell);
}
CSymbol* NewAPacVarSymbol4(const std::string& name, uint8_t apac, uint8_t cell) {
  return APac<0, kTypeX>(name, apac, cell);
}
CSymbol* NewAPacVarSymbol5(const std::string& name, uint8_t apac, uint8_t cell) {
  return APac<1, kTypeI>(name, apac, cell);
}
CSymbol* NewAPacVarSymbol6(const std::string& name, uint8_t apac, uint8_t cell) {
  return APac<0, kTypeI>(name, apac, cell);
}
CSymbol* NewAPacVarSymbol7(const std::string& name, uint8_t apac, uint8_t cell) {
  return APac<1, kTypeR>(name, apac, cell);
}
CSymbol* NewAPacVarSymbol8(const std::string& name, uint8_t apac, uint8_t cell) {
  return APac<0, kTypeR>(name, apac, cell);
}

CSymbol* NewLocalVariable(const std::string& name, int32_t type, bool array, int32_t cell) {
  using Factory = CSymbol* (*)(const std::string&, int32_t);
  // Rows follow the type numbers from kTypeL, which is 1, and columns are scalar, then array. An X
  // array is type 2, so it takes row 1, column 1: NewLocVarSymbol3.
  static constexpr Factory kFactories[4][2] = {{NewLocVarSymbol, NewLocVarSymbol1},
                                               {NewLocVarSymbol4, NewLocVarSymbol3},
                                               {NewLocVarSymbol6, NewLocVarSymbol5},
                                               {NewLocVarSymbol8, NewLocVarSymbol7}};
  // Must come before the table access. Texts fall outside the range too, so callers have to build
  // their symbols themselves.
  if (type < kTypeL || type > kTypeR) return nullptr;
  return kFactories[type - 1][array ? 1 : 0](name, cell);
}

}  // namespace vek::vekl
