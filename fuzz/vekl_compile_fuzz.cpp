// Fuzzing the VEKL compiler: any bytes as a task's code section, compiled through the compile
// harness with code generation. The first byte chooses the environment (bit 0: the task tables
// hold X with arguments and type I; bit 1: line information; bit 2: the section's "{ name" line
// is put in front; bit 3: the code is optimised and laid out), the rest is the section. The
// tables hold variables of every type (a, b, k bytes, t a byte array, f logic, n integer, v
// real, s a text), a library function h and statement S, and the module variables .M and .D(0)
// resolve. A section that was abandoned must have reported why.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/harness/compile_harness.h"
#include "vekl/builtins.h"
#include "vekl/codegen.h"
#include "vekl/parse_tree.h"
#include "vekl/symbols.h"
#include "vekl/tokens.h"

using vek::vekl::test::CCompileHarness;

namespace {

CCompileHarness* Environment(bool withX) {
  using namespace vek::vekl;
  auto* h = new CCompileHarness;
  if (withX) h->Declare({"X", 1, kTypeI});
  h->DeclareSymbol([] { return NewLocalVariable("a", kTypeX, false, 1); });
  h->DeclareSymbol([] { return NewLocalVariable("b", kTypeX, false, 2); });
  h->DeclareSymbol([] { return NewLocalVariable("k", kTypeX, false, 3); });
  h->DeclareSymbol([] { return NewLocalVariable("t", kTypeX, true, 4); });
  h->DeclareSymbol([] { return NewLocalVariable("f", kTypeL, false, 20); });
  h->DeclareSymbol([] { return NewLocalVariable("n", kTypeI, false, 22); });
  h->DeclareSymbol([] { return NewLocalVariable("v", kTypeR, false, 24); });
  h->DeclareSymbol([] { return new CVarSymbol<VcTextAddr<0>, kTypeS>("s", {1, 0}); });
  h->DeclareSymbol([] { return new CUserFuncSymbol("h", 2, "02", 300); });
  h->DeclareSymbol([] { return new CUserStatSymbol("S", "1c3", 301); });
  CVariableResolution bytes;
  bytes.type = kTypeX;
  bytes.kind = 2;
  bytes.loadNumber = 5;
  bytes.cell = 59;
  h->DefineResolution(".M", bytes);
  CVariableResolution table = bytes;
  table.type = kTypeI;
  table.kind = 3;
  table.strides = {{1, 2, 0, 0}};
  h->DefineResolution(".D(0)", table);
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  // One harness for each environment, kept from run to run as a converter is.
  static CCompileHarness* const harnesses[2] = {Environment(false), Environment(true)};
  CCompileHarness& harness = *harnesses[choice & 1];
  harness.SetListing(false);
  harness.EnableCodeGeneration(choice & 8, choice & 8);
  harness.SetLineInformation(choice & 2);
  std::string section = (choice & 4) ? "{ fuzz\n" : "";
  section.append(reinterpret_cast<const char*>(data + 1), size - 1);
  const int result = harness.Compile(section);
  if (result != 0 && result != 1) std::abort();
  if (result == 1 && !harness.ErrorFlag()) std::abort();
  return 0;
}
