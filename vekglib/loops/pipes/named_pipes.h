// What the named pipes share inside the library: pipe names as socket paths, the check of a
// connecting peer, and the functions behind their exports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/message_socket.h"
#include "vekglib/named_pipes.h"

namespace vek::loops {

/// "\\.\pipe\" + the name, unless the name already begins with that prefix.
std::u16string fullPipeName(std::u16string_view name);
/// The socket path of a pipe name in the scope's runtime folder; nothing for a name that is
/// remote ("\\server\pipe\x"), empty after the prefix, or holds "/", ".." or a NUL.
std::optional<std::string> pipeSocketPath(std::u16string_view name);
/// Whether a peer may talk to this process's pipes: the same user, or in the service scope a
/// member of the product group.
bool peerAllowed(const platform::PeerCredentials& peer);

}  // namespace vek::loops

namespace vek::loops {

/// The bridge's packet of one message of buffer `buffer` (1..3): time stamp, buffer bits,
/// category, code, then text, thread name, client title and from-title, each as a 16-bit
/// length and UTF-16 characters, little-endian.
std::string bridgePacket(int buffer, double time, int16_t category, int16_t code, const char16_t* text,
                         const char16_t* threadName, const char16_t* clientTitle, const char16_t* fromTitle);

/// Behind VEKlibCreateNamedPipeListner and VEKlibCreateNamedPipeClient (vekglib/named_pipes.h).
nsVEKlibNP::INamedPipeServer* createNamedPipeListener(const char16_t* name, int32_t restricted,
                                                      nsVEKlibNP::IServer* factory);
VEKlib::INamedPipesClient* createNamedPipeClient(const char16_t* name, VEKlib::INamedPipesClientSink* sink);

}  // namespace vek::loops
