// The network layer's calls for the library's own C++ code: starting and stopping the layer in
// the helper, calls and callbacks in the layer's thread, the broadcast kick. The C exports over
// them are in vekglib/veknet.h.
#pragma once

#include <cstdint>

#include "vekglib/veknet.h"

namespace vek::loops {

/// The registered network layer when the calling thread is the layer's own, else null: the
/// layer's operations run in that thread only.
IVEKnetLayer* layerOfThisThread();

/// Behind the exports of vekglib/veknet.h (VEKnetStartVEKnet: startNetLayer, VEKnetAddISMP: netAddISMP), documented
// there.
int32_t startNetLayer(int32_t* status);
int32_t stopNetLayer(int32_t first, int32_t* status);
uint32_t registerNetLayer(IVEKnetLayer* layer, platform::NativeHandle* event);
int32_t netIPCEvent();
int32_t callInNetProcess(const char* library, const char* procedure, int32_t argument, uint32_t flags);
int32_t createNetClient(uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5, uintptr_t a6,
                        uintptr_t a7, int32_t* status);
int32_t netCallbackForMsg(uint32_t* window, uint32_t message, VEKMsgCallback callback);
int32_t netCallbackForNewMsg(uint32_t* window, uint32_t* message, VEKMsgCallback callback);
int32_t netUnRegCallbackForMsg(uint32_t message);
uintptr_t netAddISMPT(VEKISMDispatch dispatch, uintptr_t first, uintptr_t second, uint32_t reserved1,
                      uint32_t reserved2, const char* name);
uintptr_t netAddISMP(VEKISMRoutine routine, uintptr_t argument, uint32_t reserved1, uint32_t reserved2,
                     const char* name);
uintptr_t netAddISMT(VEKISMRoutine routine, uintptr_t argument, uint32_t reserved1, uint32_t reserved2,
                     const char* name);
uintptr_t netAddISM0(VEKISMRoutine0 routine, uint32_t reserved1, uint32_t reserved2, const char* name);
int32_t netRemoveISM(uintptr_t position, uint32_t reserved1, uint32_t reserved2, uint32_t reserved3);
int32_t netLockAndCallWhenIdle(VEKIdleRoutine routine, const char* library);
void netCancelLockAndCall(int32_t number);
int32_t unloadInNetProcess(void* module);
int32_t broadcastTuneIn();
int32_t broadcastIsKicked();
void broadcastRelease();

}  // namespace vek::loops
