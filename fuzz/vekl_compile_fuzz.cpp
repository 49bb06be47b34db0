// Fuzzing the VEKL compiler's front end: any bytes as a task's code section, compiled through the
// compile harness. The first byte chooses the environment (bit 0: the task tables hold X with
// arguments and type I; bit 1: line information; bit 2: the section's "{ name" line is put in
// front), the rest is the section. A section that was abandoned must have reported why.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/harness/compile_harness.h"
#include "vekl/tokens.h"

using vek::vekl::test::CCompileHarness;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  // One harness for each environment, kept from run to run as a converter is.
  static CCompileHarness* const harnesses[2] = {new CCompileHarness, [] {
    auto* h = new CCompileHarness;
    h->Declare({"X", 1, vek::vekl::kTypeI});
    return h;
  }()};
  CCompileHarness& harness = *harnesses[choice & 1];
  harness.SetListing(false);
  harness.SetLineInformation(choice & 2);
  std::string section = (choice & 4) ? "{ fuzz\n" : "";
  section.append(reinterpret_cast<const char*>(data + 1), size - 1);
  const int result = harness.Compile(section);
  if (result != 0 && result != 1) std::abort();
  if (result == 1 && !harness.ErrorFlag()) std::abort();
  return 0;
}
