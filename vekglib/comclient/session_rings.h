// The rings of the session link and the link record's life, for the library's own C++ code, its
// tests and the server's tests; and the tool's end of a link. The server's end and the record
// encoding are in vekglib/session_link.h.
#pragma once

#include <cstdint>
#include <string>

#include "vekglib/session_link.h"

namespace vek::link {

// ---- the ring, without any main loop ----

/// Free bytes for a new record: ((read - reserve - 1) AND 0x7FFF).
uint32_t ringFree(const CPipeBuffer& buffer);
/// Claims room for a record of `length` payload bytes: the position of its length word, or -1
/// when the ring has not that much room.
int32_t ringClaim(CPipeBuffer& buffer, uint32_t length);
/// Copies the length word and the payload into claimed space at `position`.
void ringFill(CPipeBuffer& buffer, uint32_t position, const void* data, uint32_t length);
/// Makes the record at `position` visible, after every record claimed before it.
void ringCommit(CPipeBuffer& buffer, uint32_t position, uint32_t length);
/// Claim, fill and commit: false when the ring is full.
bool ringPut(CPipeBuffer& buffer, const void* data, uint32_t length);
/// Takes the next record into `out` (of `capacity` bytes): false when none is there, or when the
/// record is longer than `capacity` (then it stays and a critical message is put).
bool ringGet(CPipeBuffer& buffer, void* out, uint32_t capacity, uint32_t& length);
/// Copies the first waiting record whose payload starts with `code`, 0 without taking it: its
/// length, 0 when there is none or it does not fit.
uint32_t ringPeek(const CPipeBuffer& buffer, uint8_t code, void* out, uint32_t capacity);

/// A new link record with two empty buffers and their rings, held by the calling process as its
/// tool end; null when the shared heap has no room.
PipeLinkBlock* newPipeLink();
/// The link record that holds `buffer`, null when it lies in none.
PipeLinkBlock* linkOfBuffer(const CPipeBuffer* buffer);
/// Lets go of `end`; the last end frees both rings and the record. `peerGone` lets go of the
/// other end too (its process has ended).
void releasePipeLink(PipeLinkBlock* link, uint32_t end, bool peerGone);

/// One turn of a wait for the other end (round 0, 1, ...): pumps the thread's messages once.
void pumpWhileWaiting(uint32_t round);

/// The name of a buffer's wake-up event: "VEKlibPipeBufferEvent_" + its decimal heap offset.
std::string pipeEventName(const CPipeBuffer* buffer);

/// The tool's end of a link, its connection to the server.
class CServerPipeConnection : public CPipeConnection {
 public:
  /// Makes a new link record and registers its incoming buffer.
  explicit CServerPipeConnection(PipeLinkBlock* link);

 protected:
  ~CServerPipeConnection() override;
};

}  // namespace vek::link
