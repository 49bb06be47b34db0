// The exports of the network layer's calls.
#include "loops/netfront/net_layer.h"
#include "runtime/tls_manager.h"
#include "vekglib/tls.h"
#include "vekglib/veknet.h"

// The first argument is not used. Each start needs its own VEKnetStopVEKnet, because the count is
// kept for the whole machine and one missing stop keeps the layer loaded. The status is set to 0
// and does not tell whether the layer was loaded.
VEK_API int32_t VEKnetStartVEKnet(uint32_t, int32_t* status) { return vek::loops::startNetLayer(status); }

// Only the stop that ends the last use hands first to the layer and fills in the layer's status;
// earlier stops just count down. That last call can block, handling the thread's messages, until
// the layer has answered or is found gone.
VEK_API int32_t VEKnetStopVEKnet(int32_t first, int32_t* status) { return vek::loops::stopNetLayer(first, status); }

// For the layer itself: it registers with its own address when it starts and with two nulls when
// it stops or its start fails. The event it gets back is the one that senders set after queueing a
// packet.
VEK_API uint32_t _VEKnetRegisterVEKnetDLL(IVEKnetLayer* layer, vek::platform::NativeHandle* event) {
  return vek::loops::registerNetLayer(layer, event);
}

// The layer calls this when the packet event is signalled. In any other thread runCallPacket would
// not find itself in the layer's thread and would queue its call anew instead of running it.
VEK_API int32_t _VEKnetNetIPCEvent(void) { return vek::loops::netIPCEvent(); }

// The way into the layer's thread for everyone else: a procedure run through this call may use the
// client and server operations below, which give 0 in other threads. The argument is a plain
// 32-bit number, so an address of the caller's process means nothing to the procedure when it runs
// in the helper.
VEK_API int32_t VEKnetCallInVEKnetProcess(const char* library, const char* procedure, int32_t argument,
                                          uint32_t flags) {
  return vek::loops::callInNetProcess(library, procedure, argument, flags);
}

// Takes one argument less than VEKnetCreateClient2 and so goes through createNetClient, which
// fills the gap, instead of the forwarding macro.
VEK_API int32_t VEKnetCreateClient(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6,
                                   uintptr_t a7, int32_t* status) {
  return vek::loops::createNetClient(a1, a2, a3, a4, a5, a6, a7, status);
}

// From here to VEKnetUnLoadInVEKnet the calls go straight on to the main loop or the helper,
// without the check for the layer's thread that guards the client and server operations.
VEK_API int32_t VEKnetCallbackForMsg(uint32_t* window, uint32_t message, VEKMsgCallback callback) {
  return vek::loops::netCallbackForMsg(window, message, callback);
}

VEK_API int32_t VEKnetCallbackForNewMsg(uint32_t* window, uint32_t* message, VEKMsgCallback callback) {
  return vek::loops::netCallbackForNewMsg(window, message, callback);
}

VEK_API int32_t VEKnetUnRegCallbackForMsg(uint32_t message) { return vek::loops::netUnRegCallbackForMsg(message); }

VEK_API uintptr_t VEKnetAddISMPT(VEKISMDispatch dispatch, uintptr_t first, uintptr_t second, uint32_t reserved1,
                                 uint32_t reserved2, const char* name) {
  return vek::loops::netAddISMPT(dispatch, first, second, reserved1, reserved2, name);
}

VEK_API uintptr_t VEKnetAddISMP(VEKISMRoutine routine, uintptr_t argument, uint32_t reserved1, uint32_t reserved2,
                                const char* name) {
  return vek::loops::netAddISMP(routine, argument, reserved1, reserved2, name);
}

VEK_API uintptr_t VEKnetAddISMT(VEKISMRoutine routine, uintptr_t argument, uint32_t reserved1, uint32_t reserved2,
                                const char* name) {
  return vek::loops::netAddISMT(routine, argument, reserved1, reserved2, name);
}

VEK_API uintptr_t VEKnetAddISM0(VEKISMRoutine0 routine, uint32_t reserved1, uint32_t reserved2, const char* name) {
  return vek::loops::netAddISM0(routine, reserved1, reserved2, name);
}

// Only the position counts; the three reserved values are dropped in netRemoveISM.
VEK_API int32_t VEKnetRemoveISM(uintptr_t position, uint32_t reserved1, uint32_t reserved2, uint32_t reserved3) {
  return vek::loops::netRemoveISM(position, reserved1, reserved2, reserved3);
}

VEK_API int32_t VEKnetLockAndCallWhenIdle(VEKIdleRoutine routine, const char* library) {
  return vek::loops::netLockAndCallWhenIdle(routine, library);
}

VEK_API void VEKnetCancelLockAndCall(int32_t number) { vek::loops::netCancelLockAndCall(number); }

// The layer passes its own module here at the end of its Stop, while its code is still running, so
// the unload must not happen before that code has returned.
VEK_API int32_t VEKnetUnLoadInVEKnet(void* module) { return vek::loops::unloadInNetProcess(module); }

VEK_API int32_t BroadcastTuneIn(uint32_t) { return vek::loops::broadcastTuneIn(); }

VEK_API int32_t BroadcastIsKicked(uint8_t*) { return vek::loops::broadcastIsKicked(); }

VEK_API void BroadcastRelease(int32_t) { vek::loops::broadcastRelease(); }

// ---- layer operations: only in the layer's thread ----

#define VEKNET_FORWARD(name, slot, params, args)           \
  VEK_API int32_t name params {                            \
    vek::rt::syncThread();                                 \
    if (status) *status = 0;                               \
    IVEKnetLayer* layer = vek::loops::layerOfThisThread(); \
    if (!layer) return 0;                                  \
    return layer->slot args;                               \
  }

// Each use makes an export that sets the status to 0, looks for the layer of the calling thread
// and calls the named method on it. A result of 0 with the status still 0 can therefore mean that
// the call came from another thread, where the layer is not touched. The parameter list must
// contain a pointer called status, as the macro's body uses that name; its place differs, and in
// the send and post calls one more argument follows it.
VEKNET_FORWARD(VEKnetCreateClient2, CreateClient,
               (uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6, uintptr_t a7,
                uintptr_t a8, int32_t* status),
               (a1, a2, a3, a4, a5, a6, a7, a8, status))
VEKNET_FORWARD(VEKnetDestroyClient, DestroyClient, (uintptr_t a1, uintptr_t a2, int32_t* status), (a1, a2, status))
VEKNET_FORWARD(VEKnetClientIsConnected, ClientIsConnected, (uintptr_t a1, uintptr_t a2, int32_t* status),
               (a1, a2, status))
VEKNET_FORWARD(VEKnetCreateServer, CreateServer,
               (uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6, int32_t* status),
               (a1, a2, a3, a4, a5, a6, status))
VEKNET_FORWARD(VEKnetDestroyServer, DestroyServer, (uintptr_t a1, uintptr_t a2, int32_t* status), (a1, a2, status))
VEKNET_FORWARD(VEKnetServerGetNoOfClients, ServerGetNoOfClients, (uintptr_t a1, uintptr_t a2, int32_t* status),
               (a1, a2, status))
VEKNET_FORWARD(VEKnetDisconnectServClient, DisconnectServClient,
               (uintptr_t a1, uintptr_t a2, uintptr_t a3, int32_t* status), (a1, a2, a3, status))
VEKNET_FORWARD(VEKnetServClientIsConnected, ServClientIsConnected,
               (uintptr_t a1, uintptr_t a2, uintptr_t a3, int32_t* status), (a1, a2, a3, status))
VEKNET_FORWARD(VEKnetClientGetClientName, ClientGetClientName, (uintptr_t a1, uintptr_t a2, int32_t* status),
               (a1, a2, status))
VEKNET_FORWARD(VEKnetClientGetServerName, ClientGetServerName, (uintptr_t a1, uintptr_t a2, int32_t* status),
               (a1, a2, status))
VEKNET_FORWARD(VEKnetServerGetClientName, ServerGetClientName,
               (uintptr_t a1, uintptr_t a2, uintptr_t a3, int32_t* status), (a1, a2, a3, status))
VEKNET_FORWARD(VEKnetServerGetServerName, ServerGetServerName, (uintptr_t a1, uintptr_t a2, int32_t* status),
               (a1, a2, status))
VEKNET_FORWARD(VEKnetClientSendPacketAsynch, ClientSendPacketAsynch,
               (uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, int32_t* status, uintptr_t a5),
               (a1, a2, a3, a4, status, a5))
VEKNET_FORWARD(VEKnetClientPostPacketAsynch, ClientPostPacketAsynch,
               (uintptr_t a1, uintptr_t a2, uintptr_t a3, int32_t* status, uintptr_t a4), (a1, a2, a3, status, a4))
VEKNET_FORWARD(VEKnetClientPostPacketSynch, ClientPostPacketSynch,
               (uintptr_t a1, uintptr_t a2, uintptr_t a3, int32_t* status, uintptr_t a4), (a1, a2, a3, status, a4))
VEKNET_FORWARD(VEKnetServerSendPacketAsynch, ServerSendPacketAsynch,
               (uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, int32_t* status, uintptr_t a6),
               (a1, a2, a3, a4, a5, status, a6))
VEKNET_FORWARD(VEKnetServerPostPacketAsynch, ServerPostPacketAsynch,
               (uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, int32_t* status, uintptr_t a5),
               (a1, a2, a3, a4, status, a5))
VEKNET_FORWARD(VEKnetServerPostPacketSynch, ServerPostPacketSynch,
               (uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, int32_t* status, uintptr_t a5),
               (a1, a2, a3, a4, status, a5))
