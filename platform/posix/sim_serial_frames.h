// The frames of a simulated serial port on its Unix socket: a type byte, a 16-bit length (low
// byte first) and the payload.
#pragma once

#include "platform/export.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

// Exported as the platform's headers are, for the fuzz target of the framing.
VEK_PLATFORM_API_BEGIN
namespace vek::platform::sim_frames {

constexpr uint8_t kData = 0;     ///< bytes of the line, either way
constexpr uint8_t kLines = 1;    ///< one byte: from the port DTR/RTS/break, from the peer modem_status bits
constexpr uint8_t kWelcome = 2;  ///< from the peer when a port connects: 1 taken, 0 busy
constexpr uint8_t kDtr = 0x01, kRts = 0x02, kBreak = 0x04;
constexpr size_t kHeader = 3;

/// Writes one whole frame, waiting for room when the socket is non-blocking.
std::error_code writeFrame(int fd, uint8_t type, std::string_view payload);

/// Reads exactly one frame of `type` within `timeoutMs`, taking no byte beyond it.
bool readOneFrame(int fd, uint8_t type, int timeoutMs, std::string& payload);

/// Cuts a byte stream into frames.
class Reader {
 public:
  void feed(std::string_view bytes, const std::function<void(uint8_t, std::string_view)>& onFrame);

 private:
  std::string pending_;
};

}  // namespace vek::platform::sim_frames
VEK_PLATFORM_API_END
