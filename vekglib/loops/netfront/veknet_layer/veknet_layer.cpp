// VEKnet: the network layer. It runs in the helper process's main thread, registers with the
// library's network-call front, serves the call packets of every process of the machine, and
// carries packets between the layers of machines over TCP: servers share one listening port per
// layer, clients connect to the port of the machine their service key names.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/names.h"
#include "platform/socket.h"
#include "platform/system_info.h"
#include "vekglib/export.h"
#include "vekglib/helper.h"
#include "vekglib/intp_api.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"
#include "vekglib/network_names.h"
#include "vekglib/veknet.h"
#include "vekglib/veknet_transport.h"
#include "veknet_transport.h"

namespace {

using vek::net::ClientLink;
using vek::net::Hub;
using vek::net::HubEvent;

constexpr uint16_t kDefaultPort = 26489;
// Connecting and posting happen in the layer's thread, so longer limits can also hold up the call
// packets of every process.
constexpr int kConnectTimeoutMs = 3000;
constexpr int kPostTimeoutMs = 2000;
// Checked with >= before an entry is added: the 16th server is accepted and the 17th refused, and
// likewise the 64th and 65th client.
constexpr size_t kMaxServers = 16;
constexpr size_t kMaxClients = 64;
constexpr char kPortFile[] = "VEKnet.port";

// Counts successful starts only, and a stop does not lower it.
int32_t g_starts = 0;

// ---- settings ----

std::string userSetting(const char* section, const char* key) {
  const char* v = VEKintpGetProfileString("Morvane.ini", section, key, "");
  return v ? v : "";
}

// A variable that is set but empty still wins over the ini file; for the port that means the
// default, since parsePort refuses an empty text.
std::string setting(const char* variable, const char* section, const char* key) {
  const char* v = std::getenv(variable);
  return v ? std::string(v) : userSetting(section, key);
}

// At most five digits and nothing else, so stoul can neither throw nor overflow: "70000" gets as
// far as the range check and fails there, "+80" fails before it. 0 is accepted and left to the
// callers. A refused text leaves out unchanged.
bool parsePort(const std::string& text, uint16_t& out) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long v = std::stoul(text);
  if (v > 65535) return false;
  out = uint16_t(v);
  return true;
}

uint16_t configuredPort() {
  uint16_t port = kDefaultPort;
  const std::string text = setting("VEK_NET_PORT", "VEKnet", "Port");
  return parsePort(text, port) ? port : kDefaultPort;
}

// Without a readable setting the hub gets the loopback address, so its servers are not offered to
// other machines until an address is configured.
uint32_t configuredAddress() {
  uint32_t address = vek::platform::kLoopback;
  const std::string text = setting("VEK_NET_ADDRESS", "VEKnet", "Address");
  return vek::platform::parseIpv4(text, address) ? address : vek::platform::kLoopback;
}

// "NAME=host:port;NAME2=host" of VEK_NET_HOSTS, else [VEKnet Hosts] NAME.
std::string hostEntry(const std::string& computer) {
  // With "A=hosta:7000;B=hostb", computer b gives "hostb" and computer a gives "hosta:7000"; the
  // first match wins. A list without a match does not end the search: the ini file is asked next.
  if (const char* list = std::getenv("VEK_NET_HOSTS")) {
    std::stringstream in(list);
    std::string item;
    while (std::getline(in, item, ';')) {
      const size_t eq = item.find('=');
      if (eq != std::string::npos && vek::net::sameNameNoCase(item.substr(0, eq), computer)) return item.substr(eq + 1);
    }
  }
  return computer.empty() ? std::string() : userSetting("VEKnet Hosts", computer.c_str());
}

// The password an empty argument stands for: the password file's first line, when the file is
// the owner's alone. False when a file is named but cannot be used.
bool passwordFromFile(std::string& password) {
  const std::string path = setting("VEK_NET_PASSWORD_FILE", "VEKnet", "PasswordFile");
  // With no file named, the password stays empty and the caller goes on with it.
  if (path.empty()) return true;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // A single group or other bit is enough to refuse the file: 0600 passes, 0640 does not. The
  // status follows symbolic links, so the mode of the target counts.
  const fs::perms open = fs::perms::group_all | fs::perms::others_all;
  if (ec || !fs::is_regular_file(st) || (st.permissions() & open) != fs::perms::none) {
    VEKmsgPut(("VEKnet: the password file '" + path +
               "' is missing or may be read by others; it must be its owner's alone (mode 0600).")
                  .c_str(),
              0x40000000);
    return false;
  }
  std::ifstream in(path);
  std::getline(in, password);
  // getline removes only the line feed, so a file with CRLF line ends would otherwise add a
  // carriage return to the password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  return true;
}

// ---- the layer ----

class Layer;

// The wait slot of the hub's ready event.
class HubSlot : public IhCallback {
 public:
  explicit HubSlot(Layer& layer) : layer_(layer) {}
  void OnSignalled() override;
  void OnAbandoned() override { OnSignalled(); }
  // The main loop reports here when the slot gets another index; stopHub needs the current one to
  // remove the right slot.
  void NewIndex(int32_t, int32_t newIndex) override { slot = newIndex; }
  int32_t slot = -1;

 private:
  // HubSlot is a member of the layer, so the reference lives exactly as long as the slot object.
  Layer& layer_;
};

// Lives from VEKnetHap32Load until its own Stop, which deletes it. Two wait slots in the helper's
// main loop drive it: the layer's own for the front's packet event, and hubSlot_ for the hub's
// events, which runHubEvents passes to the servers. The hub is started by the first server and
// stopped with the last one, while clients have a link each and need no hub. Callers hold numeric
// handles that are looked up anew in each operation.
class Layer : public IVEKnetLayer, public IhCallback {
 public:
  explicit Layer(void* module) : module_(module), hubSlot_(*this) {}

  // False can come after the registration has been made, so the caller has to unregister before it
  // deletes the layer.
  bool start() {
    vek::platform::NativeHandle event = vek::platform::NativeHandle::invalid;
    if (_VEKnetRegisterVEKnetDLL(this, &event) == 0) return false;
    IVEKMainLoopHelper* loop = VEKlibGetHap32();
    if (!loop) return false;
    // The front resets the event itself when it runs the packets.
    slot_ = loop->AddWaitSlot(VEKWaitHandle{event, vek::platform::SignalKind::Level}, this, 0);
    return slot_ >= 0;
  }

  // IhCallback
  void OnSignalled() override { _VEKnetNetIPCEvent(); }
  // An abandoned event is treated like a signalled one, so packets already queued are still run.
  void OnAbandoned() override { _VEKnetNetIPCEvent(); }
  void NewIndex(int32_t, int32_t newIndex) override { slot_ = newIndex; }

  // IVEKnetLayer
  int32_t Stop(int32_t, int32_t* status) override {
    // Unregistering comes first: new calls then find no layer, and senders whose packets are still
    // queued see thread 0 and take them back.
    _VEKnetRegisterVEKnetDLL(nullptr, nullptr);
    clients_.clear();
    // The services are not removed one by one, because stopHub ends the whole hub next. Neither
    // clients nor servers get a disconnect event from this.
    servers_.clear();
    stopHub();
    // Has to happen before the delete, as the loop still holds this object as the slot's callback.
    if (IVEKMainLoopHelper* loop = VEKlibGetHap32(); loop && slot_ >= 0) loop->RemoveWaitSlot(slot_);
    // Copied out, since the member is gone after the delete.
    void* module = module_;
    delete this;
    if (status) *status = 0;
    VEKnetUnLoadInVEKnet(module);  // at the helper's next idle step
    return VEK_TRUE;
  }

  // The sixth and eighth arguments are ignored. Only a full success writes *out; each failure puts
  // its reason in the status and leaves no entry behind.
  int32_t CreateClient(uintptr_t out, uintptr_t object, uintptr_t key, uintptr_t localName, uintptr_t password,
                       uintptr_t, uintptr_t dispatch, uintptr_t, int32_t* status) override {
    // Unlike a server, a client may come without a dispatch routine; it then gets no events.
    if (!out || !key || clients_.size() >= kMaxClients) return fail(status, VEKNET_STATUS_BAD_REQUEST);
    std::string computer, service, secret = text(password);
    vek::net::splitServiceKey(text(key), computer, service);
    // The file is asked only when the caller gave no password, so a given one works even if the
    // file cannot be used.
    if (secret.empty() && !passwordFromFile(secret)) return fail(status, VEKNET_STATUS_BAD_REQUEST);
    vek::platform::Ipv4Endpoint where;
    if (const int32_t found = locate(computer, where)) return fail(status, found);
    auto link = std::make_unique<ClientLink>();
    const int32_t result = link->connect(where, service, text(localName), secret, kConnectTimeoutMs);
    if (result != VEKNET_STATUS_OK) return fail(status, result);
    const uintptr_t handle = nextHandle_++;
    clients_[handle] = ClientEntry{std::move(link), object, reinterpret_cast<VEKnetDispatch>(dispatch)};
    *reinterpret_cast<uintptr_t*>(out) = handle;
    // Sent after the entry and *out are in place, so the routine can already use the new handle.
    dispatchClient(handle, VEKNET_CLIENT_CONNECT);
    return VEK_TRUE;
  }
  int32_t DestroyClient(uintptr_t client, uintptr_t, int32_t* status) override {
    auto it = clients_.find(client);
    if (it == clients_.end()) return fail(status, VEKNET_STATUS_BAD_REQUEST);
    // Erasing the entry destroys its link as well; the dispatch routine is not told.
    clients_.erase(it);
    return VEK_TRUE;
  }
  int32_t ClientIsConnected(uintptr_t client, uintptr_t, int32_t* status) override {
    auto it = clients_.find(client);
    if (it == clients_.end()) return fail(status, VEKNET_STATUS_BAD_REQUEST);
    // The layer polls nothing by itself: a client's disconnect event is sent from here, when the
    // caller asks and the link turns out to be gone.
    if (it->second.link->connected()) return VEK_TRUE;
    if (!it->second.lost) {
      // Set before the dispatch, so the event comes once even if the routine asks for the state
      // again. The entry is not used after the dispatch, since the routine may destroy the client.
      it->second.lost = true;
      dispatchClient(client, VEKNET_CLIENT_DISCONNECT);
    }
    return fail(status, VEKNET_STATUS_NOT_REACHED);
  }
  int32_t CreateServer(uintptr_t out, uintptr_t object, uintptr_t key, uintptr_t password, uintptr_t dispatch,
                       uintptr_t, int32_t* status) override {
    // A server must have a dispatch routine, because its clients' posts reach it only that way.
    if (!out || !key || !dispatch || servers_.size() >= kMaxServers) return fail(status, VEKNET_STATUS_BAD_REQUEST);
    std::string computer, service, secret = text(password);
    // Only the service name is used; the computer part of a server's key is split off and ignored.
    vek::net::splitServiceKey(text(key), computer, service);
    if (service.size() > vek::net::kMaxNameSize) return fail(status, VEKNET_STATUS_BAD_REQUEST);
    if (secret.empty() && !passwordFromFile(secret)) return fail(status, VEKNET_STATUS_BAD_REQUEST);
    // Does nothing when an earlier server has started the hub.
    if (const int32_t started = startHub()) return fail(status, started);
    const uint32_t id = hub_.addService(service, secret);
    if (!id) return fail(status, VEKNET_STATUS_BAD_REQUEST);  // that service has a server already
    const uintptr_t handle = nextHandle_++;
    servers_[handle] = ServerEntry{id, object, reinterpret_cast<VEKnetDispatch>(dispatch)};
    *reinterpret_cast<uintptr_t*>(out) = handle;
    return VEK_TRUE;
  }
  int32_t DestroyServer(uintptr_t server, uintptr_t, int32_t* status) override {
    auto it = servers_.find(server);
    if (it == servers_.end()) return fail(status, VEKNET_STATUS_BAD_REQUEST);
    hub_.removeService(it->second.id);
    servers_.erase(it);
    // The last server takes the hub, its wait slot and the port file with it.
    if (servers_.empty()) stopHub();
    return VEK_TRUE;
  }
  int32_t ServerGetNoOfClients(uintptr_t server, uintptr_t, int32_t* status) override {
    auto it = servers_.find(server);
    if (it == servers_.end()) return fail(status, VEKNET_STATUS_BAD_REQUEST);
    // A server without clients also gives 0; only the status tells that from an unknown handle.
    return int32_t(hub_.clientCount(it->second.id));
  }
  int32_t DisconnectServClient(uintptr_t server, uintptr_t connection, uintptr_t, int32_t* status) override {
    auto it = servers_.find(server);
    // An unknown server and an unknown connection give the same status.
    if (it == servers_.end() || !hub_.disconnect(it->second.id, uint32_t(connection)))
      return fail(status, VEKNET_STATUS_BAD_REQUEST);
    return VEK_TRUE;
  }
  int32_t ServClientIsConnected(uintptr_t server, uintptr_t connection, uintptr_t, int32_t* status) override {
    auto it = servers_.find(server);
    if (it == servers_.end()) return fail(status, VEKNET_STATUS_BAD_REQUEST);
    // A connection that is gone gives 0 without a status, unlike an unknown server handle.
    return hub_.hasClient(it->second.id, uint32_t(connection)) ? VEK_TRUE : 0;
  }
  // The operations that end in unsupported do not look at their handles, so even a wrong one gives
  // VEKNET_STATUS_UNSUPPORTED.
  int32_t ClientGetClientName(uintptr_t, uintptr_t, int32_t* status) override { return unsupported(status); }
  int32_t ClientGetServerName(uintptr_t, uintptr_t, int32_t* status) override { return unsupported(status); }
  int32_t ServerGetClientName(uintptr_t, uintptr_t, uintptr_t, int32_t* status) override { return unsupported(status); }
  int32_t ServerGetServerName(uintptr_t, uintptr_t, int32_t* status) override { return unsupported(status); }
  int32_t ClientSendPacketAsynch(uintptr_t, uintptr_t, uintptr_t, uintptr_t, int32_t* status, uintptr_t) override {
    return unsupported(status);
  }
  int32_t ClientPostPacketAsynch(uintptr_t client, uintptr_t buffer, uintptr_t, int32_t* status, uintptr_t) override {
    auto it = clients_.find(client);
    const auto* packet = reinterpret_cast<const VEKnetBuffer*>(buffer);
    if (it == clients_.end() || !packet) return fail(status, VEKNET_STATUS_BAD_REQUEST);
    // The outcome is known when this returns, in spite of the method's name, and so
    // ClientPostPacketSynch can simply call it.
    const int32_t result = it->second.link->post(packet->data, packet->length, kPostTimeoutMs);
    return result == VEKNET_STATUS_OK ? VEK_TRUE : fail(status, result);
  }
  int32_t ClientPostPacketSynch(uintptr_t client, uintptr_t buffer, uintptr_t flags, int32_t* status,
                                uintptr_t more) override {
    return ClientPostPacketAsynch(client, buffer, flags, status, more);
  }
  int32_t ServerSendPacketAsynch(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, int32_t* status,
                                 uintptr_t) override {
    return unsupported(status);
  }
  int32_t ServerPostPacketAsynch(uintptr_t, uintptr_t, uintptr_t, uintptr_t, int32_t* status, uintptr_t) override {
    return unsupported(status);
  }
  int32_t ServerPostPacketSynch(uintptr_t, uintptr_t, uintptr_t, uintptr_t, int32_t* status, uintptr_t) override {
    return unsupported(status);
  }

  // Hands the hub's events to the servers' dispatch routines, in this (the layer's) thread.
  void runHubEvents() {
    for (const HubEvent& e : hub_.takeEvents()) {
      const ServerEntry* server = nullptr;
      uintptr_t handle = 0;
      // The hub knows a server by its id, callers by its handle, so the entry is searched for each
      // event. An event whose server has been destroyed meanwhile, perhaps by an earlier event's
      // routine, finds none and is dropped.
      for (const auto& [h, s] : servers_)
        if (s.id == e.server) server = &s, handle = h;
      if (!server || !server->dispatch) continue;
      VEKnetEventRecord record{};
      record.size = sizeof record;
      record.event = e.kind == HubEvent::Post      ? VEKNET_SERVER_POST
                     : e.kind == HubEvent::Connect ? VEKNET_SERVER_CONNECT
                                                   : VEKNET_SERVER_DISCONNECT;
      record.object = server->object;
      record.handle = handle;
      record.connection = e.connection;
      record.peerAddress = e.peerAddress;
      // Points into the event itself, which does not outlive this loop: a routine that wants to
      // keep the data must copy it.
      record.data = e.data.data();
      record.length = uint32_t(e.data.size());
      // The record starts zeroed and the last byte is left alone, so a name that is too long is
      // cut and still ends in a zero.
      std::strncpy(record.computer, e.computer.c_str(), sizeof record.computer - 1);
      const VEKnetDispatch dispatch = server->dispatch;
      dispatch(record.event, &record);  // may destroy the server: nothing of it is used after
    }
  }

 private:
  struct ClientEntry {
    std::unique_ptr<ClientLink> link;
    // The caller's own value; it is not interpreted here, only handed back in each event record.
    uintptr_t object = 0;
    VEKnetDispatch dispatch = nullptr;
    // Set once the disconnect event has been sent.
    bool lost = false;
  };
  struct ServerEntry {
    // The hub's number for the service. addService answers 0 for a refusal, so a stored id is not
    // 0.
    uint32_t id = 0;
    uintptr_t object = 0;
    VEKnetDispatch dispatch = nullptr;
  };

  static std::string text(uintptr_t p) { return p ? reinterpret_cast<const char*>(p) : ""; }
  // Returns 0 so that an operation can set the status and leave in one statement.
  static int32_t fail(int32_t* status, int32_t why) {
    if (status) *status = why;
    return 0;
  }
  static int32_t unsupported(int32_t* status) { return fail(status, VEKNET_STATUS_UNSUPPORTED); }

  void dispatchClient(uintptr_t handle, int32_t event) {
    auto it = clients_.find(handle);
    if (it == clients_.end() || !it->second.dispatch) return;
    VEKnetEventRecord record{};
    record.size = sizeof record;
    record.event = event;
    record.object = it->second.object;
    record.handle = handle;
    // The last use of the entry, as the routine may destroy the client. Fields not set above reach
    // it as zero.
    it->second.dispatch(event, &record);
  }

  // Where the machine a computer name names listens; 0 or the status why it is not known.
  int32_t locate(const std::string& computer, vek::platform::Ipv4Endpoint& out) {
    std::string entry = hostEntry(computer);
    const char* self = VEKlibGetComputerName();
    // A host entry takes precedence: even this machine's own name goes to the configured host if
    // there is one for it.
    const bool own = entry.empty() && (computer.empty() || vek::net::sameNameNoCase(computer, "localhost") ||
                                       vek::net::sameNameNoCase(computer, self ? self : ""));
    // The running hub's real port is preferred, as it can differ from the configured one. For
    // other machines this is only the default, which a port in the entry replaces.
    out.port = own && hub_.running() ? hub_.port() : configuredPort();
    if (own) {
      out.address = vek::platform::kLoopback;
      return 0;
    }
    // Without an entry the computer name itself serves as the host name.
    if (entry.empty()) entry = computer;
    const size_t colon = entry.rfind(':');
    if (colon != std::string::npos) {
      // "hostb:7000" gives port 7000 and leaves "hostb" in entry. Port 0 passes parsePort but
      // cannot be connected to, so it is refused here.
      if (!parsePort(entry.substr(colon + 1), out.port) || out.port == 0) return VEKNET_STATUS_BAD_REQUEST;
      entry.resize(colon);
    }
    // A numeric address needs no name lookup and so no socket start either.
    if (vek::platform::parseIpv4(entry, out.address)) return 0;
    if (!vek::platform::startSockets()) return VEKNET_STATUS_NOT_REACHED;
    std::vector<uint32_t> addresses;
    const std::error_code ec = vek::platform::resolveIpv4(entry, addresses);
    vek::platform::endSockets();
    if (ec || addresses.empty()) return VEKNET_STATUS_NOT_REACHED;
    // Only the first address found is tried.
    out.address = addresses.front();
    return 0;
  }

  int32_t startHub() {
    if (hub_.running()) return 0;
    Hub::Options options;
    options.address = configuredAddress();
    options.port = configuredPort();
    if (hub_.start(options)) return VEKNET_STATUS_NOT_REACHED;
    IVEKMainLoopHelper* loop = VEKlibGetHap32();
    const VEKWaitHandle ready{hub_.readyHandle(), vek::platform::SignalKind::Level};
    hubSlot_.slot = loop ? loop->AddWaitSlot(ready, &hubSlot_, 0) : -1;
    // Without a wait slot nobody would pass the hub's events to the servers, so the hub is stopped
    // again and the start fails.
    if (hubSlot_.slot < 0) {
      hub_.stop();
      return VEKNET_STATUS_BAD_REQUEST;
    }
    // The port is taken from the hub, not from the settings, and published only once the hub is
    // fully in use.
    publishPort(hub_.port());
    return 0;
  }

  void stopHub() {
    // Makes a repeated stop harmless: Stop calls this even when the last server has already ended
    // the hub.
    if (!hub_.running()) return;
    // The slot goes before the hub, so that the loop does not wait on the ready handle of a
    // stopped hub.
    if (IVEKMainLoopHelper* loop = VEKlibGetHap32(); loop && hubSlot_.slot >= 0) loop->RemoveWaitSlot(hubSlot_.slot);
    hubSlot_.slot = -1;
    hub_.stop();
    publishPort(0);
  }

  // The port the layer listens on, for the machine's programs and tests: "<port>" in VEKnet.port
  // of the scope's runtime folder, gone while no server runs.
  static void publishPort(uint16_t port) {
    std::string folder;
    const auto scope = vek::platform::runsAsService() ? vek::platform::Scope::Service : vek::platform::Scope::User;
    // Publishing is a convenience: a failure here or below is passed over, and the hub runs on
    // without the file.
    if (vek::platform::runtimeDirectory(scope, folder)) return;
    const std::string path = folder + "/" + kPortFile;
    std::error_code ec;
    if (port == 0) {
      std::filesystem::remove(path, ec);
      return;
    }
    // Written aside and then renamed over the old file, so a reader finds the whole old or the
    // whole new content, not half a number. The inner block closes the stream, which writes its
    // buffer out, before the rename.
    const std::string temporary = path + ".tmp";
    {
      std::ofstream out(temporary, std::ios::trunc);
      out << port << '\n';
      if (!out) return;
    }
    std::filesystem::rename(temporary, path, ec);
  }

  void* module_;
  int32_t slot_ = -1;
  Hub hub_;
  HubSlot hubSlot_;
  // One counter for clients and servers, starting at 1: a client's handle is not found among the
  // servers, and 0 is free to mean no handle.
  uintptr_t nextHandle_ = 1;
  std::map<uintptr_t, ClientEntry> clients_;
  std::map<uintptr_t, ServerEntry> servers_;
};

// Defined out here because Layer is still incomplete where HubSlot is declared.
void HubSlot::OnSignalled() { layer_.runHubEvents(); }

}  // namespace

/// The layer's entry, called by the helper process with the library's module handle.
VEK_API int32_t VEKnetHap32Load(void* module, int32_t) {
  // No pointer is kept here: once started, the layer belongs to itself and is deleted by its Stop.
  auto* layer = new Layer(module);
  if (!layer->start()) {
    // start may have registered the layer before it failed, and the front must not keep the
    // address of a deleted object.
    _VEKnetRegisterVEKnetDLL(nullptr, nullptr);
    delete layer;
    return 0;
  }
  ++g_starts;
  return 1;
}

/// How often the layer was started in this process since it was loaded.
VEK_API int32_t VEKnetLayerStarts(void) { return g_starts; }
