// HaldaTool's start-up: reading "Halda tool.Ini" and building the catalogue of 713 parameters
// (the settings, the shared types and validators, the texts of units and enumerations, labels and
// policies from a test's definition tables), beside reading the same settings file alone with
// the profile reader; the ratio is printed. Run with:
//   VEK_TEST_PRODUCT_DIR=$PWD/build/default/product build/default/bin/vek-isolate
//   build/default/bin/halda_settings_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "haldacore/tes_tool.h"
#include "haldamodel/validators.h"
#include "ratio_reporter.h"
#include "vekglib/intp_api.h"

namespace {

using namespace vek::halda;

/// Definition tables as the tests fill them: a label on every supported parameter of 0 to 549
/// and one policy.
class FixtureTables : public DefinitionTables {
 public:
  void SetParamLabels(TesTool& tool) override {
    for (int n = 0; n < 550; ++n)
      if (tool.GetParam(n)->IsSupported()) tool.GetParam(n)->SetLabel("label " + std::to_string(n));
  }
  void SetApplicPolicies(TesTool& tool) override {
    auto policy = std::make_shared<StdApplicPolicy>();
    policy->Init(tool.GetParam(340), kOpGreaterOrEqual, Variant(int16_t(6800)));
    tool.GetParam(341)->SetApplicPolicy(policy);
  }
};

const char* const kKeys[] = {"NoOfDecimals", "LockCfg", "AutoRefresh", "AutoRefreshPeriod", "OEMApplication"};

void writeSettings() {
  const char* const values[] = {"3", "-1", "0", "15", "0"};
  for (int i = 0; i < 5; ++i)
    VEKintpSetProfileString(TesTool::kSettingsFile, TesTool::kSettingsSection, kKeys[i], values[i],
                            VEKINTP_SET_NO_TEST);
}

void LoadToolSettings(benchmark::State& state) {
  FixtureTables tables;
  for (auto _ : state) {
    TesTool tool;
    SetModelServices({&tool, nullptr, nullptr, nullptr});
    tool.LoadToolSettings(tables);
    benchmark::DoNotOptimize(tool.GetParam(712));
    SetModelServices({});
  }
}
BENCHMARK(LoadToolSettings)->Unit(benchmark::kMicrosecond);

void ReadSettingsFile(benchmark::State& state) {
  for (auto _ : state) {
    int sum = 0;
    for (const char* key : kKeys)
      sum += std::atoi(VEKintpGetProfileString(TesTool::kSettingsFile, TesTool::kSettingsSection, key, "0"));
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(ReadSettingsFile)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  writeSettings();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Above 1 the start-up takes that many times as long as reading its settings alone.
  reporter.printRatio("LoadToolSettings", "ReadSettingsFile");
  benchmark::Shutdown();
  return 0;
}
