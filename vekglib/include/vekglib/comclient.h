// The communication client: request blocks in the shared heap, the request API of the tools, the
// server's request queue with its completion routine, and the texts and properties of errors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vekglib/export.h"

/// A request block: 172 bytes in the shared heap, named by its offset. The first 168 bytes travel
/// between the tool and the communication server; the port stays in the tool's block.
struct VEKcrtb {
  int16_t Kind;            ///< 4 polled, 5 posted, 6 clock setting
  int16_t State;           ///< 5 idle or done (0 is idle too), 1 issued
  uint32_t Window;         ///< receives the completion message of a posted or clock request
  uint32_t WParam;         ///< kind 4: issuing thread; kinds 5, 6: wParam (and message, flag 0x4000000)
  uint32_t LParam;         ///< lParam of the completion message
  uint32_t MsgThread;      ///< message thread of the request's errors; the block holds a reference
  uint32_t AddressString;  ///< heap offset of the caller's address text, 0 for none
  uint8_t RetryCount;      ///< attempts the server made
  uint8_t Opcode;          ///< copy of request byte 2
  uint8_t Tries;           ///< attempts the server may make
  uint8_t ResultFlag;      ///< 0xFF when the request counts as successful
  uint32_t Flags;
  int16_t ReqLen;     ///< request bytes in Data, below 128
  int16_t AnswLen;    ///< answer bytes in Data
  uint16_t ModErr;    ///< the controller's error code
  uint16_t ComErr;    ///< the communication error code
  uint8_t Data[128];  ///< PLA, ELA, command, data on the way out; the answer on the way back
  uint32_t Port;      ///< port bound to the request, 0 for none; does not travel
};
static_assert(offsetof(VEKcrtb, State) == 2);
static_assert(offsetof(VEKcrtb, Window) == 4);
static_assert(offsetof(VEKcrtb, WParam) == 8);
static_assert(offsetof(VEKcrtb, LParam) == 12);
static_assert(offsetof(VEKcrtb, MsgThread) == 16);
static_assert(offsetof(VEKcrtb, AddressString) == 20);
static_assert(offsetof(VEKcrtb, RetryCount) == 24);
static_assert(offsetof(VEKcrtb, Opcode) == 25);
static_assert(offsetof(VEKcrtb, Tries) == 26);
static_assert(offsetof(VEKcrtb, ResultFlag) == 27);
static_assert(offsetof(VEKcrtb, Flags) == 28);
static_assert(offsetof(VEKcrtb, ReqLen) == 32);
static_assert(offsetof(VEKcrtb, AnswLen) == 34);
static_assert(offsetof(VEKcrtb, ModErr) == 36);
static_assert(offsetof(VEKcrtb, ComErr) == 38);
static_assert(offsetof(VEKcrtb, Data) == 40);
static_assert(offsetof(VEKcrtb, Port) == 168);
static_assert(sizeof(VEKcrtb) == 172);

/// The bytes of a request block that travel in the queue and are copied back on completion.
constexpr uint32_t VEKcrtbTravelSize = 168;

/// An item of the server's request queue.
struct GLibComReq {
  int32_t code;        ///< 1 request block, 4..7 port requests, 8 session link
  uint8_t block[168];  ///< copy of the first 168 bytes of the request block
  int32_t notify;      ///< 5 for items of tools: complete through VEKcom32_StrategyCallback
  uint32_t handle;     ///< the block's port
  uint32_t message;
  uint32_t wParam;
  uint32_t lParam;  ///< heap offset of the tool's request block
};
static_assert(offsetof(GLibComReq, block) == 4);
static_assert(offsetof(GLibComReq, notify) == 172);
static_assert(offsetof(GLibComReq, handle) == 176);
static_assert(offsetof(GLibComReq, lParam) == 188);
static_assert(sizeof(GLibComReq) == 192);

// ---- the request API of the tools ----

/// A new block (Kind 4, State 5, Tries 5); `size` must be 168. 0 when the shared heap is exhausted.
VEK_API uint32_t VEKcomAllocateCrtb(int32_t size);
VEK_API uint32_t VEKcomAllocateCrtbDebug(int32_t size, int32_t reserved1, int32_t reserved2);
/// Fills the block for its next request: flags bits 0..11 are also set in bits 16..27; tries 0
/// keeps the block's count. False for a block in use or a length of 128 or more.
VEK_API int32_t VEKcomSetData(uint32_t crtb, const uint8_t* request, int32_t length, int32_t tries, uint32_t flags,
                              const char* addressText);
/// Issues the block for polling: the block's offset, 0 when refused.
VEK_API uint32_t VEKcomInitRequest(uint32_t crtb);
/// Issues the block for a completion message to `window` (an endpoint id).
VEK_API int32_t VEKcomPostResult(uint32_t crtb, uint32_t window, uint32_t wParam, uint32_t lParam);
/// True once the block is done.
VEK_API int32_t VEKcomPollRequest(uint32_t crtb);
/// The registered window message "VEKcomResult".
VEK_API uint32_t VEKcomResultMessage(void);
/// Reads a done block: `*length` gives the buffer's size (0: 128) and receives the answer's length.
/// True when the request succeeded.
VEK_API int32_t VEKcomGetData(uint32_t crtb, uint8_t* answer, uint16_t* length, uint16_t* communicationError,
                              uint16_t* moduleError);
/// Frees the block; `size` is not used, a crtb of 0 is ignored.
VEK_API void VEKcomDeallocCrtb(uint32_t crtb, int32_t size);
VEK_API int32_t VEKcomIsInstalled(int32_t reserved, int32_t* word);
VEK_API void VEKcomDumpFixMemLeaks(void);
VEK_API void VEKcomDumpDebugInfo(void);
/// Queues an already filled block as a request block item; always 1.
VEK_API int32_t VEKcomRequestFromWin16(uint32_t crtb, VEKcrtb* block);
/// 1 when a server runs or is being started, 0 when starting it failed.
VEK_API int32_t VEKcomStartIfNotStarted(void);

// ---- the server's side of the queue ----

VEK_API uint32_t VEKcom32_GetRequestList(void);
/// The descriptor of the request event "VEKcom32ItemInQueue" in this process (it can be polled).
VEK_API intptr_t VEKcom32_GetRequestEventHandle(void);
/// 1 when the queue holds no item, else 0.
VEK_API int32_t VEKcom32_GLibComReqIsEmpty(uint32_t queue);
/// Takes the first item; the queue must not be empty.
VEK_API void VEKcom32_GLibComReqRemoveHead(uint32_t queue, GLibComReq* item);
/// The heap offset of the new node.
VEK_API uint32_t VEKcom32_GLibComReqAddTail(uint32_t queue, const GLibComReq* item);
VEK_API uint32_t VEKcom32_GLibComReqAddHead(uint32_t queue, const GLibComReq* item);
/// A server counts itself in at start and out at exit; the count is -1 while none runs.
VEK_API int32_t VEKcom32_AddRefExistence(void);
VEK_API int32_t VEKcom32_ReleaseExistence(void);
VEK_API int32_t VEKcom32_GetExistenceCount(void);
/// Completes the tool's block `crtb` with the server's finished copy: copy back, fix-ups, error
/// report, wake-up. Always -1.
VEK_API int32_t VEKcom32_StrategyCallback(uint32_t crtb, const VEKcrtb* finished);
VEK_API void VEKcom32_SetupTrace(int32_t traceAll, int32_t traceFailures);
VEK_API void VEKcom32_AddMoreComErrProperties(void);

// ---- error texts and properties ----

VEK_API const char* VEKcomGetComErrText(uint32_t code);
VEK_API const char16_t* VEKcomGetComErrTextW(uint32_t code);
VEK_API const char* VEKcomGetModErrText(uint32_t code);
VEK_API const char16_t* VEKcomGetModErrTextW(uint32_t code);
VEK_API const char* VEKcomGetErrText(uint32_t communicationError, uint32_t moduleError);
VEK_API const char16_t* VEKcomGetErrTextW(uint32_t communicationError, uint32_t moduleError);
/// Property 0 no error, 1 a retry may cure it, 2 and 3 classes of the server; `*error` (may be
/// null) becomes 1 for a property outside 0..3.
VEK_API int32_t VEKcomGetComErrProperty(uint32_t code, int32_t property, int32_t* error);
