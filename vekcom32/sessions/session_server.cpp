// The server's end of a session link: handshake, requests decoded into the server's callbacks,
// replies encoded for the tool, the client's death, and the link's log lines.
#include "sessions/session_server.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "lines/lines.h"
#include "vekglib/messages.h"
#include "vekglib/shared_heap.h"

namespace vek::server {
namespace {

using link::RecordReader;
using link::RecordWriter;

// Guards g_testLog both while putLine calls it and while setLogForTesting replaces it. It is not
// recursive, so a test sink must not itself write through putLine.
std::mutex g_logLock;
LinkLog* g_testLog = nullptr;

// Pads with zeros to at least `digits` and never cuts a wider value: hex(0x1F) gives 0000001F,
// hex(0x1F, 1) gives 1F.
std::string hex(uint64_t value, int digits = 8) {
  char b[24];
  std::snprintf(b, sizeof b, "%0*llX", digits, static_cast<unsigned long long>(value));
  return b;
}

std::string dec(uint32_t value) { return std::to_string(value); }

// Log lines are narrow; a text's characters outside Latin-1 show as '?'.
std::string narrow(std::u16string_view text) {
  std::string s;
  // Works per UTF-16 unit, so a character outside the basic plane shows as two question marks.
  for (const char16_t c : text) s += c < 0x100 ? char(c) : '?';
  return s;
}

// Turns a null text into an empty one, which is why the replies below accept null for their text
// arguments.
std::u16string_view view(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

void putLine(const std::string& line) {
  {
    std::lock_guard<std::mutex> guard(g_logLock);
    // The test sink runs with the lock held, so it cannot be deleted in mid-call. The message
    // system is reached only after the inner scope has released the lock.
    if (g_testLog) return (*g_testLog)(line);
  }
  VEKmsgPut(line.c_str(), link::kLogAttributes);
}

// The second text is masked and only its length shows: a text of three characters is logged as
// ***. The second words of the channel and request tags are left out of the line.
std::string portRequestLine(const char* name, uint32_t channel, uint32_t request1, uint8_t pla, uint8_t ela,
                            const std::u16string& text1, const std::u16string& text2, const std::u16string& text3) {
  return std::string(name) + "(" + hex(channel) + ", " + hex(request1) + ", " + dec(pla) + ", " + dec(ela) + ", " +
         narrow(text1) + ", " + std::string(text2.size(), '*') + ", " + narrow(text3) + ")";
}

struct PortRequest {
  uint32_t channel, channelWord2, request1, request2;
  uint8_t pla, ela;
  std::u16string text1, text2, text3;
};

// Reads the fields in the order in which they lie in the record, the same for CreatePort and Call.
// It does not check for a short record itself: the caller must ask r.shortRecord() before using
// the result.
PortRequest readPortRequest(RecordReader& r) {
  PortRequest p{};
  p.channel = r.tag(&p.channelWord2);
  p.request1 = r.tag(&p.request2);
  p.pla = r.u8();
  p.ela = r.u8();
  p.text1 = r.counted();
  p.text2 = r.counted();
  p.text3 = r.counted();
  return p;
}

}  // namespace

// Each case reads its fixed fields first, then asks once whether the record was short, and only
// then logs and calls, so a truncated record never leads to a call with half-read arguments. Where
// a request is logged, the line comes before the callback.
void decodeRequest(const uint8_t* data, uint32_t length, IVEKcom32Callbacks& to, const std::string& address,
                   const LinkLog& log) {
  RecordReader r(data, length);
  const uint16_t code = r.u16();
  if (r.shortRecord()) return;
  const std::string head = "VEKcom link " + address + ": ";
  // An empty `log` is allowed: the requests are then carried out without lines.
  auto put = [&](const std::string& text) {
    if (log) log(head + text);
  };
  switch (code) {
    case link::kEndSession:
      put("EndSession()");
      to.EndSession();
      return;
    case link::kSetMsgAttrib: {
      // Zero is a valid value here: it skips the thread check, reaches the callback as it is and
      // has no reference to release.
      const uint32_t thread = r.u32();
      if (r.shortRecord()) return;
      // The tool names a shared object by its offset: only a live message thread is taken.
      if (thread && !link::isMessageThread(thread)) {
        put("SetMsgAttrib(" + hex(thread) + ") refused: not a message thread");
        return;
      }
      put("SetMsgAttrib(" + hex(thread) + ")");
      to.SetMsgAttrib(thread);
      // Released only after the callback returns, so the tool's reference still covers the thread
      // while SetMsgAttrib uses it.
      if (thread) VEKmsgReleaseThread(thread);
      return;
    }
    case link::kEchoRequest: {
      const uint32_t w1 = r.u32();
      const uint32_t w2 = r.u32();
      if (!r.shortRecord()) to.Echo(w1, w2);
      return;
    }
    case link::kGetAllChannels:
      put("GetAllChannels()");
      to.GetAllChannels();
      return;
    case link::kCreatePort:
    case link::kCall: {
      const PortRequest p = readPortRequest(r);
      if (r.shortRecord()) return;
      // Both codes carry the same fields; the code alone decides which callback gets them.
      const bool call = code == link::kCall;
      put(portRequestLine(call ? "Call" : "CreatePort", p.channel, p.request1, p.pla, p.ela, p.text1, p.text2,
                          p.text3));
      if (call)
        to.Call(p.channel, p.channelWord2, p.request1, p.request2, p.pla, p.ela, p.text1.c_str(), p.text2.c_str(),
                p.text3.c_str());
      else
        to.CreatePort(p.channel, p.channelWord2, p.request1, p.request2, p.pla, p.ela, p.text1.c_str(), p.text2.c_str(),
                      p.text3.c_str());
      return;
    }
    case link::kAddRefPort:
    case link::kReleasePort: {
      const uint32_t port = r.tag();
      if (r.shortRecord()) return;
      if (code == link::kAddRefPort)
        to.AddRefPort(port);
      else
        to.ReleasePort(port);
      return;
    }
    case link::kAddDynamicRoute:
    case link::kRemoveDynamicRoute: {
      const uint32_t port = r.tag();
      if (r.shortRecord()) return;
      const bool add = code == link::kAddDynamicRoute;
      std::string line = std::string(add ? "AddDynamicRoute(" : "RemoveDynamicRoute(") + hex(port);
      // The rest of the record is a list of two-byte entries without a count of its own. An odd
      // last byte is ignored: 5 bytes left give 2 entries. With none left the line is still
      // logged, but no callback follows.
      const uint32_t count = r.remaining() / 2;
      std::vector<uint16_t> entries(count);
      for (uint16_t& e : entries) {
        e = r.u16();
        // The low byte is the first number and the high byte the second: 0x0203 is logged as 3:2
        // and passed on as (port, 3, 2).
        line += ", " + dec(e & 0xFF) + ":" + dec(e >> 8);
      }
      put(line + ")");
      // A second pass, so that one log line names the whole list before the first entry is acted
      // on.
      for (const uint16_t e : entries) {
        if (add)
          to.AddDynamicRoute(port, uint8_t(e), uint8_t(e >> 8));
        else
          to.RemoveDynamicRoute(port, uint8_t(e), uint8_t(e >> 8));
      }
      return;
    }
    case link::kGetChannelOfController:
    case link::kGetStaticRoute: {
      const uint8_t pla = r.u8();
      const uint8_t ela = r.u8();
      if (r.shortRecord()) return;
      if (code == link::kGetStaticRoute) {
        put("GetStaticRoute ( " + dec(pla) + ", " + dec(ela) + " )");
        to.GetStaticRoute(pla, ela);
      } else {
        put("GetChannelOfController (" + dec(pla) + ", " + dec(ela) + ")");
        to.GetChannelOfController(pla, ela);
      }
      return;
    }
    case link::kBreak: {
      const uint8_t pla = r.u8();
      const uint8_t ela = r.u8();
      const uint32_t modem = r.tag();
      if (r.shortRecord()) return;
      put("Break (" + dec(pla) + ", " + dec(ela) + ", " + hex(modem) + ")");
      to.Break(pla, ela, modem);
      return;
    }
    case link::kActivate:
      put("Activate ()");
      to.Activate();
      return;
    case link::kDeactivate:
      put("Deactivate ()");
      to.Deactivate();
      return;
    case link::kGetAllConnectedPorts: {
      const uint8_t kind = r.u8();
      if (r.shortRecord()) return;
      put("GetAllConnectedPorts ( " + dec(kind) + " )");
      to.GetAllConnectedPorts(kind);
      return;
    }
    default: return;  // the hello and codes that are not requests
  }
}

// ---- the server end ----

CVEKcomServer::CVEKcomServer(link::PipeLinkBlock* l, uint32_t clientPid)
    : CClientPipeConnection(l, clientPid), ComObject(IID_IVEKcomAPI), address_(hex(sharedOffset(l))) {}

// Done in this destructor because callbacks_ and the overrides still exist here; once a base
// destructor runs, virtual calls no longer reach this class.
CVEKcomServer::~CVEKcomServer() { unregister(); }

void CVEKcomServer::setLogForTesting(LinkLog log) {
  std::lock_guard<std::mutex> guard(g_logLock);
  // Swaps under the lock, so no putLine is inside the old sink when it is deleted. An empty
  // function stores null, which sends the lines back to the message system.
  delete std::exchange(g_testLog, log ? new LinkLog(std::move(log)) : nullptr);
}

void CVEKcomServer::log(const std::string& text) const { putLine("VEKcom link " + address_ + ": " + text); }

uint32_t CVEKcomServer::AddRef() { return CPipeConnection::AddRef(); }
uint32_t CVEKcomServer::Release() { return CPipeConnection::Release(); }

void CVEKcomServer::RegisterCallbacks(IVEKcom32Callbacks* callbacks) {
  putLine("VEKcom32 registers IVEKcom32Callbacks, " + hex(reinterpret_cast<uintptr_t>(callbacks)) + ", for link " +
          address_);
  // Must be set before OnSignalled is called, which does nothing without callbacks. That call
  // picks up the records that arrived before registration, for which no further signal need come.
  // Registering null stops the intake again.
  callbacks_ = callbacks;
  if (callbacks_) OnSignalled();
}

void CVEKcomServer::CloseSession() {
  log("CloseSession() [ Final Release ]");
  // Cleared before the release, so a record or a client death that arrives while others still hold
  // references calls nothing. Release may destroy the object, so it has to stay the last
  // statement, after the log line that needs address_.
  callbacks_ = nullptr;
  Release();
}

int32_t CVEKcomServer::GetLinkKind() {
  uint8_t hello[link::kRecordCapacity];
  // The kind is the byte after the 16-bit record code, hence at least 3 bytes. Without such a
  // hello the kind is 0, the same as a hello that states 0.
  const uint32_t n = Peek(uint8_t(link::kHello), hello, sizeof hello);
  return n >= 3 ? hello[2] : 0;
}

void CVEKcomServer::OnSignalled() {
  // Nothing is taken before the server has registered its callbacks: the records wait.
  if (callbacks_) CPipeConnection::OnSignalled();
}

void CVEKcomServer::OnRecord(const uint8_t* data, uint32_t length) {
  // Checked again for each record, because a callback may close the session or unregister while
  // more records are being delivered; those are then dropped.
  if (!callbacks_) return;
  decodeRequest(data, length, *callbacks_, address_, putLine);
}

void CVEKcomServer::ClientDied() {
  // The exchange lets only the first caller through, so the death is logged and reported at most
  // once, even when two threads notice it together.
  if (died_.exchange(true)) return;
  log("Client died!");
  if (IVEKcom32Callbacks* c = callbacks_) c->ClientDied();
}

// A record that outgrew its writer is not sent at all, so the tool never sees a truncated one; the
// caller gets false.
bool CVEKcomServer::reply(const RecordWriter& record) {
  if (record.overflowed()) return false;
  return Send(record.data(), record.size(), true, false);
}

bool CVEKcomServer::ReportFlag(bool flag) { return reply(RecordWriter(link::kReportFlag).u8(flag ? 1 : 0)); }

bool CVEKcomServer::ReportFlagText(bool flag, const char16_t* text) {
  return reply(RecordWriter(link::kReportFlagText).u8(flag ? 1 : 0).text(view(text)));
}

bool CVEKcomServer::Echo(uint32_t word1, uint32_t word2) {
  return reply(RecordWriter(link::kEchoCallback).u32(word1).u32(word2));
}

bool CVEKcomServer::Channel(uint32_t channel, uint32_t channelWord2, uint8_t publicType, const char16_t* name,
                            const char16_t* attributes) {
  log("Channel (" + hex(channel) + ", " + dec(publicType) + ", " + narrow(view(name)) + ", " +
      narrow(view(attributes)) + ")");
  RecordWriter w(link::kChannel);
  w.u8(publicType).tag(channel, channelWord2).counted(view(name), true).counted(view(attributes), true);
  // Checked before the loop, since retrying cannot help a record that did not fit its writer.
  if (w.overflowed()) return false;
  // Many channels go out behind one wake-up; a full ring is waited on without pumping messages.
  for (uint32_t round = 0; !Send(w.data(), w.size(), false, true); ++round) {
    // Every 1024th failed round (1023, 2047 and so on) checks that the link exists and the tool
    // still holds its end. Without this a dead tool that never empties the ring would keep the
    // loop going forever.
    if ((round & 1023) == 1023 && (!link() || !link::peerHolds(*link(), link::kServerEnd))) return false;
    std::this_thread::yield();
  }
  return true;
}

bool CVEKcomServer::CreatePortAck(uint32_t request1, uint32_t request2, uint32_t port, uint8_t success,
                                  const char16_t* text) {
  log("CreatePortAck ( " + hex(request1) + ", " + hex(port) + ", " + dec(success) + ", " + narrow(view(text)) + " )");
  return reply(RecordWriter(link::kCreatePortAck).tag(request1, request2).tag(port).u8(success).text(view(text)));
}

// Takes `detail` after the addresses, whereas CallStatusChange takes it before them, though both
// records carry detail, pla, ela. All three are bytes, so swapped arguments would compile
// unnoticed.
bool CVEKcomServer::NewConnection(uint32_t modem, uint8_t pla, uint8_t ela, uint8_t detail, const char16_t* text) {
  log("NewConnection ( " + hex(modem) + ", " + dec(pla) + ", " + dec(ela) + ", " + dec(detail) + ", " +
      narrow(view(text)) + " )");
  return reply(RecordWriter(link::kNewConnection).tag(modem).u8(detail).u8(pla).u8(ela).text(view(text)));
}

bool CVEKcomServer::CallStatusChange(uint32_t modem, uint8_t detail, uint8_t pla, uint8_t ela, const char16_t* text) {
  log("CallStatusChange ( " + hex(modem) + ", " + dec(detail) + ", " + dec(pla) + ", " + dec(ela) + ", " +
      narrow(view(text)) + " )");
  return reply(RecordWriter(link::kCallStatusChange).tag(modem).u8(detail).u8(pla).u8(ela).text(view(text)));
}

bool CVEKcomServer::ChannelOfController(uint8_t pla, uint8_t ela, uint32_t channel, uint32_t channelWord2) {
  log("ChannelOfController ( " + dec(pla) + ", " + dec(ela) + ", " + hex(channel) + " )");
  return reply(RecordWriter(link::kChannelOfController).u8(pla).u8(ela).tag(channel, channelWord2));
}

bool CVEKcomServer::PortEnum(uint32_t port, uint32_t channel, uint32_t channelWord2, uint8_t pla, uint8_t ela,
                             const char16_t* portText) {
  // Logged before the size is known, so the line also appears for a record that reply then refuses
  // as overflowed.
  log("PortEnum ( " + hex(port) + ", " + hex(channel) + ", " + dec(pla) + ", " + dec(ela) + ", " +
      narrow(view(portText)) + " )");
  RecordWriter w(link::kPortEnum, 532);
  w.tag(port).tag(channel, channelWord2).u8(pla).u8(ela).text(view(portText));
  return reply(w);
}

bool CVEKcomServer::StaticRoute(uint8_t pla, uint8_t ela, uint8_t publicType, uint32_t channel, uint32_t channelWord2,
                                const char16_t* address, uint32_t port, const char16_t* portText) {
  log("StaticRoute ( " + dec(pla) + ", " + dec(ela) + ", " + dec(publicType) + ", " + hex(channel) + ", " +
      narrow(view(address)) + ", " + hex(port) + ", " + narrow(view(portText)) + " )");
  RecordWriter w(link::kStaticRoute, 536);
  // Both texts are written as counted because more fields follow them; text() is used in this
  // class only for a text that ends its record.
  w.u8(pla).u8(ela).u8(publicType).counted(view(address), false).tag(channel, channelWord2);
  w.counted(view(portText), false).tag(port);
  return reply(w);
}

// The tool sends three 4-byte values at the front of Data: the two buffers and its process id.
// They are used only if ReqLen covers all 12 bytes; otherwise the connect is refused like a link
// that cannot be claimed. The tool's block is not completed here.
IVEKcomAPI* connectClient(const GLibComReq& item) {
  VEKcrtb block;
  std::memcpy(&block, item.block, VEKcrtbTravelSize);
  uint32_t in = 0, out = 0, pid = 0;
  std::memcpy(&in, block.Data, 4);
  std::memcpy(&out, block.Data + 4, 4);
  std::memcpy(&pid, block.Data + 8, 4);
  link::PipeLinkBlock* l = block.ReqLen >= 12 ? link::claimPipeLink(in, out, pid) : nullptr;
  if (!l) {
    putLine("VEKcom Link refused a connect from Thread ID " + hex(block.WParam, 1) +
            ": its buffers or its process do not check out\n");
    return nullptr;
  }
  CVEKcomServer* server = new CVEKcomServer(l, pid);
  if (!server->usable() || !server->supervising()) {
    // Given up through Release, since the destructor is private and the object lives by its count.
    server->Release();
    return nullptr;
  }
  putLine("VEKcom Link " + server->address() + " connect from Thread ID " + hex(block.WParam, 1) + "\n");
  return server;
}

// The order matters: the link kind is needed to choose the client, and registering comes last
// because it starts the delivery of waiting records. A missing factory or a null client closes the
// session again, and the tool is told it was refused.
IVEKcomAPI* serveHandshake(const GLibComReq& item, const ClientFactory& factory) {
  IVEKcomAPI* api = connectClient(item);
  IVEKcom32Callbacks* client = nullptr;
  if (api) {
    client = factory ? factory(api, api->GetLinkKind()) : nullptr;
    if (client)
      api->RegisterCallbacks(client);
    else
      std::exchange(api, nullptr)->CloseSession();
  }
  VEKcrtb finished;
  // Starts from a copy of the tool's own block, so the travelling fields not set below go back as
  // they came.
  std::memcpy(&finished, item.block, VEKcrtbTravelSize);
  // A refusal is no communication error: both error fields are 0 either way, and only the first
  // data byte tells the outcome.
  finished.ComErr = 0;
  finished.ModErr = 0;
  finished.Data[0] = api ? 1 : 0;
  finished.AnswLen = 2;
  finished.RetryCount = 1;
  // Only a block the tool still waits for is completed, as a line completes its requests.
  if (isIssuedToolBlock(item.lParam)) VEKcom32_StrategyCallback(item.lParam, &finished);
  return api;
}

}  // namespace vek::server

// Only connects: the caller still has to register callbacks before any record is taken, and to
// complete the tool's block, both of which serveHandshake does itself.
VEK_API IVEKcomAPI* VEKcom32_ConnectClient(const GLibComReq* item) {
  return item ? vek::server::connectClient(*item) : nullptr;
}
