// The name service's network services: a server in the helper process that hosts the network
// layer, whose posted packet (a 16-bit 0) makes every name database of its machine drop its
// data, and the call that asks another computer's server to do so.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "name_db_internal.h"
#include "name_net.h"
#include "routines.h"
#include "vekglib/locale.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"
#include "vekglib/network_names.h"
#include "vekglib/shared_heap.h"
#include "vekglib/veknet_transport.h"
#include "veknam/buffer.h"
#include "veknam/veknam.h"

namespace vek::nam {
namespace {

constexpr const char* kService = "{64B78D30-E429-4e75-B1EA-5B465112C337}";
/// Where the product keeps this library: the network layer loads it from there to run a call.
constexpr const char* kLibraryPath = "Prod:\\System\\VEKnam.dll";
constexpr uint32_t kReportAttributes = 0x40000002u;

std::string computerName() {
  std::string name = VEKlibGetComputerName() ? VEKlibGetComputerName() : "";
  return name.substr(0, 16);
}

std::string serviceKey(const std::string& computer) {
  std::string key = computer + kService;
  locale::upperInPlace(key.data());
  return key;
}

// Event numbers the layer's dispatch routine gets, and which object kind each belongs to.
int32_t dispatch(int32_t event, VEKnetEventRecord* record) {
  if (event < 0 || event > 11 || !record) return 0;
  auto* base = reinterpret_cast<CVEKnetBase*>(record->object);
  if (!base) return -1;
  int32_t result = 0;
  const auto run = [&](auto handler) {
    base->AddRef();
    handler();
    base->Release();
  };
  if (event <= 4 || event == 11) {
    auto* client = static_cast<CVEKnetClient*>(base);
    switch (event) {
      case 0: run([&] { client->OnWaitedAnswer(*record, result); }); break;
      case 1: {
        CVEKBuffer answer(500);
        run([&] { client->OnSendPacket(*record, answer, result); });
        break;
      }
      case 2: run([&] { client->OnPostPacket(*record, result); }); break;
      case 3: client->OnConnect(*record, result); break;
      case 4: run([&] { client->OnDisconnect(*record, result); }); break;
      default: run([&] { client->OnOther(*record, result); }); break;
    }
  } else {
    auto* server = static_cast<CVEKnetServer*>(base);
    switch (event) {
      case 5: run([&] { server->OnWaitedAnswer(*record, result); }); break;
      case 6: {
        CVEKBuffer answer(500);
        run([&] { server->OnSendPacket(*record, answer, result); });
        break;
      }
      case 7: run([&] { server->OnPostPacket(*record, result); }); break;
      case 8: server->OnConnect(*record, result); break;
      case 9: run([&] { server->OnDisconnect(*record, result); }); break;
      default: run([&] { server->OnOther(*record, result); }); break;
    }
  }
  return -1;
}

void report(const char* text) { VEKmsgPut(text, kReportAttributes); }

// The one server of the process that hosts the network layer.
class CNameNetServer : public CVEKnetServer {
 public:
  void OnPostPacket(const VEKnetEventRecord& record, int32_t& result) override {
    result = 1;
    if (InvalidatingPacket(record.data, record.length)) VEKnameInvalidateAll(nullptr, kNoPrompt, nullptr);
  }
};

std::mutex g_serverLock;
CNameNetServer* g_server = nullptr;

struct CNameNetCallPacket {
  SharedObjectHeader header;
  SharedString computer;
  SharedString password;
  uint32_t routine;  ///< what the layer's process runs with the packet
  uint32_t unused;
};
static_assert(sizeof(CNameNetCallPacket) == 176);

// The invalidation client: connects to the computer's name service and posts one 16-bit 0.
void invalidationClient(CNameNetCallPacket& packet) {
  const std::string key = serviceKey(packet.computer.c_str());
  CVEKnetClient* client = new CVEKnetClient;
  client->Connect(computerName().c_str(), key.c_str(), packet.password.c_str(), VEKNET_FLAG_ANSI);
  // The layer's connect waits (boundedly) for the server's answer; the post goes even so.
  CVEKBuffer buffer(500);
  buffer.AppendShort(0);
  client->PostPacketAsynch(buffer, 0x80000000u);
  VEKlibDoMsgQueue();
  client->Disconnect();
  client->Release();
}

}  // namespace

// ---- the network objects ----

// The name service's network objects live in the process that hosts the layer, where the tools'
// starts keep it running: they do not count as its users, or the helper would never end.
CVEKnetBase::CVEKnetBase() = default;
CVEKnetBase::~CVEKnetBase() = default;

int32_t CVEKnetBase::AddRef() { return ++refs_; }

int32_t CVEKnetBase::Release() {
  const int32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

void CVEKnetBase::OnWaitedAnswer(const VEKnetEventRecord&, int32_t& result) { result = 0; }
void CVEKnetBase::OnOther(const VEKnetEventRecord&, int32_t& result) { result = 0; }

bool CVEKnetClient::Connect(const char* localName, const char* key, const char* password, uint32_t flags) {
  if (handle_) return false;
  int32_t status = 0;
  return VEKnetCreateClient2(reinterpret_cast<uintptr_t>(&handle_), reinterpret_cast<uintptr_t>(this),
                             reinterpret_cast<uintptr_t>(key), reinterpret_cast<uintptr_t>(localName ? localName : ""),
                             reinterpret_cast<uintptr_t>(password ? password : ""), 0,
                             reinterpret_cast<uintptr_t>(&dispatch), flags, &status) != 0;
}

void CVEKnetClient::Disconnect() {
  int32_t status = 0;
  if (handle_) VEKnetDestroyClient(handle_, 0, &status);
  handle_ = 0;
}

bool CVEKnetClient::IsConnected() {
  int32_t status = 0;
  return handle_ && VEKnetClientIsConnected(handle_, 0, &status) != 0;
}

bool CVEKnetClient::PostPacketAsynch(const CVEKBuffer& packet, uint32_t flags) {
  const VEKnetBuffer buffer{packet.Data(), uint32_t(packet.Length())};
  int32_t status = 0;
  return handle_ && VEKnetClientPostPacketAsynch(handle_, reinterpret_cast<uintptr_t>(&buffer), flags & ~0x80000000u,
                                                 &status, 0) != 0;
}

void CVEKnetClient::OnConnect(const VEKnetEventRecord&, int32_t& result) { result = 0; }
void CVEKnetClient::OnDisconnect(const VEKnetEventRecord&, int32_t& result) { result = 0; }

void CVEKnetClient::OnSendPacket(const VEKnetEventRecord&, CVEKBuffer& answer, int32_t& result) {
  report("CVEKnetClient::OnSendPacket called (no overloading obviously).");
  answer.FreeStorage();
  result = 0;
}

void CVEKnetClient::OnPostPacket(const VEKnetEventRecord&, int32_t& result) {
  report("CVEKnetClient::OnPostPacket called (no overloading obviously).");
  result = 1;
}

bool CVEKnetServer::Start(const char* key, const char* password, uint32_t flags) {
  if (handle_) return false;
  return VEKnetCreateServer(reinterpret_cast<uintptr_t>(&handle_), reinterpret_cast<uintptr_t>(this),
                            reinterpret_cast<uintptr_t>(key), reinterpret_cast<uintptr_t>(password ? password : ""),
                            reinterpret_cast<uintptr_t>(&dispatch), flags, &status_) != 0;
}

void CVEKnetServer::Stop() {
  int32_t status = 0;
  if (handle_) VEKnetDestroyServer(handle_, 0, &status);
  handle_ = 0;
}

void CVEKnetServer::OnConnect(const VEKnetEventRecord&, int32_t& result) {
  report("CVEKnetServer::OnConnect called (no overloading obviously(!))");
  result = 0;
}

void CVEKnetServer::OnDisconnect(const VEKnetEventRecord&, int32_t& result) {
  report("CVEKnetServer::OnDisConnect called (no overloading obviously(!))");
  result = 0;
}

void CVEKnetServer::OnSendPacket(const VEKnetEventRecord&, CVEKBuffer& answer, int32_t& result) {
  report("CVEKnetServer::OnSendPacket called (no overloading obviously).");
  answer.FreeStorage();
  result = 0;
}

void CVEKnetServer::OnPostPacket(const VEKnetEventRecord&, int32_t& result) {
  report("CVEKnetServer::OnPostPacket called (no overloading obviously).");
  result = 1;
}

bool InvalidatingPacket(const uint8_t* data, uint32_t length) {
  return data && length > 1 && data[0] == 0 && data[1] == 0;
}

bool NetServerRunning() {
  std::lock_guard<std::mutex> hold(g_serverLock);
  return g_server && g_server->Handle();
}

}  // namespace vek::nam

using namespace vek;
using namespace vek::nam;

// The server keeps the layer's rule for its password: an empty one (the default) is taken from
// the layer's password file, which must be the owner's alone; without one the server takes
// clients of this machine only. No password is read from a settings file in the clear.
VEK_API void VEKnameStageTwoStartNetServices(uint32_t) {
  std::lock_guard<std::mutex> hold(g_serverLock);
  if (g_server) return;
  auto* server = new CNameNetServer;
  const std::string key = serviceKey(computerName());
  if (!server->Start(key.c_str(), "", VEKNET_FLAG_ANSI)) {
    VEKmsgPut(
        ("VEKname: the network services could not start (status " + std::to_string(server->Status()) + ").").c_str(),
        kReportAttributes);
    server->Release();
    return;
  }
  g_server = server;  // lives as long as the process that hosts the layer
}

VEK_API int32_t VEKnameInvalidateAllInComputer(const char* computer, const char* password, uint32_t, uint32_t,
                                               uint32_t) {
  int32_t status = 0;
  VEKnetStartVEKnet(0, &status);
  auto* packet = static_cast<CNameNetCallPacket*>(VEKSharedNew(sizeof(CNameNetCallPacket)));
  if (packet) {
    std::memset(static_cast<void*>(packet), 0, sizeof *packet);
    packet->header.construct();
    packet->computer.construct(computer ? computer : "");
    packet->password.construct(password ? password : "");
    packet->routine = namRoutine(kNetInvalidationCall);
    VEKnetCallInVEKnetProcess(kLibraryPath, "VEKnameNetServiceCallStub", int32_t(sharedOffset(packet)),
                              VEKNET_CALL_WAIT);
    // The password does not stay in the heap.
    if (packet->password.length) std::memset(const_cast<char*>(packet->password.c_str()), 0, packet->password.length);
    packet->computer.clear();
    packet->password.clear();
    VEKSharedDelete(packet);
  }
  VEKnetStopVEKnet(0, &status);
  return -1;
}

VEK_API void VEKnameNetServiceCallStub(int32_t offset) {
  auto* packet = sharedAddress<CNameNetCallPacket>(uint32_t(offset));
  if (packet && packet->routine == namRoutine(kNetInvalidationCall)) invalidationClient(*packet);
}
