// Fuzzing the port image file reader: the input is written as a file and loaded, as a firmware
// image or a site archive; what a load keeps must lie within the file and its limits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_file.h"
#include "port/image_file.h"
#include "port/pelmar.h"
#include "quiet_reporting.h"

using namespace vek::tn471x;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  if (size > 20 + kLongestImage + 16) return 0;
  static const std::string path = fuzzFilePath("image_file_fuzz", ".TcpIpPortOS");
  writeFuzzFile(path, std::string(reinterpret_cast<const char*>(data), size));
  CImageFile* file = new CImageFile(tn471xModule(), nullptr);
  const bool ok = file->Load(path);
  if (ok && file->isSiteArchive() && file->imageData().size() + kSiteContentOffset != size) std::abort();
  if (ok && !file->isSiteArchive() &&
      (file->infoBlock().size() < 16 || file->infoBlock().size() > size_t(kLongestInfoBlock) ||
       file->infoBlock().size() + file->imageData().size() + kImageHeaderLength != size))
    std::abort();
  if (!ok && (!file->imageData().empty() || !file->infoBlock().empty())) std::abort();
  BSTR version = nullptr;
  file->get_Version(&version);
  vek::bstrFree(version);
  file->Release();
  return 0;
}
