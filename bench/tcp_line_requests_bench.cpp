// Read requests per second over one TCP/IP line to the controller simulator on 127.0.0.1, with
// the cipher off and on, beside a plain loopback TCP ping-pong of frames of the same sizes.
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

#include "ratio_reporter.h"
#include "tcp_lines.h"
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
    for (auto _ : state) {
      line.post(item);
      ++posted;
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return finished == posted; });
      if (lastError) {
        state.SkipWithError("request failed");
        break;
      }
    }
    line.stop();
  }
  vek::platform::endSockets();
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void TcpLineReadRequests(benchmark::State& state) { ReadRequests(state, false); }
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

BENCHMARK(TcpLineReadRequests)->UseRealTime()->MinTime(2.0);
BENCHMARK(TcpLineReadRequestsCiphered)->UseRealTime()->MinTime(2.0);
BENCHMARK(PlainTcpPingPong)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vek::bench::RateRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("TcpLineReadRequests/min_time:2.000/real_time", "requests/s",
                      "PlainTcpPingPong/min_time:2.000/real_time", "round trips/s");
  reporter.printRatio("TcpLineReadRequestsCiphered/min_time:2.000/real_time", "requests/s",
                      "PlainTcpPingPong/min_time:2.000/real_time", "round trips/s");
  benchmark::Shutdown();
  return 0;
}
