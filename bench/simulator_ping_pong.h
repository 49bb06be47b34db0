// The reference of the benchmarks of TCP/IP lines to the controller simulator: request frames
// out and answer frames back over a plain connection to a simulator, as a line frames them.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lines/frame_layer.h"
#include "platform/socket.h"

namespace vek::bench {

/// A plain connection to the simulator listening on `port`, probed as a line probes. It stays
/// open for the runs of a benchmark: the simulator ends when its peer goes.
class SimulatorLink {
 public:
  explicit SimulatorLink(int port) {
    platform::startSockets();
    const char probe[] = {'<', 0, 0, char(255), 0, 0, '>'};
    ok_ = port > 0 && !platform::TcpSocket::create(socket_) &&
          !socket_.connect({platform::kLoopback, uint16_t(port)}, 2000) && !socket_.setNoDelay(true) &&
          roundTrip(std::string_view(probe, sizeof probe));
  }
  ~SimulatorLink() {
    socket_.close();
    platform::endSockets();
  }
  SimulatorLink(const SimulatorLink&) = delete;
  SimulatorLink& operator=(const SimulatorLink&) = delete;

  /// Sends the frame of `message` (without the cipher) and reads its answer once per iteration.
  void run(benchmark::State& state, const uint8_t* message, size_t length) {
    if (!ok_) {
      state.SkipWithError("no connection to the simulator");
      return;
    }
    server::LineFrames frames;
    uint8_t frame[1 + server::LineFrames::bodyCapacity(server::kMessageArea) + 1];
    frame[0] = server::kRequestStart;
    uint8_t* end = frames.buildRequestBody(frame + 1, message, length);
    *end++ = server::kFrameEnd;
    const std::string_view request(reinterpret_cast<const char*>(frame), size_t(end - frame));
    for (auto _ : state)
      if (!roundTrip(request)) {
        state.SkipWithError("ping-pong failed");
        ok_ = false;
        break;
      }
    state.SetItemsProcessed(int64_t(state.iterations()));
  }

 private:
  bool roundTrip(std::string_view frame) {
    size_t sent = 0, got = 0;
    char answer[260];
    if (socket_.send(frame, sent) || sent != frame.size()) return false;
    while (got == 0 || answer[got - 1] != '>') {
      size_t n = 0;
      if (socket_.receive(answer + got, sizeof answer - got, n, 5000) || n == 0 || got + n == sizeof answer)
        return false;
      got += n;
    }
    return answer[0] == '=';
  }

  platform::TcpSocket socket_;
  bool ok_ = false;
};

}  // namespace vek::bench
