// VEKnet: the network layer in its local form. It runs in the helper process's main thread,
// registers with the library's network-call front and serves the call packets of every process
// of the machine. Clients and servers between machines are not part of this form: their
// operations answer 0 with status -1.
#include <cstdint>

#include "vekglib/export.h"
#include "vekglib/helper.h"
#include "vekglib/loops.h"
#include "vekglib/veknet.h"

namespace {

int32_t g_starts = 0;

class Layer : public IVEKnetLayer, public IhCallback {
 public:
  explicit Layer(void* module) : module_(module) {}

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
  void OnAbandoned() override { _VEKnetNetIPCEvent(); }
  void NewIndex(int32_t, int32_t newIndex) override { slot_ = newIndex; }

  // IVEKnetLayer
  int32_t Stop(int32_t, int32_t* status) override {
    _VEKnetRegisterVEKnetDLL(nullptr, nullptr);
    if (IVEKMainLoopHelper* loop = VEKlibGetHap32(); loop && slot_ >= 0) loop->RemoveWaitSlot(slot_);
    void* module = module_;
    delete this;
    if (status) *status = 0;
    VEKnetUnLoadInVEKnet(module);  // at the helper's next idle step
    return VEK_TRUE;
  }
  int32_t CreateClient(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                       int32_t* status) override {
    return unsupported(status);
  }
  int32_t DestroyClient(uintptr_t, uintptr_t, int32_t* status) override { return unsupported(status); }
  int32_t ClientIsConnected(uintptr_t, uintptr_t, int32_t* status) override { return unsupported(status); }
  int32_t CreateServer(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, int32_t* status) override {
    return unsupported(status);
  }
  int32_t DestroyServer(uintptr_t, uintptr_t, int32_t* status) override { return unsupported(status); }
  int32_t ServerGetNoOfClients(uintptr_t, uintptr_t, int32_t* status) override { return unsupported(status); }
  int32_t DisconnectServClient(uintptr_t, uintptr_t, uintptr_t, int32_t* status) override { return unsupported(status); }
  int32_t ServClientIsConnected(uintptr_t, uintptr_t, uintptr_t, int32_t* status) override { return unsupported(status); }
  int32_t ClientGetClientName(uintptr_t, uintptr_t, int32_t* status) override { return unsupported(status); }
  int32_t ClientGetServerName(uintptr_t, uintptr_t, int32_t* status) override { return unsupported(status); }
  int32_t ServerGetClientName(uintptr_t, uintptr_t, uintptr_t, int32_t* status) override { return unsupported(status); }
  int32_t ServerGetServerName(uintptr_t, uintptr_t, int32_t* status) override { return unsupported(status); }
  int32_t ClientSendPacketAsynch(uintptr_t, uintptr_t, uintptr_t, uintptr_t, int32_t* status, uintptr_t) override {
    return unsupported(status);
  }
  int32_t ClientPostPacketAsynch(uintptr_t, uintptr_t, uintptr_t, int32_t* status, uintptr_t) override {
    return unsupported(status);
  }
  int32_t ClientPostPacketSynch(uintptr_t, uintptr_t, uintptr_t, int32_t* status, uintptr_t) override {
    return unsupported(status);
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

 private:
  static int32_t unsupported(int32_t* status) {
    if (status) *status = -1;
    return 0;
  }
  void* module_;
  int32_t slot_ = -1;
};

}  // namespace

/// The layer's entry, called by the helper process with the library's module handle.
VEK_API int32_t VEKnetHap32Load(void* module, int32_t) {
  auto* layer = new Layer(module);
  if (!layer->start()) {
    _VEKnetRegisterVEKnetDLL(nullptr, nullptr);
    delete layer;
    return 0;
  }
  ++g_starts;
  return 1;
}

/// How often the layer was started in this process since it was loaded.
VEK_API int32_t VEKnetLayerStarts(void) { return g_starts; }
