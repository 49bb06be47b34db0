// Fuzzing the embedded files: any bytes as a host file, read, inserted into and removed from. A
// change must leave a file that holds the inserted block, or the file as it was.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_file.h"
#include "vekglib/embedded_files.h"

namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::string path = fuzzFilePath("embedded_fuzz", ".ini");
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  writeFuzzFile(path, bytes);
  const uint32_t flags = 0x80000000u | 0x04000000u | (data[0] & 1 ? 0x800000u : 0);
  const char* name = data[0] & 2 ? "a" : "My Data";
  VEKfileOpenReadEmbeddedFile(path.c_str(), name, flags, nullptr, nullptr);
  if (data[0] & 4) {
    if (VEKfileOpenInsertEmbeddedFile(path.c_str(), "p", name, "x=1", flags, nullptr, nullptr) == -1) {
      const std::string block =
          std::string("; EmbeddedFileStart \"") + name + "\"\r\nx=1\r\n; EmbeddedFileEnd \"" + name + "\"\r\n";
      if (contents(path).find(block) == std::string::npos) std::abort();
    } else if (contents(path) != bytes) {
      std::abort();
    }
  } else if (VEKfileOpenRemoveEmbeddedFile(path.c_str(), name, flags, nullptr, nullptr) != -1 &&
             contents(path) != bytes) {
    std::abort();
  }
  return 0;
}
