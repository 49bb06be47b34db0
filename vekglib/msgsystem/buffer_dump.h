// The dump of the message buffers for the crash report: every message the buffers of the machine
// hold, whichever process put it, read out of the shared heap in time order without a lock and
// without the heap, so that a fatal signal's handler can call it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vek::msgsystem::msgbuf {

constexpr size_t kDumpTextBytes = 1024;
constexpr size_t kDumpTitleBytes = 128;

/// One buffered message, copied out of the shared heap (texts cut to fit).
struct DumpedMessage {
  int buffer = 0;
  double time = 0;
  uint32_t attributes = 0;
  int16_t code = 0;
  char text[kDumpTextBytes] = {};
  char threadName[kDumpTitleBytes] = {};
  char clientTitle[kDumpTitleBytes] = {};
  char fromTitle[kDumpTitleBytes] = {};
};

using DumpSink = void (*)(const DumpedMessage& message, void* context);

/// Delivers every stored message of every existing buffer to `sink`, all buffers and categories
/// merged in order of time stamp; the count delivered. It takes no lock (the thread that holds
/// one may be the one that crashed), reads every record through checked copies (a record that
/// another process rewrites meanwhile gives at worst a garbled line) and is bounded by the rings'
/// sizes as they were when it started. Nothing before the message buffers install it.
size_t dumpBuffers(DumpSink sink, void* context);

/// The message's log line (category letter, text, client title, thread name, time of day and
/// from-title, separated by tabs; line breaks become blanks) into `out`, cut to fit and
/// terminated, without the heap; its length.
size_t dumpedMessageLine(const DumpedMessage& message, char* out, size_t size);

struct DumpHooks {
  size_t (*dumpBuffers)(DumpSink sink, void* context) = nullptr;
  size_t (*dumpedMessageLine)(const DumpedMessage& message, char* out, size_t size) = nullptr;
};
void installDumpHooks(const DumpHooks& hooks);

}  // namespace vek::msgsystem::msgbuf
