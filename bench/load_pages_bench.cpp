// Sending a data package of 100 pages to a controller that takes 20 ms for each request: with
// up to ten page requests in flight beside one request at a time, the reference. The ratio of
// the two times shows what the pipeline gains (near 10).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "ratio_reporter.h"
#include "vekload/image_header.h"
#include "vekload/module_request.h"

using namespace vek::load;

namespace {

constexpr int kPages = 100;
constexpr uint32_t kLatencyMs = 20;

/// A session that never cancels, says nothing and knows nothing.
class QuietSession : public LoadSession {
 public:
  explicit QuietSession(uint32_t route) : route_(route) {}
  bool Cancelled() const override { return false; }
  void Cancel() override {}
  uint32_t Route() const override { return route_; }
  bool CleanLoad() const override { return false; }
  uint8_t ModulePla() const override { return 1; }
  uint8_t ModuleEla() const override { return 2; }
  std::string Message(uint32_t) override { return ""; }
  void PutError(const std::string&, uint32_t) override {}
  void PutInfo(const std::string&) override {}
  bool IsDPacCompiled(uint8_t, uint8_t, uint8_t) override { return false; }
  bool IsTaskCompiled(uint8_t, uint8_t, uint8_t) override { return false; }
  bool IsNumberChecked(uint8_t, uint8_t, uint8_t) override { return false; }
  void MarkNumberChecked(uint8_t, uint8_t, uint8_t) override {}
  bool& VerifiedFlag(uint8_t, uint8_t, uint32_t, uint32_t) override { return flag_; }
  int KindByte(uint8_t, uint8_t) override { return 1; }
  void CancelIfModule(uint8_t, uint8_t) override {}
  void AskRetryModule(uint8_t, uint8_t) override {}
  void ReportStillRunning(uint8_t, uint8_t, int) override {}
  void RegisterLoadedTask(bool, int, uint8_t, uint8_t) override {}
  void RegisterLoadedDPac(bool, int, uint8_t, uint8_t) override {}
  int RegisterLoadedText(bool, uint8_t, uint8_t) override { return 0; }

 private:
  uint32_t route_;
  bool flag_ = false;
};

CBPacImageHeader package() {
  CBPacImageHeader image;
  image.SetAddress(1, 2, 20);
  uint8_t page[120];
  for (int i = 0; i < kPages; ++i) {
    for (int j = 0; j < 120; ++j) page[j] = uint8_t(i + j + 1);
    image.SetSegment(i, page, 120);
  }
  return image;
}

ScriptedRequestClient::Answer accept(const std::vector<uint8_t>&) { return {}; }

void BM_PagesPipelined(benchmark::State& state) {
  CBPacImageHeader image = package();
  for (auto _ : state) {
    ScriptedRequestClient client(accept, kLatencyMs, true);
    QuietSession session(7);
    LoadContext ctx{session, client, "P20"};
    LoadPagesPipelined(ctx, image, 1, 2, 143, 20, true);
    if (image.Failed() || client.seen.size() != size_t(kPages)) state.SkipWithError("pages were not all sent");
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}

void BM_PagesInOrder(benchmark::State& state) {
  CBPacImageHeader image = package();
  for (auto _ : state) {
    ScriptedRequestClient client(accept, kLatencyMs, true);
    QuietSession session(0);
    LoadContext ctx{session, client, "P20"};
    LoadPagesInOrder(ctx, image, 1, 2, 143, 20);
    if (image.Failed() || client.seen.size() != size_t(kPages)) state.SkipWithError("pages were not all sent");
  }
  state.SetItemsProcessed(state.iterations() * kPages);
}

BENCHMARK(BM_PagesPipelined)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PagesInOrder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vek::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // One request at a time over the pipeline's time: what ten requests in flight gain.
  reporter.printRatio("BM_PagesInOrder/iterations:1/real_time", "BM_PagesPipelined/iterations:3/real_time");
  benchmark::Shutdown();
  return 0;
}
