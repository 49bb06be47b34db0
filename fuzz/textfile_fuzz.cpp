// Fuzzing the text-file reader: any bytes as a file, opened by its beginning (8-bit, UTF-16 in
// either byte order) and read the ways the readers of the library read text. The first byte of
// the input chooses the flags and the read, the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "vekglib/file_api.h"
#include "vekglib/vekfile.h"

using namespace vek::files;

namespace {

const std::string& filePath() {
  static const std::string path = [] {
    const char* root = std::getenv("VEK_TEST_ROOT");
    return std::string(root && *root ? root : "/tmp") + "/textfile_fuzz." +
           std::to_string(vek::platform::currentProcessId()) + ".txt";
  }();
  return path;
}

template <class T>
void readBlocks(VEKFILE handle, uint32_t flags, size_t bound) {
  std::vector<T> buffer(4097 + 16, T(0x5A));
  for (size_t i = 0; i < bound; ++i) {
    const int32_t got = CVEKfileT<T>::ReadLineExpandTabs(handle, buffer.data(), flags);
    if (got <= 0) break;
    if (got > 4096 || buffer[size_t(got)] != T(0)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  {
    std::ofstream out(filePath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
  }
  uint32_t flags = kFileQuiet;
  if (choice & 1) flags |= kFileWholeLines;
  if (choice & 2) flags |= kFileOem;
  VEKFILE handle = nullptr;
  uint32_t error = 0;
  if (VEKfileOpen(filePath().c_str(), &handle, flags, &error, nullptr)) {
    const size_t bound = size + 8;
    switch ((choice >> 2) & 3) {
      case 0: readBlocks<char>(handle, flags, bound); break;
      case 1: readBlocks<char16_t>(handle, flags, bound); break;
      case 2:
        for (size_t i = 0; i < bound; ++i) {
          const char* text = nullptr;
          if (VEKfileReadString(handle, &text, int32_t(1 + (choice >> 4) * 7), flags, &error) <= 0) break;
        }
        break;
      default: {
        std::vector<char> buffer(1 + (choice >> 4) * 5 + 1);
        for (size_t i = 0; i < bound; ++i)
          if (VEKfileReadStringToBuffer(handle, buffer.data(), int32_t(buffer.size() - 1), flags, &error) <= 0) break;
        break;
      }
    }
  }
  VEKfileClose(&handle);
  return 0;
}
