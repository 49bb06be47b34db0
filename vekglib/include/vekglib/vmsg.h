// The message viewer's interface to the message buffers 1-15: views with filters, reading the
// messages that arrived, and clearing a buffer. A view is the heap offset of its record.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

/// Called in the registering thread when messages arrived: with the view and the user data, or
/// without arguments when the view's flags have VEK_VIEW_NO_ARGUMENTS.
typedef void (*VEKVMsgCallback)(uint32_t view, intptr_t userData);

enum : uint32_t {
  VEK_VIEW_ADDITIONAL = 1,  ///< one of any number of views
  VEK_VIEW_EXCLUSIVE = 2,   ///< the one view that keeps the viewer program from being started
  VEK_VIEW_NO_ARGUMENTS = 0x100,
  VEK_VIEW_TIME_AS_DATE = 0x200,  ///< GetFirstMsg / GetNextMsg deliver the time as a date (double)
};

/// -1 with the view in `view`; 0 (and view 0) when refused. `buffer` 1-15, or 0x10-0xF0.
VEK_API int32_t VEKVMsgRegViewW(VEKVMsgCallback callback, int32_t buffer, uint32_t* view, intptr_t userData,
                                uint32_t flags, int32_t reserved, const char16_t* reservedText);
VEK_API int32_t VEKVMsgRegView(VEKVMsgCallback callback, int32_t buffer, uint32_t* view, uint32_t flags,
                               int32_t reserved, int32_t reserved2);
VEK_API int32_t VEKVMsgUnRegView(uint32_t view, int32_t reserved, int32_t reserved2, int32_t reserved3);
VEK_API int32_t VEKVMsgUnRegViewW(uint32_t view, int32_t reserved, int32_t reserved2, int32_t reserved3);
/// The next unread message, oldest first across categories: -1 with its fields; 0 with category
/// 0, code 0 and empty texts when there is none. Texts point into the shared heap. `time`
/// receives TSA seconds (int32) or, with VEK_VIEW_TIME_AS_DATE, the date (double).
VEK_API int32_t VEKVMsgGetNextMsg(uint32_t view, int16_t* category, const char** text, const char** threadName,
                                  const char** clientTitle, const char** fromTitle, void* time, int16_t* code,
                                  uint32_t flags, int32_t reserved, int32_t reserved2);
/// Makes everything the buffer holds unread again for the view, then as VEKVMsgGetNextMsg.
VEK_API int32_t VEKVMsgGetFirstMsg(uint32_t view, int16_t* category, const char** text, const char** threadName,
                                   const char** clientTitle, const char** fromTitle, void* time, int16_t* code,
                                   uint32_t flags, int32_t reserved, int32_t reserved2);
/// The same with UTF-16 texts in the calling thread's result slots W1-W4 and the time as a date.
VEK_API int32_t VEKVMsgGetNextMsgW(uint32_t view, int16_t* category, const char16_t** text, const char16_t** threadName,
                                   const char16_t** clientTitle, const char16_t** fromTitle, double* time,
                                   int16_t* code, uint32_t flags, int32_t reserved, int32_t reserved2);
VEK_API int32_t VEKVMsgGetFirstMsgW(uint32_t view, int16_t* category, const char16_t** text,
                                    const char16_t** threadName, const char16_t** clientTitle,
                                    const char16_t** fromTitle, double* time, int16_t* code, uint32_t flags,
                                    int32_t reserved, int32_t reserved2);
/// The view's filter of category 0-3: "All", "None" or one client title.
VEK_API int32_t VEKVMsgSetView(uint32_t view, int32_t category, const char* filter, int32_t reserved, int32_t reserved2,
                               int32_t reserved3);
VEK_API int32_t VEKVMsgSetViewW(uint32_t view, int32_t category, const char16_t* filter, int32_t reserved,
                                int32_t reserved2, int32_t reserved3);
/// Restarts the view's walk of the machine-wide client list, then as VEKVMsgGetNextClient.
VEK_API int32_t VEKVMsgGetFirstClient(uint32_t view, const char** title, int32_t reserved, int32_t reserved2,
                                      int32_t reserved3);
/// The title of the next client that puts into the view's buffer, in the calling thread's result
/// slot A1: -1 with the title; 0 and "" at the end of the list.
VEK_API int32_t VEKVMsgGetNextClient(uint32_t view, const char** title, int32_t reserved, int32_t reserved2,
                                     int32_t reserved3);
/// The same with the title in the result slot W1.
VEK_API int32_t VEKVMsgGetFirstClientW(uint32_t view, const char16_t** title, int32_t reserved, int32_t reserved2,
                                       int32_t reserved3);
VEK_API int32_t VEKVMsgGetNextClientW(uint32_t view, const char16_t** title, int32_t reserved, int32_t reserved2,
                                      int32_t reserved3);
/// Reads the buffer's settings of "VEKVMsg.Ini" again (all but the ring capacities).
VEK_API int32_t VEKVMsgRefreshIniSettings(uint32_t view);
/// -1 after clearing buffer 1-15; 0 when it does not exist.
VEK_API int32_t VEKVMsgClearBuffer(int32_t buffer);
/// For each category (four flags), 1 when some view of the current message thread's buffer shows
/// that category from the thread's client; a thread without buffer bits gets 1, 0, 0, 1. The
/// buffer is made when missing.
VEK_API int32_t VEKmsgGetViewedCategories(int32_t* viewed, int32_t reserved);
