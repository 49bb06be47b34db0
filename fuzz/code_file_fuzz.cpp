// Fuzzing the code-file reader: any bytes as a .TSC or .DPC file, read against its header and
// into its image, from memory and from a file. The first byte chooses the kind of file and the
// module's registered load number.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "fuzz_file.h"
#include "vekload/code_file_image.h"

using namespace vek::load;

namespace {

// Answers whatever an image asks with fixed values and drops its reports, so that only the file's
// bytes and the load number steer a run. One map serves task and DPac weights alike, as a run
// builds one kind of image.
class Site : public CodeFileSite {
 public:
  explicit Site(std::optional<int> ln) : ln_(ln) {}
  uint8_t ModulePla() const override { return 1; }
  uint8_t ModuleEla() const override { return 2; }
  std::optional<int> GetRegisteredLn(const std::string&) override { return ln_; }
  void Report(const CodeFileMessage&) override {}
  void SetLine(const std::string&) override {}
  std::string DisplayName(const std::string& file) override { return file; }
  void RegisterCompiledTask(bool, bool, int, uint8_t, uint8_t, uint8_t) override {}
  void RegisterCompiledDPac(bool, bool, int, uint8_t, uint8_t, uint8_t) override {}
  bool ForeignTargets() const override { return false; }
  std::map<int, float>& TaskLoadWeights() override { return weights_; }
  std::map<int, float>& DPacLoadWeights() override { return weights_; }
  void AddProgress(float) override {}

 private:
  std::optional<int> ln_;
  std::map<int, float> weights_;
};

// Runs phase 1, then phase 13, whose callback notes the page count; if the callback is not
// reached, the count stays 0 and no page length is asked for.
template <class Image>
void readImage(const std::string& path, Site& site) {
  Image image(path, site, {.load = true, .run = true});
  image.RunPhase(1, nullptr);
  int pages = 0;
  image.RunPhase(13, [&](int) { pages = image.image().SegmentCount(); });
  for (int i = 0; i < pages; ++i) (void)image.image().PageLength(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool task = data[0] & 1;
  // Bit 0 is the kind, bit 1 says whether the module is registered, and the upper six bits are its
  // number, 0 to 63: 0x17 gives a task file registered as 5.
  Site site(data[0] & 2 ? std::optional<int>(data[0] >> 2) : std::nullopt);
  const CodeFileContent content = ReadCodeFileBytes(data + 1, size - 1, task);
  // A read reported as complete must hold as many pages as its header announces; the trap makes
  // the fuzzer record anything else as a crash.
  if (content.check == CodeFileCheck::kRead && content.pages.size() != content.header.PageCount()) __builtin_trap();
  static const std::string path = fuzzFilePath("code_file_fuzz", task ? ".TSC" : ".DPC");
  writeFuzzFile(path, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  if (task)
    readImage<CTaskCodeFileImage>(path, site);
  else
    readImage<CDPacCodeFileImage>(path, site);
  return 0;
}
