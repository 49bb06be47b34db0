// A one-byte echo over a pty pair and over loopback TCP, through the platform layer's serial
// port and socket and beside the same echo with plain read and write; the ratio of each pair is
// printed after the run:
//   build/default/bin/line_echo_bench
#include <benchmark/benchmark.h>

#include <memory>

#include "platform/serial_port.h"
#include "platform/socket.h"
#include "ratio_reporter.h"
#include "testkit/plain_io.h"
#include "testkit/pty_pair.h"

namespace {

using vek::testkit::EchoThread;
namespace p = vek::platform;

// The device side of the pty goes through SerialPort while an EchoThread on the master side sends
// each byte back, so one pass is a full round trip.
void PtyEchoLayer(benchmark::State& state) {
  vek::testkit::PtyPair pty;
  p::SerialPort port;
  if (!pty.ok() || p::SerialPort::open(pty.devicePath(), port)) {
    state.SkipWithError("no pty");
    return;
  }
  p::SerialTimeouts t;  // a read returns as soon as a byte is there
  t.readInterval = t.readMultiplier = p::SerialTimeouts::kNoWait;
  t.readConstant = 5000;
  port.setTimeouts(t);
  // Declared after pty and port, so it is destroyed first, while the master descriptor it works on
  // still exists.
  EchoThread echo(pty.masterFd());
  char byte = 'x';
  size_t n = 0;
  for (auto _ : state) {
    // The port's calls give a nonzero error on failure, so the chain stops at the first one that
    // fails. The last test sees the count left by read and catches one that ended without a byte.
    if (port.write(&byte, 1, n) || port.read(&byte, 1, n) || n != 1) {
      state.SkipWithError("echo failed");
      break;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void PtyEchoPlain(benchmark::State& state) {
  vek::testkit::PtyPair pty;
  // A missing pty and a failed open both end as -1, so one check covers them.
  const int fd = pty.ok() ? vek::testkit::openRawTty(pty.devicePath()) : -1;
  if (fd < 0) {
    state.SkipWithError("no pty");
    return;
  }
  {
    // The inner block ends the echo before the descriptor is closed below, also after a break.
    EchoThread echo(pty.masterFd());
    char byte = 'x';
    for (auto _ : state) {
      // These helpers return true on success, the reverse of the port's calls, hence the
      // negations.
      if (!vek::testkit::plainWriteAll(fd, &byte, 1) || !vek::testkit::plainReadExactly(fd, &byte, 1)) {
        state.SkipWithError("echo failed");
        break;
      }
    }
  }
  vek::testkit::closeRawTty(fd);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void TcpEchoLayer(benchmark::State& state) {
  p::startSockets();
  p::TcpSocket listener, client, server;
  p::Ipv4Endpoint at;
  // The order matters: port 0 lets the system choose a port, localEndpoint reads it back into at,
  // and the client connects there. Connecting before accept works on one thread because the listen
  // queue holds the connection. Without setNoDelay, small sends could be held back to be merged.
  if (p::TcpSocket::create(listener) || listener.bind({p::kLoopback, 0}) || listener.listen(1) ||
      listener.localEndpoint(at) || p::TcpSocket::create(client) || client.connect(at, 5000) ||
      listener.accept(server) || client.setNoDelay(true) || server.setNoDelay(true)) {
    state.SkipWithError("no loopback connection");
    p::endSockets();
    return;
  }
  {
    EchoThread echo(static_cast<int>(server.handle()));
    char byte = 'x';
    size_t n = 0;
    for (auto _ : state) {
      if (client.send(std::string_view(&byte, 1), n) || client.receive(&byte, 1, n) || n != 1) {
        state.SkipWithError("echo failed");
        break;
      }
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  p::endSockets();
}

void TcpEchoPlain(benchmark::State& state) {
  int client = -1, server = -1;
  if (!vek::testkit::plainTcpPair(client, server)) {
    state.SkipWithError("no loopback connection");
    return;
  }
  {
    EchoThread echo(server);
    char byte = 'x';
    for (auto _ : state) {
      if (!vek::testkit::plainWriteAll(client, &byte, 1) || !vek::testkit::plainReadExactly(client, &byte, 1)) {
        state.SkipWithError("echo failed");
        break;
      }
    }
  }
  vek::testkit::plainClose(client);
  vek::testkit::plainClose(server);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// Real time is measured because the round trip is mostly waiting, which processor time would miss.
// It also adds "/real_time" to the names that main looks up.
BENCHMARK(PtyEchoLayer)->UseRealTime();
BENCHMARK(PtyEchoPlain)->UseRealTime();
BENCHMARK(TcpEchoLayer)->UseRealTime();
BENCHMARK(TcpEchoPlain)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return vek::bench::runWithRatios(
      argc, argv,
      {{"PtyEchoLayer/real_time", "PtyEchoPlain/real_time"}, {"TcpEchoLayer/real_time", "TcpEchoPlain/real_time"}});
}
