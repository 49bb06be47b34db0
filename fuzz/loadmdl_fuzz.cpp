// Fuzzing the load-module list reader: any bytes as a list text or as a file. A list that reads
// without error is written, and the written text must read back without error to the same text.
// The first byte of the input chooses the source and the flags.
#include "fuzz_file.h"
#include "quiet_reporting.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "interp/readers/vekl_intp.h"

using namespace vek;

namespace {

const std::string& filePath() {
  static const std::string path = fuzzFilePath("loadmdl_fuzz", ".mdl");
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  uint32_t flags = 0x80000000u;
  if (choice & 2) flags |= 0x40000;   // go on after syntax errors
  if (choice & 4) flags |= 0x100000;  // as stored
  QuietSink sink;
  uint32_t status = 0;
  CIntpHandle3D* list = nullptr;
  intp::VeklSource source;
  if (choice & 1) {
    writeFuzzFile(filePath(), bytes);
    source.path = filePath().c_str();
  } else {
    source.text = bytes.c_str();
  }
  const bool ok = intp::readLoadMdl(source, &list, flags, &status, nullptr, &sink);
  std::unique_ptr<CIntpHandle3D> owned(list);
  if (!list) std::abort();
  if (ok && !(status & 0x8000)) {
    const std::string written = list->WriteToString(0);
    CIntpHandle3D* again = nullptr;
    intp::VeklSource text;
    text.text = written.c_str();
    const bool ok2 = intp::readLoadMdl(text, &again, 0x80000000u, &status, nullptr, &sink);
    std::unique_ptr<CIntpHandle3D> owned2(again);
    if (!ok2 || again->WriteToString(0) != written) std::abort();
  }
  return 0;
}
