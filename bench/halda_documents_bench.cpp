// HaldaTool's configuration documents: opening (read lock, profile read, every section into the
// model) and saving (every section out, write, lock again) a document in which every parameter
// of the catalogue is supported and set, beside reading and writing the same file with the
// profile reader and writer alone; the ratio is printed. Run with:
//   VEK_TEST_PRODUCT_DIR=$PWD/build/default/product build/default/bin/vek-isolate
//   build/default/bin/halda_documents_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "haldacore/hal_tool_sub.h"
#include "haldamodel/containers.h"
#include "haldamodel/param_cls.h"
#include "ratio_reporter.h"
#include "vekglib/intp_api.h"

namespace {

using namespace vek::halda;

/// Every variable resolves: the address and the model as integers, the rest as reals.
class AllNames : public NameResolver {
 public:
  bool NameToAddr(const std::string& name, VarAddress& out) override {
    out = VarAddress{};
    out.pla = out.ela = 1;
    out.dataClass = 1;
    out.dataType = int16_t(integers_.count(name) ? 3 : 4);
    return true;
  }
  std::set<std::string> integers_;
};

/// A model object with a section of its own.
class Section : public ConfigurableIf, public StorableIf {
 public:
  Section(std::string name, TesSub::ParamList params) : name_(std::move(name)), params_(std::move(params)) {}
  void ClearConfig(bool) override {}
  void ReadConfig(VEKINTPHANDLE doc) override { TesSub::ReadOwnSection(doc, name_, params_, {}); }
  void SaveConfig(VEKINTPHANDLE doc) override { TesSub::SaveOwnSection(doc, name_, params_, {}); }

 private:
  std::string name_;
  TesSub::ParamList params_;
};

/// Every parameter supported, in six sections of the model's keys.
class AllSupported : public DefinitionTables {
 public:
  void BuildRunObjects(TesTool& tool) override {
    const char* keys[] = {"ControllerSet", "TimegroupSet", "HolidaySet", "CfgCatSet", "AlarmSet", "RunObjSet"};
    for (int k = 0; k < 6; ++k) {
      TesSub::ParamList params;
      for (int n = k; n < TesTool::kParamCount; n += 6) params.push_back(tool.GetParam(n));
      tool.GetModelCollection().Add(std::make_shared<Section>(keys[k], params), keys[k]);
    }
  }
  void SetSupport(TesTool& tool) override {
    for (int n = 0; n < TesTool::kParamCount; ++n) tool.GetParam(n)->SetSupported(true);
  }
};

class Document : public SharedDocumentIf {
 public:
  std::string GetDocumentPath() override { return path; }
  void SetDocumentPath(const std::string& p) override { path = p; }
  bool GetReadOnly() override { return false; }
  void SetReadOnly(bool, const std::string& p) override { path = p.empty() ? "..." : p; }
  std::string path = "...";
};

struct Fixture {
  Fixture() {
    for (int n : {340, 343, 344, 346, 511}) names.integers_.insert(std::to_string(n));
    SetModelServices({&tool, nullptr, &names, nullptr});
    tool.LoadToolSettings(tables);
    for (int n : {340, 343, 344, 346, 511}) names.integers_.insert(tool.GetParam(n)->GetName());
    int16_t code = HalToolSub::kEventNewDocument;
    std::string none;
    sub.CuiCallback(code, none);
    for (int n = 0; n < TesTool::kParamCount; ++n)
      if (n != 340 && n != 343 && n != 344) tool.GetParam(n)->Value = Variant(double(n) + 0.5);
    path = (std::filesystem::temp_directory_path() / "halda_documents_bench.rtc").string();
    sub.SaveFile(path);
  }
  ~Fixture() {
    sub.ReleaseLock();
    std::remove(path.c_str());
    SetModelServices({});
  }
  AllNames names;
  AllSupported tables;
  TesTool tool;
  Document doc;
  HalToolSub sub{tool, doc};
  std::string path;
};

Fixture* fixture = nullptr;

void OpenAndSaveDocument(benchmark::State& state) {
  for (auto _ : state) {
    std::string path = fixture->path;
    bool readOnly = false;
    if (!fixture->sub.OpenFile(path, readOnly) || !fixture->sub.SaveFile(path)) {
      state.SkipWithError("the document did not open and save");
      break;
    }
  }
}
BENCHMARK(OpenAndSaveDocument)->Unit(benchmark::kMillisecond);

void ProfileReadAndWrite(benchmark::State& state) {
  fixture->sub.ReleaseLock();
  for (auto _ : state) {
    VEKINTPHANDLE profile = nullptr;
    uint32_t status = 0;
    const bool read = VEKintpOpenReadProfileFile(fixture->path.c_str(), &profile, nullptr, 0, &status, nullptr) == -1;
    const bool written = read && VEKintpWriteToFile(profile, fixture->path.c_str(), 0, &status, nullptr) == -1;
    VEKintpDeleteIntpHandle(&profile);
    if (!written) {
      state.SkipWithError("the profile did not read and write");
      break;
    }
  }
}
BENCHMARK(ProfileReadAndWrite)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  Fixture f;
  fixture = &f;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Above 1 the document takes that many times as long as the profile file alone.
  reporter.printRatio("OpenAndSaveDocument", "ProfileReadAndWrite");
  benchmark::Shutdown();
  fixture = nullptr;
  return 0;
}
