// Putting and routing messages: every put builds one record in the current message thread and
// sends it to the thread itself (collected), the console, a message buffer or a message box.
#include "msgsystem/msg_put.h"

#include <atomic>
#include <cstdio>

#include "msgsystem/message_buffers.h"
#include "platform/atomic_word.h"
#include "platform/process.h"
#include "platform/std_streams.h"
#include "runtime/assert.h"
#include "runtime/shared_heap.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/message_box.h"
#include "vekglib/shared_heap.h"
#include "vekglib/tls.h"

namespace vek::msgsystem {
namespace {

namespace atomic = platform::atomic;

constexpr uint32_t kRoutes = MsgAttrRoute | MsgAttrConsole;
constexpr uint32_t kRoutedAnswer = 16;

// Depth of the message system's own work in this OS thread; a box shown meanwhile counts as
// outside, since the provider may run a loop that puts further messages.
thread_local int t_inside = 0;

struct Inside {
  Inside() { ++t_inside; }
  ~Inside() { --t_inside; }
};

std::atomic<uint32_t> g_breakRequests{0};

std::string processTitle() { return messageProcess().title(); }

uint32_t boxType(uint32_t attributes, uint32_t promptAttributes) {
  const uint32_t set = promptAttributes & 0xF;
  const uint32_t icon =
      (set == kMbYesNoCancel || set == kMbYesNo) ? kMbIconQuestion : categoryIcon(attributes & MsgAttrCategory);
  return ((attributes & MsgAttrSystemModal) ? kMbSystemModal : kMbTaskModal) | icon | promptAttributes;
}

void writeConsole(const std::string& text) { platform::writeStandardOutput(consoleLine(text)); }

MsgRecord* buildRecord(const CVEKmsgThread& thread, const std::string& text, uint32_t attributes,
                       uint32_t promptAttributes, uint32_t ownerWindow) {
  const uint32_t client = clientOf(thread), current = currentClientOf(thread);
  const std::string clientTitle = client ? textOf(msgClient(client)->title) : std::string();
  const std::string fromTitle = current && current != client ? textOf(msgClient(current)->title) : std::string();
  MsgRecord* m = MsgRecord::create(text.c_str(), textOf(thread.name).c_str(), clientTitle.c_str(), fromTitle.c_str());
  m->attributes = attributes;
  m->promptAttributes = promptAttributes;
  m->ownerWindow = ownerWindow;
  return m;
}

constexpr int kObserverPlaces = 4;
std::atomic<BufferObserver> g_observers[kObserverPlaces] = {};

void tellObservers(int buffer, const MsgRecord& message) {
  for (auto& place : g_observers)
    if (const BufferObserver observer = place.load()) observer(buffer, message);
}

}  // namespace

bool insideMessageSystem() { return t_inside > 0; }

int showBoxOutside(const std::string& text, const std::string& caption, uint32_t type, uint32_t ownerWindow) {
  const int saved = t_inside;
  t_inside = 0;
  const int answer = showMessageBox(text, caption, type, ownerWindow);
  t_inside = saved;
  return answer;
}

void debugBreak() {
  ++g_breakRequests;
  platform::breakIntoDebugger();
}

uint32_t debugBreakRequests() { return g_breakRequests.load(); }

std::string consoleLine(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && (text[end - 1] == '\r' || text[end - 1] == '\n')) --end;
  std::string line = text.substr(0, end);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return cp::ansiToUtf8(line) + "\n";
}

int32_t putWithoutHeap(const std::string& text, uint32_t attributes, uint32_t promptAttributes, uint32_t ownerWindow) {
  if ((attributes & kRoutes) && !(attributes & MsgAttrBox)) {
    if (attributes & MsgAttrConsole) {
      writeConsole(text);
    } else {
      const std::string line = "[" + cp::ansiToUtf8(processTitle()) + "] " + consoleLine(text);
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
    }
    return defaultAnswer(promptAttributes) + int32_t(kRoutedAnswer);
  }
  return showBoxOutside(text, processTitle(), boxType(attributes, promptAttributes), ownerWindow);
}

int32_t routeMessage(CVEKmsgThread* thread, MsgRecord* m, bool own) {
  Inside inside;
  const uint32_t t = thread->attributes;
  const uint32_t a = m->attributes;
  const uint32_t category = a & MsgAttrCategory;
  const int32_t routedAnswer = defaultAnswer(m->promptAttributes) + int32_t(kRoutedAnswer);

  if ((category == kCatError || category == kCatCritical) && atomic::load(&thread->firstError) == 0) {
    addRef(m);
    if (atomic::compareExchange(&thread->firstError, sharedOffset(m), 0u) != 0u) release(m);
  }
  const bool noBox = (t & kRoutes) ? !(a & MsgAttrBox) : (a & kRoutes) != 0;
  const bool brk = (t & MsgAttrBreak) ? !(a & MsgAttrNoBreak) : (a & MsgAttrBreak) != 0;
  const uint32_t threadBuffer = (t & MsgAttrBuffer) >> 4;
  uint32_t buffer = (a & MsgAttrBuffer) >> 4;
  if (buffer == 0) buffer = threadBuffer;
  m->time = msgTimeNow();
  m->timeStatus = 0;

  int32_t answer = 0;
  if (noBox) {
    if ((t & MsgAttrCollect) && buffer == threadBuffer) {
      SharedRef kept = SharedRef::share(sharedOffset(m));
      collect(thread, kept.offset());
      kept.detach();  // the thread holds it now
      return routedAnswer;
    }
    const bool console = (a & MsgAttrConsole) || (t & MsgAttrConsole);
    if (buffer == 0) buffer = 3;
    if (msgbuf::exists(int(buffer)) && msgbuf::forceInteractivity(int(buffer))) {
      // The buffer asks for boxes. Without the console bit as well the message would come back
      // here for ever when its thread does not route.
      m->attributes = (a & ~kRoutes) | MsgAttrBox;
      return routeMessage(thread, m, own);
    }
    if (console) {
      writeConsole(textOf(m->text));
      return routedAnswer;
    }
    answer = routedAnswer;
    if (msgbuf::create(int(buffer))) {
      msgbuf::save(int(buffer), *m);
      // Nobody but this put holds a record it made unless it became the thread's first error
      // (which its holders may change); the buffer then shares it instead of copying it.
      msgbuf::add(int(buffer), *m, own && atomic::load(&m->header.refCount) == 1);
      tellObservers(int(buffer), *m);
    }
  } else {
    std::string caption = textOf(m->clientTitle);
    if (m->bufferBits() == 2) caption += " Debug";
    answer = showBoxOutside(textOf(m->text), caption, boxType(a, m->promptAttributes), m->ownerWindow);
  }
  if (m->bufferBits() == 2 && category != kCatInformation && brk) debugBreak();
  return answer;
}

int32_t putMessage(const char* text, uint32_t attributes, const char* prompt, uint32_t promptAttributes,
                   uint32_t ownerWindow) {
  if (attributes & MsgAttrSuppress) return 0;
  std::string full = text ? text : "";
  if (prompt && *prompt) full += std::string("\r\n\r\n") + prompt;
  if (insideMessageSystem() || !rt::heapInUse()) return putWithoutHeap(full, attributes, promptAttributes, ownerWindow);
  SharedRef thread, record;
  {
    Inside inside;
    rt::guarded(0, [&] {
      thread = currentThread();
      if (thread)
        record = SharedRef::adopt(
            sharedOffset(buildRecord(*msgThread(thread.offset()), full, attributes, promptAttributes, ownerWindow)));
      return 0;
    });
  }
  // A message that cannot become a record still reaches someone.
  if (!record) return putWithoutHeap(full, attributes, promptAttributes, ownerWindow);
  return rt::guarded(0, [&] { return routeMessage(msgThread(thread.offset()), msgRecord(record.offset()), true); });
}

bool addBufferObserver(BufferObserver observer) {
  for (auto& place : g_observers) {
    BufferObserver empty = nullptr;
    if (place.compare_exchange_strong(empty, observer)) return true;
  }
  return false;
}

void removeBufferObserver(BufferObserver observer) {
  for (auto& place : g_observers) {
    BufferObserver same = observer;
    place.compare_exchange_strong(same, nullptr);
  }
}

// On behalf of a client: the default message thread reports with the client as its current
// client, pushed for the length of the put; it keeps that client afterwards.
int32_t taskPut(uint32_t client, const char* text, uint32_t attributes, const char* prompt, uint32_t promptAttributes) {
  if (attributes & MsgAttrSuppress) return 0;
  const bool pushed = rt::guarded(false, [&] {
    SharedRef thread = defaultThread();
    if (!thread) return false;
    setThreadCurrentClient(msgThread(thread.offset()), client);
    pushThread(thread.detach());
    return true;
  });
  const int32_t answer = putMessage(text, attributes, prompt, promptAttributes, 0);
  if (pushed)
    rt::guarded(0, [] {
      popThread();
      return 0;
    });
  return answer;
}

int32_t putText(const char* text, uint32_t attributes) {
  rt::syncThread();
  return putMessage(text, attributes, "", kMbTaskModal, 0);
}

int32_t putTextW(const char16_t* text, uint32_t attributes) {
  return putText(cp::wideToAnsi(text ? text : u"").c_str(), attributes);
}

int32_t putTextWithPrompt(const char* text, uint32_t attributes, const char* prompt, uint32_t promptAttributes) {
  rt::syncThread();
  return putMessage(text, attributes, prompt, promptAttributes, 0);
}

}  // namespace vek::msgsystem
