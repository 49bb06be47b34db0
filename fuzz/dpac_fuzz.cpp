// Fuzzing the data-package readers: any bytes as a data-package text or file, read by the
// declaration, BPac or whole-data family with any selection, or as a head on its own. Whatever
// is read must write without fault. The first two bytes choose the family, selection and flags.
#include "fuzz_file.h"
#include "quiet_reporting.h"
#include "vekl_fuzz.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "interp/readers/vekl_intp.h"

using namespace vek;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  if (size < 2) return 0;
  static const std::string path = fuzzFilePath("dpac_fuzz", ".dpe");
  const uint8_t choice = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  if (hasLargeArray(bytes)) return 0;
  uint32_t flags = 0x80000000u | (uint32_t(data[1] & 0x3F) << 8);
  if (choice & 4) flags |= 0x40000;    // go on after syntax errors
  if (choice & 8) flags |= 0x20000;    // a bare body
  if (choice & 16) flags |= 0x100000;  // as stored
  intp::VeklSource source;
  if (choice & 32) {
    writeFuzzFile(path, bytes);
    source.path = path.c_str();
  } else {
    source.text = bytes.c_str();
  }
  QuietSink sink;
  uint32_t status = 0;
  if ((choice & 3) == 3) {
    CIntpHandle2D* head = nullptr;
    std::string name;
    intp::readHead("fuzz", source, &head, &name, flags & ~0x3A00u, &status, nullptr, &sink);
    std::unique_ptr<CIntpHandle2D> owned(head);
    if (!head) std::abort();
    (void)head->WriteToString(0);
    return 0;
  }
  const intp::DataFamily families[] = {intp::DataFamily::Data, intp::DataFamily::Declarations, intp::DataFamily::BPac};
  CIntpHandle3D* file = nullptr;
  intp::readDataPackage(families[choice & 3], "fuzz", source, &file, flags, &status, nullptr, &sink);
  std::unique_ptr<CIntpHandle3D> owned(file);
  if (!file) std::abort();
  (void)file->WriteToString(0);
  (void)file->WriteToString(kIntpWriteCells | kIntpWriteSymbols);
  return 0;
}
