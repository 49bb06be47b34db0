// Fuzzing the reader of module registers: any bytes as a register's binary records and its profile
// form beside them. The register is read without a crash whatever the files hold; every module it
// holds has a name and addresses of one character at most, and is found by its name.
#include "fuzz_file.h"
#include "quiet_reporting.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "interp/readers/moddir_intp.h"

using namespace vek;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  if (size < 2) return 0;
  static const std::string binary = fuzzFilePath("module_register_fuzz", ".Dir");
  static const std::string profile = fuzzFilePath("module_register_fuzz", ".Vek");
  // The first two bytes say how long the binary file is; the profile form follows it.
  const size_t length = (data[0] | size_t(data[1]) << 8) % (size - 1);
  const char* bytes = reinterpret_cast<const char*>(data + 2);
  writeFuzzFile(binary, std::string(bytes, length));
  writeFuzzFile(profile, std::string(bytes + length, size - 2 - length));

  QuietSink sink;
  uint32_t status = 0;
  CModDirIntpHandle* read = nullptr;
  // With the flags the name service reads its registers with (a name index).
  intp::readModDirFile(binary.c_str(), &read, 0x80000018u, &status, nullptr, &sink);
  std::unique_ptr<CModDirIntpHandle> modules(read);
  if (!modules) std::abort();
  modules->Reset(0);
  std::vector<std::string> names;
  while (IIntpObjectHandle* module = modules->GetNext()) {
    // An attribute's text lasts until the next one is asked for.
    const char* text = module->GetAttributeByNum(kModuleName);
    if (!text) std::abort();
    const std::string name = text;
    for (const uint16_t address : {uint16_t(kModulePla), uint16_t(kModuleEla)}) {
      text = module->GetAttributeByNum(address);
      if (!text || std::strlen(text) > 1) std::abort();
    }
    names.push_back(name);
  }
  for (const std::string& name : names) {
    modules->Reset(1);  // the look-up by name starts again at the first of that name
    if (!modules->GetByName(name.c_str())) std::abort();
  }
  return 0;
}
