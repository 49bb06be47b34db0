// The network layer's transport on loopback: records and their bounds, a post from client to
// server, the password proof, peers refused without a password, garbage dropped while the server
// goes on, bounded waits for a server that is not there or does not answer, and the connection
// limit.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "platform/wait_set.h"
#include "veknet_records.h"
#include "veknet_transport.h"

using namespace vek;
using namespace vek::net;

namespace {

// Payloads and event data are byte vectors, so the expected text is turned into one to let
// EXPECT_EQ compare them directly.
std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Waits (boundedly) for the hub's events until `count` have come.
std::vector<HubEvent> waitEvents(Hub& hub, size_t count, int ms = 5000) {
  // The result can be longer than `count`, because a whole batch is taken at once, or shorter when
  // the deadline passes. Callers therefore assert the size before they index into it.
  std::vector<HubEvent> all;
  std::vector<uint8_t> ready;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
    const platform::WaitItem item{hub.readyHandle(), platform::kWaitReadable};
    // The wait is cut into slices of 50 so that the loop gets back to its deadline even when the
    // handle is never signalled. The events are taken after a slice that timed out as well.
    platform::pollItems({&item, 1}, 50, ready);
    for (auto& e : hub.takeEvents()) all.push_back(std::move(e));
  }
  return all;
}

// Keeps the socket layer started for its scope. Tests that open raw sockets declare it first, so
// it is destroyed last, after the sockets and the hub declared below it.
struct Sockets {
  Sockets() { platform::startSockets(); }
  ~Sockets() { platform::endSockets(); }
};

// A raw connection to the hub, for bytes a client of the layer would never send.
platform::TcpSocket rawConnection(uint16_t port) {
  platform::TcpSocket s;
  // A false result means success, as with std::error_code. EXPECT is used because the ASSERT
  // macros return without a value and so cannot stand in a function that returns a socket.
  EXPECT_FALSE(platform::TcpSocket::create(s));
  EXPECT_FALSE(s.connect({platform::kLoopback, port}, 2000));
  return s;
}

// True when the peer closed the connection within `ms`.
bool closedByPeer(platform::TcpSocket& s, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buffer[256];
  while (std::chrono::steady_clock::now() < deadline) {
    size_t got = 0;
    const std::error_code ec = s.receive(buffer, sizeof buffer, got, 100);
    // A timeout only says that nothing came in this slice, so the peer is asked again until the
    // deadline.
    if (ec && ec.value() == platform::socket_error::TimedOut) continue;
    // Zero bytes without an error is the orderly end of the stream; an error other than a timeout,
    // such as a reset, counts as closed too. Bytes that do arrive are discarded and the loop goes
    // on.
    if (ec || got == 0) return true;
  }
  return false;
}

}  // namespace

TEST(NetRecords, ReaderTakesRecordsInAnyPiecesAndRefusesMalformedHeads) {
  const std::string two = encodeRecord(RecordKind::Post, "abc") + encodeRecord(RecordKind::Bye, "");
  RecordReader reader;
  // Feeding single bytes puts a piece boundary at every possible place, inside the heads as well
  // as inside the payload.
  for (char c : two) ASSERT_TRUE(reader.feed(reinterpret_cast<const uint8_t*>(&c), 1));
  Record r;
  ASSERT_TRUE(reader.next(r));
  EXPECT_EQ(r.kind, RecordKind::Post);
  EXPECT_EQ(r.payload, bytes("abc"));
  ASSERT_TRUE(reader.next(r));
  EXPECT_EQ(r.kind, RecordKind::Bye);
  EXPECT_FALSE(reader.next(r));
  // Both records were taken out whole, so no byte may be left over in the reader.
  EXPECT_EQ(reader.pending(), 0u);

  struct Case {
    const char* what;
    std::string data;
  };
  const std::string post = encodeRecord(RecordKind::Post, "x");
  // The first four bytes of a good record are kept and a new length follows, lowest byte first: 1
  // + 1 * 65536 = 65537. No payload comes after it, so the refusal has to rest on the head alone.
  // The explicit 4 keeps the zero bytes in the string.
  std::string tooLong = post.substr(0, 4) + std::string("\x01\x00\x01\x00", 4);  // 65537 bytes
  std::string wrongChallenge = encodeRecord(RecordKind::Challenge, "short");
  std::string byeWithBytes = encodeRecord(RecordKind::Bye, "x");
  // The first cases end inside the head: a wrong byte must be refused as soon as it arrives,
  // without waiting for the rest. The explicit lengths are needed where a zero byte belongs to the
  // data.
  const Case bad[] = {
      {"first letter", "X"},
      {"second letter", "VX"},
      {"version", std::string("VN\x02", 3)},
      {"kind 0", std::string("VN\x01\x00", 4)},
      {"kind 6", std::string("VN\x01\x06", 4)},
      {"post above its bound", tooLong},
      {"challenge of the wrong size", wrongChallenge},
      {"bye with a payload", byeWithBytes},
      {"garbage after a good record", post + "garbage"},
  };
  for (const Case& c : bad) {
    RecordReader r2;
    EXPECT_FALSE(r2.feed(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size())) << c.what;
    EXPECT_TRUE(r2.failed()) << c.what;
    // 'V' would be a valid start for a fresh reader, so the refusal here comes from the failed
    // state and not from the byte.
    const uint8_t more = 'V';
    EXPECT_FALSE(r2.feed(&more, 1)) << c.what << ": a failed reader takes nothing more";
  }
}

TEST(NetRecords, HandshakePayloadsRoundTripAndTheProofDependsOnEveryPart) {
  Hello h{"{SVC}", "PC1", std::string(kProofSize, 'p')};
  const std::string wire = encodeHello(h);
  RecordReader reader;
  ASSERT_TRUE(reader.feed(reinterpret_cast<const uint8_t*>(wire.data()), wire.size()));
  Record r;
  ASSERT_TRUE(reader.next(r));
  Hello back;
  ASSERT_TRUE(decodeHello(r.payload, back));
  EXPECT_EQ(back.service, "{SVC}");
  EXPECT_EQ(back.computer, "PC1");
  EXPECT_EQ(back.proof, h.proof);
  // One character above the bound is enough: the encoder gives an empty string instead of a
  // shortened name.
  EXPECT_EQ(encodeHello(Hello{std::string(kMaxNameSize + 1, 's'), "PC", ""}), "") << "a long service is refused";

  uint8_t nonce[kNonceSize] = {1, 2, 3};
  const std::string proof = passwordProof("secret", nonce, "{SVC}", "PC1");
  EXPECT_EQ(proof.size(), kProofSize);
  EXPECT_TRUE(sameProof(proof, passwordProof("secret", nonce, "{SVC}", "PC1")));
  // From here one input differs at a time from the first proof: the case of one password letter,
  // the service, the computer, and last the nonce.
  EXPECT_FALSE(sameProof(proof, passwordProof("secreT", nonce, "{SVC}", "PC1")));
  EXPECT_FALSE(sameProof(proof, passwordProof("secret", nonce, "{SVD}", "PC1")));
  EXPECT_FALSE(sameProof(proof, passwordProof("secret", nonce, "{SVC}", "PC2")));
  nonce[0] = 9;
  EXPECT_FALSE(sameProof(proof, passwordProof("secret", nonce, "{SVC}", "PC1")));
}

TEST(NetKeys, ServiceKeySplitsIntoComputerAndService) {
  // The key is split at the opening brace, which stays with the service. Either half may be
  // missing and then comes back empty.
  const struct {
    const char* key;
    const char* computer;
    const char* service;
  } cases[] = {
      {"PC1{64B78D30-E429}", "PC1", "{64B78D30-E429}"},
      {"{SVC}", "", "{SVC}"},
      {"PC1", "PC1", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string computer, service;
    splitServiceKey(c.key, computer, service);
    EXPECT_EQ(computer, c.computer) << c.key;
    EXPECT_EQ(service, c.service) << c.key;
  }
  EXPECT_TRUE(isLoopbackAddress(0x7F000001));
  EXPECT_TRUE(isLoopbackAddress(0x7F0A0B0C));
  EXPECT_FALSE(isLoopbackAddress(0x0A000005));
  EXPECT_FALSE(isLoopbackAddress(0x80000001));
  EXPECT_TRUE(sameNameNoCase("Pc1{ab}", "PC1{AB}"));
  EXPECT_FALSE(sameNameNoCase("PC1", "PC2"));
  EXPECT_FALSE(sameNameNoCase("PC1", "PC1 "));
}

TEST(NetTransport, PostedPacketsReachTheServerOfTheirService) {
  Hub hub;
  ASSERT_FALSE(hub.start({}));
  // 0 is the failure value of addService, so a valid server id is never 0.
  const uint32_t a = hub.addService("{A}", ""), b = hub.addService("{B}", "");
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(hub.addService("{a}", ""), 0u) << "one server per service, named without case";

  ClientLink client;
  // The service was added as "{B}" and is asked for as "{b}"; the Connect event below must still
  // carry the id of `b`.
  ASSERT_EQ(client.connect({platform::kLoopback, hub.port()}, "{b}", "PC9", "", 2000), kClientOk);
  // Two zero bytes, given with their length, show that a packet is carried by size and not as a
  // terminated string.
  const std::string packet("\0\0", 2);
  EXPECT_EQ(client.post(packet.data(), packet.size(), 2000), kClientOk);
  EXPECT_EQ(client.post("x", 1, 2000), kClientOk) << "a one-byte packet is carried as it is";
  client.close();
  // One connect, two posts and one disconnect. The client has closed by now, yet its posts must
  // still come out, and before the Disconnect.
  const auto events = waitEvents(hub, 4);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind, HubEvent::Connect);
  EXPECT_EQ(events[0].server, b);
  EXPECT_EQ(events[0].computer, "PC9");
  EXPECT_EQ(events[0].peerAddress, platform::kLoopback);
  EXPECT_EQ(events[1].kind, HubEvent::Post);
  EXPECT_EQ(events[1].data, bytes(packet));
  EXPECT_EQ(events[2].data, bytes("x"));
  EXPECT_EQ(events[3].kind, HubEvent::Disconnect);
  EXPECT_EQ(events[3].connection, events[0].connection);

  ClientLink stranger;
  EXPECT_EQ(stranger.connect({platform::kLoopback, hub.port()}, "{C}", "PC9", "", 2000), kClientRefused);
}

TEST(NetTransport, WithoutPasswordOnlyThisMachinesPeersAreTakenWithOneOnlyItsProof) {
  Hub hub;
  Hub::Options options;
  options.isLocalPeer = [](uint32_t) { return false; };  // every peer counts as another machine's
  ASSERT_FALSE(hub.start(options));
  hub.addService("{OPEN}", "");
  hub.addService("{LOCKED}", "pa55");
  const platform::Ipv4Endpoint where{platform::kLoopback, hub.port()};

  const struct {
    const char* service;
    const char* password;
    ClientStatus expected;
  } cases[] = {
      {"{OPEN}", "", kClientRefused},      // another machine without password
      {"{OPEN}", "pa55", kClientRefused},  // a password does not open a server that has none
      {"{LOCKED}", "", kClientRefused},    // no proof
      {"{LOCKED}", "wrong", kClientRefused}, {"{LOCKED}", "pa55", kClientOk},
  };
  // The client lives for one turn of the loop, so its destructor ends the accepted connection and
  // brings about the Disconnect expected below.
  for (const auto& c : cases) {
    ClientLink client;
    EXPECT_EQ(client.connect(where, c.service, "FAR", c.password, 2000), c.expected) << c.service << " " << c.password;
  }
  // The one client taken came and went; the refused ones gave no event.
  const auto events = waitEvents(hub, 2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, HubEvent::Connect);
  EXPECT_EQ(events[0].computer, "FAR");
  EXPECT_EQ(events[1].kind, HubEvent::Disconnect);
}

TEST(NetTransport, GarbageIsDroppedAndTheServerGoesOn) {
  Sockets sockets;
  Hub hub;
  Hub::Options options;
  // Short enough that the silent peer is dropped well within the 3000 ms the test waits for it.
  options.handshakeMs = 300;
  ASSERT_FALSE(hub.start(options));
  const uint32_t server = hub.addService("{S}", "");

  platform::TcpSocket junk = rawConnection(hub.port());
  size_t sent = 0;
  ASSERT_FALSE(junk.send(std::string_view("\xFF", 1), sent));  // one byte that begins no record
  EXPECT_TRUE(closedByPeer(junk, 3000));

  platform::TcpSocket silent = rawConnection(hub.port());
  ASSERT_FALSE(silent.send(std::string_view("V", 1), sent));  // a record begun, never ended
  EXPECT_TRUE(closedByPeer(silent, 3000)) << "the handshake time bounds it";

  // A client that was taken and then sends a server's record is dropped too.
  ClientLink good;
  ASSERT_EQ(good.connect({platform::kLoopback, hub.port()}, "{S}", "PC", "", 2000), kClientOk);
  EXPECT_EQ(hub.clientCount(server), 1u);

  ClientLink other;
  ASSERT_EQ(other.connect({platform::kLoopback, hub.port()}, "{S}", "PC2", "", 2000), kClientOk);
  EXPECT_EQ(other.post("ok", 2, 2000), kClientOk);
  // Two connects and one post. An event from the raw connections would have come earlier and
  // shifted the post from its place.
  const auto events = waitEvents(hub, 3);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].kind, HubEvent::Post);
  EXPECT_EQ(events[2].data, bytes("ok"));
  for (const auto& e : events) EXPECT_NE(e.kind, HubEvent::Disconnect) << "garbage gave no client event";
}

TEST(NetTransport, AServerThatIsNotThereOrSilentIsNotReachedWithinTheBound) {
  Sockets sockets;
  // A port nobody listens on: refused at once.
  platform::TcpSocket probe;
  ASSERT_FALSE(platform::TcpSocket::create(probe));
  // Port 0 lets the system choose a free port. Its number has to be read before the socket is
  // closed, after which nothing listens there.
  ASSERT_FALSE(probe.bind({platform::kLoopback, 0}));
  platform::Ipv4Endpoint closed;
  ASSERT_FALSE(probe.localEndpoint(closed));
  probe.close();
  ClientLink client;
  EXPECT_EQ(client.connect(closed, "{S}", "PC", "", 2000), kClientNotReached);
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(client.post("x", 1, 100), kClientNotReached);

  // A port that takes connections but never speaks: the connect's own time ends the wait.
  platform::TcpSocket mute;
  ASSERT_FALSE(platform::TcpSocket::create(mute));
  ASSERT_FALSE(mute.bind({platform::kLoopback, 0}));
  // The system completes connections to a listening socket even though accept is never called, so
  // the client gets through and then waits for an answer that does not come.
  ASSERT_FALSE(mute.listen(4));
  platform::Ipv4Endpoint at;
  ASSERT_FALSE(mute.localEndpoint(at));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(client.connect(at, "{S}", "PC", "", 300), kClientNotReached);
  const auto took = std::chrono::steady_clock::now() - before;
  // Far above the 300 ms asked for, so a slow machine does not fail the test while an unbounded
  // wait still would.
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(NetTransport, ConnectionsBeyondTheLimitAreClosedAndAClosedServerIsSeenByItsClient) {
  Hub hub;
  Hub::Options options;
  options.maxConnections = 2;
  ASSERT_FALSE(hub.start(options));
  const uint32_t server = hub.addService("{S}", "");
  const platform::Ipv4Endpoint where{platform::kLoopback, hub.port()};
  ClientLink one, two, three;
  ASSERT_EQ(one.connect(where, "{S}", "PC", "", 2000), kClientOk);
  ASSERT_EQ(two.connect(where, "{S}", "PC", "", 2000), kClientOk);
  // The status is "not reached" and not "refused": the hub closes the surplus connection without
  // giving the client a refusal.
  EXPECT_EQ(three.connect(where, "{S}", "PC", "", 2000), kClientNotReached);
  EXPECT_EQ(hub.clientCount(server), 2u);

  const auto events = waitEvents(hub, 2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(hub.hasClient(server, events[0].connection));
  EXPECT_TRUE(hub.disconnect(server, events[0].connection));
  EXPECT_FALSE(hub.hasClient(server, events[0].connection));
  // The dropped client finds out (bounded).
  bool lost = false;
  for (int i = 0; i < 100 && !lost; ++i) {
    // The first event may belong to either client, so the loss of either one is accepted. The loop
    // gives it about 100 * 20 ms = 2 seconds.
    lost = !one.connected() || !two.connected();
    if (!lost) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(lost);
  // One client is still connected at this point; removing the service must work nevertheless.
  hub.removeService(server);
  EXPECT_EQ(hub.serviceCount(), 0u);
  hub.stop();
  EXPECT_FALSE(hub.running());
}
