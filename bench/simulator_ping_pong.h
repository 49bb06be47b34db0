// The reference of the benchmarks of TCP/IP lines to the controller simulator: request frames
// out and answer frames back over a plain connection to a simulator, as a line frames them.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame_layer.h"
#include "platform/socket.h"

namespace vek::bench {

/// Probes the simulator listening on `port` as a line does, then sends the frame of `message`
/// (without the cipher) and reads its answer once per iteration of `state`.
inline void plainTcpToSimulator(benchmark::State& state, int port, const uint8_t* message, size_t length) {
  using platform::TcpSocket;
  platform::startSockets();
  TcpSocket socket;
  const auto roundTrip = [&socket](std::string_view frame) {
    size_t sent = 0, got = 0;
    char answer[260];
    if (socket.send(frame, sent) || sent != frame.size()) return false;
    while (got == 0 || answer[got - 1] != '>') {
      size_t n = 0;
      if (socket.receive(answer + got, sizeof answer - got, n, 5000) || n == 0 || got + n == sizeof answer)
        return false;
      got += n;
    }
    return answer[0] == '=';
  };
  const char probe[] = {'<', 0, 0, char(255), 0, 0, '>'};
  if (port <= 0 || TcpSocket::create(socket) || socket.connect({platform::kLoopback, uint16_t(port)}, 2000)) {
    state.SkipWithError("no connection to the simulator");
  } else if ((void)socket.setNoDelay(true), !roundTrip(std::string_view(probe, sizeof probe))) {
    state.SkipWithError("the simulator did not answer the probe");
  } else {
    server::LineFrames frames;
    uint8_t frame[1 + server::LineFrames::bodyCapacity(server::kMessageArea) + 1];
    frame[0] = server::kRequestStart;
    uint8_t* end = frames.buildRequestBody(frame + 1, message, length);
    *end++ = server::kFrameEnd;
    const std::string_view request(reinterpret_cast<const char*>(frame), size_t(end - frame));
    for (auto _ : state)
      if (!roundTrip(request)) {
        state.SkipWithError("ping-pong failed");
        break;
      }
    state.SetItemsProcessed(int64_t(state.iterations()));
  }
  socket.close();
  platform::endSockets();
}

}  // namespace vek::bench
