// Putting messages: building the record in the current message thread and routing it to exactly
// one destination.
#pragma once

#include <cstdint>
#include <string>

#include "msgsystem/msg_system.h"

namespace vek::msgsystem {

/// Builds the message in the calling OS thread's current message thread and routes it; the
/// answer of the put.
int32_t putMessage(const char* text, uint32_t attributes, const char* prompt, uint32_t promptAttributes,
                   uint32_t ownerWindow);
/// As VEKmsgPut, VEKmsgPutW and VEKmsgPutWithPrompt do for the library's own code: the calling
/// thread's slots brought up to date, then the put (no prompt, task-modal, for the first two).
int32_t putText(const char* text, uint32_t attributes);
int32_t putTextW(const char16_t* text, uint32_t attributes);
int32_t putTextWithPrompt(const char* text, uint32_t attributes, const char* prompt, uint32_t promptAttributes);
/// On behalf of `client` (0: the current client): the default message thread reports with the
/// client as its current client for the length of the put, and keeps that client afterwards.
int32_t taskPut(uint32_t client, const char* text, uint32_t attributes, const char* prompt, uint32_t promptAttributes);
/// Routes one record through `thread` (collect, console, buffer or box). `own` says that the
/// record was made by this put and nobody else knows it: a buffer may then keep the record itself
/// instead of a copy, once it is the caller's only reference.
int32_t routeMessage(CVEKmsgThread* thread, MsgRecord* message, bool own = false);

/// Someone in this process who hears of every message routed to a buffer: called in the putting
/// thread, inside the message system's work, so it must only copy what it needs and return.
using BufferObserver = void (*)(int buffer, const MsgRecord& message);
/// Adds an observer (at most four); false when all places are taken.
bool addBufferObserver(BufferObserver observer);
void removeBufferObserver(BufferObserver observer);

/// Whether the calling OS thread is inside the message system's own work, where a report must
/// not enter it again.
bool insideMessageSystem();
/// Shows a message without the shared heap: routed messages go to standard output (console) or
/// standard error, the others to a box captioned with the process client's title.
int32_t putWithoutHeap(const std::string& text, uint32_t attributes, uint32_t promptAttributes, uint32_t ownerWindow);
/// Shows a box through the installed provider, outside the message system's own work.
int showBoxOutside(const std::string& text, const std::string& caption, uint32_t type, uint32_t ownerWindow);

/// Asks the debugger to break in (only a process with a debugger stops).
void debugBreak();
/// How often a break was asked for in this process, for tests.
uint32_t debugBreakRequests();

/// The console line of a text: line breaks inside become blanks, one line end follows; UTF-8.
std::string consoleLine(const std::string& text);

}  // namespace vek::msgsystem
