// A plain Unix datagram echo in a process of its own: the reference that benchmarks of message
// round trips between processes run beside.
#pragma once

#include <cstdint>
#include <string>

namespace vek::testkit {

class DatagramEcho {
 public:
  /// Starts the echo process, bound to a socket in a private folder.
  DatagramEcho();
  /// Tells the echo process to end and waits for it.
  ~DatagramEcho();
  DatagramEcho(const DatagramEcho&) = delete;
  DatagramEcho& operator=(const DatagramEcho&) = delete;
  bool ok() const { return pid_ > 0; }

  /// One sender with a socket of its own.
  class Client {
   public:
    explicit Client(const DatagramEcho& echo);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    /// Sends `value` and waits for it to come back; false on failure.
    bool roundTrip(uint64_t value);

   private:
    int fd_ = -1;
    std::string path_;
    std::string server_;
  };

 private:
  std::string folder_;
  std::string server_;
  int pid_ = -1;
};

}  // namespace vek::testkit
