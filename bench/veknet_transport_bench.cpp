// A packet's round trip through the network layer's transport: a client posts, the hub's thread
// reads it and hands it to the waiting thread (the layer's thread's part), beside a plain loopback
// TCP ping-pong of the same few bytes with an echo thread on blocking sockets.
#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "platform/wait_set.h"
#include "ratio_reporter.h"
#include "veknet_transport.h"

namespace platform = vek::platform;
namespace net = vek::net;

namespace {

const std::string kPacket("\0\0", 2);  // what an invalidation posts

void BM_LayerPostToEvent(benchmark::State& state) {
  net::Hub hub;
  if (hub.start({})) return state.SkipWithError("no hub");
  hub.addService("{BENCH}", "");
  net::ClientLink client;
  if (client.connect({platform::kLoopback, hub.port()}, "{BENCH}", "PC", "", 5000) != net::kClientOk)
    return state.SkipWithError("no connection");
  const platform::WaitItem ready{hub.readyHandle(), platform::kWaitReadable};
  std::vector<uint8_t> flags;
  // The connect event first.
  while (hub.takeEvents().empty()) platform::pollItems({&ready, 1}, 100, flags);
  for (auto _ : state) {
    if (client.post(kPacket.data(), kPacket.size(), 5000) != net::kClientOk) return state.SkipWithError("post failed");
    size_t got = 0;
    while (got == 0) {
      platform::pollItems({&ready, 1}, 1000, flags);
      got = hub.takeEvents().size();
    }
    benchmark::DoNotOptimize(got);
  }
  client.close();
}
BENCHMARK(BM_LayerPostToEvent)->UseRealTime();

void BM_PlainTcpPingPong(benchmark::State& state) {
  platform::startSockets();
  platform::TcpSocket listener, client, served;
  platform::Ipv4Endpoint at;
  if (platform::TcpSocket::create(listener) || listener.bind({platform::kLoopback, 0}) || listener.listen(1) ||
      listener.localEndpoint(at) || platform::TcpSocket::create(client))
    return state.SkipWithError("no socket");
  std::thread echo([&] {
    if (listener.accept(served)) return;
    (void)served.setNoDelay(true);
    char buffer[16];
    for (;;) {
      size_t got = 0, sent = 0;
      if (served.receive(buffer, sizeof buffer, got) || got == 0) return;
      if (served.send(std::string_view(buffer, got), sent)) return;
    }
  });
  if (client.connect(at, 5000)) {
    listener.close();
    echo.join();
    return state.SkipWithError("no connection");
  }
  (void)client.setNoDelay(true);
  for (auto _ : state) {
    size_t sent = 0, got = 0;
    char buffer[16];
    if (client.send(kPacket, sent)) break;
    while (got < kPacket.size()) {
      size_t n = 0;
      if (client.receive(buffer, sizeof buffer, n) || n == 0) break;
      got += n;
    }
    benchmark::DoNotOptimize(got);
  }
  client.close();
  echo.join();
  platform::endSockets();
}
BENCHMARK(BM_PlainTcpPingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return vek::bench::runWithRatios(argc, argv, {{"BM_LayerPostToEvent/real_time", "BM_PlainTcpPingPong/real_time"}});
}
