// The tool's end of a session link: the requests it encodes, the callbacks it decodes, the echo
// waits, the handshake with the server, and VEKcomGetStaticRoute.
#include "comclient/session_link_tool.h"

#include <cstring>
#include <map>
#include <string>

#include "comclient/request_queue.h"
#include "msgsystem/msg_assert.h"
#include "msgsystem/msg_system.h"
#include "platform/process.h"
#include "platform/thread_local_key.h"
#include "runtime/locks.h"
#include "runtime/shared_heap.h"
#include "vekglib/locks.h"
#include "vekglib/messages.h"
#include "vekglib/shared_heap.h"
#include "vekglib/tls.h"

namespace vek::link {
namespace {

// Turns calls on the tool's interface into records for the outgoing ring, and records from the
// incoming ring into calls on the tool's callbacks. connect() creates the link, queues the first
// records and submits a request block that tells the server where the rings are; the caller gets
// the client only if the server accepts. Calls that must not return before their answers have
// arrived send an echo behind the request and pump messages until it comes back, which relies on
// the server answering in order. Open waits share one table, guarded by the incoming buffer's
// lock.
constexpr int32_t kCodeSessionLink = 8;
constexpr uint32_t kLockWait = -1;

std::u16string_view view(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

}  // namespace

// Reads the fields in the record's order and tests shortRecord() after the last one, so that a
// callback is not made with half-read values. The texts are locals of this function: a callback
// that needs them later must copy them.
void decodeCallback(const uint8_t* data, uint32_t length, IVEKscanCallbacks& to) {
  RecordReader r(data, length);
  const uint16_t code = r.u16();
  if (r.shortRecord()) return;
  switch (code) {
    case kReportFlag: {
      const uint8_t f = r.u8();
      if (!r.shortRecord()) to.ReportFlag(f != 0);
      return;
    }
    case kReportFlagText: {
      const uint8_t f = r.u8();
      const std::u16string text = r.text();
      if (!r.shortRecord()) to.ReportFlagText(f != 0, text.c_str());
      return;
    }
    case kEchoCallback: {
      const uint32_t w1 = r.u32();
      // The second word is optional: a record that ends after the first gives 0 here instead of
      // being dropped as short.
      const uint32_t w2 = r.remaining() >= 4 ? r.u32() : 0;
      if (!r.shortRecord()) to.Echo(w1, w2);
      return;
    }
    case kChannel: {
      const uint8_t type = r.u8();
      uint32_t second = 0;
      const uint32_t channel = r.tag(&second);
      const std::u16string name = r.counted();
      const std::u16string attributes = r.counted();
      if (!r.shortRecord()) to.Channel(channel, second, type, name.c_str(), attributes.c_str());
      return;
    }
    case kCreatePortAck: {
      uint32_t request2 = 0;
      const uint32_t request1 = r.tag(&request2);
      const uint32_t port = r.tag();
      const uint8_t success = r.u8();
      const std::u16string text = r.text();
      if (!r.shortRecord()) to.CreatePortAck(request1, request2, port, success, text.c_str());
      return;
    }
    // Both codes carry the same fields, but the callbacks take them in a different order: detail
    // is the fourth argument of a new connection and the second of a status change.
    case kCallStatusChange:
    case kNewConnection: {
      const uint32_t modem = r.tag();
      const uint8_t detail = r.u8();
      const uint8_t pla = r.u8();
      const uint8_t ela = r.u8();
      const std::u16string text = r.text();
      if (r.shortRecord()) return;
      if (code == kNewConnection)
        to.NewConnection(modem, pla, ela, detail, text.c_str());
      else
        to.CallStatusChange(modem, detail, pla, ela, text.c_str());
      return;
    }
    case kChannelOfController: {
      const uint8_t pla = r.u8();
      const uint8_t ela = r.u8();
      uint32_t second = 0;
      const uint32_t channel = r.tag(&second);
      if (!r.shortRecord()) to.ChannelOfController(pla, ela, channel, second);
      return;
    }
    case kPortEnum: {
      const uint32_t port = r.tag();
      uint32_t second = 0;
      const uint32_t channel = r.tag(&second);
      const uint8_t pla = r.u8();
      const uint8_t ela = r.u8();
      const std::u16string text = r.text();
      if (!r.shortRecord()) to.PortEnum(port, channel, second, pla, ela, text.c_str());
      return;
    }
    case kStaticRoute: {
      const uint8_t pla = r.u8();
      const uint8_t ela = r.u8();
      const uint8_t type = r.u8();
      // The record holds the address ahead of the channel, while the callback takes it after; the
      // reads have to keep the record's order.
      const std::u16string address = r.counted();
      uint32_t second = 0;
      const uint32_t channel = r.tag(&second);
      const std::u16string portText = r.counted();
      const uint32_t port = r.tag();
      if (!r.shortRecord()) to.StaticRoute(pla, ela, type, channel, second, address.c_str(), port, portText.c_str());
      return;
    }
    default: return;  // other codes are not for the tool
  }
}

// An overflow is not reported here; send() finds it and refuses the record.
RecordWriter encodePortRequest(uint16_t code, uint32_t channel, uint32_t channelWord2, uint32_t request1,
                               uint32_t request2, uint8_t pla, uint8_t ela, const char16_t* text1,
                               const char16_t* text2, const char16_t* text3) {
  RecordWriter w(code);
  w.tag(channel, channelWord2).tag(request1, request2).u8(pla).u8(ela);
  w.counted(view(text1), true).counted(view(text2), true).counted(view(text3), true);
  return w;
}

// Each record repeats the port, so that it can be handled by itself. With 505 entries a record,
// 1200 entries give records of 505, 505 and 190; a count of 0 gives none.
std::vector<RecordWriter> encodeRoutes(uint16_t code, uint32_t port, uint32_t count, const uint16_t* entries) {
  std::vector<RecordWriter> records;
  for (uint32_t at = 0; at < count; at += kRoutesPerRecord) {
    // The reference holds only until the next emplace_back, which may move the records.
    RecordWriter& w = records.emplace_back(code);
    w.tag(port);
    const uint32_t n = count - at < kRoutesPerRecord ? count - at : kRoutesPerRecord;
    for (uint32_t i = 0; i < n; ++i) w.u16(entries[at + i]);
  }
  return records;
}

// ---- the tool end ----

CVEKscanClient::CVEKscanClient(PipeLinkBlock* link, IVEKscanCallbacks* callbacks)
    : CServerPipeConnection(link), ComObject(IID_IVEKscanAPI), callbacks_(callbacks) {}

// Leaves the main loop first, so that no signal reaches an object whose derived part is already
// destroyed. The table is cleared while the link still exists, because its lock is named by a
// buffer inside the link, which the base destructor lets go of.
CVEKscanClient::~CVEKscanClient() {
  unregister();
  if (link() && vek::rt::lockSharedOffset(sharedOffset(incoming()), kLockWait)) {
    waits_.clear();
    vek::rt::unlockSharedOffset(sharedOffset(incoming()));
  }
}

uint32_t CVEKscanClient::AddRef() { return CPipeConnection::AddRef(); }
uint32_t CVEKscanClient::Release() { return CPipeConnection::Release(); }

// Waits for space in the ring if need be. Deferring puts off only the wake-up: the record is in
// the ring at once, and a Send that finds the ring full wakes the server for what is pending.
bool CVEKscanClient::send(const RecordWriter& w, bool defer) {
  if (w.overflowed()) return false;
  return Send(w.data(), w.size(), true, defer || hold_.load() != 0);
}

bool CVEKscanClient::EndSession() { return send(RecordWriter(kEndSession)); }

bool CVEKscanClient::SetMsgAttrib(uint32_t thread) {
  // The record carries a reference to the thread, taken before sending because the server may read
  // the record as soon as it is committed. A failed send gives it back.
  if (thread) vek::msgsystem::addRefThread(thread);
  const bool sent = send(RecordWriter(kSetMsgAttrib).u32(thread));
  if (!sent && thread) vek::msgsystem::releaseThread(thread);
  return sent;
}

bool CVEKscanClient::Echo(uint32_t word1, uint32_t word2) {
  return send(RecordWriter(kEchoRequest).u32(word1).u32(word2));
}

// The request is deferred because the echo right behind it wakes the server for both.
bool CVEKscanClient::GetAllChannels() { return send(RecordWriter(kGetAllChannels), true) && echoWait(); }

bool CVEKscanClient::CreatePort(uint32_t channel, uint32_t channelWord2, uint32_t request1, uint32_t request2,
                                uint8_t pla, uint8_t ela, const char16_t* text1, const char16_t* text2,
                                const char16_t* text3) {
  return send(encodePortRequest(kCreatePort, channel, channelWord2, request1, request2, pla, ela, text1, text2, text3));
}

bool CVEKscanClient::AddRefPort(uint32_t port) { return send(RecordWriter(kAddRefPort).tag(port)); }
bool CVEKscanClient::ReleasePort(uint32_t port) { return send(RecordWriter(kReleasePort).tag(port)); }

// Only the last record asks for a wake-up, so a list of three records need not wake the server
// three times. If a send fails, the records before it are already in the ring. A count of 0 sends
// nothing and succeeds.
bool CVEKscanClient::sendRoutes(uint16_t code, uint32_t port, uint32_t count, const uint16_t* entries) {
  if (count && !entries) return false;
  const std::vector<RecordWriter> records = encodeRoutes(code, port, count, entries);
  for (size_t i = 0; i < records.size(); ++i)
    if (!send(records[i], i + 1 < records.size())) return false;
  return true;
}

bool CVEKscanClient::AddDynamicRoute(uint32_t port, uint32_t count, const uint16_t* entries) {
  return sendRoutes(kAddDynamicRoute, port, count, entries);
}

bool CVEKscanClient::RemoveDynamicRoute(uint32_t port, uint32_t count, const uint16_t* entries) {
  return sendRoutes(kRemoveDynamicRoute, port, count, entries);
}

bool CVEKscanClient::GetChannelOfController(uint8_t pla, uint8_t ela) {
  return send(RecordWriter(kGetChannelOfController).u8(pla).u8(ela));
}

bool CVEKscanClient::Call(uint32_t channel, uint32_t channelWord2, uint32_t request1, uint32_t request2, uint8_t pla,
                          uint8_t ela, const char16_t* number, const char16_t* password, const char16_t* station) {
  return send(encodePortRequest(kCall, channel, channelWord2, request1, request2, pla, ela, number, password, station));
}

bool CVEKscanClient::Break(uint8_t pla, uint8_t ela, uint32_t modem) {
  return send(RecordWriter(kBreak).u8(pla).u8(ela).tag(modem));
}

bool CVEKscanClient::Activate() { return send(RecordWriter(kActivate)); }
bool CVEKscanClient::Deactivate() { return send(RecordWriter(kDeactivate)); }

// Holds nest: after two of them the first Unhold() returns 1 and wakes nobody, the second returns
// 0 and wakes the server.
int32_t CVEKscanClient::Hold() { return hold_.fetch_add(1) + 1; }

int32_t CVEKscanClient::Unhold() {
  const int32_t now = hold_.fetch_sub(1) - 1;
  if (now == 0) Send(nullptr, 0, false, false);  // wakes the server for what was held
  return now;
}

bool CVEKscanClient::GetAllConnectedPorts(uint8_t kind) {
  return send(RecordWriter(kGetAllConnectedPorts).u8(kind)) && echoWait();
}

bool CVEKscanClient::GetStaticRoute(uint8_t pla, uint8_t ela) {
  return send(RecordWriter(kGetStaticRoute).u8(pla).u8(ela));
}

// OnRecord() sets the flag when the main loop drains the incoming ring during pumpWhileWaiting().
// Callbacks run in that time too and may start waits of their own, so several numbers can be open
// at once.
bool CVEKscanClient::echoWait() {
  // The echo names its wait by a number of this link (not by an address, which the server could
  // otherwise make this process write to): only a number in the table sets a flag.
  volatile bool done = false;
  const uint32_t lock = sharedOffset(incoming());
  uint32_t token = 0;
  if (!vek::rt::lockSharedOffset(lock, kLockWait)) return false;
  // Passes over 0, which getStaticRoute() uses for its own echo, and numbers still open after the
  // counter has wrapped: 0xFFFFFFFF is followed by 0, which is refused, and then by 1.
  do token = ++nextToken_;
  while (token == 0 || waits_.count(token));
  // Entered before the echo is sent; an answer whose number is not yet in the table would go to
  // the callbacks and the wait would miss it.
  waits_[token] = &done;
  vek::rt::unlockSharedOffset(lock);
  bool answered = Echo(token, 0);
  // A failed send skips the loop. The server is looked up in rounds 255, 511 and so on, not in
  // each.
  for (uint32_t round = 0; answered && !done; ++round) {
    pumpWhileWaiting(round);
    // A server that has gone never answers.
    if ((round & 255) == 255 && (!link() || !peerHolds(*link(), kToolEnd))) answered = false;
  }
  // Needed after a failed echo too, since the entry points to a flag on this stack frame. An
  // answer that comes later finds no entry and goes to the callbacks.
  if (vek::rt::lockSharedOffset(lock, kLockWait)) {
    waits_.erase(token);
    vek::rt::unlockSharedOffset(lock);
  }
  return answered;
}

void CVEKscanClient::OnRecord(const uint8_t* data, uint32_t length) {
  // The code takes two bytes, low byte first, and the number four more, so 6 bytes are the least
  // that can name a wait.
  if (length >= 6 && data[0] == kEchoCallback && data[1] == 0) {
    uint32_t w1 = 0;
    std::memcpy(&w1, data + 2, 4);
    const uint32_t lock = sharedOffset(incoming());
    bool waited = false;
    if (vek::rt::lockSharedOffset(lock, kLockWait)) {
      const auto it = waits_.find(w1);
      if (it != waits_.end()) {
        *it->second = true;
        waited = true;
      }
      vek::rt::unlockSharedOffset(lock);
    }
    if (waited) return;
  }
  // Reached with the lock released, so a callback may start an echo wait, which takes the same
  // lock. Echoes with numbers not in the table arrive here as well.
  if (callbacks_) decodeCallback(data, length, *callbacks_);
}

void CVEKscanClient::reclaimUnsent() {
  // Nobody takes the records any more: the references that SetMsgAttrib records carry go back.
  PipeLinkBlock* l = link();
  // While the server holds its end it may still read these records, and the references in them are
  // then its to release.
  if (!l || (__atomic_load_n(&l->ends, __ATOMIC_SEQ_CST) & kServerEnd)) return;
  uint8_t record[kRecordCapacity];
  uint32_t length = 0;
  while (ringGet(*outgoing(), record, sizeof record, length)) {
    // Two bytes of code and four of thread offset make 6. Records of other codes are taken out and
    // dropped.
    if (length == 6 && record[0] == kSetMsgAttrib && record[1] == 0) {
      uint32_t thread = 0;
      std::memcpy(&thread, record + 2, 4);
      if (thread) vek::msgsystem::releaseThread(thread);
    }
  }
}

// The caller owns the returned client and gives it back with Release(). The callbacks are kept as
// a plain pointer and must outlive it.
IVEKscanAPI* connect(IVEKscanCallbacks* callbacks, uint8_t kind) {
  const char* failure = kind ? "Could not create a CVEKscanClient" : "Could not create a CVEKcomClientConnection";
  PipeLinkBlock* l = newPipeLink();
  if (!l) {
    vek::msgsystem::assertMessage(failure, 0);
    return nullptr;
  }
  // From here the client holds the tool's end of the link, so the failures below need only
  // Release() it.
  CVEKscanClient* client = new CVEKscanClient(l, callbacks);
  if (!client->usable()) {
    vek::msgsystem::assertMessage(failure, 0);
    client->Release();
    return nullptr;
  }
  VEKcrtb* b = nullptr;
  try {
    b = static_cast<VEKcrtb*>(vek::rt::sharedNew(sizeof(VEKcrtb)));
  } catch (const rt::SharedHeapExhausted&) {
    client->Release();
    return nullptr;
  }
  std::memset(static_cast<void*>(b), 0, sizeof(VEKcrtb));
  b->Kind = com::kKindPolled;
  b->State = com::kStateIssued;
  b->Tries = 5;
  b->Window = com::kWakeWhenAsked;
  b->WParam = platform::currentThreadId();
  b->MsgThread = vek::msgsystem::currentThreadOffset();  // no reference: the block is freed directly
  // The code below fills 12 of the 16 bytes: incoming offset, outgoing offset and process id. The
  // last four stay 0 from the memset.
  b->ReqLen = 16;
  // Offsets into the shared heap, since addresses of this process would mean nothing to the
  // server. claimPipeLink() checks that both belong to one link and that the process id is that of
  // its tool.
  const uint32_t in = sharedOffset(client->incoming()), out = sharedOffset(client->outgoing());
  const uint32_t pid = platform::currentProcessId();
  std::memcpy(b->Data, &in, 4);
  std::memcpy(b->Data + 4, &out, 4);
  std::memcpy(b->Data + 8, &pid, 4);

  client->SetMsgAttrib(vek::msgsystem::defaultThreadOffset());
  const uint8_t hello[4] = {uint8_t(kHello), 0, kind, 0};
  client->Send(hello, sizeof hello, true, false);

  // A server that ends without serving the handshake leaves it to the watch of issued blocks,
  // which ends it with error 2.
  com::submit(sharedOffset(b), *b, kCodeSessionLink, true);
  com::waitUntilDone(*b);
  // Data held the request until the answer replaced it, and a block ended by the watch still has
  // the request there, so Data[0] counts only when ComErr is 0.
  const bool accepted = b->ComErr == 0 && b->Data[0] != 0;
  b->MsgThread = 0;
  // Must come before the block is freed, because the watch reads the state of each block it still
  // lists.
  com::forgetIssued(sharedOffset(b));
  vek::rt::sharedDelete(b);
  if (!accepted) {
    // Before Release(), which lets go of the link and with it the ring that is read here.
    client->reclaimUnsent();
    client->Release();
    return nullptr;
  }
  return client;
}

// ---- VEKcomGetStaticRoute ----

namespace {

/// {66F8E5F5-C7CC-4395-91F7-ADCF6437B8A8}
constexpr GUID IID_CHelperVEKcomConnection = {
    0x66F8E5F5, 0xC7CC, 0x4395, {0x91, 0xF7, 0xAD, 0xCF, 0x64, 0x37, 0xB8, 0xA8}};

/// Lives on the caller's stack.
class CHelperVEKcomConnection final : public CScanCallbacksIgnored {
 public:
  CHelperVEKcomConnection() : CScanCallbacksIgnored(IID_CHelperVEKcomConnection) {}
  void Echo(uint32_t word1, uint32_t) override {
    if (word1 == kToken) echoed = true;
  }
  void StaticRoute(uint8_t, uint8_t, uint8_t type, uint32_t channel, uint32_t, const char16_t* address, uint32_t,
                   const char16_t* port) override {
    // The texts are copied because the pointers are valid only during the callback.
    publicType = type;
    channelTag = channel;
    addressText = view(address);
    portText = view(port);
  }

  /// The echo that closes the wait: 0, a number the tool end's own waits never use.
  static constexpr uint32_t kToken = 0;
  bool echoed = false;
  // Stays 4 if the echo comes back without a route before it; getStaticRoute() reports that as not
  // found, just like a 4 sent by the server.
  uint8_t publicType = 4;
  uint32_t channelTag = 0;
  std::u16string addressText;
  std::u16string portText;
};

}  // namespace

// Opens a session for this one question and closes it again. Without a link the outputs keep the
// caller's values; otherwise they are filled even when the result is false.
bool getStaticRoute(uint8_t pla, uint8_t ela, int16_t& publicType, std::u16string& address, std::u16string& port) {
  CHelperVEKcomConnection helper;
  IVEKscanAPI* api = connect(&helper, 0);
  if (!api) return false;
  // Holds because connect() returns no other class; the cast is needed to reach link().
  CVEKscanClient* client = static_cast<CVEKscanClient*>(api);
  // The echo goes behind the route request, so its return means that the route, if any, has been
  // delivered. Sent directly, not through echoWait(), it has no entry in the table, and OnRecord()
  // hands it to the helper.
  bool answered = api->GetStaticRoute(pla, ela) && api->Echo(CHelperVEKcomConnection::kToken, 0);
  for (uint32_t round = 0; answered && !helper.echoed; ++round) {
    pumpWhileWaiting(round);
    if ((round & 255) == 255 && (!client->link() || !peerHolds(*client->link(), kToolEnd))) answered = false;
  }
  // The session ends here, so that the server lets go of its end at once.
  api->EndSession();
  // The client keeps a pointer to the helper on this stack frame, so it has to be released before
  // the function returns.
  api->Release();
  publicType = helper.publicType;
  address = helper.addressText;
  port = helper.portText;
  return answered && helper.publicType != 4;
}

}  // namespace vek::link
