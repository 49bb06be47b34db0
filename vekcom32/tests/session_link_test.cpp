// The session link: its rings, the record encoding of both ends, echo waits, the handshake with a
// server in another process, a tool that dies, refused and forged handshakes, and what the heap
// gets back when both ends are gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "comclient/request_queue.h"
#include "comclient/session_link_tool.h"
#include "msgsystem/message_buffers.h"
#include "msgsystem/msg_system.h"
#include "platform/named_event.h"
#include "platform/process.h"
#include "sessions/session_server.h"
#include "testkit/child_lines.h"
#include "testkit/host_process.h"
#include "testkit/isolation.h"
#include "testkit/scripted_message_box.h"
#include "vekglib/comsynch.h"
#include "vekglib/messages.h"
#include "vekglib/session_link.h"
#include "vekglib/shared_heap.h"
#include "vekglib/system.h"

namespace {

using namespace std::chrono_literals;
using namespace vek;
using namespace vek::link;
using vek::server::CVEKcomServer;

// Keeps the low byte of each UTF-16 unit, so it suits the plain ASCII texts of these tests; a
// character above 0xFF would lose its high byte. A null pointer gives an empty string, which lets
// callbacks with no text be recorded too.
std::string narrow(const char16_t* text) {
  std::string s;
  for (; text && *text; ++text) s += char(*text);
  return s;
}

// Runs this thread's message queue until the condition holds, which is how link traffic is
// delivered to ends living in this thread. The condition is tested before the first pump, so one
// that already holds returns true without delivering anything. The limit is checked between pumps;
// a pump that blocks is not cut short.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    VEKlibDoMsgQueue();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// An error text may end up in a message box or in a message buffer, so both are searched. Of each
// of the 16 buffers only the newest text is compared, and it must match whole, so call this before
// further messages push the text back.
bool sawMessage(const testkit::ScriptedMessageBox& boxes, const std::string& text) {
  if (boxes.sawText(text)) return true;
  for (int number = 0; number < 16; ++number)
    if (msgsystem::msgbuf::newestText(number) == text) return true;
  return false;
}

// What a tool is told, one line per callback.
struct ToolEvents final : IVEKscanCallbacks {
  std::vector<std::string> seen;
  HRESULT QueryInterface(const GUID&, void** object) override {
    *object = nullptr;
    return VEK_E_NOINTERFACE;
  }
  // The reference count is a constant because the test owns this object on its stack. It must
  // therefore outlive the client that was given its address.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  void ReportFlag(bool flag) override { seen.push_back("ReportFlag " + std::to_string(flag)); }
  void ReportFlagText(bool flag, const char16_t* text) override {
    seen.push_back("ReportFlagText " + std::to_string(flag) + " " + narrow(text));
  }
  void Echo(uint32_t w1, uint32_t w2) override {
    seen.push_back("Echo " + std::to_string(w1) + " " + std::to_string(w2));
  }
  void Channel(uint32_t channel, uint32_t second, uint8_t type, const char16_t* name,
               const char16_t* attributes) override {
    seen.push_back("Channel " + std::to_string(channel) + " " + std::to_string(second) + " " + std::to_string(type) +
                   " " + narrow(name) + " [" + narrow(attributes) + "]");
  }
  void CreatePortAck(uint32_t r1, uint32_t r2, uint32_t port, uint8_t success, const char16_t* text) override {
    seen.push_back("CreatePortAck " + std::to_string(r1) + " " + std::to_string(r2) + " " + std::to_string(port) + " " +
                   std::to_string(success) + " " + narrow(text));
  }
  void NewConnection(uint32_t modem, uint8_t pla, uint8_t ela, uint8_t detail, const char16_t* text) override {
    seen.push_back("NewConnection " + std::to_string(modem) + " " + std::to_string(pla) + " " + std::to_string(ela) +
                   " " + std::to_string(detail) + " " + narrow(text));
  }
  // The detail byte comes before the two address bytes here, while NewConnection has it after
  // them. The recorded line keeps the order of the parameters, so expected strings for the two
  // callbacks differ.
  void CallStatusChange(uint32_t modem, uint8_t detail, uint8_t pla, uint8_t ela, const char16_t* text) override {
    seen.push_back("CallStatusChange " + std::to_string(modem) + " " + std::to_string(detail) + " " +
                   std::to_string(pla) + " " + std::to_string(ela) + " " + narrow(text));
  }
  void ChannelOfController(uint8_t pla, uint8_t ela, uint32_t channel, uint32_t second) override {
    seen.push_back("ChannelOfController " + std::to_string(pla) + " " + std::to_string(ela) + " " +
                   std::to_string(channel) + " " + std::to_string(second));
  }
  void PortEnum(uint32_t port, uint32_t channel, uint32_t second, uint8_t pla, uint8_t ela,
                const char16_t* text) override {
    seen.push_back("PortEnum " + std::to_string(port) + " " + std::to_string(channel) + " " + std::to_string(second) +
                   " " + std::to_string(pla) + " " + std::to_string(ela) + " " + narrow(text));
  }
  // An empty address or port text still leaves its separating space, so a route without an address
  // shows two spaces in a row.
  void StaticRoute(uint8_t pla, uint8_t ela, uint8_t type, uint32_t channel, uint32_t second, const char16_t* address,
                   uint32_t port, const char16_t* portText) override {
    seen.push_back("StaticRoute " + std::to_string(pla) + " " + std::to_string(ela) + " " + std::to_string(type) + " " +
                   std::to_string(channel) + " " + std::to_string(second) + " " + narrow(address) + " " +
                   std::to_string(port) + " " + narrow(portText));
  }
};

// What the server is asked, one line per call.
struct ServerCalls final : IVEKcom32Callbacks {
  std::vector<std::string> seen;
  void EndSession() override { seen.push_back("EndSession"); }
  void ClientDied() override { seen.push_back("ClientDied"); }
  void SetMsgAttrib(uint32_t thread) override { seen.push_back("SetMsgAttrib " + std::to_string(thread)); }
  void Echo(uint32_t w1, uint32_t w2) override {
    seen.push_back("Echo " + std::to_string(w1) + " " + std::to_string(w2));
  }
  void GetAllChannels() override { seen.push_back("GetAllChannels"); }
  // The three texts are joined with bars so that an empty one stays visible: "a", "" and "b" give
  // "a||b".
  void CreatePort(uint32_t c, uint32_t c2, uint32_t r1, uint32_t r2, uint8_t pla, uint8_t ela, const char16_t* t1,
                  const char16_t* t2, const char16_t* t3) override {
    seen.push_back("CreatePort " + std::to_string(c) + " " + std::to_string(c2) + " " + std::to_string(r1) + " " +
                   std::to_string(r2) + " " + std::to_string(pla) + " " + std::to_string(ela) + " " + narrow(t1) + "|" +
                   narrow(t2) + "|" + narrow(t3));
  }
  void AddRefPort(uint32_t port) override { seen.push_back("AddRefPort " + std::to_string(port)); }
  void ReleasePort(uint32_t port) override { seen.push_back("ReleasePort " + std::to_string(port)); }
  // The server gets one call per route entry, not one per list, so a request with two entries
  // records two lines.
  void AddDynamicRoute(uint32_t port, uint8_t pla, uint8_t ela) override {
    seen.push_back("AddDynamicRoute " + std::to_string(port) + " " + std::to_string(pla) + ":" + std::to_string(ela));
  }
  void RemoveDynamicRoute(uint32_t port, uint8_t pla, uint8_t ela) override {
    seen.push_back("RemoveDynamicRoute " + std::to_string(port) + " " + std::to_string(pla) + ":" +
                   std::to_string(ela));
  }
  void GetChannelOfController(uint8_t pla, uint8_t ela) override {
    seen.push_back("GetChannelOfController " + std::to_string(pla) + " " + std::to_string(ela));
  }
  // The second and fourth arguments are not recorded: Call(3, 0, 123, 0, 4, 5, ...) becomes "Call
  // 3 123 4 5 ...".
  void Call(uint32_t c, uint32_t, uint32_t r1, uint32_t, uint8_t pla, uint8_t ela, const char16_t* n, const char16_t* p,
            const char16_t* s) override {
    seen.push_back("Call " + std::to_string(c) + " " + std::to_string(r1) + " " + std::to_string(pla) + " " +
                   std::to_string(ela) + " " + narrow(n) + "|" + narrow(p) + "|" + narrow(s));
  }
  void Break(uint8_t pla, uint8_t ela, uint32_t modem) override {
    seen.push_back("Break " + std::to_string(pla) + " " + std::to_string(ela) + " " + std::to_string(modem));
  }
  void Activate() override { seen.push_back("Activate"); }
  void Deactivate() override { seen.push_back("Deactivate"); }
  void GetAllConnectedPorts(uint8_t kind) override { seen.push_back("GetAllConnectedPorts " + std::to_string(kind)); }
  void GetStaticRoute(uint8_t pla, uint8_t ela) override {
    seen.push_back("GetStaticRoute " + std::to_string(pla) + " " + std::to_string(ela));
  }
};

// The log lines of the server ends while a test runs.
struct LinkLogLines {
  std::vector<std::string> lines;
  LinkLogLines() {
    // The hook keeps a pointer to this object, so the object must stay where it is for as long as
    // the hook is set.
    CVEKcomServer::setLogForTesting([this](const std::string& line) { lines.push_back(line); });
  }
  // Without this reset the hook would go on writing into a destroyed vector when a later test logs
  // a line.
  ~LinkLogLines() { CVEKcomServer::setLogForTesting(nullptr); }
  // Counts lines, not occurrences: a line that holds the fragment twice adds one.
  size_t count(const std::string& fragment) const {
    size_t n = 0;
    for (const std::string& l : lines) n += l.find(fragment) != std::string::npos;
    return n;
  }
};

// A fresh buffer whose three indices stand at `at`, with a ring of its own.
struct Ring {
  CPipeBuffer buffer{};
  uint8_t* ring;
  // The ring must lie in the shared heap because the buffer refers to it by heap offset, not by
  // pointer. Three equal indices mean an empty ring, and any start position below kRingSize is
  // valid, which lets a test place the wrap where it wants it.
  explicit Ring(uint32_t at = 0) : ring(static_cast<uint8_t*>(VEKSharedNew(kRingSize))) {
    // A non-zero filling makes unwritten bytes stand out: a zero found in the ring later was
    // really written there.
    std::memset(ring, 0xCC, kRingSize);
    buffer.ring = sharedOffset(ring);
    buffer.commit = buffer.read = buffer.reserve = at;
  }
  ~Ring() { VEKSharedDelete(ring); }
  // An empty result covers several cases: no committed record, a record longer than the capacity,
  // or a damaged length. Tests that must tell them apart look at buffer.read or at the message
  // shown.
  std::vector<uint8_t> take(uint32_t capacity = kRecordCapacity) {
    std::vector<uint8_t> out(capacity);
    uint32_t length = 0;
    if (!ringGet(buffer, out.data(), capacity, length)) return {};
    out.resize(length);
    return out;
  }
};

// ---- the ring ----

TEST(PipeRing, ALengthWordOnTheRingsLastByteReadsBack) {
  // A record is stored as a two-byte length, low byte first, followed by its payload. Starting on
  // the last byte splits the length itself across the wrap, the case a plain 16-bit read at that
  // position would get wrong.
  Ring r(kRingSize - 1);
  const uint8_t record[] = {1, 2, 3};
  ASSERT_TRUE(ringPut(r.buffer, record, 3));
  EXPECT_EQ(r.ring[kRingSize - 1], 3);  // low byte at the end
  EXPECT_EQ(r.ring[0], 0);              // high byte at the start
  EXPECT_EQ(r.take(), std::vector<uint8_t>({1, 2, 3}));
  // Two length bytes and three payload bytes from kRingSize - 1 end at kRingSize + 4, which wraps
  // to 4.
  EXPECT_EQ(r.buffer.read, 4u);
}

// One byte of the ring stays unused, since a completely full ring would have equal indices and
// look empty. The cases check that this limit does not depend on where the indices stand, on a
// record already waiting, or on the wrap.
TEST(PipeRing, ARecordFillingTheFreeSpaceButOneByteFitsAndOneMoreDoesNot) {
  const struct {
    uint32_t start;
    uint32_t before;  // payload of a record already waiting
  } cases[] = {{0, 0}, {0x7F00, 0}, {100, 200}, {kRingSize - 1, 1000}};
  for (const auto& c : cases) {
    Ring r(c.start);
    std::vector<uint8_t> waiting(c.before, 7);
    if (c.before) {
      ASSERT_TRUE(ringPut(r.buffer, waiting.data(), c.before));
    }
    // A waiting payload of 200 bytes takes 202 with its length word, so the free space drops to
    // kRingSize - 1 - 202.
    const uint32_t free = ringFree(r.buffer);
    EXPECT_EQ(free, kRingSize - 1 - (c.before ? c.before + 2 : 0));
    std::vector<uint8_t> big(free - 1, 9);  // with its length word: one byte more than free
    EXPECT_FALSE(ringPut(r.buffer, big.data(), free - 1)) << c.start;
    // The payload is now free - 2 bytes; with the two length bytes it fills the free space
    // exactly, leaving 0. The refused attempt before it must not have claimed anything, or this
    // one would fail as well.
    big.pop_back();
    EXPECT_TRUE(ringPut(r.buffer, big.data(), free - 2)) << c.start;
    EXPECT_EQ(ringFree(r.buffer), 0u);
    // The older record comes out first and unchanged, which shows that the large one did not
    // overwrite it.
    if (c.before) {
      EXPECT_EQ(r.take(kRingSize), waiting);
    }
    EXPECT_EQ(r.take(kRingSize), big) << c.start;
  }
}

// Writing has three steps: ringClaim reserves space, ringFill copies the payload, ringCommit makes
// the record visible. Claims may overlap between threads, but a commit has to wait until every
// earlier claim is committed, otherwise the reader would run into a gap that is not filled yet.
TEST(PipeRing, WritersCommitInTheOrderTheyClaimed) {
  Ring r;
  const uint8_t a[] = {'A', 'A'};
  const uint8_t b[] = {'B'};
  // A's claim covers 2 length bytes and 2 payload bytes, positions 0 to 3, so B's claim starts at
  // 4.
  const int32_t atA = ringClaim(r.buffer, 2);
  const int32_t atB = ringClaim(r.buffer, 1);
  ASSERT_EQ(atA, 0);
  ASSERT_EQ(atB, 4);
  // B is filled before A on purpose. Filling out of order does no harm because the reader looks at
  // the commit index, which has not moved.
  ringFill(r.buffer, uint32_t(atB), b, 1);
  std::atomic<bool> committed{false};
  std::thread writerB([&] {
    ringCommit(r.buffer, uint32_t(atB), 1);
    committed = true;
  });
  // Gives writer B time to enter ringCommit. If the thread starts late the checks below still
  // hold, so a slow machine cannot make the test fail here.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(committed.load());  // B waits for A
  // The index is read atomically because writer B is watching it from the other thread at the same
  // moment.
  EXPECT_EQ(__atomic_load_n(&r.buffer.commit, __ATOMIC_SEQ_CST), 0u);
  EXPECT_TRUE(r.take().empty());  // nothing is visible yet
  ringFill(r.buffer, uint32_t(atA), a, 2);
  ringCommit(r.buffer, uint32_t(atA), 2);
  // A's commit moves the index to 4, where B's claim begins, and that releases B. Joining first
  // guarantees that both records are visible before they are taken.
  writerB.join();
  EXPECT_EQ(r.take(), std::vector<uint8_t>({'A', 'A'}));
  EXPECT_EQ(r.take(), std::vector<uint8_t>({'B'}));
}

// The payload of 1025 bytes is larger than the default capacity of take(). The reader must neither
// cut the record nor skip it: it reports the error and leaves the read index alone, so the record
// can still be fetched with a larger buffer.
TEST(PipeRing, ARecordLongerThanTheReadersBufferStopsTheDrainAndStays) {
  testkit::ScriptedMessageBox boxes;
  Ring r;
  const std::vector<uint8_t> big(1025, 1);
  ASSERT_TRUE(ringPut(r.buffer, big.data(), 1025));
  EXPECT_TRUE(r.take().empty());
  EXPECT_TRUE(sawMessage(boxes, "Internal error: Outparameter-buffer too small in CPipeBuffer::Get()"));
  EXPECT_EQ(r.buffer.read, 0u);  // it stays
  // A second try fails the same way, so such a record also holds up everything queued behind it.
  EXPECT_TRUE(r.take().empty());
  EXPECT_EQ(r.take(2000), big);  // a large enough buffer takes it
}

TEST(PipeRing, ADamagedLengthTakesNothing) {
  testkit::ScriptedMessageBox boxes;
  Ring r;
  const uint8_t record[] = {1, 2, 3, 4};
  ASSERT_TRUE(ringPut(r.buffer, record, 4));
  r.ring[0] = 200;  // says 200 bytes where only 4 were committed
  EXPECT_TRUE(r.take().empty());
  // The read index stays put: with a wrong length there is no way to know where the next record
  // starts, so skipping ahead would read payload as lengths.
  EXPECT_EQ(r.buffer.read, 0u);
}

// The first two bytes of a record are its code, low byte first: {3, 0, ...} is code 3 and {17, 0,
// ...} is code 17. The search steps over records with other codes.
TEST(PipeRing, PeekFindsTheFirstRecordOfACodeWithoutTakingIt) {
  Ring r;
  const uint8_t other[] = {3, 0, 1, 2, 3, 4};
  const uint8_t hello[] = {17, 0, 1, 0};
  ringPut(r.buffer, other, sizeof other);
  ringPut(r.buffer, hello, sizeof hello);
  uint8_t out[16] = {};
  // The return value is the length of the whole record including its code, so the value after the
  // code stands at out[2]. A code that is not waiting gives 0.
  EXPECT_EQ(ringPeek(r.buffer, 17, out, sizeof out), 4u);
  EXPECT_EQ(out[2], 1);
  EXPECT_EQ(ringPeek(r.buffer, 25, out, sizeof out), 0u);
  // The six-byte record is still first in line, so the peek moved nothing.
  EXPECT_EQ(r.take().size(), 6u);
}

// ---- both ends in this process ----

// A link whose tool end and server end both live in this thread.
struct LocalLink {
  // The callback objects are members declared ahead of both ends, and members are destroyed after
  // the destructor body. They therefore still exist while the two ends are being closed.
  ToolEvents tool;
  ServerCalls calls;
  // Members are initialised in the order of declaration, so the block exists before the client
  // that is built on it.
  PipeLinkBlock* block = newPipeLink();
  CVEKscanClient* client = new CVEKscanClient(block, &tool);
  IVEKcomAPI* server = nullptr;

  // Plays the tool's part of the handshake by hand and passes it straight to the server's connect
  // function, with no request queue between. The server end stays null when the handshake is
  // refused, which is why each test checks it before use.
  LocalLink() {
    GLibComReq item{};
    item.code = 8;
    VEKcrtb b{};
    // The 16 bytes are the offset of the buffer leading to the tool, the offset of the one leading
    // to the server, this process's id, and four bytes that stay zero. The server checks these
    // values, so swapping the two offsets gets the link refused.
    b.ReqLen = 16;
    const uint32_t in = sharedOffset(&block->toTool), out = sharedOffset(&block->toServer);
    const uint32_t pid = platform::currentProcessId();
    std::memcpy(b.Data, &in, 4);
    std::memcpy(b.Data + 4, &out, 4);
    std::memcpy(b.Data + 8, &pid, 4);
    std::memcpy(item.block, &b, VEKcrtbTravelSize);
    server = VEKcom32_ConnectClient(&item);
  }
  // Both ends have to go before the rings return to the heap. A refused link has no server end,
  // and then releasing the client alone gives everything back.
  ~LocalLink() {
    if (server) server->CloseSession();
    client->Release();
  }
  // Delivery starts with this call, and requests already waiting are delivered during it. A test
  // that wants records to stay in the ring must not call it.
  void serve() { server->RegisterCallbacks(&calls); }
};

TEST(LinkEncoding, RequestsReachTheServerAsCallsWithTheirFields) {
  LinkLogLines log;
  LocalLink l;
  ASSERT_NE(l.server, nullptr);
  l.serve();
  // The low byte of an entry is the first half of the address and the high byte the second: 0x0201
  // reads 1:2 and 0x0403 reads 3:4. The removal below passes a count of 1, so it uses the first
  // entry alone.
  const uint16_t routes[] = {0x0201, 0x0403};
  l.client->CreatePort(7, 8, 9, 10, 1, 2, u"a", u"", u"b");
  l.client->Call(3, 0, 123, 0, 4, 5, u"0123", u"secret", u"Station");
  l.client->AddDynamicRoute(44, 2, routes);
  l.client->RemoveDynamicRoute(44, 1, routes);
  l.client->GetChannelOfController(6, 7);
  l.client->Break(8, 9, 55);
  l.client->Activate();
  l.client->Deactivate();
  l.client->AddRefPort(66);
  l.client->ReleasePort(66);
  l.client->GetStaticRoute(10, 11);
  l.client->EndSession();
  // EndSession was sent last and the ring keeps its order, so once it has arrived all earlier
  // requests have arrived too.
  ASSERT_TRUE(pumpUntil([&] { return !l.calls.seen.empty() && l.calls.seen.back() == "EndSession"; }));
  const std::vector<std::string> expected = {"CreatePort 7 8 9 10 1 2 a||b",
                                             "Call 3 123 4 5 0123|secret|Station",
                                             "AddDynamicRoute 44 1:2",
                                             "AddDynamicRoute 44 3:4",
                                             "RemoveDynamicRoute 44 1:2",
                                             "GetChannelOfController 6 7",
                                             "Break 8 9 55",
                                             "Activate",
                                             "Deactivate",
                                             "AddRefPort 66",
                                             "ReleasePort 66",
                                             "GetStaticRoute 10 11",
                                             "EndSession"};
  // The SetMsgAttrib of the handshake is not sent here: the test built the end itself.
  EXPECT_EQ(l.calls.seen, expected);
  // Passwords show as one star per character; the texts that are logged show as they are.
  EXPECT_EQ(log.count(": CreatePort(00000007, 00000009, 1, 2, a, , b)"), 1u);
  // 123 is logged in hexadecimal as 0000007B, and the six letters of the password give six stars.
  EXPECT_EQ(log.count(": Call(00000003, 0000007B, 4, 5, 0123, ******, Station)"), 1u);
  EXPECT_EQ(log.count("secret"), 0u);
  // The log has one line per record while the callbacks have one call per entry: port 44,
  // hexadecimal 2C, appears once with both of its routes.
  EXPECT_EQ(log.count(": AddDynamicRoute(0000002C, 1:2, 3:4)"), 1u);
  EXPECT_EQ(log.count(": GetStaticRoute ( 10, 11 )"), 1u);
  EXPECT_EQ(log.count(": EndSession()"), 1u);
  EXPECT_EQ(log.count("AddRefPort"), 0u);
}

// The lengths are part of the format both ends agree on, so a change to a field's width shows here
// even if encoder and decoder are changed together.
TEST(LinkEncoding, RecordLengthsFollowTheirTexts) {
  // Each text character takes two bytes: "x" and "y" add 4 bytes to the 29 of a request whose
  // texts are empty.
  EXPECT_EQ(encodePortRequest(kCreatePort, 1, 0, 2, 0, 3, 4, u"x", u"", u"y").size(), 33u);
  EXPECT_EQ(encodePortRequest(kCreatePort, 1, 0, 2, 0, 3, 4, u"", u"", u"").size(), 29u);

  LocalLink l;
  ASSERT_NE(l.server, nullptr);
  // Replies go into the tool's incoming ring; the tool end has not drained it yet.
  const struct {
    std::function<void(IVEKcomAPI&)> send;
    uint32_t length;
  } cases[] = {
      {[](IVEKcomAPI& s) { s.StaticRoute(1, 2, 4, 3, 0, u"", 0, u"0123456789"); }, 43},
      {[](IVEKcomAPI& s) { s.StaticRoute(1, 2, 1, 3, 0, u"COM1", 5, u""); }, 31},
      {[](IVEKcomAPI& s) { s.ReportFlag(true); }, 3},
      {[](IVEKcomAPI& s) { s.ReportFlagText(false, u"abc"); }, 11},
      {[](IVEKcomAPI& s) { s.Echo(5, 7); }, 10},
      {[](IVEKcomAPI& s) { s.Channel(1, 2, 3, u"ab", u"c"); }, 23},
      {[](IVEKcomAPI& s) { s.CreatePortAck(1, 2, 3, 1, u"ab"); }, 25},
      {[](IVEKcomAPI& s) { s.CallStatusChange(1, 2, 3, 4, u""); }, 15},
      {[](IVEKcomAPI& s) { s.ChannelOfController(1, 2, 3, 4); }, 12},
      {[](IVEKcomAPI& s) { s.NewConnection(1, 2, 3, 4, u"x"); }, 17},
      {[](IVEKcomAPI& s) { s.PortEnum(1, 2, 3, 4, 5, u"COM2"); }, 30},
  };
  // Each reply is read straight from the ring right after it is sent. Pumping the message queue
  // inside this loop would let the tool end take the record first.
  for (const auto& c : cases) {
    c.send(*l.server);
    uint8_t record[kRecordCapacity];
    uint32_t length = 0;
    ASSERT_TRUE(ringGet(l.block->toTool, record, sizeof record, length));
    EXPECT_EQ(length, c.length) << int(record[0]);
  }
}

TEST(LinkEncoding, RouteListsGoInRecordsOf505EntriesTheLastOneWakingTheServer) {
  // One entry more than a single record holds: the first record has 10 bytes of header and 505
  // entries, 1020 bytes, and the second has the same header and one entry, 12 bytes.
  std::vector<uint16_t> entries(506);
  for (size_t i = 0; i < entries.size(); ++i) entries[i] = uint16_t(i);
  const std::vector<RecordWriter> records = encodeRoutes(kAddDynamicRoute, 9, 506, entries.data());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].size(), 10u + 2 * 505);
  EXPECT_EQ(records[1].size(), 12u);
  // Exactly 505 entries still make one record, with no empty one after it.
  EXPECT_EQ(encodeRoutes(kAddDynamicRoute, 9, 505, entries.data()).size(), 1u);

  // Without a server end: the first record only marks the wake-up as pending, the last wakes.
  ToolEvents tool;
  PipeLinkBlock* block = newPipeLink();
  CVEKscanClient* client = new CVEKscanClient(block, &tool);
  platform::NamedEvent serverEvent;
  // The test opens the server's wake-up event under the name derived from the buffer, so it can
  // see whether the client signals it. The call returns an error value, hence the expected false.
  ASSERT_FALSE(platform::NamedEvent::openOrCreate(pipeEventName(&block->toServer), serverEvent));
  // While a hold is in place even the last record, which would otherwise wake the server, just
  // leaves the wake-up pending. Holds are counted: this first one returns 1, and Unhold wakes the
  // server when the count is back at 0.
  ASSERT_TRUE(client->Hold() == 1);
  ASSERT_TRUE(client->AddDynamicRoute(9, 506, entries.data()));
  EXPECT_EQ(block->toServer.pending, 1);
  EXPECT_EQ(block->toServer.signalled, 0);
  EXPECT_FALSE(serverEvent.consume());
  EXPECT_EQ(client->Unhold(), 0);  // a send of length 0 wakes the server
  EXPECT_EQ(block->toServer.pending, 0);
  EXPECT_EQ(block->toServer.signalled, 1);
  EXPECT_TRUE(serverEvent.consume());
  uint8_t record[kRecordCapacity];
  uint32_t length = 0;
  // The records were in the ring all along; the hold delayed the wake-up, not the writing.
  ASSERT_TRUE(ringGet(block->toServer, record, sizeof record, length));
  EXPECT_EQ(length, 1020u);
  ASSERT_TRUE(ringGet(block->toServer, record, sizeof record, length));
  EXPECT_EQ(length, 12u);
  client->Release();
}

TEST(LinkEncoding, AnEchoNoWaitAskedForReachesTheCallbacksAndWaitsAreAnswered) {
  LocalLink l;
  ASSERT_NE(l.server, nullptr);
  l.serve();
  l.server->Echo(5, 7);
  ASSERT_TRUE(pumpUntil([&] { return !l.tool.seen.empty(); }));
  EXPECT_EQ(l.tool.seen, std::vector<std::string>({"Echo 5 7"}));
  // The server's own channel list: every Channel callback comes before GetAllChannels returns.
  struct Lister final : CCom32CallbacksIgnored {
    // Must be set before this object is registered, because registering can deliver a waiting
    // request at once.
    IVEKcomAPI* api;
    // Sending the same two words back is what ends a wait at the tool. A server that did not
    // answer echoes would leave GetAllChannels waiting.
    void Echo(uint32_t w1, uint32_t w2) override { api->Echo(w1, w2); }
    void GetAllChannels() override {
      for (uint32_t i = 1; i <= 200; ++i) api->Channel(i, 0, 1, u"Channel", u"/ComRetries=5");
    }
  } lister;
  lister.api = l.server;
  l.server->RegisterCallbacks(&lister);
  // Drops the earlier "Echo 5 7", so the count below covers the channel list alone.
  l.tool.seen.clear();
  // There is no pumping between this call and the check. Both ends live in this thread, so the
  // wait for the echo has to run the message queue itself, and the 200 callbacks happen inside the
  // call.
  ASSERT_TRUE(l.client->GetAllChannels());
  ASSERT_EQ(l.tool.seen.size(), 200u);  // the echo that ended the wait is not passed on
  EXPECT_EQ(l.tool.seen.front(), "Channel 1 0 1 Channel [/ComRetries=5]");
  EXPECT_EQ(l.tool.seen.back(), "Channel 200 0 1 Channel [/ComRetries=5]");
}

// A send that finds the ring full waits for space. With a server end in the same thread that works
// only if the waiting send keeps the message queue running; with no server the wait has to end
// with false instead of hanging.
TEST(LinkEncoding, AFullRingWaitsWhileTheServerDrainsAndGivesUpWithoutOne) {
  LocalLink l;
  ASSERT_NE(l.server, nullptr);
  l.serve();
  for (uint32_t i = 0; i < 5000; ++i) ASSERT_TRUE(l.client->AddRefPort(i)) << i;  // about 2700 fit
  // The sends return as soon as their record is in the ring, so the last ones still have to be
  // delivered here.
  ASSERT_TRUE(pumpUntil([&] { return l.calls.seen.size() == 5000; }));
  EXPECT_EQ(l.calls.seen.back(), "AddRefPort 4999");

  // No server ever took this link: once the ring is full, a waiting send ends.
  ToolEvents tool;
  CVEKscanClient* alone = new CVEKscanClient(newPipeLink(), &tool);
  uint32_t written = 0;
  while (written < 5000 && alone->AddRefPort(written)) ++written;
  // Each of these requests takes 12 bytes of the ring and one byte stays free, so the count of
  // successful sends is the whole number of times 12 goes into kRingSize - 1.
  EXPECT_EQ(written, (kRingSize - 1) / 12);
  alone->Release();
}

// No callbacks are registered here, so the hello stays in the ring where GetLinkKind can find it.
TEST(LinkEncoding, TheLinkKindComesFromTheWaitingHello) {
  LocalLink l;
  ASSERT_NE(l.server, nullptr);
  EXPECT_EQ(l.server->GetLinkKind(), 0);  // before any record
  // Code 17 followed by the value 1, which is the link kind reported below.
  const uint8_t hello[] = {17, 0, 1, 0};
  l.client->Send(hello, 4, false, false);
  EXPECT_EQ(l.server->GetLinkKind(), 1);
  EXPECT_EQ(l.server->GetLinkKind(), 1);  // still waiting
}

TEST(LinkEncoding, NothingIsTakenBeforeTheServerRegistersItsCallbacks) {
  LocalLink l;
  ASSERT_NE(l.server, nullptr);
  l.client->GetChannelOfController(1, 2);
  // Several pumps give a wrong early delivery every chance to happen before the list is checked.
  for (int i = 0; i < 20; ++i) VEKlibDoMsgQueue();
  EXPECT_TRUE(l.calls.seen.empty());
  l.serve();
  // No pump stands between registration and this check: registering itself drains what was
  // waiting.
  EXPECT_EQ(l.calls.seen, std::vector<std::string>({"GetChannelOfController 1 2"}));
}

// The offset in SetMsgAttrib comes from another process, so the server has to verify that it names
// a message thread before using it. An offset that fails the check is logged and does not reach
// the callbacks.
TEST(LinkEncoding, OnlyALiveMessageThreadIsTakenFromSetMsgAttrib) {
  LinkLogLines log;
  ServerCalls calls;
  const uint32_t thread = VEKmsgNewThread(VEKmsgGetCurrentClient(), "link test", 0, 0, 0);
  ASSERT_NE(thread, 0u);
  // A real heap block full of zeros: its offset is valid, so it can be refused only by looking at
  // what it holds. The other two offsets do not lead to a usable block at all.
  void* notAThread = VEKSharedNew(256);
  std::memset(notAThread, 0, 256);
  const uint32_t offsets[] = {sharedOffset(notAThread), 0x7FFFFFF0u, 3};
  for (const uint32_t offset : offsets) {
    const RecordWriter w = RecordWriter(kSetMsgAttrib).u32(offset);
    // The decoder is called directly, without a link, and its log lines go into the same list the
    // counts below search.
    server::decodeRequest(w.data(), w.size(), calls, "L", [&](const std::string& line) { log.lines.push_back(line); });
  }
  EXPECT_TRUE(calls.seen.empty());
  EXPECT_EQ(log.count("refused: not a message thread"), 3u);
  VEKmsgAddRefThread(thread);  // the reference the tool adds for the server
  const RecordWriter w = RecordWriter(kSetMsgAttrib).u32(thread);
  server::decodeRequest(w.data(), w.size(), calls, "L", {});
  EXPECT_EQ(calls.seen, std::vector<std::string>({"SetMsgAttrib " + std::to_string(thread)}));
  EXPECT_EQ(msgsystem::sharedRefCount(thread), 1);  // the server gave back the tool's reference
  // Gives back the last reference, the one the test has held since it created the thread.
  VEKmsgReleaseThread(thread);
  VEKSharedDelete(notAThread);
}

// Feeds both decoders lengths of 0, 1 and 2 bytes for the codes 0 to 29. With two bytes the code
// is complete but its fields are absent, so a decoder must check the length before it reads any
// field.
TEST(LinkEncoding, ShortRecordsAreIgnored) {
  ServerCalls calls;
  ToolEvents tool;
  for (uint16_t code = 0; code < 30; ++code) {
    for (uint32_t cut = 0; cut < 3; ++cut) {
      const uint8_t record[3] = {uint8_t(code), 0, 1};
      // These four requests have no fields, so for them two bytes are a complete record and would
      // rightly produce a call.
      if (code != kEndSession && code != kGetAllChannels && code != kActivate && code != kDeactivate)
        server::decodeRequest(record, cut == 2 ? 2 : cut, calls, "L", {});
      decodeCallback(record, cut, tool);
    }
  }
  EXPECT_TRUE(calls.seen.empty());
  EXPECT_TRUE(tool.seen.empty());
}

// ---- the heap ----

// Units of the shared heap in use.
size_t usedUnits() {
  uint32_t* bitmap = nullptr;
  int32_t committed = 0, classCount = 0, headerSize = 0;
  uint32_t maximum = 0;
  const int32_t* classes = nullptr;
  void* heads = nullptr;
  uint8_t* pageClasses = nullptr;
  VEKlibGetSharedHeapInfo(&bitmap, &committed, &maximum, &classes, &classCount, &heads, &pageClasses, &headerSize);
  size_t n = 0;
  // The bitmap has one 32-bit word per page of 8192 bytes, so a set bit stands for 256 bytes in
  // use and a full page counts 32.
  for (uint32_t page = 0; page < uint32_t(committed) / 8192; ++page) n += size_t(__builtin_popcount(bitmap[page]));
  return n;
}

TEST(LinkHeap, BothEndsGoneGiveTheRingsBack) {
  { LocalLink warm; }
  // Taken after one link has come and gone, so that blocks allocated once and kept do not count as
  // a leak. The tolerance of 32 units is one page, far below the 5120 units that 20 leaked links
  // would hold.
  const size_t before = usedUnits();
  for (int i = 0; i < 20; ++i) {
    LocalLink l;
    ASSERT_NE(l.server, nullptr);
  }
  // A leak would hold 256 units per link; a page of small blocks may come or go meanwhile.
  EXPECT_LE(usedUnits(), before + 32);
  // The tool end alone (a refused link) gives them back too.
  for (int i = 0; i < 20; ++i) {
    ToolEvents tool;
    (new CVEKscanClient(newPipeLink(), &tool))->Release();
  }
  EXPECT_LE(usedUnits(), before + 32);
}

// ---- the server in another process ----

// The environment that puts a child into this process's own namespace and folders.
std::vector<std::pair<std::string, std::string>> ownEnvironment() {
  std::vector<std::pair<std::string, std::string>> env;
  // A variable that is not set here is left out rather than passed on as empty, since the child
  // could treat the two differently.
  for (const char* name : {"VEK_NAMESPACE", "VEK_TEST_ROOT", "VEK_MACHINE_FOLDER", "VEK_USER_FOLDER",
                           "VEK_LOCAL_APPDATA", "VEK_PRODUCT_DIR"})
    if (const char* value = std::getenv(name)) env.emplace_back(name, value);
  return env;
}

// The other test programs are looked up beside the test host, so the tests do not depend on the
// current folder.
std::string programFolder() {
  const std::string host = testkit::testHostPath();
  return host.substr(0, host.rfind('/'));
}

// Runs the session server as a child process and follows it through the lines it prints. The
// destructor asks it to end, so a test can leave at any point without leaving a server behind in
// the shared namespace.
class SessionHost {
 public:
  using Env = std::vector<std::pair<std::string, std::string>>;
  SessionHost() : SessionHost(Env{}) {}
  explicit SessionHost(const Env& extra) {
    platform::ChildProcess::Options options;
    options.pipeStdout = true;
    // The host shares this process's namespace: the tool of most tests is this process.
    options.setEnvironment.emplace_back("VEK_SESSION_HOST_IDLE", "20");
    for (const auto& e : extra) options.setEnvironment.push_back(e);
    EXPECT_FALSE(platform::ChildProcess::start({programFolder() + "/vek-session-host"}, options, child_));
    // No test may connect before the server is ready, so the constructor waits for that line.
    EXPECT_TRUE(waitFor("ready"));
  }
  ~SessionHost() { stop(); }
  /// Reads lines until one starts with `prefix` and holds `holding`; false after the time limit.
  bool waitFor(const std::string& prefix, std::string* line = nullptr, const std::string& holding = "",
               int timeoutMs = 10000) {
    // Lines that do not match are used up: they go to seen_ and no later wait looks at them again.
    // Tests therefore have to wait for lines in the order the server prints them. The time limit
    // applies to each line read, so a server that keeps printing can make one wait last longer.
    std::string l;
    while (testkit::readChildLine(child_, pending_, timeoutMs, l)) {
      seen_.push_back(l);
      if (l.compare(0, prefix.size(), prefix) == 0 && l.find(holding) != std::string::npos) {
        if (line) *line = l;
        return true;
      }
    }
    return false;
  }
  // Covers the lines that waitFor has already read; output still in the pipe is not counted.
  size_t countSeen(const std::string& fragment) const {
    size_t n = 0;
    for (const std::string& l : seen_) n += l.find(fragment) != std::string::npos;
    return n;
  }
  // Signal 9 gives the server no chance to close its links. Marking it as stopped keeps the
  // destructor from sending a request to a process that is gone.
  void crash() {
    child_.kill(9);
    int code = 0;
    child_.wait(10000, code);
    stopped_ = true;
  }
  // Asks the server to end by a request sent from this process and then waits up to ten seconds.
  // The flag is set first, so a second call does nothing.
  void stop() {
    if (stopped_) return;
    stopped_ = true;
    const uint8_t request[] = {1, 2, 0xFE, 0, 0, 0, 0, 1};
    uint8_t answer[128];
    uint16_t length = 0, com = 0, mod = 0;
    int32_t combined = 0;
    VEKcomSynch(request, 8, 0, answer, &length, &com, &mod, 0x80000000u, &combined, "");
    int code = -1;
    // A server that has not ended in time is killed, so it cannot answer the requests of the next
    // test.
    if (!child_.wait(10000, code)) child_.kill(9);
  }

 private:
  platform::ChildProcess child_;
  std::string pending_;
  std::vector<std::string> seen_;
  bool stopped_ = false;
};

TEST(LinkAcrossProcesses, ChannelsAndTheStaticRouteOfTheNullChannel) {
  testkit::IsolatedMachine machine;
  machine.writeFile("VEKcom.ini",
                    "[VEKcom]\nDefault=Lines\nComRetries=5\n[Device]\nName=Lines\nType=*WinPort\nPort=COM3\n"
                    "[Device]\nName=Net\nType=*tcp/ip\n");
  machine.writeFile("VEKcomRouting.ini",
                    "[Routing Entry]\nDevice=None\nMinPLA=7\nMinELA=1\n"
                    "[Routing Entry]\nDevice=Lines\nMinPLA=3\nMinELA=5\nAddress=COM%PLA%\n");
  // The host runs in this process's namespace, not in the isolated machine's, so it is told the
  // full paths of the two files.
  SessionHost host(SessionHost::Env{{"VEK_SESSION_HOST_CHANNELS", machine.root() + "/VEKcom.ini"},
                                    {"VEK_SESSION_HOST_ROUTING", machine.root() + "/VEKcomRouting.ini"}});
  ToolEvents tool;
  IVEKscanAPI* api = VEKcomConnectFromTool(&tool);
  ASSERT_NE(api, nullptr);
  EXPECT_TRUE(host.waitFor("link 0"));
  ASSERT_TRUE(api->GetAllChannels());
  std::vector<std::string> channels;
  // Other callbacks may arrive on the same link, so the channel lines are picked out before they
  // are compared.
  for (const std::string& e : tool.seen)
    if (e.rfind("Channel ", 0) == 0) channels.push_back(e);
  ASSERT_GE(channels.size(), 3u);
  for (const std::string& c : channels) EXPECT_NE(c.find("[/ComRetries=5"), std::string::npos) << c;
  // " /Default" stands on every channel but the default one.
  const std::vector<std::string> expected = {"Channel 1 0 4 None [/ComRetries=5 /Default]",
                                             "Channel 2 0 1 Lines [/ComRetries=5]",
                                             "Channel 3 0 0 Net [/ComRetries=5 /Default]"};
  EXPECT_EQ(channels, expected);
  api->EndSession();
  api->Release();
  // Uses up the cleanup line of this first link, so the two waits at the end of the test can be
  // met only by the two route questions.
  EXPECT_TRUE(host.waitFor("cleanup"));

  int16_t type = 0;
  BSTR address = nullptr, port = nullptr;
  // A route to the channel "None" answers false but still sets the type, 4, the same type that
  // channel has in the list above.
  EXPECT_EQ(VEKcomGetStaticRoute(7, 1, &type, &address, &port), VEK_FALSE);
  EXPECT_EQ(type, 4);
  // The address COM%PLA% is filled in with the first address number: 3 gives COM3, which is
  // returned in its device path form.
  EXPECT_EQ(VEKcomGetStaticRoute(3, 5, &type, &address, &port), VEK_TRUE);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(std::u16string(bstrView(address)), u"\\\\.\\COM3");
  bstrFree(address);
  bstrFree(port);
  // Each static-route question ends its session: the server lets go of both links at once.
  EXPECT_TRUE(host.waitFor("cleanup"));
  EXPECT_TRUE(host.waitFor("cleanup"));
}

TEST(LinkAcrossProcesses, ARouteListReachesTheServerWhole) {
  SessionHost host;
  ToolEvents tool;
  IVEKscanAPI* api = VEKcomConnectFromVEKscan(&tool);
  ASSERT_NE(api, nullptr);
  EXPECT_TRUE(host.waitFor("link 1"));
  // The low byte comes first in the log, so each entry 0x0102 is written as 2:1.
  std::vector<uint16_t> entries(1200, 0x0102);
  ASSERT_TRUE(api->AddDynamicRoute(5, uint32_t(entries.size()), entries.data()));
  // The echo travels behind the route records in the same ring, so its return shows that the
  // server has dealt with the whole list.
  api->Echo(1, 2);
  EXPECT_TRUE(pumpUntil([&] { return !tool.seen.empty(); }));
  // Three records (505, 505, 190 entries), each logged with its entries, in order.
  std::string line;
  size_t entries_seen = 0;
  for (int record = 0; record < 3; ++record) {
    ASSERT_TRUE(host.waitFor("log VEKcom link ", &line, ": AddDynamicRoute(00000005, 2:1"));
    // Each entry is written after a comma and a space, the first one too, so counting that pattern
    // counts the entries. Searching on from at + 1 finds the next one.
    for (size_t at = line.find(", 2:1"); at != std::string::npos; at = line.find(", 2:1", at + 1)) ++entries_seen;
  }
  EXPECT_EQ(entries_seen, 1200u);
  EXPECT_EQ(tool.seen, std::vector<std::string>({"Echo 1 2"}));
  api->Release();  // without EndSession: the server end stays until this process ends
}

// The tool has to be a process of its own, because the server notices the death of a process and
// not the closing of a link. The waits fix the order: the death is logged, the link is cleaned up,
// and then the delayed reload runs.
TEST(LinkAcrossProcesses, ADeadToolRunsTheClientDiedPathOnceAndTheWaitingReloadFollows) {
  testkit::IsolatedMachine machine;
  SessionHost host(SessionHost::Env{{"VEK_SESSION_HOST_RELOAD_PENDING", "1"}});
  {
    // The tool gets this process's own namespace in place of the isolated one, otherwise it would
    // not find the server started above.
    testkit::HostProcess tool(machine, ownEnvironment());
    EXPECT_EQ(tool.command("linkopen"), "1");
    EXPECT_TRUE(host.waitFor("link 0"));
    // The tool is killed without sending EndSession, so the server learns of its end from the
    // process alone.
    tool.kill(9);
    tool.waitExit(10000);
  }
  std::string died;
  EXPECT_TRUE(host.waitFor("log VEKcom link ", &died, ": Client died!"));
  // Compares lengths only: the link's name differs from run to run but has eight characters.
  EXPECT_EQ(died.size(), std::string("log VEKcom link 01234567: Client died!").size()) << died;
  EXPECT_TRUE(host.waitFor("cleanup"));
  EXPECT_TRUE(host.waitFor("reload"));
  // All lines up to the reload have been read by now, so a second report of the death before it
  // would be counted.
  EXPECT_EQ(host.countSeen(": Client died!"), 1u);
}

TEST(LinkAcrossProcesses, AToolWhoseServerDiedStopsWaitingAndGivesTheLinkBack) {
  SessionHost host;
  ToolEvents tool;
  // Measured before the link exists, so it shows whether the tool's release returns the whole
  // link, including what the dead server still held.
  const size_t before = usedUnits();
  IVEKscanAPI* api = VEKcomConnectFromTool(&tool);
  ASSERT_NE(api, nullptr);
  EXPECT_TRUE(host.waitFor("link 0"));
  host.crash();
  EXPECT_FALSE(api->GetAllChannels());  // the echo never comes back
  api->Release();
  EXPECT_LE(usedUnits(), before + 32);
}

TEST(LinkAcrossProcesses, ARefusedLinkGivesItsRingsBack) {
  SessionHost host(SessionHost::Env{{"VEK_SESSION_HOST_REFUSE", "1"}});
  ToolEvents tool;
  EXPECT_EQ(VEKcomConnectFromTool(&tool), nullptr);
  // The first refusal happens before this measurement, so memory set up once by connecting is
  // already counted. Ten leaked links would then stand far above the tolerance.
  const size_t before = usedUnits();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(VEKcomConnectFromTool(&tool), nullptr);
  EXPECT_LE(usedUnits(), before + 32);
}

TEST(LinkAcrossProcesses, AForgedHandshakeIsRefused) {
  SessionHost host;
  // A genuine link that no case describes correctly. Three of the cases use its real offsets, so
  // they have to be refused for the order of the buffers or for the process id.
  PipeLinkBlock* real = newPipeLink();
  void* other = VEKSharedNew(sizeof(PipeLinkBlock));
  // Zeroed memory of the right size in the shared heap: the offsets are valid, and only the
  // missing link record gives it away.
  std::memset(other, 0, sizeof(PipeLinkBlock));
  const uint32_t in = sharedOffset(&real->toTool), out = sharedOffset(&real->toServer);
  const uint32_t me = platform::currentProcessId();
  const struct {
    uint32_t in, out, pid;
  } cases[] = {
      {sharedOffset(other) + 32, sharedOffset(other) + 52, me},  // no link record there
      {out, in, me},                                             // the buffers swapped
      {in, out, me + 1},                                         // another process's id
      {in, out, 0},
      {0x7FFFFFF0u, 0x7FFFFFF0u, me},  // outside the heap
  };
  for (const auto& c : cases) {
    VEKcrtb* b = static_cast<VEKcrtb*>(VEKSharedNew(sizeof(VEKcrtb)));
    std::memset(static_cast<void*>(b), 0, sizeof(VEKcrtb));
    b->Kind = 4;
    b->State = 1;
    b->ReqLen = 16;
    b->WParam = platform::currentProcessId();
    std::memcpy(b->Data, &c.in, 4);
    std::memcpy(b->Data + 4, &c.out, 4);
    std::memcpy(b->Data + 8, &c.pid, 4);
    // Code 8 is the connect request, the same code LocalLink passes to the server directly; here
    // it goes through the queue to the server's process.
    com::submit(sharedOffset(b), *b, 8);
    // The block belongs to the request until its state reads 5. Reading the answer or freeing the
    // block earlier would race with the server writing to it.
    EXPECT_TRUE(pumpUntil([&] { return com::loadState(*b) == 5; }));
    // A zero first byte is the server's refusal.
    EXPECT_EQ(b->Data[0], 0) << c.in << " " << c.pid;
    VEKSharedDelete(b);
  }
  EXPECT_EQ(real->serverPid, 0u);  // nobody claimed the real link
  // No client object owns this block, so the test gives back the tool's end itself.
  releasePipeLink(real, kToolEnd, false);
  VEKSharedDelete(other);
  EXPECT_TRUE(host.waitFor("log VEKcom Link refused"));
}

// ---- platform split and telephony ----

TEST(PlatformSplit, EverySystemButTheOld16BitOnesTakesThe32BitPath) {
  // The lowest byte is the major version and the next one the minor: 0x80005A04 is 4 and 0x5A,
  // that is 4.90. With the top bit set, minor 0x50 (80) takes the 32-bit path and 0x4F (79) does
  // not. Without the top bit the minor number does not matter in these cases.
  const struct {
    uint32_t version;
    int32_t thirtyTwo;
  } cases[] = {
      {0x80000A04u, VEK_FALSE},                           // 4.10 with the top bit: the old 16-bit family
      {0x80005A04u, VEK_TRUE},                            // 4.90
      {0x80005004u, VEK_TRUE},                            // 4.80
      {0x80004F04u, VEK_FALSE}, {0x00000004u, VEK_TRUE},  // NT 4.0
      {0x0000000Au, VEK_TRUE},                            // 10.0
  };
  for (const auto& c : cases) EXPECT_EQ(VEKcomUses32BitPath(c.version), c.thirtyTwo) << std::hex << c.version;
  SystemCapabilities* caps = DetectSystemCapabilities();
  EXPECT_EQ(VEKcomUses32BitPath(caps->version), VEK_TRUE);
}

// Initialising twice and closing twice must both be harmless, since more than one caller may do
// so.
TEST(Telephony, NoLineDevicesAreOffered) {
  EXPECT_EQ(VEKtapiInitialize(), 0);
  EXPECT_EQ(VEKtapiInitialize(), 0);
  // The values start as something other than the expected answer, so the zeros and the empty name
  // below prove that the call wrote them even though it returned false.
  int32_t data = 5, voice = 5;
  const char* name = "x";
  EXPECT_EQ(VEKtapiDescribeDevice(0, &data, &voice, &name), VEK_FALSE);
  EXPECT_EQ(data, 0);
  EXPECT_EQ(voice, 0);
  EXPECT_STREQ(name, "");
  VEKtapiUnInitialize();
  VEKtapiUnInitialize();
}

}  // namespace
