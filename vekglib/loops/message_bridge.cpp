// The message-service bridge: a pipe whose clients follow the messages routed to buffers 1, 2
// and 3. Messages are heard where they are routed, in any thread, and sent from the loop of the
// thread that started the bridge.
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "loops/com_object.h"
#include "loops/named_pipes.h"
#include "platform/local_event.h"
#include "runtime/messages/msg_put.h"
#include "runtime/messages/msg_record.h"
#include "vekglib/codepages.h"
#include "vekglib/loops.h"
#include "vekglib/named_pipes.h"

namespace vek::loops {
namespace {

// Turns routed messages into byte packets and hands them from the routing threads to the thread
// that owns the pipe. heard builds a packet and queues it under g_queueLock, which also sets the
// wake event; the loop then calls OnSignalled, which sends the queued packets to the connected
// clients. The start call creates the server, then the listener, and only then observes the
// buffers, while the stop call begins by ending the observation. Numbers in a packet go out low
// byte first.
void putWord(std::string& out, uint16_t value) {
  out += char(value & 0xFF);
  out += char(value >> 8);
}

// Writes the count of UTF-16 units, not bytes, and then the units; "Hi" becomes 02 00 48 00 69 00.
// Longer text is cut to 65535 units so that the count fits its word.
void putText(std::string& out, const std::string& ansi) {
  std::u16string wide = cp::ansiToWide(ansi);
  if (wide.size() > 0xFFFF) wide.resize(0xFFFF);
  putWord(out, uint16_t(wide.size()));
  for (const char16_t c : wide) putWord(out, uint16_t(c));
}

class BridgeServer;
BridgeServer* g_bridge = nullptr;  // used by the starting thread only
std::mutex g_queueLock;            // guards the bridge's queue against routing threads
BridgeServer* g_listening = nullptr;

class BridgeConnection final : public ComObject<nsVEKlibNP::ISSConnection> {
 public:
  BridgeConnection(BridgeServer* owner, nsVEKlibNP::IServClient* channel)
      : ComObject(IID_IUnknown), owner_(owner), channel_(channel) {
    channel_->AddRef();
  }
  void DataReceived(const void*, uint32_t) override {}
  void Disconnected(HRESULT) override;
  void send(const std::string& packet) {
    if (channel_) channel_->Send(packet.data(), uint32_t(packet.size()));
  }

 private:
  ~BridgeConnection() override {
    if (channel_) channel_->Release();
  }
  BridgeServer* owner_;
  nsVEKlibNP::IServClient* channel_;
};

class BridgeServer final : public ComObject<nsVEKlibNP::IServer>, public IhCallback {
 public:
  BridgeServer() : ComObject(IID_IUnknown) {
    platform::LocalEvent::create(false, wake_);
    loop_ = VEKlibGetMainLoopInterface();
    if (loop_ && wake_.isOpen())
      waitIndex_ = loop_->AddWaitSlot({wake_.handle(), platform::SignalKind::Counter}, this, 0);
    std::lock_guard<std::mutex> g(g_queueLock);
    g_listening = this;
  }

  nsVEKlibNP::ISSConnection* NewClient(nsVEKlibNP::IServClient* client) override {
    auto* connection = new BridgeConnection(this, client);
    connection->AddRef();  // the bridge's own reference, until the client goes
    connections_.push_back(connection);
    return connection;
  }
  void forget(BridgeConnection* connection) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (*it != connection) continue;
      connections_.erase(it);
      connection->Release();
      return;
    }
  }
  /// Stops hearing messages; the listener's release closes the clients.
  void stop() {
    {
      std::lock_guard<std::mutex> g(g_queueLock);
      g_listening = nullptr;
      queue_.clear();
    }
    if (loop_ && waitIndex_ >= 0) loop_->RemoveWaitSlot(waitIndex_);
    // Lets stop run a second time, as it does from the destructor, without removing a slot that
    // may by then belong to another handler.
    waitIndex_ = -1;
  }

  /// In a routing thread, under g_queueLock.
  void queue(std::string packet) {
    // With no client, a packet is still added at 1000 waiting and dropped from 1001 on, which
    // bounds the queue while the loop is not draining it.
    if (connections_.empty() && queue_.size() > 1000) return;
    queue_.push_back(std::move(packet));
    wake_.set();
  }

  void OnSignalled() override {
    std::deque<std::string> packets;
    {
      std::lock_guard<std::mutex> g(g_queueLock);
      // Takes the whole batch at once, so one signal may stand for many packets. Sending happens
      // without the lock, which is not recursive: a message routed by this thread during a send
      // would otherwise lock it twice.
      packets.swap(queue_);
    }
    for (const std::string& packet : packets) {
      // Iterates over a copy, because a disconnect during a send would erase from connections_ and
      // invalidate the iterator.
      const std::vector<BridgeConnection*> now = connections_;
      for (BridgeConnection* c : now) {
        c->AddRef();
        c->send(packet);
        c->Release();
      }
    }
  }
  void OnAbandoned() override {}
  // stop removes the slot by index, so it needs the current one whenever the loop moves the slot.
  void NewIndex(int32_t, int32_t newIndex) override { waitIndex_ = newIndex; }

 private:
  ~BridgeServer() override {
    stop();
    for (BridgeConnection* c : connections_) c->Release();
  }
  platform::LocalEvent wake_;
  IVEKMainLoopHelper* loop_ = nullptr;
  int32_t waitIndex_ = -1;
  std::vector<BridgeConnection*> connections_;
  std::deque<std::string> queue_;  // guarded by g_queueLock
};

void BridgeConnection::Disconnected(HRESULT) {
  // Cleared before the release, so a later send finds no channel. forget comes last because it
  // drops the list's reference, which may delete this object.
  if (channel_) std::exchange(channel_, nullptr)->Release();
  owner_->forget(this);
}

void heard(int buffer, const rt::MsgRecord& message) {
  if (buffer < 1 || buffer > 3) return;
  std::lock_guard<std::mutex> g(g_queueLock);
  if (g_listening) g_listening->queue(bridgePacket(buffer, message));
}

nsVEKlibNP::INamedPipeServer* g_listener = nullptr;

}  // namespace

// The layout is 8 bytes of time as they lie in memory, three words and four counted texts, so 22
// bytes when the texts are empty. The buffer number sits above the low four bits: buffer 3 is sent
// as 0x30.
std::string bridgePacket(int buffer, const rt::MsgRecord& message) {
  std::string out;
  char time[8];
  std::memcpy(time, &message.time, 8);
  out.append(time, 8);
  putWord(out, uint16_t(buffer << 4));
  putWord(out, uint16_t(message.category()));
  putWord(out, uint16_t(message.code));
  putText(out, rt::textOf(message.text));
  putText(out, rt::textOf(message.threadName));
  putText(out, rt::textOf(message.clientTitle));
  putText(out, rt::textOf(message.fromTitle));
  return out;
}

}  // namespace vek::loops

using namespace vek::loops;

VEK_API int32_t VEKserviceStartVEKmsgBridge(void) {
  if (g_listener) return 1;
  auto* server = new BridgeServer();
  g_listener = VEKlibCreateNamedPipeListner(u"VEKmsgServiceBridge", 0, server);
  g_bridge = server;
  if (!g_listener) {
    server->stop();
    server->Release();
    g_bridge = nullptr;
    return 0;
  }
  vek::rt::addBufferObserver(&heard);
  return 1;
}

VEK_API int32_t VEKserviceStopVEKmsgBridge(void) {
  if (!g_listener) return 0;
  vek::rt::removeBufferObserver(&heard);
  g_bridge->stop();
  std::exchange(g_listener, nullptr)->Release();
  // Released after the listener, because closing clients call forget through an owner_ pointer
  // that holds no reference.
  std::exchange(g_bridge, nullptr)->Release();
  return 1;
}
