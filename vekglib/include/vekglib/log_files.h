// Rolling log files: each period of a set length (a day, an hour, a month ...) gets its own dated
// text file, and files older than a keep length are deleted.
#pragma once

#include <cstdint>
#include <mutex>

#include "vekglib/com.h"
#include "vekglib/export.h"
#include "vekglib/shared_objects.h"

namespace VEKlib {

/// {F75BCECC-5808-4296-BFCE-06F27F36CE8D}
constexpr GUID IID_ILogToFile = {0xF75BCECC, 0x5808, 0x4296, {0xBF, 0xCE, 0x06, 0xF2, 0x7F, 0x36, 0xCE, 0x8D}};

/// Appends lines to the file of the current period.
struct ILogToFile : IUnknown {
  /// Writes `text` and a line end; 0 (a line that cannot be written is lost).
  virtual HRESULT WriteLine(const char16_t* text) = 0;

 protected:
  ~ILogToFile() = default;
};

}  // namespace VEKlib

/// Creation flags: bit 0 keeps the file open from the first line on; 0x00200000 asks for UTF-16
/// in new files. Keep length and roll period are time lengths. A relative name lands in
/// "Machine:\VekLogFiles"; a name without extension gets ".txt". The object comes with one
/// reference, which the caller releases; null when memory is short.
constexpr uint32_t VEK_LOG_KEEP_OPEN = 0x1;
constexpr uint32_t VEK_LOG_UTF16 = 0x00200000;

/// Without a lock: for one thread at a time.
VEK_API VEKlib::ILogToFile* VEKfileCreateLogFileInterface(const char16_t* name, const char16_t* header,
                                                          int32_t keepLength, int32_t rollPeriod, uint32_t flags);
/// Serialised by the caller's critical section (the caller keeps it alive longer than the log).
VEK_API VEKlib::ILogToFile* VEKfileCreateCriticalSectionLockLogFile(std::recursive_mutex* section, const char16_t* name,
                                                                    const char16_t* header, int32_t keepLength,
                                                                    int32_t rollPeriod, uint32_t flags);
/// Serialised across processes by the named mutex `mutex` (its kernel object name, the
/// kernel-object prefix followed by the mutex's own name): the log opens the mutex for itself,
/// made when no process holds it, and closes it with the log. Null when the mutex cannot be opened.
VEK_API VEKlib::ILogToFile* VEKfileCreateMutexLockLogFile(const char* mutex, const char16_t* name,
                                                          const char16_t* header, int32_t keepLength,
                                                          int32_t rollPeriod, uint32_t flags);
/// Serialised across processes by the lock of a shared-heap object, on which it holds a reference.
VEK_API VEKlib::ILogToFile* VEKfileCreateSharedObjectLockLogFile(vek::SharedObjectHeader* object, const char16_t* name,
                                                                 const char16_t* header, int32_t keepLength,
                                                                 int32_t rollPeriod, uint32_t flags);
