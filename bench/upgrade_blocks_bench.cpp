// VEKreal upgrade blocks: a 64 KB image (1,024 blocks of 64 bytes, each a 69-byte request with
// an empty answer) sent as the upgrade sends them, through the request module and VEKcom32 to
// the controller simulator on a pty; beside it the same request and answer frames over a raw
// pty pair whose far end a thread answers. Both print blocks per second and the ratio:
//   VEK_TEST_PRODUCT_DIR=$PWD/build/default/product build/default/bin/vek-isolate
//       build/default/bin/upgrade_blocks_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pty_ping_pong.h"
#include "ratio_reporter.h"
#include "testkit/line_simulator.h"
#include "testkit/plain_io.h"
#include "testkit/pty_pair.h"
#include "toolcommon/vekcom.h"
#include "vekglib/loops.h"

namespace {

namespace V = vek::toolcommon::VEKCOM;

constexpr int kBlocks = 1024;  // 64 KB
/// The frames of one block on the line: "<", the 69 bytes (zeros need no escape), check, ">"
/// out and "=", check, ">" back.
constexpr size_t kRequestFrame = 1 + 69 + 1 + 1;
constexpr size_t kAnswerFrame = 3;

/// An upgrade block's request to 1:2 as a line frames it: its head, the block, the check byte.
std::string blockFrame() {
  std::string frame(kRequestFrame, '\0');
  frame[0] = '<';
  frame[1] = 1;
  frame[2] = 2;
  frame[3] = 73;
  frame[kRequestFrame - 1] = '>';
  return frame;
}

bool sendBlock(uint16_t number) {
  V::Bytes request(69, 0), answer;
  request[2] = 73;
  request[3] = uint8_t(number & 0xFF);
  request[4] = uint8_t(number >> 8);
  int16_t length = 2;
  int32_t error = 0;
  return V::SendRawRequest(0, 1, 2, request, answer, length, V::kFlagNoMessage, error, u"", 3);
}

/// The simulator on a pty at 115200 bit/s and the settings that route 1:2 to it; the server the
/// first request starts ends by itself 5 s after the last one, and the simulator after it.
class Setup {
 public:
  Setup() {
    if (!vek::testkit::LineSimulator::available()) return;
    ::setenv("VEK_COMSERVER_IDLE", "5", 1);
    sim_ = std::make_unique<vek::testkit::LineSimulator>(
        std::vector<std::string>{"serial", "--address", "1:2", "--log", "/dev/null", "--time-limit", "900"});
    const char* machine = std::getenv("VEK_MACHINE_FOLDER");
    if (!machine) return;
    std::ofstream(std::string(machine) + "/VEKcom.ini") << "[Device]\nName=Lines\nPort=COM1\nBitRate=115200\n";
    std::ofstream(std::string(machine) + "/VEKcomRouting.ini")
        << "[Routing Entry]\nDevice=Lines\nMinPLA=1\nMaxPLA=1\nAddress=" << sim_->ptyPath() << "\n";
    ok_ = sendBlock(0xFFFF);
  }
  bool ok() const { return ok_; }

 private:
  std::unique_ptr<vek::testkit::LineSimulator> sim_;
  bool ok_ = false;
};

Setup* g_setup = nullptr;

void ImageThroughServer(benchmark::State& state) {
  if (!g_setup->ok()) return state.SkipWithError("no simulator or no server (VEK_TEST_PRODUCT_DIR?)");
  for (auto _ : state)
    for (int i = 0; i < kBlocks; ++i) {
      if (!sendBlock(uint16_t(i))) return state.SkipWithError("block not acknowledged");
      VEKlibDoMsgQueue();
    }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
}

void ImageOverRawPty(benchmark::State& state) {
  vek::bench::PtyPingPong line(blockFrame(), kAnswerFrame);
  if (!line.ok()) return state.SkipWithError("no pty");
  for (auto _ : state)
    if (!line.roundTrips(kBlocks)) return state.SkipWithError("pty failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlocks);
}

BENCHMARK(ImageThroughServer)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ImageOverRawPty)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Setup setup;
  g_setup = &setup;
  vek::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("ImageThroughServer/iterations:1/real_time", "ImageOverRawPty/iterations:3/real_time");
  benchmark::Shutdown();
  return 0;
}
