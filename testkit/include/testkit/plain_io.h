// Plain descriptors and an echo peer, for benchmarks that set the platform layer beside the
// system calls a user would make instead.
#pragma once

#include <cstddef>
#include <thread>

namespace vek::testkit {

/// A connected pair of TCP sockets on 127.0.0.1 (no-delay on both); false on failure.
bool plainTcpPair(int& client, int& server);
bool plainWriteAll(int fd, const void* data, size_t size);
bool plainReadExactly(int fd, void* buffer, size_t size);
void plainClose(int fd);

/// Sends back every byte read on a descriptor until it closes or the echo is destroyed.
class EchoThread {
 public:
  explicit EchoThread(int fd);
  ~EchoThread();
  EchoThread(const EchoThread&) = delete;
  EchoThread& operator=(const EchoThread&) = delete;

 private:
  int fd_;
  int stop_;
  std::thread thread_;
};

}  // namespace vek::testkit
