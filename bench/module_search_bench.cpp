// The controller search's own cost per probe: ModuleSearch::Probe (the progress text with its
// tags replaced, the poll of the request module) against a communication client that answers
// "no controller" at once, beside the same poll sent with SendRawRequest alone:
//   build/default/bin/vek-isolate build/default/bin/module_search_bench
#include <benchmark/benchmark.h>

#include <string>

#include "haldacomm/module_search.h"
#include "haldamodel/services.h"
#include "ratio_reporter.h"
#include "toolcommon/vekcom.h"

namespace {

namespace V = vek::toolcommon::VEKCOM;

/// Every request fails at once as unanswered.
class Nobody : public V::ClientCalls {
 public:
  uint32_t AllocateCrtb(int32_t) override { return 0x100; }
  int32_t SetPort(uint32_t, uint32_t) override { return 1; }
  int32_t SetData(uint32_t, const uint8_t*, int32_t, int32_t, uint32_t, const char*) override { return 1; }
  uint32_t InitRequest(uint32_t block) override { return block; }
  int32_t PollRequest(uint32_t) override { return 1; }
  int32_t GetData(uint32_t, uint8_t*, uint16_t* length, uint16_t* comErr, uint16_t* modErr) override {
    *length = 0;
    *comErr = 4;
    *modErr = 0;
    return 0;
  }
  void DeallocCrtb(uint32_t, int32_t) override {}
  void Wait(bool) override {}
};

class Texts : public vek::halda::ToolTexts {
 public:
  std::string GetText(int number) override { return number == 644 ? "Searching at @PLA:@ELA ..." : "-"; }
  int16_t GetNoOfDecimals() override { return 2; }
};

/// The next address of the scan: ELA outside, PLA inside.
void next(int& pla, int& ela) {
  if (++pla > 254) {
    pla = 1;
    if (++ela > 255) ela = 1;
  }
}

void ProbeOfTheSearch(benchmark::State& state) {
  vek::halda::ModuleSearch search;
  std::string shown;
  search.OnLabel = [&shown](const std::string& t) { shown = t; };
  int pla = 1, ela = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(search.Probe(int16_t(pla), int16_t(ela)));
    next(pla, ela);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BareSendRawRequest(benchmark::State& state) {
  int pla = 1, ela = 1;
  for (auto _ : state) {
    V::Bytes request{0, 0, 152}, answer;
    int16_t length = 2;
    int32_t error = 0;
    benchmark::DoNotOptimize(
        V::SendRawRequest(0, int16_t(pla), int16_t(ela), request, answer, length, 0x80000000u, error, u"", 1));
    next(pla, ela);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(ProbeOfTheSearch);
BENCHMARK(BareSendRawRequest);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Nobody nobody;
  V::SetClientCalls(&nobody);
  Texts texts;
  vek::halda::SetModelServices({&texts, nullptr, nullptr, nullptr});
  vek::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("ProbeOfTheSearch", "BareSendRawRequest");
  vek::halda::SetModelServices({});
  V::SetClientCalls(nullptr);
  benchmark::Shutdown();
  return 0;
}
