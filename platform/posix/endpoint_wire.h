// The datagram a window message travels in between endpoints: its bytes, and their reading on
// the receiving side.
#pragma once

#include "platform/export.h"

#include <cstddef>
#include <cstdint>

#include "platform/endpoint.h"

// Exported as the platform's headers are, for the datagram fuzz target that drives it.
VEK_PLATFORM_API_BEGIN
namespace vek::platform::endpoint_wire {

constexpr uint32_t kWireMagic = 0x5645'4B4D;  // "VEKM"

enum WireKind : uint32_t { kPost = 1, kReply = 2 };

struct Wire {
  uint32_t magic;
  uint32_t kind;
  uint32_t window;
  uint32_t message;
  uint64_t wParam;
  int64_t lParam;
  uint32_t senderPid;
  uint32_t replyTo;
  uint32_t sequence;
  uint32_t reserved;
};
static_assert(sizeof(Wire) == 48);

/// The message of a datagram the endpoint `window` received from process `senderPid`: false
/// unless the `length` bytes are one whole datagram of this build (`truncated`: the socket cut
/// it). `isReply` tells a reply to a send from a post or a send.
bool decodeDatagram(const void* bytes, size_t length, bool truncated, uint32_t window, uint32_t senderPid,
                    WindowMessage& out, bool& isReply);

}  // namespace vek::platform::endpoint_wire
VEK_PLATFORM_API_END
