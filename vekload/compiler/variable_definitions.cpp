// Declaration readers of data-package variables and texts, and the message formatting they share
// with the converter.
#include "vekl/variable_definitions.h"

#include <cstdio>
#include <cstdlib>

#include "vekglib/locale.h"
#include "vekl/symbols.h"

namespace vek::vekl {

namespace {

/// How a reader turns (array, type, cell) into a symbol.
using MakeSymbol = CSymbol* (*)(const std::string& name, bool array, int32_t type, uint8_t package, int32_t cell);

// Whether the symbol is an array is already fixed in the address type by A. The cell type is known
// only at run time but CVarSymbol takes it as a template argument, hence the switch.
template <template <int> class Addr, int A>
CSymbol* Numeric(const std::string& name, int32_t type, Addr<A> address) {
  switch (type) {
    case kTypeL: return new CVarSymbol<Addr<A>, kTypeL>(name, address);
    case kTypeX: return new CVarSymbol<Addr<A>, kTypeX>(name, address);
    case kTypeI: return new CVarSymbol<Addr<A>, kTypeI>(name, address);
    default: return new CVarSymbol<Addr<A>, kTypeR>(name, address);
  }
}

template <template <int> class Addr>
CSymbol* Long(const std::string& name, bool array, int32_t type, uint8_t package, int32_t cell) {
  const auto c = static_cast<uint32_t>(cell);
  // The two branches instantiate different address types, since scalar and array differ in the
  // template argument and not in a field.
  return array ? Numeric(name, type, Addr<1>{package, c}) : Numeric(name, type, Addr<0>{package, c});
}

CSymbol* QPac(const std::string& name, bool array, int32_t type, uint8_t package, int32_t cell) {
  // The cell is narrowed to 8 bits, so the caller's cellLimit has to keep it at 255 or below: 300
  // would address cell 44.
  const auto c = static_cast<uint8_t>(cell);
  return array ? Numeric(name, type, VcQPacAddr<1>{package, c}) : Numeric(name, type, VcQPacAddr<0>{package, c});
}

CSymbol* LargeIO(const std::string& name, bool array, int32_t type, uint8_t package, int32_t cell) {
  // Scalars in cells 0 to 59 take the QPac address, the rest VcVPacAddr. A scalar at 59 gives
  // VcQPacAddr<0>, one at 60 gives VcVPacAddr<0>, and an array at 10 gives VcVPacAddr<1>.
  return !array && cell < 60 ? QPac(name, false, type, package, cell)
                             : Long<VcVPacAddr>(name, array, type, package, cell);
}

CSymbol* LargeData(const std::string& name, bool array, int32_t type, uint8_t package, int32_t cell) {
  // The same split at cell 60 as in LargeIO, but the low scalars take VcVAPacAddr here.
  return !array && cell < 60 ? Long<VcVAPacAddr>(name, false, type, package, cell)
                             : Long<VcVPacAddr>(name, array, type, package, cell);
}

// Type and package are ignored, as the cell alone is the text number; the unused parameters keep
// the signature that MakeSymbol asks for.
CSymbol* Text(const std::string& name, bool array, int32_t, uint8_t, int32_t cell) {
  const VcTextAddr<0> scalar{static_cast<uint8_t>(cell), 0};
  if (array) return new CVarSymbol<VcTextAddr<1>, kTypeS>(name, {scalar.textNumber, 0});
  return new CVarSymbol<VcTextAddr<0>, kTypeS>(name, scalar);
}

/// The type of a definition's type text, or the message that refuses it (0 when none fits).
int32_t TypeOfText(const std::string& text, bool texts, int32_t& message) {
  // The order matters: position i yields type i + 1, and a text reader that meets a number type
  // reports 10009 + i, so L gives 10009 and R gives 10012.
  static constexpr const char* kLetters[] = {"L", "X", "I", "R", "$"};
  for (int32_t i = 0; i < 5; ++i) {
    if (!vek::locale::equal(text.c_str(), kLetters[i])) continue;
    const int32_t type = i + 1;
    // Accepts when both sides agree: a text reader takes $ alone, a number reader takes the four
    // others.
    if (texts == (type == kTypeS)) return type;
    message = texts ? 10009 + i : 10013;
    return 0;
  }
  message = 10014;
  return 0;
}

// A definition with a bad type or a name the table refuses is reported and skipped, and reading
// goes on. The result is false just for a cell at or past the limit.
bool ReadDefinitions(ITaskConv& converter, IVarDefSource& defs, uint8_t package, int32_t cellLimit, bool texts,
                     MakeSymbol make) {
  CVarDef def;
  while (defs.Next(def)) {
    // Ends the reading without a message of its own; symbols added by earlier definitions stay in
    // the table.
    if (def.cell >= cellLimit) return false;
    std::string name = def.name;
    bool array = false;
    if (const size_t open = name.find('('); open != std::string::npos) {
      // "A(0)" goes on and defines the array A, while "A(3)" is dropped without a message. The
      // name is cut at the parenthesis afterwards, because atoi still needs the text behind it.
      if (std::atoi(name.c_str() + open + 1) != 0) continue;  // only element 0 defines the array
      name.resize(open);
      array = true;
    }
    int32_t message = 0;
    const int32_t type = TypeOfText(def.type, texts, message);
    if (!type) {
      // Message 10014 is the one that names the type and the variable; the others carry no
      // placeholders.
      if (message == 10014)
        converter.ReportErrorNumber(message, 0, {{"@type", def.type}, {"@Name", name}});
      else
        converter.ReportErrorNumber(message, 0);
      continue;
    }
    CSymbol* symbol = make(name, array, type, package, def.cell);
    if (!symbol) continue;
    // A refused symbol still belongs to this function and is deleted here; after a successful add
    // it must not be touched again.
    if (!converter.TaskTables().AddSymbol(symbol)) {
      converter.ReportErrorNumber(10501, 0, {{"@name", name}});
      delete symbol;
    }
  }
  return true;
}

}  // namespace

bool DefineVPacVariables(ITaskConv& converter, IVarDefSource& defs, uint8_t package, int32_t cellLimit) {
  return ReadDefinitions(converter, defs, package, cellLimit, false, LargeIO);
}

bool DefineQPacVariables(ITaskConv& converter, IVarDefSource& defs, uint8_t package, int32_t cellLimit) {
  return ReadDefinitions(converter, defs, package, cellLimit, false, QPac);
}

bool DefineVPacVariables2(ITaskConv& converter, IVarDefSource& defs, uint8_t package, int32_t cellLimit) {
  return ReadDefinitions(converter, defs, package, cellLimit, false, LargeData);
}

bool DefineVAPacVariables(ITaskConv& converter, IVarDefSource& defs, uint8_t package, int32_t cellLimit) {
  return ReadDefinitions(converter, defs, package, cellLimit, false, Long<VcVAPacAddr>);
}

// The one reader that passes true for texts, so it accepts $ and refuses the number types.
bool DefineTextVariables(ITaskConv& converter, IVarDefSource& defs, uint8_t package, int32_t cellLimit) {
  return ReadDefinitions(converter, defs, package, cellLimit, true, Text);
}

std::string FormatCatalogueMessageText(ITaskConv& converter, int32_t number, std::string_view placeholder,
                                       const std::string& text) {
  return ReplacePlaceholder(converter.GetCatalogueMessage(number), placeholder, text);
}

std::string ReplacePlaceholderReal(const std::string& message, std::string_view placeholder, float value) {
  char buffer[32];
  // Seven significant digits hide the noise of widening a float to double: 0.1f prints as 0.1 and
  // not as 0.10000000149.
  std::snprintf(buffer, sizeof buffer, "%.7g", static_cast<double>(value));
  std::string text = buffer;
  if (!text.empty() && (text.back() == '.' || text.back() == ',')) text.pop_back();
  return ReplacePlaceholder(message, placeholder, text);
}

}  // namespace vek::vekl
