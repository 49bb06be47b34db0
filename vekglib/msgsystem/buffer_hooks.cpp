// The message buffers' operations for the put and the crash report, installed by the message
// buffers above.
#include "msgsystem/buffer_dump.h"
#include "msgsystem/message_buffers.h"

namespace vek::msgsystem::msgbuf {
namespace {

// Every pointer starts null, and constinit sets that up before any dynamic initialiser runs, so an
// early call already gets the answers for nothing installed: false, 0, an empty string or no
// action.
constinit BufferHooks g_buffers{};
constinit DumpHooks g_dump{};

}  // namespace

// The whole table is copied with a plain assignment and no lock, so installation must be finished
// before another thread calls one of the forwarders below.
void installBufferHooks(const BufferHooks& hooks) { g_buffers = hooks; }
void installDumpHooks(const DumpHooks& hooks) { g_dump = hooks; }

bool exists(int number) { return g_buffers.exists && g_buffers.exists(number); }
bool forceInteractivity(int number) { return g_buffers.forceInteractivity && g_buffers.forceInteractivity(number); }
bool create(int number) { return g_buffers.create && g_buffers.create(number); }

void save(int number, const MsgRecord& message) {
  if (g_buffers.save) g_buffers.save(number, message);
}

void add(int number, MsgRecord& message, bool keepItself) {
  if (g_buffers.add) g_buffers.add(number, message, keepItself);
}

void clearTable() {
  if (g_buffers.clearTable) g_buffers.clearTable();
}

void releaseAll() {
  if (g_buffers.releaseAll) g_buffers.releaseAll();
}

void registerRoutines() {
  if (g_buffers.registerRoutines) g_buffers.registerRoutines();
}

uint32_t addedCount(int number) { return g_buffers.addedCount ? g_buffers.addedCount(number) : 0; }
std::string newestText(int number) { return g_buffers.newestText ? g_buffers.newestText(number) : std::string(); }

void setForceInteractivity(int number, bool on) {
  if (g_buffers.setForceInteractivity) g_buffers.setForceInteractivity(number, on);
}

// Without a hook the sink is not called at all and the count is 0.
size_t dumpBuffers(DumpSink sink, void* context) { return g_dump.dumpBuffers ? g_dump.dumpBuffers(sink, context) : 0; }

size_t dumpedMessageLine(const DumpedMessage& message, char* out, size_t size) {
  if (g_dump.dumpedMessageLine) return g_dump.dumpedMessageLine(message, out, size);
  // Without a hook the caller still gets a terminated empty line; with size 0 nothing is written,
  // since even the terminator would not fit.
  if (size) *out = 0;
  return 0;
}

}  // namespace vek::msgsystem::msgbuf
