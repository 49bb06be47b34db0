// The platform's echo socket for Ping: an ICMP socket of the platform, the system's tick count.
#include <chrono>
#include <thread>

#include "platform/process.h"
#include "platform/socket.h"
#include "platform/system_info.h"
#include "shell/tn471xnet_app.h"

namespace vek::tn471x {

namespace {

class PlatformEcho : public EchoSocket {
 public:
  explicit PlatformEcho(platform::IcmpSocket socket) : socket_(std::move(socket)) {}
  bool withIpHeader() const override { return socket_.withIpHeader(); }
  bool send(uint32_t address, const uint8_t* data, size_t length) override {
    size_t sent = 0;
    return !socket_.sendTo(address, std::string_view(reinterpret_cast<const char*>(data), length), sent);
  }
  bool receive(uint8_t* data, size_t capacity, size_t& got, uint32_t& from) override {
    return !socket_.receiveFrom(data, capacity, got, from);
  }
  void pause(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  uint32_t ticks() override { return platform::tickCountMs(); }
  uint16_t identifier() override {
    // The datagram socket's identifier is the system's; the raw one's is ours.
    const uint16_t own = socket_.identifier();
    return own ? own : uint16_t(platform::currentProcessId());
  }

 private:
  platform::IcmpSocket socket_;
};

}  // namespace

EchoSocket* openEchoSocket() {
  platform::startSockets();
  platform::IcmpSocket socket;
  const bool made = !platform::IcmpSocket::create(socket);
  platform::endSockets();
  return made ? new PlatformEcho(std::move(socket)) : nullptr;
}

}  // namespace vek::tn471x
