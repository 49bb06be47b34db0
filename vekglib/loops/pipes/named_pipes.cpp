// Named pipes of whole messages on message sockets in the scope's runtime folder: the listener
// serves its clients from one wait slot of its thread's main loop, and connected clients are read
// by one event thread of the process, which hands their messages to the creating thread.
#include "loops/pipes/named_pipes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "loops/mainloop/help_window.h"
#include "loops/mainloop/main_loop.h"
#include "msgsystem/msg_put.h"
#include "platform/accounts.h"
#include "platform/file.h"
#include "platform/filesystem.h"
#include "platform/names.h"
#include "runtime/system_caps.h"
#include "vekglib/codepages.h"
#include "vekglib/components.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"
#include "vekglib/named_pipes.h"

namespace vek::loops {
namespace {

// Carries whole messages between processes over sockets whose paths are derived from pipe names.
// On the serving side a signalled wait slot makes the server accept peers under key 0 and look up
// other keys in its channels, and each channel hands its messages to the connection object that
// the factory made. On the client side the event thread fills a client's queue under that client's
// lock and posts a notice, whose callback then calls the sink. A client's own lock is taken before
// the event thread's, and the event thread calls a client with neither held.
constexpr std::u16string_view kPipePrefix = u"\\\\.\\pipe\\";
// The pause before Connect makes its second and last attempt.
constexpr int kRetryMs = 1000;

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

platform::Scope processScope() { return platform::scopeOfName(kernelObjectPrefix()); }

}  // namespace

// Applying this twice changes nothing: "abc" and "\\.\pipe\abc" both give "\\.\pipe\abc".
std::u16string fullPipeName(std::u16string_view name) {
  if (startsWith(name, kPipePrefix)) return std::u16string(name);
  return std::u16string(kPipePrefix) + std::u16string(name);
}

std::optional<std::string> pipeSocketPath(std::u16string_view name) {
  if (!startsWith(name, kPipePrefix)) {
    // Any other name that begins with two backslashes is a pipe of another machine.
    if (startsWith(name, u"\\\\")) return std::nullopt;
    // The recursion is one level deep, because the completed name now begins with the prefix.
    return pipeSocketPath(fullPipeName(name));
  }
  const std::u16string_view rest = name.substr(kPipePrefix.size());
  // The limit counts UTF-16 units after the prefix: 80 are accepted, 81 are not.
  if (rest.empty() || rest.size() > 80) return std::nullopt;
  // Two dots are refused anywhere, so "a..b" fails as well as "..": the rest becomes part of a
  // file name in the runtime folder.
  if (rest.find(u'/') != rest.npos || rest.find(u'\0') != rest.npos || rest.find(u"..") != rest.npos)
    return std::nullopt;
  std::string folder;
  if (platform::runtimeDirectory(processScope(), folder)) return std::nullopt;
  return folder + "/pipe." + platform::objectFileName(cp::utf16ToUtf8(rest));
}

bool peerAllowed(const platform::PeerCredentials& peer) {
  if (peer.uid == platform::currentUserId()) return true;
  unsigned group = 0;
  // The order matters: productGroup fills `group` before the membership test reads it, and outside
  // the service scope neither is asked.
  return processScope() == platform::Scope::Service && platform::productGroup(group) &&
         platform::userInGroup(peer.uid, group);
}

namespace {

// ---- the listener and its channels ----

class CNamedPipeServer;

// One accepted client on the serving side. While it is registered the server's map holds a
// reference on it; the channel holds only a plain pointer back, which is why the server
// disconnects its channels before it goes.
class CServClient final : public component::ComObject<nsVEKlibNP::IServClient> {
 public:
  CServClient(CNamedPipeServer* owner, platform::MessageSocket socket, uint64_t key)
      : ComObject(nsVEKlibNP::IID_IServClient), owner_(owner), socket_(std::move(socket)), key_(key) {}

  HRESULT Send(const void* data, uint32_t count) override;
  HRESULT Register() override;

  // Takes over the reference that NewClient returned, without an AddRef; disconnect or the
  // destructor releases it.
  void setConnection(nsVEKlibNP::ISSConnection* connection) { connection_ = connection; }
  /// Delivers every message waiting on the socket.
  void onReadable();
  void disconnect();
  bool isOpen() const { return socket_.isOpen(); }

 private:
  ~CServClient() override {
    if (connection_) connection_->Release();
  }
  CNamedPipeServer* owner_;
  platform::MessageSocket socket_;
  // The channel's number in both the server's map and its poll set.
  uint64_t key_;
  nsVEKlibNP::ISSConnection* connection_ = nullptr;
  bool registered_ = false;
};

// Listens on one socket and keeps that socket and all registered channels in a single poll set, so
// the main loop has to watch only one handle.
class CNamedPipeServer final : public component::ComObject<nsVEKlibNP::INamedPipeServer>, public IhCallback {
 public:
  // Restricted and unrestricted pipes get the same peer check.
  CNamedPipeServer(std::u16string name, bool /*restricted*/, nsVEKlibNP::IServer* factory)
      : ComObject(nsVEKlibNP::IID_INamedPipeServer), name_(std::move(name)), factory_(factory) {
    factory_->AddRef();
  }

  bool start(const std::string& path) {
    // The service scope's folder is the product group's: its pipes are too.
    const bool group = processScope() == platform::Scope::Service;
    // On failure path_ is still empty, so the destructor leaves alone a socket file that this
    // server did not make.
    if (const std::error_code ec = platform::MessageSocket::listen(path, group, listener_)) {
      vek::msgsystem::putText(("Cannot start named pipe server: " + ec.message()).c_str(), 0);
      return false;
    }
    path_ = path;
    // Key 0 stands for the listening socket. Channel keys come from ++lastKey_ and begin at 1, so
    // the two cannot collide.
    if (!poll_.isOpen() || poll_.add(listener_.handle(), 0)) return false;
    loop_ = vek::loops::getMainLoopInterface();
    if (loop_) waitIndex_ = loop_->AddWaitSlot({poll_.handle(), platform::SignalKind::Level}, this, 0);
    return true;
  }

  void OnSignalled() override {
    std::vector<uint64_t> keys;
    // A wait of 0 only collects what is ready now, so the main loop is not held up.
    poll_.wait(0, keys);
    for (const uint64_t key : keys) {
      if (key == 0) {
        acceptWaiting();
        continue;
      }
      // Looked up afresh for each key, since a callback run for an earlier key may have
      // disconnected this channel.
      const auto it = channels_.find(key);
      if (it == channels_.end()) continue;
      CServClient* channel = it->second;
      // Reading can end in disconnect, which drops the map's reference; this one keeps the channel
      // alive until onReadable has returned.
      channel->AddRef();
      channel->onReadable();
      channel->Release();
    }
  }
  void OnAbandoned() override {}
  // The loop may renumber its slots, and the destructor needs the current index to remove the
  // right one.
  void NewIndex(int32_t, int32_t newIndex) override { waitIndex_ = newIndex; }

  // Takes the map's reference and starts polling together; a key that is already entered changes
  // neither.
  void enter(uint64_t key, CServClient* channel, platform::NativeHandle handle) {
    if (channels_.emplace(key, channel).second) {
      channel->AddRef();
      poll_.add(handle, key);
    }
  }
  // Undoes enter. The handle leaves the poll set while it is still open, and the map's reference
  // goes last because it may be the channel's final one.
  void leave(uint64_t key, platform::NativeHandle handle) {
    const auto it = channels_.find(key);
    if (it == channels_.end()) return;
    poll_.remove(handle);
    CServClient* channel = it->second;
    channels_.erase(it);
    channel->Release();
  }

 private:
  ~CNamedPipeServer() override {
    // The slot goes first, so that the loop no longer holds a callback into a server being taken
    // apart.
    if (loop_ && waitIndex_ >= 0) loop_->RemoveWaitSlot(waitIndex_);
    listener_.close();
    if (!path_.empty()) platform::removeFile(path_);
    // Channels still open end with the listener: their connections hear of it.
    while (!channels_.empty()) channels_.begin()->second->disconnect();
    factory_->Release();
  }

  // Accepts until the socket reports an error, which includes having nobody left waiting, so one
  // signal can bring in several clients.
  void acceptWaiting() {
    for (;;) {
      platform::MessageSocket socket;
      if (listener_.accept(socket)) return;
      platform::PeerCredentials peer;
      if (socket.peer(peer) || !peerAllowed(peer)) continue;  // closed as it goes
      const uint64_t key = ++lastKey_;
      auto* channel = new CServClient(this, std::move(socket), key);
      nsVEKlibNP::ISSConnection* connection = factory_->NewClient(channel);
      // The factory may turn a client down by returning null; releasing the channel then destroys
      // it together with its socket.
      if (!connection) {
        channel->Release();
        continue;
      }
      // The connection must be set before Register, which delivers waiting messages at once;
      // without it they would be read and dropped.
      channel->setConnection(connection);
      channel->Register();
      // Gives up the creating reference. A registered channel lives on through the map's
      // reference.
      channel->Release();
    }
  }

  std::u16string name_;
  // Holds a reference from construction to destruction.
  nsVEKlibNP::IServer* factory_;
  IVEKMainLoopHelper* loop_ = nullptr;
  int32_t waitIndex_ = -1;
  std::string path_;
  platform::MessageSocket listener_;
  platform::EventPoll poll_;
  uint64_t lastKey_ = 0;
  std::map<uint64_t, CServClient*> channels_;
};

// A second call returns VEK_S_OK without entering the channel again, so a factory that registers
// the channel itself does not clash with acceptWaiting.
HRESULT CServClient::Register() {
  if (!socket_.isOpen()) return VEK_E_FAIL;
  if (registered_) return VEK_S_OK;
  registered_ = true;
  owner_->enter(key_, this, socket_.handle());
  // Messages the client sent before it was entered are delivered at once.
  AddRef();
  onReadable();
  Release();
  return VEK_S_OK;
}

void CServClient::onReadable() {
  // Checked on every round because DataReceived may call Send, and a failed Send closes the socket
  // in the middle of this loop.
  while (socket_.isOpen()) {
    std::string message;
    bool ended = false;
    const std::error_code ec = socket_.receive(message, ended, false);
    // Nothing more is waiting; the poll set signals again when the next message comes.
    if (ec && platform::wouldBlock(ec)) return;
    if (ec || ended) {
      disconnect();
      return;
    }
    if (connection_) connection_->DataReceived(message.data(), uint32_t(message.size()));
  }
}

// A failed send ends the connection as well: Disconnected is called on the connection before this
// returns.
HRESULT CServClient::Send(const void* data, uint32_t count) {
  if (!socket_.isOpen()) return VEK_E_BROKEN_PIPE;
  if (socket_.send(std::string_view(static_cast<const char*>(data), count))) {
    disconnect();
    return VEK_E_BROKEN_PIPE;
  }
  return VEK_S_OK;
}

// Ends the channel once; with the socket already closed it does nothing. Callers that go on using
// the channel afterwards need a reference of their own.
void CServClient::disconnect() {
  if (!socket_.isOpen()) return;
  // leave and the connection's callback may each drop a reference, so the channel holds itself
  // until the last step.
  AddRef();
  const platform::NativeHandle handle = socket_.handle();
  // Comes before the close, while the handle still names this socket in the poll set.
  if (registered_) owner_->leave(key_, handle);
  if (connection_) connection_->Disconnected(VEK_E_BROKEN_PIPE);
  socket_.shutdown();
  socket_.close();
  // The member is cleared before the Release, so the destructor cannot release the connection a
  // second time.
  if (connection_) std::exchange(connection_, nullptr)->Release();
  Release();
}

// ---- clients and the event thread ----

class CNPClient;

/// The process's one thread that reads every connected client. It holds no reference on a
/// client: a client's last Release (in its user's thread) waits until the thread is done with it,
/// so that the client, its sink and its callback always go in that thread.
class EventThread {
 public:
  static EventThread& instance() {
    // The thread is detached and may still be using this object while static destructors run, so
    // the object is not destroyed at exit.
    static EventThread* thread = new EventThread();  // lives as long as the process
    return *thread;
  }
  void add(CNPClient* client, platform::NativeHandle handle, uint64_t key);
  void remove(platform::NativeHandle handle, uint64_t key);
  /// Returns once the thread is not reading the client of `key` (at once in the thread itself).
  void settle(uint64_t key);

 private:
  void run();
  // Guards clients_, current_, worker_ and running_. It is free while a client is being read,
  // because onSignal calls remove, which takes it.
  std::mutex lock_;
  std::condition_variable idle_;
  platform::EventPoll poll_;
  // Connected clients by connection key, as plain pointers; remove takes an entry out before the
  // client closes its socket.
  std::unordered_map<uint64_t, CNPClient*> clients_;
  uint64_t current_ = 0;  ///< the key of the client being read
  std::thread::id worker_;
  bool running_ = false;
};

/// The clients of this process by their number, which their notices carry: a notice that comes
/// after its client has gone finds nothing.
struct ClientNumbers {
  std::mutex lock;
  std::unordered_map<uint64_t, CNPClient*> clients;
};
ClientNumbers& clientNumbers() {
  static ClientNumbers* numbers = new ClientNumbers();  // lives as long as the process
  return *numbers;
}

// The connecting side of a pipe. The event thread fills queue_ and the user's calls drain it, both
// under lock_; sink calls are made with lock_ free, so the sink may call back into the client.
class CNPClient final : public component::ComObject<VEKlib::INamedPipesClient> {
 public:
  CNPClient(std::u16string name, VEKlib::INamedPipesClientSink* sink)
      : ComObject(VEKlib::IID_INamedPipesClient), name_(std::move(name)), sink_(sink) {
    if (sink_) sink_->AddRef();
    vek::loops::callbackForNewMsg(&window_, &message_, &CNPClient::onPrivateMessage);
    ClientNumbers& numbers = clientNumbers();
    // Entered last, when the window and message numbers for notices are already known.
    std::lock_guard<std::mutex> g(numbers.lock);
    numbers.clients[number_] = this;
  }

  HRESULT GetName(BSTR* name) override {
    if (!name) return VEK_E_POINTER;
    std::lock_guard<std::mutex> g(lock_);
    *name = bstrAlloc(name_);
    return VEK_S_OK;
  }
  HRESULT SetName(const char16_t* name) override {
    // Affects the next Connect only; an open connection keeps its socket.
    std::lock_guard<std::mutex> g(lock_);
    name_ = name ? name : u"";
    return VEK_S_OK;
  }
  HRESULT IsConnected(int16_t* connected) override {
    std::lock_guard<std::mutex> g(lock_);
    if (connected) *connected = socket_.isOpen() ? 1 : 0;
    return VEK_S_OK;
  }
  HRESULT NextMessageSize(int32_t* size) override {
    std::lock_guard<std::mutex> g(lock_);
    if (queue_.empty()) {
      // -1 tells an empty queue from a queued message of 0 bytes.
      if (size) *size = -1;
      return VEK_S_FALSE;
    }
    if (size) *size = int32_t(queue_.front().size());
    return VEK_S_OK;
  }
  HRESULT Send(uint32_t count, const void* data) override {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (!socket_.isOpen()) return VEK_E_CONNECTION_TERMINATED;
      // Null data sends an empty message, whatever `count` says.
      if (!socket_.send(std::string_view(static_cast<const char*>(data), data ? count : 0))) return VEK_S_OK;
    }
    // Outside the block above, since std::mutex is not recursive and both the sink and Disconnect
    // may take lock_.
    if (sink_) sink_->Disconnected();
    Disconnect();
    return VEK_E_SERVER_DIED;
  }
  // Hands out the oldest message whole. With 10 bytes queued and *count 4 it returns
  // VEK_E_INSUFFICIENT_BUFFER and keeps the message for a call with more room; with 16 it copies
  // 10 and sets *count to 10.
  HRESULT Receive(uint32_t* count, void* buffer) override {
    if (!count) return VEK_E_POINTER;
    for (int round = 0; round < 2; ++round) {
      {
        std::lock_guard<std::mutex> g(lock_);
        if (!queue_.empty()) {
          const std::string& front = queue_.front();
          if (*count < front.size()) return VEK_E_INSUFFICIENT_BUFFER;
          if (!front.empty()) std::memcpy(buffer, front.data(), front.size());
          *count = uint32_t(front.size());
          queue_.pop_front();
          return VEK_S_OK;
        }
      }
      // On an empty queue the caller's own messages are run once before the second look. lock_ is
      // free here because onPrivateMessage takes it.
      if (round == 0) vek::loops::doMsgQueue();
    }
    return VEK_E_NO_DATA;
  }
  // Tries twice, 1000 ms apart, for a server that is just starting. lock_ is held throughout, so
  // other calls on this client wait for as long.
  HRESULT Connect() override {
    std::lock_guard<std::mutex> g(lock_);
    if (socket_.isOpen()) return VEK_S_FALSE;
    const std::optional<std::string> path = pipeSocketPath(name_);
    if (!path) return VEK_E_FAIL;
    platform::MessageSocket socket;
    if (platform::MessageSocket::connect(*path, socket)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
      if (platform::MessageSocket::connect(*path, socket)) return VEK_E_FAIL;
    }
    socket_ = std::move(socket);
    // Each connection gets a fresh key, so an event still reported for an earlier connection no
    // longer matches an entry in clients_.
    key_ = nextKey();
    EventThread::instance().add(this, socket_.handle(), key_);
    return VEK_S_OK;
  }
  // Drops messages not yet received. When the other side has already closed the pipe this returns
  // VEK_S_FALSE and leaves the queue as it is.
  HRESULT Disconnect() override {
    std::lock_guard<std::mutex> g(lock_);
    if (!socket_.isOpen()) return VEK_S_FALSE;
    // Removed before the close, while the handle still belongs to this socket.
    EventThread::instance().remove(socket_.handle(), key_);
    socket_.close();
    queue_.clear();
    return VEK_S_OK;
  }

  /// In the event thread: queues every message that waits; a closed pipe ends the connection.
  void onSignal() {
    bool post = false;
    {
      std::lock_guard<std::mutex> g(lock_);
      while (socket_.isOpen()) {
        std::string message;
        bool ended = false;
        const std::error_code ec = socket_.receive(message, ended, false);
        if (ec && platform::wouldBlock(ec)) break;
        if (ec || ended) {
          // Takes the event thread's lock while holding lock_, the same order as in Connect and
          // Disconnect. Messages queued earlier stay readable after the close.
          EventThread::instance().remove(socket_.handle(), key_);
          socket_.close();
          post = true;
          break;
        }
        // Only the step from empty to filled is announced: three messages arriving in an empty
        // queue give one notice. A sink should therefore call Receive until it returns
        // VEK_E_NO_DATA, as messages added to a filled queue bring no further notice.
        if (queue_.empty()) post = true;
        queue_.push_back(std::move(message));
      }
    }
    // Carries the number and not the pointer, because the client may be gone by the time the
    // notice is handled.
    if (post) vek::loops::postMessage(window_, message_, 0, intptr_t(number_));
  }

 private:
  ~CNPClient() override {
    {
      ClientNumbers& numbers = clientNumbers();
      std::lock_guard<std::mutex> g(numbers.lock);
      // First of all steps, so that a notice handled from now on no longer finds this client.
      numbers.clients.erase(number_);
    }
    Disconnect();
    // Disconnect has taken the key out of clients_, so the thread cannot pick it up again and this
    // wait is final. lock_ must be free here: onSignal needs it to finish.
    EventThread::instance().settle(key_);
    if (message_) vek::loops::unRegCallbackForMsg(message_);
    if (sink_) sink_->Release();
  }

  // Gives out connection keys and client numbers alike, from any thread. It starts at 1, which
  // leaves 0 for "never connected" and "nobody being read".
  static uint64_t nextKey() {
    static std::atomic<uint64_t> last{0};
    return ++last;
  }

  /// In the creating thread: tells the sink what the event thread found.
  static intptr_t onPrivateMessage(uint32_t, uintptr_t, intptr_t lParam) {
    CNPClient* client = nullptr;
    {
      ClientNumbers& numbers = clientNumbers();
      std::lock_guard<std::mutex> g(numbers.lock);
      const auto it = numbers.clients.find(uint64_t(lParam));
      // The map holds no reference, so a client can still be listed while its last one goes; when
      // tryAddRef refuses, the notice is dropped.
      if (it != numbers.clients.end() && it->second->tryAddRef()) client = it->second;
    }
    if (!client) return 0;
    bool open, queued;
    {
      // The state is copied under the lock and the sink called after it. It is the state at this
      // moment, not at posting: a pipe that closed after a message arrived is reported as
      // Disconnected only.
      std::lock_guard<std::mutex> g(client->lock_);
      open = client->socket_.isOpen();
      queued = !client->queue_.empty();
    }
    if (client->sink_) {
      if (!open)
        client->sink_->Disconnected();
      else if (queued)
        client->sink_->DataArrived();
    }
    client->Release();
    return 0;
  }

  std::mutex lock_;
  platform::MessageSocket socket_;
  uint64_t key_ = 0;
  // Fixed for the client's whole life, unlike key_, which changes with each connection.
  const uint64_t number_ = nextKey();
  std::u16string name_;
  VEKlib::INamedPipesClientSink* sink_;
  uint32_t window_ = 0;
  uint32_t message_ = 0;
  std::deque<std::string> queue_;
};

void EventThread::add(CNPClient* client, platform::NativeHandle handle, uint64_t key) {
  std::lock_guard<std::mutex> g(lock_);
  clients_[key] = client;
  poll_.add(handle, key);
  if (!running_) {
    running_ = true;
    std::thread thread([this] { run(); });
    // Set before lock_ is released. The new thread's first step is to take lock_, so it cannot
    // reach a client before settle can recognise it.
    worker_ = thread.get_id();
    thread.detach();
  }
}

void EventThread::remove(platform::NativeHandle handle, uint64_t key) {
  std::lock_guard<std::mutex> g(lock_);
  // The handle leaves the poll set only if the key was still entered, so a second removal does
  // nothing.
  if (clients_.erase(key)) poll_.remove(handle);
}

void EventThread::settle(uint64_t key) {
  if (key == 0) return;  // never connected
  std::unique_lock<std::mutex> g(lock_);
  // Waiting here would block the thread on itself, since only it resets current_.
  if (std::this_thread::get_id() == worker_) return;
  idle_.wait(g, [&] { return current_ != key; });
}

void EventThread::run() {
  // Runs while clients are connected; a short wait lets it notice when the last one went.
  std::vector<uint64_t> keys;
  for (;;) {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (clients_.empty()) {
        // The empty check and this flag share one hold of the lock, so add either finds the thread
        // running with its client listed or starts a new one.
        running_ = false;
        return;
      }
    }
    poll_.wait(200, keys);
    for (const uint64_t key : keys) {
      CNPClient* client = nullptr;
      {
        std::lock_guard<std::mutex> g(lock_);
        const auto it = clients_.find(key);
        // A client removed after the wait returned is skipped.
        if (it == clients_.end()) continue;
        client = it->second;
        // Set under the same lock as the lookup; a settle that follows remove then sees either no
        // entry or this key, never a gap between them.
        current_ = key;
      }
      client->onSignal();
      {
        std::lock_guard<std::mutex> g(lock_);
        current_ = 0;
      }
      // Wakes a destructor that is waiting in settle for this key.
      idle_.notify_all();
    }
  }
}

}  // namespace
}  // namespace vek::loops

namespace vek::loops {

nsVEKlibNP::INamedPipeServer* createNamedPipeListener(const char16_t* name, int32_t restricted,
                                                      nsVEKlibNP::IServer* factory) {
  if (!name || !factory) return nullptr;
  const std::optional<std::string> path = pipeSocketPath(name);
  if (!path) return nullptr;
  auto* server = new CNamedPipeServer(fullPipeName(name), restricted != 0, factory);
  // A failed start is undone by the destructor, which also gives back the factory's reference.
  if (!server->start(*path)) {
    server->Release();
    return nullptr;
  }
  return server;
}

// Only a null name is refused here. A remote name is accepted and fails later, in Connect; the
// sink may be null.
VEKlib::INamedPipesClient* createNamedPipeClient(const char16_t* name, VEKlib::INamedPipesClientSink* sink) {
  if (!name) return nullptr;
  const std::u16string_view given(name);
  // A name of two backslashes (a full pipe name, or another machine's) stays as it is.
  return new CNPClient(startsWith(given, u"\\\\") ? std::u16string(given) : fullPipeName(given), sink);
}

}  // namespace vek::loops
