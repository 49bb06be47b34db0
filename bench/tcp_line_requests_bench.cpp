// Read requests per second over one TCP/IP line to the controller simulator on 127.0.0.1, with
// the cipher off and on, beside a plain loopback TCP ping-pong of frames of the same sizes to an
// echoing thread, and beside the same frames over a plain connection to the same simulator
// (medians of interleaved repetitions).
//   build/default/bin/vek-isolate build/default/bin/tcp_line_requests_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "lines/tcp_lines.h"
#include "ratio_reporter.h"
#include "simulator_ping_pong.h"
#include "testkit/line_simulator.h"

namespace {

using namespace vek::server;
using vek::platform::TcpSocket;

constexpr char kPassword[] = "bench-secret";
const uint8_t kMessage[] = {1, 2, 0x2c, 241, 1};  // the byte at cell 1 of the system segment

void ReadRequests(benchmark::State& state, bool cipher) {
  if (!vek::testkit::LineSimulator::available()) {
    state.SkipWithError("no simulator");
    return;
  }
  setenv("VEKB_PW", kPassword, 1);
  std::vector<std::string> args = {"slave", "--address", "1:2", "--time-limit", "120", "--log", "/dev/null"};
  if (cipher) args.insert(args.end(), {"--password-env", "VEKB_PW", "--require-password", "--caps", "0x21E"});
  if (!cipher) args.insert(args.end(), {"--caps", "0x0E"});
  vek::testkit::LineSimulator sim(args);
  TcpChannelSettings channel;
  if (cipher) {
    channel.password = kPassword;
    channel.requirePassword = true;
  }
  std::mutex mutex;
  std::condition_variable changed;
  int finished = 0;
  uint16_t lastError = 0;
  vek::platform::startSockets();
  {
    CTCPline line(channel, "127.0.0.1:" + std::to_string(sim.port()), [&](GLibComReq& item) {
      if (item.code != kItemRequest) return;
      std::lock_guard lock(mutex);
      lastError = loadBlock(item).ComErr;
      ++finished;
      changed.notify_all();
    });
    line.start();
    VEKcrtb block{};
    block.Kind = 4;
    block.Tries = 1;
    block.ReqLen = int16_t(sizeof kMessage);
    std::memcpy(block.Data, kMessage, sizeof kMessage);
    GLibComReq item{};
    item.code = kItemRequest;
    storeBlock(item, block);
    int posted = 0;
    const auto request = [&] {
      line.post(item);
      ++posted;
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return finished == posted; });
      return lastError == 0;
    };
    // The connection, its probe and the log-on come before the measured requests.
    if (!request()) state.SkipWithError("request failed");
    for (auto _ : state)
      if (!request()) {
        state.SkipWithError("request failed");
        break;
      }
    line.stop();
  }
  vek::platform::endSockets();
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void TcpLineReadRequests(benchmark::State& state) { ReadRequests(state, false); }

/// The line's frames without the line: a plain connection to a simulator of the same settings.
void PlainTcpToSimulator(benchmark::State& state) {
  if (!vek::testkit::LineSimulator::available()) {
    state.SkipWithError("no simulator");
    return;
  }
  vek::testkit::LineSimulator sim(
      {"slave", "--address", "1:2", "--time-limit", "120", "--log", "/dev/null", "--caps", "0x0E"});
  vek::bench::SimulatorLink(sim.port()).run(state, kMessage, sizeof kMessage);
}
void TcpLineReadRequestsCiphered(benchmark::State& state) { ReadRequests(state, true); }

/// The same request and answer frames over a plain loopback connection to an echoing thread.
void PlainTcpPingPong(benchmark::State& state) {
  vek::platform::startSockets();
  const std::string request = std::string("<\x01\x02\x2c\xf1\x01\xdf>", 8);
  const std::string answer = std::string("=\x05\x05>", 4);
  TcpSocket listener;
  vek::platform::Ipv4Endpoint local;
  if (TcpSocket::create(listener) || listener.bind({vek::platform::kLoopback, 0}) || listener.listen(1) ||
      listener.localEndpoint(local)) {
    state.SkipWithError("no listener");
    return;
  }
  std::thread server([&] {
    TcpSocket peer;
    if (listener.accept(peer)) return;
    (void)peer.setNoDelay(true);
    char buffer[64];
    for (;;) {
      size_t got = 0;
      if (peer.receive(buffer, sizeof buffer, got, 5000) || got == 0) return;
      size_t sent = 0;
      if (peer.send(answer, sent)) return;
    }
  });
  TcpSocket client;
  if (TcpSocket::create(client) || client.connect(local, 2000)) {
    state.SkipWithError("no connection");
  } else {
    (void)client.setNoDelay(true);
    for (auto _ : state) {
      size_t sent = 0, got = 0;
      char buffer[64];
      if (client.send(request, sent) || client.receive(buffer, sizeof buffer, got, 5000) || got == 0) {
        state.SkipWithError("ping-pong failed");
        break;
      }
    }
  }
  client.close();
  server.join();
  vek::platform::endSockets();
  state.SetItemsProcessed(int64_t(state.iterations()));
}

constexpr int kRepetitions = 5;

BENCHMARK(TcpLineReadRequests)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(TcpLineReadRequestsCiphered)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(PlainTcpPingPong)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(PlainTcpToSimulator)->UseRealTime()->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  vek::bench::interleaveRepetitions(argc, argv);
  benchmark::Initialize(&argc, argv);
  vek::bench::RateRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* plain : {"PlainTcpPingPong/repeats:5/real_time", "PlainTcpToSimulator/repeats:5/real_time"}) {
    reporter.printRatio("TcpLineReadRequests/repeats:5/real_time", "requests/s", plain, "round trips/s");
    reporter.printRatio("TcpLineReadRequestsCiphered/repeats:5/real_time", "requests/s", plain, "round trips/s");
  }
  benchmark::Shutdown();
  return 0;
}
