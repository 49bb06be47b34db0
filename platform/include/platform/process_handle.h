// Handles of other processes, bound to one process even when its id is reused.
#pragma once

#include "platform/export.h"

#include <cstdint>
#include <system_error>

#include "platform/native_handle.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// A handle of the process `pid` that started at `startTime` (0: whatever started under that
/// id). The handle becomes ready in a wait set when the process ends. Fails with
/// no_such_process when no process of that id and start time runs.
std::error_code openProcessHandle(unsigned pid, uint64_t startTime, UniqueHandle& out);

/// Ends the process behind `handle` at once. A handle names one process: a pid reused since the
/// handle was opened is never reached.
std::error_code terminateProcess(NativeHandle handle);

/// Ends the process `pid` only when it still is the one that started at `startTime`.
std::error_code terminateProcess(unsigned pid, uint64_t startTime);

/// The id of the process behind a process handle; 0 when `handle` is no process handle or its
/// process has ended and been reaped.
unsigned processIdOfHandle(NativeHandle handle);

/// Waits at most `timeoutMs` (negative: without limit) until the process of `handle` has ended.
bool waitProcessEnd(NativeHandle handle, int timeoutMs);

}  // namespace vek::platform
VEK_PLATFORM_API_END
