// The message buffers 1-15, where routed messages of all processes wait for viewers. The put
// of a message uses these operations; the buffer table lies in LibSharedBlock. The message
// buffers (msgbuffers/), above the message system, install them when the library starts; until
// then no buffer exists.
#pragma once

#include <cstdint>
#include <string>

#include "msgsystem/msg_record.h"

namespace vek::msgsystem::msgbuf {

constexpr int kFirstBuffer = 1;
constexpr int kLastBuffer = 15;

/// Whether buffer `number` exists.
bool exists(int number);
/// Whether buffer `number` turns its messages into message boxes; false when it does not exist.
bool forceInteractivity(int number);
/// Makes buffer `number` when it does not exist yet; processes racing for one number keep one
/// buffer (compare-exchange on the buffer table). False when it cannot be made.
bool create(int number);
/// Writes the message to the buffer's log file when the buffer's save settings select it.
void save(int number, const MsgRecord& message);
/// Adds the message to the buffer. With `keepItself` the buffer keeps a reference to the record
/// itself, for a record that nobody else holds or will change; otherwise its own copy.
void add(int number, MsgRecord& message, bool keepItself);

/// The first process of the machine to use the message system: the table is emptied.
void clearTable();
/// The last process to leave: every buffer is released.
void releaseAll();
/// Enters the buffers' routines in this process's table.
void registerRoutines();

/// For diagnostics and tests: messages ever added to buffer `number` (0 when it does not exist),
/// the text of its newest message, and a change of its ForceInteractivity setting (the buffer is
/// made when missing).
uint32_t addedCount(int number);
std::string newestText(int number);
void setForceInteractivity(int number, bool on);

struct BufferHooks {
  bool (*exists)(int number) = nullptr;
  bool (*forceInteractivity)(int number) = nullptr;
  bool (*create)(int number) = nullptr;
  void (*save)(int number, const MsgRecord& message) = nullptr;
  void (*add)(int number, MsgRecord& message, bool keepItself) = nullptr;
  void (*clearTable)() = nullptr;
  void (*releaseAll)() = nullptr;
  void (*registerRoutines)() = nullptr;
  uint32_t (*addedCount)(int number) = nullptr;
  std::string (*newestText)(int number) = nullptr;
  void (*setForceInteractivity)(int number, bool on) = nullptr;
};
void installBufferHooks(const BufferHooks& hooks);

}  // namespace vek::msgsystem::msgbuf
