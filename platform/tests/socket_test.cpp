// TCP sockets on loopback: error numbers, linger 0, time-outs and network events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/socket.h"
#include "platform/wait_set.h"

using namespace vek::platform;

namespace {

// Drives TcpSocket against itself over loopback and checks the error numbers, time-outs and event
// reports that come back. The fixture starts the socket layer before each test and ends it
// afterwards. listenOn supplies a listener with its real port, connectedPair builds a client and
// its accepted peer on top of that, and nextEvents turns the wait on a socket's event handle into
// a plain set of event bits. Tests that look at events call selectEvents first, then provoke the
// network action, then ask nextEvents.
class Sockets : public ::testing::Test {
 protected:
  void SetUp() override { startSockets(); }
  void TearDown() override { endSockets(); }

  // A listening socket on 127.0.0.1 and an ephemeral port.
  Ipv4Endpoint listenOn(TcpSocket& listener, int backlog = 5) {
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and this helper has
    // to return the endpoint.
    EXPECT_FALSE(TcpSocket::create(listener));
    EXPECT_FALSE(listener.bind({kLoopback, 0}));
    EXPECT_FALSE(listener.listen(backlog));
    Ipv4Endpoint at;
    // Port 0 in the bind let the system choose, so the real port is known only by asking after the
    // bind.
    EXPECT_FALSE(listener.localEndpoint(at));
    return at;
  }

  void connectedPair(TcpSocket& client, TcpSocket& server) {
    TcpSocket listener;
    const Ipv4Endpoint at = listenOn(listener);
    ASSERT_FALSE(TcpSocket::create(client));
    // The system completes the handshake from the listener's queue, so connect returns before
    // accept runs and one thread is enough for both ends.
    ASSERT_FALSE(client.connect(at, 5000));
    ASSERT_FALSE(listener.accept(server));
  }

  // Waits on the event handle and enumerates what it reports.
  static NetworkEvents nextEvents(TcpSocket& s, int timeoutMs = 5000) {
    WaitSet set;
    set.add(s.eventHandle());
    // Stays at its initial value when the wait times out, which callers read as events equal to 0.
    NetworkEvents ev;
    if (set.wait(timeoutMs) == 0) {
      EXPECT_FALSE(s.enumerateEvents(ev));
    }
    return ev;
  }
};

}  // namespace

TEST_F(Sockets, ErrnoValuesBecomeSocketErrorNumbers) {
  // The left column uses the errno names because their values differ between systems; the right
  // column is the fixed Winsock numbering.
  struct {
    int system;
    int number;
  } cases[] = {{EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050}, {ETIMEDOUT, 10060},  {ECONNREFUSED, 10061},
               {ECONNRESET, 10054},    {EAGAIN, 10035},   {EADDRINUSE, 10048}, {ENOTCONN, 10057}};
  for (const auto& c : cases) EXPECT_EQ(socketErrorNumberOf(c.system), c.number) << c.system;
  EXPECT_EQ(socketError(10061).category(), socketErrorCategory());
}

TEST_F(Sockets, ConnectToAPortNobodyListensOnIsRefused) {
  TcpSocket bound, client;
  ASSERT_FALSE(TcpSocket::create(bound));
  ASSERT_FALSE(bound.bind({kLoopback, 0}));  // held, never listening: no one else takes the port
  Ipv4Endpoint at;
  ASSERT_FALSE(bound.localEndpoint(at));
  ASSERT_FALSE(TcpSocket::create(client));
  EXPECT_EQ(client.connect(at, 5000).value(), socket_error::Refused);
}

TEST_F(Sockets, BindingAnAddressOfAnotherMachineIsNotAvailable) {
  TcpSocket s;
  ASSERT_FALSE(TcpSocket::create(s));
  uint32_t elsewhere = 0;
  // An address from a block reserved for documentation, so no interface of the test machine should
  // own it.
  ASSERT_TRUE(parseIpv4("192.0.2.1", elsewhere));
  EXPECT_EQ(s.bind({elsewhere, 0}).value(), socket_error::AddressNotAvailable);
}

TEST_F(Sockets, ConnectEndsAtItsTimeOutWhenNoOneAnswers) {
  TcpSocket listener;
  const Ipv4Endpoint at = listenOn(listener, 0);
  // A listener whose queue is full drops further handshakes: connects then time out.
  std::vector<TcpSocket> clients(12);
  int timedOut = 0;
  for (TcpSocket& c : clients) {
    ASSERT_FALSE(TcpSocket::create(c));
    const std::error_code ec = c.connect(at, 200);
    if (ec) {
      EXPECT_EQ(ec.value(), socket_error::TimedOut);
      ++timedOut;
      break;
    }
  }
  // The loop stops at the first failure, so this says that one of the twelve connects did time
  // out; how many succeed before it depends on the system.
  EXPECT_EQ(timedOut, 1);
}

TEST_F(Sockets, LingerZeroCloseResetsThePeer) {
  TcpSocket client, server;
  connectedPair(client, server);
  ASSERT_FALSE(server.selectEvents(socket_event::Read | socket_event::Close));
  // Linger on with zero seconds makes close send a reset instead of the orderly end, which the
  // server sees as an error.
  ASSERT_FALSE(client.setLinger(true, 0));
  client.close();
  const NetworkEvents ev = nextEvents(server);
  EXPECT_EQ(ev.events, socket_event::Close);
  EXPECT_EQ(ev.errorOf(socket_event::Close), socket_error::ConnectionReset);
  char buffer[8];
  size_t got = 0;
  // Enumerating the event must not use up the error: the receive still has to report the reset.
  EXPECT_EQ(server.receive(buffer, sizeof buffer, got, 1000).value(), socket_error::ConnectionReset);
}

TEST_F(Sockets, ReadAndAcceptEventsComeOnceUntilReEnabled) {
  TcpSocket listener;
  const Ipv4Endpoint at = listenOn(listener);
  ASSERT_FALSE(listener.selectEvents(socket_event::Accept | socket_event::Close));
  TcpSocket client, server;
  ASSERT_FALSE(TcpSocket::create(client));
  ASSERT_FALSE(client.connect(at, 5000));
  // Sends small frames at once instead of holding them back to be merged.
  ASSERT_FALSE(client.setNoDelay(true));
  ASSERT_FALSE(client.setBufferSizes(400, 400));
  EXPECT_EQ(nextEvents(listener).events, socket_event::Accept);
  EXPECT_EQ(nextEvents(listener, 50).events, 0u);  // not again before the accept
  Ipv4Endpoint peer;
  ASSERT_FALSE(listener.accept(server, &peer));
  EXPECT_EQ(peer.address, kLoopback);

  ASSERT_FALSE(server.selectEvents(socket_event::Read | socket_event::Write | socket_event::Close));
  // A fresh connection has room to send, so Write is reported first. It is then used up, which is
  // why the later checks can expect Read alone.
  EXPECT_EQ(nextEvents(server).events, socket_event::Write);
  // The explicit length keeps the NUL bytes in the view. The three pieces go out as one send of 1
  // + 5 + 1 = 7 bytes.
  const std::string_view frame[] = {"<", std::string_view("\0\0\xff\0\0", 5), ">"};
  size_t sent = 0;
  ASSERT_FALSE(client.send(frame, sent));
  EXPECT_EQ(sent, 7u);
  EXPECT_EQ(nextEvents(server).events, socket_event::Read);
  ASSERT_FALSE(client.send("more", sent));
  EXPECT_EQ(nextEvents(server, 50).events, 0u);  // no second read event before a receive
  char buffer[64];
  size_t got = 0;
  // Takes 3 of the 7 + 4 = 11 bytes sent. The receive enables Read again, and since 8 bytes remain
  // the event comes at once without new data.
  ASSERT_FALSE(server.receive(buffer, 3, got));
  EXPECT_EQ(std::string(buffer, got), std::string("<\0\0", 3));
  EXPECT_EQ(nextEvents(server).events, socket_event::Read);  // what is left
  // Collects until a receive fails, here by its 100 ms time-out, or returns no bytes.
  std::string rest;
  while (!server.receive(buffer, sizeof buffer, got, 100) && got) rest.append(buffer, got);
  EXPECT_EQ(rest, std::string("\xff\0\0>more", 8));

  ASSERT_FALSE(client.shutdown(false, true));
  const NetworkEvents ev = nextEvents(server);
  EXPECT_EQ(ev.events, socket_event::Close);
  // An orderly end carries error 0, in contrast to the reset after a zero linger.
  EXPECT_EQ(ev.errorOf(socket_event::Close), 0);
  EXPECT_EQ(nextEvents(server, 50).events, 0u);  // told once
}

TEST_F(Sockets, ReceiveEndsAtItsTimeOut) {
  TcpSocket client, server;
  connectedPair(client, server);
  char buffer[4];
  // Starts at a value other than 0 so the check below proves that a time-out writes the count.
  size_t got = 9;
  EXPECT_EQ(server.receive(buffer, sizeof buffer, got, 50).value(), socket_error::TimedOut);
  EXPECT_EQ(got, 0u);
  client.close();
  // Success with 0 bytes means the peer ended the connection; a time-out also gives 0 bytes but
  // returns an error.
  EXPECT_FALSE(server.receive(buffer, sizeof buffer, got, 5000));
  EXPECT_EQ(got, 0u);  // the peer closed
}

TEST_F(Sockets, AddressesParseFormatAndResolve) {
  struct {
    const char* text;
    bool ok;
    uint32_t address;
  } cases[] = {{"127.0.0.1", true, kLoopback},
               {"10.1.2.3", true, 0x0A010203},
               {"255.255.255.255", true, 0xFFFFFFFF},
               {"1.2.3", false, 0},
               {"1.2.3.4.5", false, 0},
               {"256.1.1.1", false, 0},
               {"1.2.3.4:80", false, 0},
               {" 1.2.3.4", false, 0},
               {"host", false, 0}};
  for (const auto& c : cases) {
    uint32_t a = 0;
    EXPECT_EQ(parseIpv4(c.text, a), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a, c.address);
      EXPECT_EQ(formatIpv4(a), c.text);
    }
  }
  std::vector<uint32_t> found;
  ASSERT_FALSE(resolveIpv4("localhost", found));
  EXPECT_NE(std::find(found.begin(), found.end(), kLoopback), found.end());
  ASSERT_FALSE(resolveIpv4("10.1.2.3", found));
  // The vector still held the localhost result, so equality with one element also proves that a
  // call replaces the old contents.
  EXPECT_EQ(found, std::vector<uint32_t>{0x0A010203});
}

TEST_F(Sockets, NothingWorksBeforeTheSocketLayerIsStarted) {
  endSockets();
  ASSERT_FALSE(socketsStarted());
  TcpSocket s;
  EXPECT_EQ(TcpSocket::create(s).value(), socket_error::NotInitialised);
  std::vector<uint32_t> found;
  EXPECT_EQ(resolveIpv4("localhost", found).value(), socket_error::NotInitialised);
  // Starts the layer again so that the fixture's TearDown has something to end, and shows that a
  // restart works.
  startSockets();
  EXPECT_FALSE(TcpSocket::create(s));
}
