// Named pipes: names and their refusals, whole messages both ways, the result codes of the
// client, refused clients, servers going away, a released client that lets go of its sink at
// once, and many clients of one listener.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "loops/pipes/named_pipes.h"
#include "loops/tests/loops_test_support.h"
#include "vekglib/loops.h"
#include "vekglib/named_pipes.h"

using namespace vek::loops;
using vek::loops::testing::pumpUntil;

namespace {

/// Reference counting of the test's own objects: they live on the test's stack.
template <class Base>
struct Counted : Base {
  virtual ~Counted() = default;
  HRESULT QueryInterface(const GUID&, void** object) override {
    *object = nullptr;
    return VEK_E_NOINTERFACE;
  }
  uint32_t AddRef() override { return ++refs; }
  // Release only counts and never deletes, since the objects belong to the test.
  uint32_t Release() override { return --refs; }
  // Starts at 1 for the test's own reference, so a count back at 1 means that everyone else has
  // let go.
  std::atomic<uint32_t> refs{1};
};

// The listener's side of one client. It holds a reference to that client from `NewClient` until
// Disconnected, and a test may send through `client` only in between.
struct Connection : Counted<nsVEKlibNP::ISSConnection> {
  nsVEKlibNP::IServClient* client = nullptr;
  bool echo = false;
  std::vector<std::string> received;
  int disconnected = 0;
  HRESULT reason = 0;
  void DataReceived(const void* data, uint32_t count) override {
    received.emplace_back(static_cast<const char*>(data), count);
    if (echo) client->Send(data, count);
  }
  void Disconnected(HRESULT why) override {
    ++disconnected;
    reason = why;
    // The pointer is cleared before the Release, so a further notice finds null and cannot give
    // back the same reference twice.
    if (client) std::exchange(client, nullptr)->Release();
  }
};

struct Factory : Counted<nsVEKlibNP::IServer> {
  bool refuse = false;
  bool echo = false;
  int asked = 0;
  std::vector<std::unique_ptr<Connection>> connections;
  // Returning null refuses the client. Otherwise the new connection keeps a reference to the
  // client and is handed out with one reference added for the caller.
  nsVEKlibNP::ISSConnection* NewClient(nsVEKlibNP::IServClient* client) override {
    // Counts refused clients too, so `asked` can exceed the number of connections.
    ++asked;
    if (refuse) return nullptr;
    auto c = std::make_unique<Connection>();
    c->client = client;
    c->echo = echo;
    client->AddRef();
    // The list holds pointers, so a connection keeps its address while the list grows; the raw
    // pointer returned below depends on that.
    connections.push_back(std::move(c));
    connections.back()->AddRef();
    return connections.back().get();
  }
};

struct Sink : Counted<VEKlib::INamedPipesClientSink> {
  int disconnected = 0;
  int arrived = 0;
  void Disconnected() override { ++disconnected; }
  void DataArrived() override { ++arrived; }
};

// Gives PipeTestA, PipeTestB and so on, which keeps the tests of one process from meeting on the
// same pipe.
std::u16string uniqueName() {
  static int n = 0;
  return u"PipeTest" + std::u16string(1, char16_t(u'A' + n++));
}

// Releases the client at the end of the scope. Declare the sink before it, so that the sink is
// destroyed after the client.
struct Client {
  VEKlib::INamedPipesClient* p;
  explicit Client(std::u16string_view name, Sink* sink)
      : p(VEKlibCreateNamedPipeClient(std::u16string(name).c_str(), sink)) {}
  ~Client() { p->Release(); }
  VEKlib::INamedPipesClient* operator->() const { return p; }
};

struct Listener {
  nsVEKlibNP::INamedPipeServer* p;
  Listener(std::u16string_view name, Factory* factory)
      : p(VEKlibCreateNamedPipeListner(std::u16string(name).c_str(), 0, factory)) {}
  // The pointer is null when the listener could not be created, as for a name already taken.
  ~Listener() {
    if (p) p->Release();
  }
};

}  // namespace

TEST(NamedPipes, NamesBecomePathsInTheRuntimeFolderAndUnsafeOnesAreRefused) {
  const auto plain = pipeSocketPath(u"Test");
  ASSERT_TRUE(plain);
  // The prefix is no part of the path: both spellings must give the same one.
  EXPECT_EQ(pipeSocketPath(u"\\\\.\\pipe\\Test"), plain);
  EXPECT_NE(pipeSocketPath(u"Other"), plain);
  // The explicit length 3 keeps the zero character; without it the string would end after the
  // first letter.
  const std::u16string withNul(u"a\0b", 3);
  // Refused are an empty name, with or without the prefix, names with path separators or dots,
  // another server's pipe, an embedded zero and a name of 200 characters.
  const std::u16string refused[] = {
      u"",     u"\\\\.\\pipe\\",         u"a/b", u"..", u"x\\..\\y", u"\\\\server\\pipe\\x", u"\\\\.\\pipe\\a/b",
      withNul, std::u16string(200, u'x')};
  for (const auto& name : refused) EXPECT_FALSE(pipeSocketPath(name)) << name.size();
  // The prefix is added to a bare name and not doubled on a name that has it.
  EXPECT_EQ(fullPipeName(u"Test"), u"\\\\.\\pipe\\Test");
  EXPECT_EQ(fullPipeName(u"\\\\.\\pipe\\Test"), u"\\\\.\\pipe\\Test");
}

TEST(NamedPipes, NameWithAndWithoutThePrefixIsOnePipe) {
  const std::u16string name = uniqueName();
  Factory factory;
  Listener first(name, &factory);
  ASSERT_TRUE(first.p);
  Listener second(u"\\\\.\\pipe\\" + name, &factory);
  EXPECT_EQ(second.p, nullptr);  // the pipe is taken by the first
  Sink sink;
  Client client(u"\\\\.\\pipe\\" + name, &sink);
  ASSERT_EQ(client->Connect(), VEK_S_OK);
  // Connecting again while connected answers VEK_S_FALSE.
  EXPECT_EQ(client->Connect(), VEK_S_FALSE);
  ASSERT_EQ(client->Send(5, "hello"), VEK_S_OK);
  // The second listener's look at the pipe was a connection of its own, which went at once.
  ASSERT_TRUE(pumpUntil([&] { return factory.connections.size() == 2 && !factory.connections[1]->received.empty(); }));
  // The client is connection 1, because connection 0 came from the second listener's attempt.
  EXPECT_EQ(factory.connections[1]->received[0], "hello");
  EXPECT_EQ(factory.connections[0]->disconnected, 1);
}

// Messages keep their bounds in both directions, and a Receive with too little room leaves the
// message queued.
TEST(NamedPipes, LongMessagesArriveWholeAndASmallBufferKeepsThem) {
  Factory factory;
  const std::u16string name = uniqueName();
  Listener listener(name, &factory);
  ASSERT_TRUE(listener.p);
  Sink sink;
  Client client(name, &sink);
  ASSERT_EQ(client->Connect(), VEK_S_OK);
  const std::string big(10000, 'q');
  ASSERT_EQ(client->Send(uint32_t(big.size()), big.data()), VEK_S_OK);
  ASSERT_TRUE(pumpUntil([&] { return !factory.connections.empty() && !factory.connections[0]->received.empty(); }));
  // Comparing with a list of one element shows that the 10000 bytes came as one message and not in
  // pieces.
  EXPECT_EQ(factory.connections[0]->received, std::vector<std::string>{big});

  std::string back(10000, 'r');
  // Distinct first and last bytes would reveal a reply that was shifted or cut short.
  back[0] = 'A';
  back[9999] = 'Z';
  ASSERT_EQ(factory.connections[0]->client->Send(back.data(), uint32_t(back.size())), VEK_S_OK);
  // A second message sent right behind the first checks that the two are not joined.
  factory.connections[0]->client->Send("tail", 4);
  ASSERT_TRUE(pumpUntil([&] { return sink.arrived > 0; }));
  int32_t size = 0;
  EXPECT_EQ(client->NextMessageSize(&size), VEK_S_OK);
  EXPECT_EQ(size, 10000);
  std::vector<char> buffer(10000);
  uint32_t count = 4096;
  // Room for 4096 bytes is too little for 10000. The call fails, and the size asked for afterwards
  // is still 10000, so a caller can retry with a larger buffer.
  EXPECT_EQ(client->Receive(&count, buffer.data()), VEK_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(client->NextMessageSize(&size), VEK_S_OK);
  EXPECT_EQ(size, 10000);
  count = uint32_t(buffer.size());
  EXPECT_EQ(client->Receive(&count, buffer.data()), VEK_S_OK);
  EXPECT_EQ(count, 10000u);
  EXPECT_EQ(std::string(buffer.data(), count), back);
  // The second message may arrive later than the first, so it is waited for.
  ASSERT_TRUE(pumpUntil([&] { return client->NextMessageSize(&size) == VEK_S_OK; }));
  count = uint32_t(buffer.size());
  EXPECT_EQ(client->Receive(&count, buffer.data()), VEK_S_OK);
  EXPECT_EQ(std::string(buffer.data(), count), "tail");
  // An empty queue gives VEK_S_FALSE and size -1 here, while Receive reports VEK_E_NO_DATA.
  EXPECT_EQ(client->NextMessageSize(&size), VEK_S_FALSE);
  EXPECT_EQ(size, -1);
  count = uint32_t(buffer.size());
  EXPECT_EQ(client->Receive(&count, buffer.data()), VEK_E_NO_DATA);
}

TEST(NamedPipes, ClientResultCodesFollowItsState) {
  Sink sink;
  Client client(uniqueName(), &sink);
  // Starts at 7 so that the 0 expected below must have been written by the call.
  int16_t connected = 7;
  EXPECT_EQ(client->IsConnected(&connected), VEK_S_OK);
  EXPECT_EQ(connected, 0);
  EXPECT_EQ(client->Send(1, "x"), VEK_E_CONNECTION_TERMINATED);
  EXPECT_EQ(client->Disconnect(), VEK_S_FALSE);
  EXPECT_EQ(client->Connect(), VEK_E_FAIL);  // nobody listens, after one retry
  BSTR name = nullptr;
  EXPECT_EQ(client->GetName(&name), VEK_S_OK);
  // The prefix is nine characters long; the generated name was given without it.
  EXPECT_EQ(vek::bstrView(name).substr(0, 9), u"\\\\.\\pipe\\");
  vek::bstrFree(name);
  // SetName keeps the name as given, whereas creating a client adds the prefix to a bare name.
  EXPECT_EQ(client->SetName(u"plain"), VEK_S_OK);
  EXPECT_EQ(client->GetName(&name), VEK_S_OK);
  EXPECT_EQ(vek::bstrView(name), u"plain");
  vek::bstrFree(name);
  // A name that already points to another server is not given the local prefix.
  Client remote(u"\\\\server\\pipe\\x", &sink);
  EXPECT_EQ(remote->GetName(&name), VEK_S_OK);
  EXPECT_EQ(vek::bstrView(name), u"\\\\server\\pipe\\x");
  vek::bstrFree(name);
}

TEST(NamedPipes, RefusedClientIsClosedAndTheListenerGoesOnAccepting) {
  Factory factory;
  factory.refuse = true;
  const std::u16string name = uniqueName();
  Listener listener(name, &factory);
  ASSERT_TRUE(listener.p);
  Sink refusedSink;
  Client refused(name, &refusedSink);
  // Connect succeeds even for a client that will be refused. The refusal arrives later, through
  // the sink, once this thread pumps.
  ASSERT_EQ(refused->Connect(), VEK_S_OK);
  ASSERT_TRUE(pumpUntil([&] { return refusedSink.disconnected == 1; }));
  int16_t connected = 1;
  refused->IsConnected(&connected);
  EXPECT_EQ(connected, 0);
  EXPECT_EQ(refused->Send(1, "x"), VEK_E_CONNECTION_TERMINATED);

  factory.refuse = false;
  Sink sink;
  Client accepted(name, &sink);
  ASSERT_EQ(accepted->Connect(), VEK_S_OK);
  accepted->Send(2, "ok");
  ASSERT_TRUE(pumpUntil([&] { return !factory.connections.empty() && !factory.connections[0]->received.empty(); }));
  // The factory was asked for both clients but made a connection for the second alone.
  EXPECT_EQ(factory.asked, 2);
}

TEST(NamedPipes, ClosingEitherSideTellsTheOther) {
  Factory factory;
  const std::u16string name = uniqueName();
  Sink sink;
  // Declared outside the block so that it outlives the listener and can hear of its end.
  Client client(name, &sink);
  {
    Listener listener(name, &factory);
    ASSERT_TRUE(listener.p);
    Client leaving(name, &sink);
    ASSERT_EQ(leaving->Connect(), VEK_S_OK);
    ASSERT_TRUE(pumpUntil([&] { return factory.connections.size() == 1; }));
    EXPECT_EQ(leaving->Disconnect(), VEK_S_OK);
    ASSERT_TRUE(pumpUntil([&] { return factory.connections[0]->disconnected == 1; }));
    // A client that leaves by Disconnect reaches the server's side as a broken pipe.
    EXPECT_EQ(factory.connections[0]->reason, VEK_E_BROKEN_PIPE);
    ASSERT_EQ(client->Connect(), VEK_S_OK);
    ASSERT_TRUE(pumpUntil([&] { return factory.connections.size() == 2; }));
  }
  // The listener went: its channels closed, and the client hears of it.
  ASSERT_TRUE(pumpUntil([&] { return sink.disconnected == 1; }));
  EXPECT_EQ(factory.connections[1]->disconnected, 1);
  const HRESULT sent = client->Send(1, "x");
  // Either code is accepted for a send after the server went.
  EXPECT_TRUE(sent == VEK_E_CONNECTION_TERMINATED || sent == VEK_E_SERVER_DIED) << std::hex << sent;
  // Back at the test's own reference: the listener has given up its hold on the factory.
  EXPECT_EQ(factory.refs.load(), 1u);
}

TEST(NamedPipes, ReleasedClientLetsGoOfItsSinkAtOnceThoughNewsIsOnItsWay) {
  Factory factory;
  const std::u16string name = uniqueName();
  Listener listener(name, &factory);
  ASSERT_TRUE(listener.p);
  Sink sink;
  VEKlib::INamedPipesClient* client = VEKlibCreateNamedPipeClient(name.c_str(), &sink);
  ASSERT_EQ(client->Connect(), VEK_S_OK);
  ASSERT_TRUE(pumpUntil([&] { return factory.connections.size() == 1; }));
  ASSERT_EQ(factory.connections[0]->client->Send("news", 4), VEK_S_OK);
  // The client's reader has queued the message and sent its notice to this thread, which does
  // not pump before the client goes.
  int32_t size = -1;
  // Asks without pumping, for up to about five seconds. The message gets into the client's queue
  // while its notice to the sink stays undelivered.
  for (int i = 0; i < 5000 && client->NextMessageSize(&size) != VEK_S_OK; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(size, 4);
  // Leaves time for the notice to be sent after the message was queued, so that it really is
  // pending at the release.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(client->Release(), 0u);
  EXPECT_EQ(sink.refs.load(), 1u);  // the sink may go with the caller's stack from here on
  ASSERT_TRUE(pumpUntil([&] { return factory.connections[0]->disconnected == 1; }));
  vek::loops::testing::pumpFor(50);
  // The pumping above gave the pending notice its chance, and it must not reach the sink any more.
  EXPECT_EQ(sink.arrived, 0);
  EXPECT_EQ(sink.disconnected, 0);
}

TEST(NamedPipes, HundredClientsAtOnceAreAllServed) {
  Factory factory;
  // Each connection sends back what it receives, so a client's answer identifies its own
  // connection.
  factory.echo = true;
  const std::u16string name = uniqueName();
  Listener listener(name, &factory);
  ASSERT_TRUE(listener.p);
  constexpr int kClients = 100;
  Sink sink;
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<Client>(name, &sink));
    // All clients connect and send before any answer is read, so the hundred connections are open
    // together.
    ASSERT_EQ((*clients.back())->Connect(), VEK_S_OK) << i;
    const std::string text = "client " + std::to_string(i);
    ASSERT_EQ((*clients.back())->Send(uint32_t(text.size()), text.data()), VEK_S_OK);
  }
  for (int i = 0; i < kClients; ++i) {
    int32_t size = 0;
    // Pumping while waiting matters here, because the listener's side lives in this same thread
    // and echoes from it.
    ASSERT_TRUE(pumpUntil([&] { return (*clients[i])->NextMessageSize(&size) == VEK_S_OK; })) << i;
    char buffer[64];
    uint32_t count = sizeof buffer;
    ASSERT_EQ((*clients[i])->Receive(&count, buffer), VEK_S_OK);
    // Client 42 must read "client 42": answers may not be exchanged between connections.
    EXPECT_EQ(std::string(buffer, count), "client " + std::to_string(i));
  }
  EXPECT_EQ(factory.connections.size(), size_t(kClients));
  // A client's notification still queued for this thread holds a reference to it: let them be
  // delivered after the last release, so that every client is freed.
  clients.clear();
  vek::loops::testing::pumpFor(200);
}
