// The message buffers 1-15 in the shared heap: a ring of message copies per category, views that
// are told of new messages in their registering thread, the buffer log files and the start of the
// viewer program.
#include "msgbuffers/buffer_table.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "files/file_paths.h"
#include "files/log_file.h"
#include "loops/mainloop/help_window.h"
#include "msgbuffers/buffer_views.h"
#include "msgsystem/msg_system.h"
#include "paths/virtual_path.h"
#include "platform/atomic_word.h"
#include "platform/process.h"
#include "platform/program_start.h"
#include "platform/system_info.h"
#include "runtime/assert.h"
#include "runtime/dispatch.h"
#include "runtime/export_guard.h"
#include "runtime/locks.h"
#include "runtime/shared_heap.h"
#include "runtime/shared_objects_internal.h"
#include "runtime/shared_registry.h"
#include "runtime/startup_steps.h"
#include "runtime/tls_manager.h"
#include "settings/settings_reader.h"
#include "text/text_utils.h"
#include "time/time_lengths.h"
#include "vekglib/codepages.h"
#include "vekglib/host_path.h"
#include "vekglib/locale.h"
#include "vekglib/locks.h"
#include "vekglib/log_files.h"
#include "vekglib/loops.h"
#include "vekglib/shared_heap.h"
#include "vekglib/text.h"
#include "vekglib/tls.h"
#include "vekglib/vmsg.h"

namespace vek::msgbuffers {
namespace {

namespace atomic = platform::atomic;

/// A fixed array of message offsets, one per ring slot.
struct SharedArray {
  SharedObjectHeader header;
  uint32_t elements;  ///< offset of the element block
  int32_t inUse;
  int32_t allocated;
  int32_t growBy;
};
// The size is checked because these records lie in the shared heap, where every process using them
// must find the fields at the same offsets.
static_assert(sizeof(SharedArray) == 64);

struct RingArray {
  SharedArray array;
  uint32_t unused;
};
static_assert(sizeof(RingArray) == 68);

// One buffer, reached from the table in the shared block, which holds one reference to it. Locks
// are taken in the order add lock, header lock, map lock and then this process's own mutexes; a
// different order can deadlock with add or dropView.
struct CRealTimeBuffer {
  SharedObjectHeader header;  ///< its lock guards the rings and counters
  SharedIntMap views;         ///< view offset -> view offset
  uint32_t newest;            ///< the ring record written last (for diagnostics)
  int32_t one;
  uint16_t number;
  uint16_t padding134;
  SharedString section;
  uint32_t addLock;  ///< its offset names the lock that serialises whole adds
  // Set once by create and at least 1. Reading the settings again does not change it, since the
  // rings were allocated with these sizes.
  int32_t capacity[4];
  RingArray rings[4];
  // The slot the next message of the category goes to, from 0 to capacity - 1.
  uint32_t writePosition[4];
  // A negative value lets a message of any of the four categories start the viewer.
  int16_t autoStartCategory;
  uint16_t padding506;
  // 0 when there is none; any other value also keeps add from starting the viewer.
  uint32_t exclusiveView;
  int32_t forceInteractivity;
  // Counts every message put into the ring since the buffer was made, including those overwritten
  // by now; clearBuffer leaves it alone.
  uint32_t added[4];
  int32_t viewerStarting;
  int32_t viewerStarts;  ///< -1 when no start is outstanding
  // Bit c is set when all messages of category c go to the log file. An empty saveName alone does
  // not tell "All" from "None"; this mask does.
  uint32_t saveAllMask;
  SharedString saveName[4];
  int32_t saveDeleteTime;
  int32_t saveTimePerFile;
};
static_assert(offsetof(CRealTimeBuffer, views) == 48);
static_assert(offsetof(CRealTimeBuffer, number) == 132);
static_assert(offsetof(CRealTimeBuffer, section) == 136);
static_assert(offsetof(CRealTimeBuffer, addLock) == 196);
static_assert(offsetof(CRealTimeBuffer, capacity) == 200);
static_assert(offsetof(CRealTimeBuffer, rings) == 216);
static_assert(offsetof(CRealTimeBuffer, writePosition) == 488);
static_assert(offsetof(CRealTimeBuffer, autoStartCategory) == 504);
static_assert(offsetof(CRealTimeBuffer, exclusiveView) == 508);
static_assert(offsetof(CRealTimeBuffer, added) == 516);
static_assert(offsetof(CRealTimeBuffer, viewerStarting) == 532);
static_assert(offsetof(CRealTimeBuffer, saveAllMask) == 540);
static_assert(offsetof(CRealTimeBuffer, saveName) == 544);
static_assert(offsetof(CRealTimeBuffer, saveDeleteTime) == 784);
static_assert(sizeof(CRealTimeBuffer) == 792);

// A view's record in the shared heap. The buffer's lock guards its counters and filters, because
// add changes them from whatever process puts a message.
struct MsgBufferView {
  SharedObjectHeader header;
  uint32_t buffer;
  // How many of the newest ring entries the view has not read yet, per category. It never exceeds
  // the capacity, so older messages that were overwritten simply drop out.
  int32_t unread[4];
  SharedString filter[4];
  uint32_t window;   ///< the registering thread's help window
  uint32_t message;  ///< the private message that calls the callback there
  // 1 from a successful post until a read finds nothing more; meanwhile further messages are only
  // counted.
  uint8_t pending;
  uint8_t padding317[3];
  uint32_t callback;  ///< index in the registering process's callback table
  uint32_t userData;
  uint32_t flags;
  uint32_t clientPosition;
  uint32_t ownerPid;  ///< the registering process, for sweeping views of dead processes
  uint32_t ownerStart;
};
static_assert(offsetof(MsgBufferView, filter) == 68);
static_assert(offsetof(MsgBufferView, window) == 308);
static_assert(offsetof(MsgBufferView, pending) == 316);
static_assert(offsetof(MsgBufferView, flags) == 328);
static_assert(sizeof(MsgBufferView) == 344);

constexpr const char* kAll = "All";
constexpr const char* kNone = "None";
constexpr int kSyncTimeoutMs = 5000;

// What this process keeps of its views: the callbacks, which no other process can call.
struct LocalView {
  // The pointer is valid only in this process, so the shared record is not used to make the call;
  // viewMessage looks it up here by the view's offset.
  VEKVMsgCallback callback;
  intptr_t userData;
  uint32_t flags;
};
std::mutex localLock;
std::map<uint32_t, LocalView>& localViews() {
  static std::map<uint32_t, LocalView> views;
  return views;
}
// The log file of each buffer in this process.
VEKlib::ILogToFile* logFiles[16] = {};
// Guards logFiles, which is indexed by buffer number and leaves entry 0 unused. The save function
// takes it while holding the buffer's lock.
std::mutex logLock;

// Null for a number outside the table or when there is no shared block, so callers need no range
// check of their own. The word holds the buffer's heap offset, 0 for none.
volatile uint32_t* tableWord(int number) {
  rt::LibSharedBlock* block = rt::libSharedBlock();
  if (!block || number < kFirstBuffer || number > kLastBuffer) return nullptr;
  return &block->messageBuffers[number];
}

CRealTimeBuffer* find(int number) {
  volatile uint32_t* w = tableWord(number);
  return w ? sharedAddress<CRealTimeBuffer>(atomic::load(w)) : nullptr;
}

MsgBufferView* viewAt(uint32_t view) { return sharedAddress<MsgBufferView>(view); }
CRealTimeBuffer* bufferOf(const MsgBufferView* v) { return sharedAddress<CRealTimeBuffer>(v->buffer); }
uint32_t addLockName(const CRealTimeBuffer* b) { return sharedOffset(&b->addLock); }
uint32_t* slots(const CRealTimeBuffer* b, int category) {
  return sharedAddress<uint32_t>(b->rings[category].array.elements);
}

// The names of the Ini sections, which must match the user's file: buffer 2 reads "DEBUG", buffer
// 5 reads "BUFFER5".
std::string sectionName(int number) {
  if (number == 1) return "VEK4";
  if (number == 2) return "DEBUG";
  if (number == 3) return "DEFAULT";
  return "BUFFER" + std::to_string(number);
}
std::string titleOf(int number) { return number == 1 ? "Run-time Messages" : sectionName(number); }

// The numbers are the ring indexes and are not in order of severity: 3 is worse than 0. An unknown
// name gives -1, which add takes as "start the viewer for any category".
int16_t categoryOfName(const std::string& name) {
  static constexpr struct {
    const char* name;
    int16_t category;
  } kNames[] = {{"Critical error", 3}, {"Error", 0}, {"Warning", 1}, {"Information", 2}};
  for (const auto& n : kNames)
    if (locale::equal(name.c_str(), n.name)) return n.category;
  return -1;
}

// A text without a letter is taken as a count of unitWithoutOne seconds: if the parser gives 2 for
// "2", a unit of 3600 makes it 7200. A text with a letter keeps the parsed length, and an invalid
// length is passed on unscaled.
int32_t lengthSetting(const std::string& text, int32_t unitWithoutOne) {
  int32_t len = tsa::parse(text, true);
  bool unitGiven = false;
  for (char c : text)
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') unitGiven = true;
  if (!unitGiven && !tsa::isInvalid(len)) len = int32_t(int64_t(len) * unitWithoutOne);
  return len;
}

// The settings of "VEKVMsg.Ini" in the user's settings folder.
struct BufferSettings {
  int32_t capacity[4] = {200, 200, 200, 200};
  int16_t autoStart = 0;
  bool force = false;
  bool save = false;
  int32_t deleteTime = tsa::kInvalid;
  int32_t timePerFile = tsa::kInvalid;
  std::string saveName[4];
};

// Text that is not recognised counts as no, through the default of 0.
bool yes(const std::string& text) { return vek::stringToBool(text.c_str(), 0) == 1; }

BufferSettings readSettings(int number) {
  BufferSettings s;
  const std::string file = paths::translateVirtualPath("CurrentUser:\\VEKVMsg.Ini");
  const settings::ProfileReader ini(file.c_str());
  const std::string section = sectionName(number);
  static constexpr const char* kSizes[4] = {"BufferSizeErrors", "BufferSizeWarnings", "BufferSizeInfos",
                                            "BufferSizeCritErrors"};
  // At least 1, because the capacity is the divisor in the ring arithmetic of add and nextUnread;
  // a setting of 0 or -5 becomes 1.
  for (int c = 0; c < 4; ++c) s.capacity[c] = std::max(1, ini.GetInt(section.c_str(), kSizes[c], 200));
  s.autoStart = categoryOfName(ini.GetStringA(section.c_str(), "AutoStartCategory", "Error"));
  s.force = yes(ini.GetStringA(section.c_str(), "ForceInteractivity", "No"));
  s.save = yes(ini.GetStringA(section.c_str(), "SaveMessages", "No"));
  // Without saving, the lengths stay invalid and the names empty, and applySettings then clears
  // the whole mask.
  if (s.save) {
    s.deleteTime = lengthSetting(ini.GetStringA(section.c_str(), "SaveDeleteTime", "1 mo"), 86400);
    s.timePerFile = lengthSetting(ini.GetStringA(section.c_str(), "SaveTimePerFile", "1 h"), 3600);
    s.saveName[0] = ini.GetStringA(section.c_str(), "SaveErrors", kAll);
    s.saveName[1] = ini.GetStringA(section.c_str(), "SaveWarnings", kAll);
    s.saveName[2] = ini.GetStringA(section.c_str(), "SaveInfo", kAll);
  }
  return s;
}

// Under the buffer's lock.
void applySettings(CRealTimeBuffer* b, const BufferSettings& s) {
  b->autoStartCategory = s.autoStart;
  b->forceInteractivity = s.force ? 1 : 0;
  uint32_t mask = 0;
  // The names "All", "None" and "Tool" for categories 0 to 2 give mask bit 0 and leave only
  // saveName[2] filled, with "Tool". Both special words are stored as an empty name so that save
  // never compares them with a client title.
  for (int c = 0; c < 4; ++c) {
    const bool all = s.save && locale::equal(s.saveName[c].c_str(), kAll);
    const bool none = !s.save || s.saveName[c].empty() || locale::equal(s.saveName[c].c_str(), kNone);
    if (all) mask |= 1u << c;
    b->saveName[c].assign(all || none ? std::string() : s.saveName[c]);
  }
  atomic::store(&b->saveAllMask, mask);  // a put reads it without the buffer's lock
  b->saveDeleteTime = s.deleteTime;
  b->saveTimePerFile = s.timePerFile;
}

// Passed to removeAll because the map holds bare offsets; the view records behind them are freed
// by the loop before it.
void keepElement(uint32_t, uint32_t) {}

// Runs when the last reference to a buffer goes. The contents are freed first, since their offsets
// are found only through the buffer, and the buffer's own block comes last.
int32_t destroyBuffer(void* object) {
  auto* b = static_cast<CRealTimeBuffer*>(object);
  for (int c = 0; c < 4; ++c) {
    if (uint32_t* ring = slots(b, c)) {
      // Slots that were never written hold 0 and are skipped; each of the others holds one
      // reference to its record.
      for (int32_t i = 0; i < b->rings[c].array.allocated; ++i)
        if (ring[i]) release(msgsystem::msgRecord(ring[i]));
      vek::rt::sharedDelete(ring);
    }
    b->saveName[c].clear();
  }
  uint32_t position = b->views.startPosition();
  while (position) {
    uint32_t key = 0, value = 0;
    b->views.nextAssoc(position, key, value);
    if (MsgBufferView* v = viewAt(value)) {
      for (SharedString& f : v->filter) f.clear();
      vek::rt::sharedDelete(v);
    }
  }
  b->views.removeAll(keepElement, keepElement);
  b->section.clear();
  vek::rt::sharedDelete(b);
  return 0;
}

// A process number can be given to a new process after the old one ended, so the start time must
// match too. Only the low 32 bits are stored, hence the cast before comparing.
bool ownerAlive(const MsgBufferView* v) {
  static const unsigned self = platform::currentProcessId();
  if (v->ownerPid == self) return true;
  return platform::isProcessAlive(v->ownerPid, 0) && uint32_t(platform::processStartTime(v->ownerPid)) == v->ownerStart;
}

// Removes a view; the caller holds the buffer's lock. True when the buffer has no view left.
bool dropView(CRealTimeBuffer* b, uint32_t view) {
  // The map's lock is taken inside the buffer's lock, in the same order as in registerView.
  SharedObjGuard g(b->views.header);
  uint32_t found = 0;
  // A view that is already gone reports false, so its buffer is not discarded a second time.
  if (!b->views.lookup(view, found)) return false;
  MsgBufferView* v = viewAt(view);
  if (b->exclusiveView == view) b->exclusiveView = 0;
  // The callback and its entry exist only in the registering process. When another process drops
  // the view, that entry stays behind there.
  if (v->ownerPid == platform::currentProcessId()) {
    vek::loops::unRegCallbackForMsg(v->message);
    std::lock_guard<std::mutex> l(localLock);
    localViews().erase(view);
  }
  for (SharedString& f : v->filter) f.clear();
  vek::rt::sharedDelete(v);
  b->views.remove(view);
  return b->views.count == 0;
}

// Releases the buffer's table entry and reference when its last view went.
void discard(int number, CRealTimeBuffer* b) {
  // The table word is cleared only if it still holds this buffer, and only the caller that cleared
  // it gives up the table's reference, so two callers cannot both release it. It must be called
  // without the buffer's lock, as the release can free the buffer.
  volatile uint32_t* w = tableWord(number);
  if (w && atomic::compareExchange(w, 0u, sharedOffset(b)) == sharedOffset(b)) SharedObjRelease(&b->header);
}

// Tells a view of a new message; false when the view cannot be told.
bool notify(CRealTimeBuffer* b, MsgBufferView* v, uint32_t view, int category) {
  // The count stops at the capacity, since the ring keeps no more: with 200 slots, the 201st
  // unread message overwrites the oldest and the count stays 200.
  if (v->unread[category] < b->capacity[category]) ++v->unread[category];
  if (v->pending) {
    // A post to the window of a process that ended fails by itself; a pending view is not posted to.
    if (!ownerAlive(v)) return false;
    // The callback posted earlier has not finished reading, and it will find this message too.
    if (v->unread[category] != b->capacity[category]) return v->window != 0;
    if (!v->window) return false;
    // The reader is about to lose messages: wait until it has read.
    intptr_t result = 0;
    // The reader needs this lock in readMessage, so holding it here would make the wait run into
    // its timeout. The add lock stays held, which keeps other puts from filling the ring further.
    SharedObjUnlock(&b->header);
    const int32_t sent =
        vek::loops::sendMessageTimeout(v->window, v->message, 0, intptr_t(view), kSyncTimeoutMs, &result);
    SharedObjLock(&b->header);
    // viewMessage answers 1 for a view it knows and 0 otherwise, so a result of 0 marks the view
    // for removal just as a timeout does.
    return sent && result != 0;
  }
  if (!v->window) return false;
  v->pending = vek::loops::postMessage(v->window, v->message, 0, intptr_t(view)) ? 1 : 0;
  return v->pending != 0;
}

// viewerStarts rests at -1. The caller that raises it to 0 does the start; any other sees a higher
// value and takes its own step back. A successful start leaves it at 0 until a view registers, so
// no second viewer is started meanwhile.
void startViewer(CRealTimeBuffer* b) {
  if (platform::runsAsService()) return;
  if (atomic::fetchAdd(reinterpret_cast<volatile uint32_t*>(&b->viewerStarts), 1u) + 1u != 0u) {
    atomic::fetchAdd(reinterpret_cast<volatile uint32_t*>(&b->viewerStarts), uint32_t(-1));
    return;
  }
  const std::string program = paths::translateVirtualPath("Prod:\\System\\VEKVMsg.exe");
  const std::string host = files::toHostPath(program);
  unsigned pid = 0;
  if (std::error_code ec = platform::startDetached({host, "/B", "=", std::to_string(b->number)}, "", pid)) {
    rt::putLibraryMessage(("Could not start VEKViewMessage (" + program + "): " + ec.message()).c_str(), 0x20000003u);
  } else {
    // This extra step outlives the decrement below: -1, 0, 1 and back to 0 after success, but -1,
    // 0 and back to -1 after a failure, which allows another try.
    atomic::fetchAdd(reinterpret_cast<volatile uint32_t*>(&b->viewerStarts), 1u);
  }
  atomic::fetchAdd(reinterpret_cast<volatile uint32_t*>(&b->viewerStarts), uint32_t(-1));
}

// The handler of the views' private messages in the registering thread.
intptr_t viewMessage(uint32_t, uintptr_t, intptr_t lParam) {
  // The entry is copied and the lock given up before the call, because a callback may unregister
  // its own view, and dropView takes the same lock.
  LocalView local{};
  {
    std::lock_guard<std::mutex> l(localLock);
    auto it = localViews().find(uint32_t(lParam));
    if (it == localViews().end()) return 0;
    local = it->second;
  }
  // A view without a callback still counts as told; returning 0 would make the waiting notify drop
  // it.
  if (!local.callback) return 1;
  if (local.flags & VEK_VIEW_NO_ARGUMENTS)
    reinterpret_cast<void (*)()>(local.callback)();
  else
    local.callback(uint32_t(lParam), local.userData);
  return 1;
}

// The next unread message of a view, under the buffer's lock; null when there is none. The
// texts are read in place: a view's filters change only under that lock, and the records in the
// rings never change.
MsgRecord* nextUnread(CRealTimeBuffer* b, MsgBufferView* v) {
  // Looks at the oldest unread message of each ring that passes the filter and takes the earliest
  // of them. Only the chosen ring's count goes down at the end, so the others offer the same
  // message again at the next call.
  int best = -1;
  uint32_t bestTime = 0;
  MsgRecord* bestRecord = nullptr;
  for (int c = 0; c < 4; ++c) {
    const char* filter = v->filter[c].c_str();
    if (locale::equal(filter, kNone)) {
      // Messages skipped by a filter are used up: changing the filter later does not bring them
      // back, only a read from the start does.
      v->unread[c] = 0;
      continue;
    }
    const bool all = locale::equal(filter, kAll);
    const uint32_t* ring = slots(b, c);
    while (v->unread[c] > 0) {
      const int32_t cap = b->capacity[c];
      // Counts back from the write position and wraps into the ring; the second modulo is needed
      // because % keeps the sign. With capacity 200, position 3 and 5 unread, 3 - 5 = -2 becomes
      // slot 198, and the messages lie in 198, 199, 0, 1 and 2.
      const int32_t slot = ((int32_t(b->writePosition[c]) - v->unread[c]) % cap + cap) % cap;
      MsgRecord* m = ring ? msgsystem::msgRecord(ring[slot]) : nullptr;
      if (m && (all || locale::equal(m->clientTitle.c_str(), filter))) {
        const uint32_t t = msgsystem::msgTimeToTsa(m->time);
        // On equal times the lower category number wins, since only a strictly earlier time
        // replaces the choice.
        if (best < 0 || t < bestTime) best = c, bestTime = t, bestRecord = m;
        break;
      }
      --v->unread[c];
    }
  }
  if (best < 0) {
    // With nothing left to read, the next message has to post a callback again.
    v->pending = 0;
    return nullptr;
  }
  --v->unread[best];
  return bestRecord;
}

// Accepts the number itself or the number shifted up by four bits: 0x30 gives 3, while 0x35 and 0
// give 0, which means invalid.
int validNumber(int32_t buffer) {
  if (buffer >= 0x10 && buffer <= 0xF0 && (buffer & 0xF) == 0) buffer >>= 4;
  return buffer >= kFirstBuffer && buffer <= kLastBuffer ? buffer : 0;
}

MsgBufferView* checkedView(uint32_t view, const char* function) {
  MsgBufferView* v = view ? viewAt(view) : nullptr;
  if (!v) rt::internalAssert(rt::inputErrorText(function, "The View Handle (hView) is NULL!"));
  return v;
}

// The outputs that are not null are reset first, so they are defined even when 0 is returned; the
// time is the exception and is written only with a message.
int32_t readMessage(uint32_t view, bool fromStart, int16_t* category, const char** text, const char** threadName,
                    const char** clientTitle, const char** fromTitle, void* time, int16_t* code, uint32_t flags,
                    const char* function) {
  static const char kEmpty[] = "";
  if (category) *category = 0;
  if (code) *code = 0;
  for (const char** t : {text, threadName, clientTitle, fromTitle})
    if (t) *t = kEmpty;
  MsgBufferView* v = checkedView(view, function);
  if (!v) return 0;
  vek::rt::syncThread();
  CRealTimeBuffer* b = bufferOf(v);
  SharedObjGuard g(b->header);
  // Goes back as far as the ring reaches: with capacity 200, 12 messages added give 12 unread and
  // 350 give 200.
  if (fromStart)
    for (int c = 0; c < 4; ++c) v->unread[c] = int32_t(std::min<uint32_t>(b->added[c], uint32_t(b->capacity[c])));
  msgsystem::MsgRecord* m = nextUnread(b, v);
  if (!m) return 0;
  if (category) *category = int16_t(m->category());
  if (code) *code = m->code;
  if (text) *text = m->text.c_str();
  if (threadName) *threadName = m->threadName.c_str();
  if (clientTitle) *clientTitle = m->clientTitle.c_str();
  if (fromTitle) *fromTitle = m->fromTitle.c_str();
  if (time) {
    // The flag also decides how much is written: 8 bytes of double with it, 4 bytes of whole
    // seconds without. The caller's variable must fit the flag.
    if (flags & VEK_VIEW_TIME_AS_DATE)
      std::memcpy(time, &m->time, sizeof(double));
    else {
      const int32_t seconds = int32_t(msgsystem::msgTimeToTsa(m->time));
      std::memcpy(time, &seconds, sizeof seconds);
    }
  }
  return -1;
}

}  // namespace

bool exists(int number) { return find(number) != nullptr; }

bool forceInteractivity(int number) {
  CRealTimeBuffer* b = find(number);
  return b && b->forceInteractivity != 0;
}

// Calling it for an existing buffer succeeds without a change. A new buffer is built completely
// before its offset goes into the table, so other processes never find a half-made one; of two
// that build at once, one is kept and the other released.
bool create(int number) {
  if (number < kFirstBuffer || number > kLastBuffer) {
    rt::internalAssert(
        rt::internalErrorText("CRealTimeBuffer::CRealTimeBuffer", "Buffer number equals 0 or is greater than 15!"));
    return false;
  }
  volatile uint32_t* w = tableWord(number);
  if (!w) return false;
  if (atomic::load(w)) return true;
  const BufferSettings s = readSettings(number);
  auto* b = static_cast<CRealTimeBuffer*>(vek::rt::sharedNew(sizeof(CRealTimeBuffer)));
  std::memset(static_cast<void*>(b), 0, sizeof *b);
  b->header.construct();
  // What is stored is the routine's shared identifier, which registerRoutines ties to
  // destroyBuffer.
  b->header.destroy.routine = rt::vekglibRoutine(rt::kMsgBufferDestroy);
  b->views.construct(10);
  b->one = 1;
  b->number = uint16_t(number);
  b->section.construct(sectionName(number).c_str());
  for (int c = 0; c < 4; ++c) {
    b->capacity[c] = s.capacity[c];
    b->rings[c].array.header.construct();
    // One 4-byte offset per slot, so a capacity of 200 takes 800 bytes. The zeroing matters: a 0
    // tells readers and destroyBuffer that the slot is empty.
    auto* ring = static_cast<uint32_t*>(vek::rt::sharedNew(uint32_t(s.capacity[c]) * 4u));
    std::memset(ring, 0, size_t(s.capacity[c]) * 4u);
    b->rings[c].array.elements = sharedOffset(ring);
    b->rings[c].array.inUse = b->rings[c].array.allocated = s.capacity[c];
    b->saveName[c].construct();
  }
  b->viewerStarts = -1;
  // No lock is needed yet, as no one else can reach the buffer before the exchange below.
  applySettings(b, s);
  if (atomic::compareExchange(w, sharedOffset(b), 0u) != 0u) SharedObjRelease(&b->header);  // another was faster
  return true;
}

// Writes the message to the buffer's log file if its category is saved entirely, or if the saved
// name equals its client or sender title. The filter is settled before any lock is taken, so
// messages that are not saved hold up no one.
void save(int number, const MsgRecord& message) {
  CRealTimeBuffer* b = find(number);
  if (!b) return;
  const uint32_t category = message.category();
  if (category > 3) return;
  // The filter is read without the buffer's lock: the mask is one word and the name a copy; a
  // change of the settings meanwhile takes effect from the next message on.
  bool taken = (atomic::load(&b->saveAllMask) & (1u << category)) != 0;
  // The unlocked look at the name's text offset spares the copy when no name is set.
  if (!taken && __atomic_load_n(&b->saveName[category].chars, __ATOMIC_RELAXED) != 0) {
    const std::string name = msgsystem::textOf(b->saveName[category]);
    taken = !name.empty() && (locale::equal(name.c_str(), msgsystem::textOf(message.clientTitle).c_str()) ||
                              locale::equal(name.c_str(), msgsystem::textOf(message.fromTitle).c_str()));
  }
  if (!taken) return;
  SharedObjGuard g(b->header);
  std::lock_guard<std::mutex> l(logLock);
  // The file is made at the first saved message of this process and kept until releaseAll. If it
  // cannot be made, this message is not logged and the next one tries again.
  if (!logFiles[number]) {
    const std::string title = titleOf(number);
    const std::string header = "\tMessages for buffer \"" + title + "\" from computer " + platform::computerName() +
                               "\r\n" + msgsystem::kMsgLineHeader + "\r\n";
    logFiles[number] =
        vek::files::newSharedObjectLogFile(&b->header, cp::ansiToWide(title).c_str(), cp::ansiToWide(header).c_str(),
                                           b->saveDeleteTime, b->saveTimePerFile, 0);
  }
  if (logFiles[number]) logFiles[number]->WriteLine(cp::ansiToWide(msgsystem::msgRecordLine(message)).c_str());
}

namespace {

struct ReleaseRecord {
  void operator()(MsgRecord* m) const { release(m); }
};
using RecordRef = std::unique_ptr<msgsystem::MsgRecord, ReleaseRecord>;

// The lock that serialises whole adds, given up also when the add fails part-way.
class AddLock {
 public:
  explicit AddLock(const CRealTimeBuffer* b) : name_(addLockName(b)) { vek::rt::lockSharedOffset(name_, -1); }
  ~AddLock() { vek::rt::unlockSharedOffset(name_); }
  AddLock(const AddLock&) = delete;
  AddLock& operator=(const AddLock&) = delete;

 private:
  uint32_t name_;
};

}  // namespace

// Puts one message into its ring and tells the views. The record is prepared before the locks, the
// viewer is started under the add lock alone, and only the ring change and the notifications need
// the buffer's lock as well.
void add(int number, MsgRecord& message, bool keepItself) {
  CRealTimeBuffer* b = find(number);
  if (!b) return;
  const uint32_t category = message.category();
  // What the ring will hold, made before the locks are taken: the record itself or a copy.
  RecordRef kept;
  if (category <= 3) {
    // The reference taken here is the one the ring will own; a copy comes with its own.
    if (keepItself) msgsystem::addRef(&message);
    kept.reset(keepItself ? &message : MsgRecord::copyOf(message));
  }
  RecordRef replaced;  // the slot's earlier record, let go once the locks are free
  bool empty = false;
  {
    AddLock whole(b);
    // The viewer is started only when no exclusive view is connected and the message is bad
    // enough. Severity needs the function because category numbers are not ordered by it. The
    // viewerStarting flag keeps an add made during the start from starting another.
    if (!b->exclusiveView && !atomic::load(reinterpret_cast<volatile uint32_t*>(&b->viewerStarting)) && category <= 3 &&
        (b->autoStartCategory < 0 || msgsystem::categoryIsWorseOrEqual(int32_t(category), b->autoStartCategory))) {
      atomic::store(reinterpret_cast<volatile uint32_t*>(&b->viewerStarting), 1u);
      startViewer(b);
      atomic::store(reinterpret_cast<volatile uint32_t*>(&b->viewerStarting), 0u);
    }
    SharedObjGuard g(b->header);
    if (!kept) {
      rt::internalAssert(
          rt::internalErrorText("CRealTimeBuffer::Add", "Incoming message belongs to unknown category!"));
    } else {
      ++b->added[category];
      uint32_t* ring = slots(b, int(category));
      uint32_t& slot = ring[b->writePosition[category]];
      // The slot's earlier record may still be read by the put that stored it: it is let go,
      // never changed in place.
      replaced.reset(msgsystem::msgRecord(atomic::exchange(&slot, sharedOffset(kept.release()))));
      // Needs no reference of its own: the record written last is still in its ring until a later
      // add, which also moves this on.
      b->newest = slot;
      // With capacity 200, position 199 is followed by 0.
      b->writePosition[category] = (b->writePosition[category] + 1) % uint32_t(b->capacity[category]);
      uint32_t failed = 0;
      // Views come and go only under the buffer's lock, held here: the count needs no map lock.
      uint32_t position = b->views.count > 0 ? kSharedMapStart : 0;
      // A view that cannot be told is only remembered here, so the map does not lose an entry in
      // the middle of the walk. If several fail, the last is dropped now and the others when they
      // fail at a later add.
      while (position) {
        uint32_t key = 0, value = 0;
        b->views.nextAssoc(position, key, value);
        if (MsgBufferView* v = viewAt(value))
          if (!notify(b, v, value, int(category))) failed = value;
      }
      if (failed) empty = dropView(b, failed);
    }
  }
  // Done after both locks are given up, since the release can free the buffer that holds them.
  if (empty) discard(number, b);
}

// Only zeroes the words, including the unused entry 0. Unlike releaseAll it gives up no reference,
// so buffers still listed would be lost.
void clearTable() {
  for (int n = 0; n <= kLastBuffer; ++n)
    if (rt::LibSharedBlock* block = rt::libSharedBlock()) atomic::store(&block->messageBuffers[n], 0u);
}

// The log files go first, as they were created on the buffers' headers. Each word is exchanged for
// 0, so the table's reference to a buffer is released once even if another process does the same.
void releaseAll() {
  {
    std::lock_guard<std::mutex> l(logLock);
    for (VEKlib::ILogToFile*& f : logFiles)
      if (f) f->Release(), f = nullptr;
  }
  for (int n = kFirstBuffer; n <= kLastBuffer; ++n)
    if (volatile uint32_t* w = tableWord(n))
      if (uint32_t b = atomic::exchange(w, 0u)) SharedObjRelease(sharedAddress<SharedObjectHeader>(b));
}

void registerRoutines() { registerSharedRoutine(rt::vekglibRoutine(rt::kMsgBufferDestroy), destroyBuffer); }

// The total over all categories, not what the rings still hold: 350 errors in a ring of 200 count
// as 350.
uint32_t addedCount(int number) {
  CRealTimeBuffer* b = find(number);
  if (!b) return 0;
  SharedObjGuard g(b->header);
  return b->added[0] + b->added[1] + b->added[2] + b->added[3];
}

// The text is copied under the lock, because the next add may let the record go.
std::string newestText(int number) {
  CRealTimeBuffer* b = find(number);
  if (!b) return "";
  SharedObjGuard g(b->header);
  msgsystem::MsgRecord* newest = msgsystem::msgRecord(b->newest);
  return newest ? msgsystem::textOf(newest->text) : std::string();
}

// Makes the buffer if it does not exist. The value lasts until refreshViewSettings replaces it
// with the one from the Ini file.
void setForceInteractivity(int number, bool on) {
  if (!create(number)) return;
  if (CRealTimeBuffer* b = find(number)) b->forceInteractivity = on ? 1 : 0;
}

// The steps have an order: the local entry exists before the window is connected, and the view
// enters the map last, all under the buffer's lock, so an add never meets a view whose callback
// cannot be found yet.
int32_t registerView(VEKVMsgCallback callback, int32_t buffer, uint32_t* view, intptr_t userData, uint32_t flags) {
  if (view) *view = 0;
  const int number = validNumber(buffer);
  if (!number) {
    rt::internalAssert(rt::inputErrorText("VEKVMsgRegView", "Buffer must be between 1 and 15!"));
    return 0;
  }
  vek::rt::syncThread();
  return rt::guarded(0, [&] {
    if (!create(number)) return 0;
    CRealTimeBuffer* b = find(number);
    // A view that asks for neither kind is an additional one; only a purely exclusive view is
    // turned away when another holds that place.
    if (!(flags & VEK_VIEW_EXCLUSIVE)) flags |= VEK_VIEW_ADDITIONAL;
    if (!(flags & VEK_VIEW_ADDITIONAL) && b->exclusiveView) {
      rt::putLibraryMessage(("Another View is connected to the buffer number " + std::to_string(number)).c_str(),
                            (flags & 0xA0000003u) | 0x20000003u);
      return 0;
    }
    SharedObjGuard g(b->header);
    auto* v = static_cast<MsgBufferView*>(vek::rt::sharedNew(sizeof(MsgBufferView)));
    std::memset(static_cast<void*>(v), 0, sizeof *v);
    v->header.construct();
    v->buffer = vek::sharedOffset(b);
    // In category order: information, index 2, is off until setViewFilter turns it on.
    const char* filters[4] = {kAll, kAll, kNone, kAll};
    for (int c = 0; c < 4; ++c) v->filter[c].construct(filters[c]);
    v->flags = flags;
    v->ownerPid = vek::platform::currentProcessId();
    v->ownerStart = uint32_t(vek::platform::processStartTime(v->ownerPid));
    const uint32_t offset = vek::sharedOffset(v);
    {
      std::lock_guard<std::mutex> l(localLock);
      localViews()[offset] = {callback, userData, flags};
    }
    vek::loops::callbackForNewMsg(&v->window, &v->message, viewMessage);
    {
      SharedObjGuard m(b->views.header);
      *b->views.findOrInsert(offset) = offset;
    }
    // The view that registers is counted as the viewer being waited for: 0 goes back to -1, and a
    // later add may start a viewer again.
    if (b->viewerStarts >= 0)
      vek::platform::atomic::fetchAdd(reinterpret_cast<volatile uint32_t*>(&b->viewerStarts), uint32_t(-1));
    if (flags & VEK_VIEW_EXCLUSIVE) b->exclusiveView = offset;
    if (view) *view = offset;
    return -1;
  });
}

int32_t unregisterView(uint32_t view) {
  MsgBufferView* v = checkedView(view, "VEKVMsgUnRegView");
  if (!v) return 0;
  vek::rt::syncThread();
  return rt::guarded(0, [&] {
    CRealTimeBuffer* b = bufferOf(v);
    bool empty = false;
    {
      SharedObjGuard g(b->header);
      empty = dropView(b, view);
    }
    // The lock's scope has to end first, because discarding may free the buffer together with its
    // lock.
    if (empty) discard(b->number, b);
    return -1;
  });
}

int32_t readViewMessage(uint32_t view, bool fromStart, int16_t* category, const char** text, const char** threadName,
                        const char** clientTitle, const char** fromTitle, void* time, int16_t* code, uint32_t flags,
                        const char* function) {
  return readMessage(view, fromStart, category, text, threadName, clientTitle, fromTitle, time, code, flags, function);
}

// Applies to messages already waiting as well, since nextUnread compares with the filter only when
// it reads.
int32_t setViewFilter(uint32_t view, int32_t category, const char* filter) {
  MsgBufferView* v = checkedView(view, "VEKVMsgSetView");
  if (!v || category < 0 || category > 3) return 0;
  vek::rt::syncThread();
  SharedObjGuard g(bufferOf(v)->header);
  v->filter[category].assign(filter ? filter : kAll);
  return -1;
}

// Walks the machine-wide client list on from the view's position (a count of the entries already
// passed, so a client that goes away in between cannot leave it dangling) to the next client that
// puts into the view's buffer; -1 with its title, 0 at the end.
int32_t nextClient(uint32_t view, bool fromStart, std::string& title, const char* function) {
  title.clear();
  MsgBufferView* v = checkedView(view, function);
  if (!v) return 0;
  vek::rt::syncThread();
  return rt::guarded(0, [&] {
    rt::LibSharedBlock* block = rt::libSharedBlock();
    if (!block) return 0;
    // Entries of ended processes are cleared before the list is locked and walked.
    msgsystem::sweepEndedProcesses();
    const uint32_t number = bufferOf(v)->number;
    vek::SharedList& list = block->messageClients;
    SharedObjGuard g(list.header);
    if (fromStart) v->clientPosition = 0;
    uint32_t index = 0;
    for (vek::SharedListNode* n = list.first(); n; n = list.next(n), ++index) {
      if (index < v->clientPosition) continue;
      const msgsystem::CVEKmsgClient* c = msgsystem::msgClient(n->value);
      if (!c || ((c->attributes & MsgAttrBuffer) >> 4) != number) continue;
      // The next call starts behind this entry: with matches at indexes 2 and 5, the first call
      // stores 3 and the second finds 5 and stores 6.
      v->clientPosition = index + 1;
      title = msgsystem::textOf(c->title);
      return -1;
    }
    // Stands at the end of the list, so repeated calls keep giving 0 until an entry is added
    // behind it or fromStart is set.
    v->clientPosition = index;
    return 0;
  });
}

// The file is read before the lock is taken, so puts do not wait for it. The ring sizes stay as
// they were at creation.
int32_t refreshViewSettings(uint32_t view) {
  MsgBufferView* v = checkedView(view, "VEKVMsgRefreshIniSettings");
  if (!v) return 0;
  vek::rt::syncThread();
  CRealTimeBuffer* b = bufferOf(v);
  const BufferSettings s = readSettings(b->number);
  SharedObjGuard g(b->header);
  applySettings(b, s);
  return -1;
}

int32_t clearBuffer(int32_t buffer) {
  if (buffer < kFirstBuffer || buffer > kLastBuffer) {
    rt::internalAssert(rt::inputErrorText("VEKVMsgClearBuffer", "Buffer must be between 1 and 15!"));
    return 0;
  }
  vek::rt::syncThread();
  CRealTimeBuffer* b = find(buffer);
  if (!b) return 0;
  SharedObjGuard g(b->header);
  // Positions and unread counts must be reset together under the lock: with position 5 and 3
  // unread the messages are in slots 2 to 4, but with position 0 the same count would point to the
  // ring's last three slots.
  for (uint32_t& w : b->writePosition) w = 0;
  uint32_t position = b->views.startPosition();
  while (position) {
    uint32_t key = 0, value = 0;
    b->views.nextAssoc(position, key, value);
    if (MsgBufferView* v = viewAt(value))
      for (int32_t& u : v->unread) u = 0;
  }
  return -1;
}

// Fills four values in category order. A thread without a buffer gets the fixed defaults, and they
// also remain when the buffer cannot be made, though the result is then 0.
int32_t viewedCategories(int32_t* viewed) {
  if (!viewed) return 0;
  vek::rt::syncThread();
  const uint32_t thread = vek::msgsystem::currentThreadOffset();
  const int number = int(((thread ? vek::msgsystem::msgThread(thread)->attributes : 0u) & MsgAttrBuffer) >> 4);
  const int32_t unviewed[4] = {1, 0, 0, 1};  // errors and critical errors count as seen
  for (int c = 0; c < 4; ++c) viewed[c] = unviewed[c];
  if (!number) return -1;
  return rt::guarded(0, [&] {
    if (!create(number)) return 0;
    CRealTimeBuffer* b = find(number);
    std::string title;
    if (msgsystem::CVEKmsgThread* t = msgsystem::msgThread(thread))
      if (msgsystem::CVEKmsgClient* client = msgsystem::msgClient(msgsystem::clientOf(*t)))
        title = msgsystem::textOf(client->title);
    // From here the views alone decide; a value is only ever raised to 1, so one matching view
    // among several is enough.
    for (int32_t& v : std::span<int32_t>(viewed, 4)) v = 0;
    SharedObjGuard g(b->header);
    uint32_t position = b->views.startPosition();
    while (position) {
      uint32_t key = 0, value = 0;
      b->views.nextAssoc(position, key, value);
      if (MsgBufferView* v = viewAt(value))
        for (int c = 0; c < 4; ++c) {
          const std::string filter = msgsystem::textOf(v->filter[c]);
          // A view counts when it shows everything or just the calling thread's own client. The
          // test for an empty title keeps an empty filter from matching a thread without a client.
          if (vek::locale::equal(filter.c_str(), kAll) ||
              (!title.empty() && vek::locale::equal(filter.c_str(), title.c_str())))
            viewed[c] = 1;
        }
    }
    return -1;
  });
}

}  // namespace vek::msgbuffers

namespace vek::startup {

// The message system reaches this folder only through these two tables, so a changed signature in
// buffer_table.h has to match the hook's type here.
void messageBufferHooks() {
  namespace own = msgbuffers;
  msgsystem::msgbuf::BufferHooks buffers;
  buffers.exists = &own::exists;
  buffers.forceInteractivity = &own::forceInteractivity;
  buffers.create = &own::create;
  buffers.save = &own::save;
  buffers.add = &own::add;
  buffers.clearTable = &own::clearTable;
  buffers.releaseAll = &own::releaseAll;
  buffers.registerRoutines = &own::registerRoutines;
  buffers.addedCount = &own::addedCount;
  buffers.newestText = &own::newestText;
  buffers.setForceInteractivity = &own::setForceInteractivity;
  msgsystem::msgbuf::installBufferHooks(buffers);
  msgsystem::msgbuf::installDumpHooks({&own::dumpBuffers, &own::dumpedMessageLine});
}

}  // namespace vek::startup
