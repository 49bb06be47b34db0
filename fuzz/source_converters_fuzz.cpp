// Fuzzing the data-package and text converters: any bytes as a .dpe or .txe source, converted
// and written as a code file. The first byte chooses the converter and whether the job loads.
#include "fuzz_file.h"
#include "quiet_reporting.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "vekload/source_converters.h"

using namespace vek::load;

namespace {

// A session that keeps nothing: no module register, no names, no list file.
class QuietSite : public SourceSite {
 public:
  uint8_t ModulePla() const override { return 1; }
  uint8_t ModuleEla() const override { return 2; }
  std::optional<int> GetRegisteredLn(const std::string&) override { return std::nullopt; }
  void Report(const CodeFileMessage&) override {}
  void SetLine(const std::string&) override {}
  std::string DisplayName(const std::string& file) override { return file; }
  void RegisterCompiledTask(bool, bool, int, uint8_t, uint8_t, uint8_t) override {}
  void RegisterCompiledDPac(bool, bool, int, uint8_t, uint8_t, uint8_t) override {}
  bool ForeignTargets() const override { return false; }
  std::map<int, float>& TaskLoadWeights() override { return weights; }
  std::map<int, float>& DPacLoadWeights() override { return weights; }
  void AddProgress(float) override {}
  bool ResolveAddressKeyword(const std::string&, int16_t&) override { return false; }
  void WriteListLine(const std::string&) override {}
  std::string Message(uint32_t) override { return "@dpac @type @comp @dt"; }
  vek::IIntpError* IntpErrorHandler() override { return &sink; }
  std::string ComputerName() override { return "FUZZ"; }
  void RegisterCompiledText(bool, bool, int, uint8_t, uint8_t) override {}
  float& TextLoadWeight() override { return weight; }

  std::map<int, float> weights;
  float weight = 0;
  QuietSink sink;
};

class FuzzJob : public SourceJob {
 public:
  bool Loads() const override { return load; }
  bool CodeFile() const override { return true; }
  void SetSwitches(const std::string&) override {}
  bool load = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  if (size < 1) return 0;
  const bool texts = data[0] & 1;
  static const std::string source = fuzzFilePath("source_converters_fuzz", ".dpe");
  static const std::string textSource = fuzzFilePath("source_converters_fuzz", ".txe");
  const std::string& path = texts ? textSource : source;
  writeFuzzFile(path, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  QuietSite site;
  FuzzJob job;
  job.load = data[0] & 2;
  std::unique_ptr<CSourceConvBase> converter;
  if (texts)
    converter = CreateTextConverter(path, site, job);
  else
    converter = CreateDPacConverter(path, site, job);
  if (!converter) std::abort();
  converter->RunPhase(1, nullptr);
  // A header holds the pages it was given, each within its 120 bytes.
  if (CImageHeader* header = converter->header())
    if (header->PagesHeld() > 256) std::abort();
  converter->RunPhase(18, nullptr);
  return 0;
}
