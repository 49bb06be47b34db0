// The network-call front: the network layer VEKnet runs in the helper process's main thread;
// these exports start and stop it machine-wide, forward client and server operations to it in
// its thread, and have procedures of any library run in that thread from any process.
#pragma once

#include <cstdint>

#include "platform/native_handle.h"
#include "vekglib/export.h"
#include "vekglib/loops.h"

/// The call interface the network layer registers. The meaning of the arguments of the client
/// and server operations is the layer's; the front passes them through unchanged.
class IVEKnetLayer {
 public:
  virtual int32_t Stop(int32_t first, int32_t* status) = 0;
  virtual int32_t CreateClient(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6,
                               uintptr_t a7, uintptr_t a8, int32_t* status) = 0;
  virtual int32_t DestroyClient(uintptr_t a1, uintptr_t a2, int32_t* status) = 0;
  virtual int32_t ClientIsConnected(uintptr_t a1, uintptr_t a2, int32_t* status) = 0;
  virtual int32_t CreateServer(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6,
                               int32_t* status) = 0;
  virtual int32_t DestroyServer(uintptr_t a1, uintptr_t a2, int32_t* status) = 0;
  virtual int32_t ServerGetNoOfClients(uintptr_t a1, uintptr_t a2, int32_t* status) = 0;
  virtual int32_t DisconnectServClient(uintptr_t a1, uintptr_t a2, uintptr_t a3, int32_t* status) = 0;
  virtual int32_t ServClientIsConnected(uintptr_t a1, uintptr_t a2, uintptr_t a3, int32_t* status) = 0;
  virtual int32_t ClientGetClientName(uintptr_t a1, uintptr_t a2, int32_t* status) = 0;
  virtual int32_t ClientGetServerName(uintptr_t a1, uintptr_t a2, int32_t* status) = 0;
  virtual int32_t ServerGetClientName(uintptr_t a1, uintptr_t a2, uintptr_t a3, int32_t* status) = 0;
  virtual int32_t ServerGetServerName(uintptr_t a1, uintptr_t a2, int32_t* status) = 0;
  virtual int32_t ClientSendPacketAsynch(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, int32_t* status,
                                         uintptr_t a5) = 0;
  virtual int32_t ClientPostPacketAsynch(uintptr_t a1, uintptr_t a2, uintptr_t a3, int32_t* status, uintptr_t a4) = 0;
  virtual int32_t ClientPostPacketSynch(uintptr_t a1, uintptr_t a2, uintptr_t a3, int32_t* status, uintptr_t a4) = 0;
  virtual int32_t ServerSendPacketAsynch(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5,
                                         int32_t* status, uintptr_t a6) = 0;
  virtual int32_t ServerPostPacketAsynch(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, int32_t* status,
                                         uintptr_t a5) = 0;
  virtual int32_t ServerPostPacketSynch(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, int32_t* status,
                                        uintptr_t a5) = 0;
  virtual ~IVEKnetLayer() = default;
};

/// A procedure run in the layer's thread: procedure(argument).
typedef void (*VEKnetProcedure)(int32_t argument);

enum : uint32_t {
  VEKNET_CALL_WAIT = 1,         ///< the caller waits until the procedure has run
  VEKNET_CALL_KEEP_LOADED = 2,  ///< the library stays loaded in the layer's process
};

VEK_API int32_t VEKnetStartVEKnet(uint32_t reserved, int32_t* status);
VEK_API int32_t VEKnetStopVEKnet(int32_t first, int32_t* status);
/// Called by the layer in the helper's thread; `event` receives the handle it waits on.
VEK_API uint32_t _VEKnetRegisterVEKnetDLL(IVEKnetLayer* layer, vek::platform::NativeHandle* event);
VEK_API int32_t _VEKnetNetIPCEvent(void);
/// Runs library!procedure(argument) in the layer's thread: 0 from another thread (after the call
/// with VEKNET_CALL_WAIT), -1 / 0 in the layer's thread whether the procedure was found.
VEK_API int32_t VEKnetCallInVEKnetProcess(const char* library, const char* procedure, int32_t argument, uint32_t flags);

VEK_API int32_t VEKnetCreateClient2(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6,
                                    uintptr_t a7, uintptr_t a8, int32_t* status);
VEK_API int32_t VEKnetCreateClient(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6,
                                   uintptr_t a7, int32_t* status);
VEK_API int32_t VEKnetDestroyClient(uintptr_t a1, uintptr_t a2, int32_t* status);
VEK_API int32_t VEKnetClientIsConnected(uintptr_t a1, uintptr_t a2, int32_t* status);
VEK_API int32_t VEKnetCreateServer(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6,
                                   int32_t* status);
VEK_API int32_t VEKnetDestroyServer(uintptr_t a1, uintptr_t a2, int32_t* status);
VEK_API int32_t VEKnetServerGetNoOfClients(uintptr_t a1, uintptr_t a2, int32_t* status);
VEK_API int32_t VEKnetDisconnectServClient(uintptr_t a1, uintptr_t a2, uintptr_t a3, int32_t* status);
VEK_API int32_t VEKnetServClientIsConnected(uintptr_t a1, uintptr_t a2, uintptr_t a3, int32_t* status);
VEK_API int32_t VEKnetClientGetClientName(uintptr_t a1, uintptr_t a2, int32_t* status);
VEK_API int32_t VEKnetClientGetServerName(uintptr_t a1, uintptr_t a2, int32_t* status);
VEK_API int32_t VEKnetServerGetClientName(uintptr_t a1, uintptr_t a2, uintptr_t a3, int32_t* status);
VEK_API int32_t VEKnetServerGetServerName(uintptr_t a1, uintptr_t a2, int32_t* status);
VEK_API int32_t VEKnetClientSendPacketAsynch(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, int32_t* status,
                                             uintptr_t a5);
VEK_API int32_t VEKnetClientPostPacketAsynch(uintptr_t a1, uintptr_t a2, uintptr_t a3, int32_t* status, uintptr_t a4);
VEK_API int32_t VEKnetClientPostPacketSynch(uintptr_t a1, uintptr_t a2, uintptr_t a3, int32_t* status, uintptr_t a4);
VEK_API int32_t VEKnetServerSendPacketAsynch(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5,
                                             int32_t* status, uintptr_t a6);
VEK_API int32_t VEKnetServerPostPacketAsynch(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, int32_t* status,
                                             uintptr_t a5);
VEK_API int32_t VEKnetServerPostPacketSynch(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, int32_t* status,
                                            uintptr_t a5);

// Forwarders to the services the layer uses inside the helper process.
VEK_API int32_t VEKnetCallbackForMsg(uint32_t* window, uint32_t message, VEKMsgCallback callback);
VEK_API int32_t VEKnetCallbackForNewMsg(uint32_t* window, uint32_t* message, VEKMsgCallback callback);
VEK_API int32_t VEKnetUnRegCallbackForMsg(uint32_t message);
VEK_API uintptr_t VEKnetAddISMPT(VEKISMDispatch dispatch, uintptr_t first, uintptr_t second, uint32_t reserved1,
                                 uint32_t reserved2, const char* name);
VEK_API uintptr_t VEKnetAddISMP(VEKISMRoutine routine, uintptr_t argument, uint32_t reserved1, uint32_t reserved2,
                                const char* name);
VEK_API uintptr_t VEKnetAddISMT(VEKISMRoutine routine, uintptr_t argument, uint32_t reserved1, uint32_t reserved2,
                                const char* name);
VEK_API uintptr_t VEKnetAddISM0(VEKISMRoutine0 routine, uint32_t reserved1, uint32_t reserved2, const char* name);
VEK_API int32_t VEKnetRemoveISM(uintptr_t position, uint32_t reserved1, uint32_t reserved2, uint32_t reserved3);
VEK_API int32_t VEKnetLockAndCallWhenIdle(VEKIdleRoutine routine, const char* library);
VEK_API void VEKnetCancelLockAndCall(int32_t number);
VEK_API int32_t VEKnetUnLoadInVEKnet(void* module);

// Broadcast flags: inert.
VEK_API int32_t BroadcastTuneIn(uint32_t argument);
VEK_API int32_t BroadcastIsKicked(uint8_t* table);
VEK_API void BroadcastRelease(int32_t index);
