// The views of the message buffers for the library's own C++ code: registering a view, reading
// the messages that arrived for it, its filters and the buffer's clients. A view is the heap
// offset of its record. The C exports over them are in vekglib/vmsg.h.
#pragma once

#include <cstdint>
#include <string>

#include "vekglib/vmsg.h"

namespace vek::msgbuffers {

/// Registers a view of `buffer` (1-15, or 0x10-0xF0) whose callback comes in the calling
/// thread; `*view` gets the view, 0 on failure. -1 when registered, else 0.
int32_t registerView(VEKVMsgCallback callback, int32_t buffer, uint32_t* view, intptr_t userData, uint32_t flags);
/// Removes the view; the buffer goes when its last view went. -1, or 0 for an unknown view.
int32_t unregisterView(uint32_t view);
/// The oldest unread message of the view (from the start of the rings when `fromStart`); the
/// texts stay valid until the next read. -1 with a message, 0 when there is none. `function`
/// names the caller in the misuse report.
int32_t readViewMessage(uint32_t view, bool fromStart, int16_t* category, const char** text, const char** threadName,
                        const char** clientTitle, const char** fromTitle, void* time, int16_t* code, uint32_t flags,
                        const char* function);
/// Sets the filter of one category (0-3): "All", "None" or a client title; null is "All".
int32_t setViewFilter(uint32_t view, int32_t category, const char* filter);
/// The next client that puts into the view's buffer (the first when `fromStart`): -1 with its
/// title, 0 at the end.
int32_t nextClient(uint32_t view, bool fromStart, std::string& title, const char* function);
/// Reads the buffer's settings again.
int32_t refreshViewSettings(uint32_t view);
/// Marks every message of the buffer read in all its views.
int32_t clearBuffer(int32_t buffer);
/// For the calling thread's buffer: which of the four categories some view shows (1) or not (0).
int32_t viewedCategories(int32_t* viewed);

}  // namespace vek::msgbuffers
