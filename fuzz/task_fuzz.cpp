// Fuzzing the task-file reader: any bytes as a task source, text or file, with any selection,
// in a module folder of the process's own that holds a procedure locals file. Whatever is read
// must write without fault. The first two bytes choose the selection and the flags.
#include "fuzz_file.h"
#include "quiet_reporting.h"
#include "vekl_fuzz.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "interp/readers/vekl_intp.h"
#include "vekglib/virtual_drives.h"

using namespace vek;

namespace {

// The module folder with the locals file of the procedure "P1".
VEKVirtContext moduleContext() {
  static VEKVirtContext context = [] {
    const std::string folder = fuzzFilePath("task_fuzz", ".module");
    std::filesystem::create_directories(folder);
    writeFuzzFile(folder + "/P1.Lib", "P1 100 7\r\n");
    VEKVirtContext made = nullptr;
    VEKSetVirtContextDomain(2, folder.c_str(), &made, 0, nullptr);
    return made;
  }();
  return context;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  if (size < 2) return 0;
  static const std::string path = fuzzFilePath("task_fuzz", ".tse");
  const uint8_t choice = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  if (hasLargeArray(bytes)) return 0;
  uint32_t flags = 0x80000000u | (uint32_t(data[1]) << 8) | ((choice & 1u) << 16);
  if (choice & 2) flags |= 0x40000;  // go on after syntax errors
  if (choice & 4) flags |= 0x20000;  // a bare section
  intp::VeklSource source;
  if (choice & 8) {
    writeFuzzFile(path, bytes);
    source.path = path.c_str();
  } else {
    source.text = bytes.c_str();
  }
  QuietSink sink;
  uint32_t status = 0;
  CIntpHandle3D* task = nullptr;
  intp::readTask(source, &task, moduleContext(), flags, &status, nullptr, &sink);
  std::unique_ptr<CIntpHandle3D> owned(task);
  if (!task) std::abort();
  (void)task->WriteToString(0);
  (void)task->WriteToString(kIntpWriteCells);
  return 0;
}
