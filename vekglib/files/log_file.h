// The rolling log file object behind ILogToFile, and the clock its tests set.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"
#include "vekglib/components.h"
#include "vekglib/log_files.h"

namespace vek::files {

class CVEKfileLogFile : public component::ComObject<VEKlib::ILogToFile> {
 public:
  CVEKfileLogFile(const char16_t* name, const char16_t* header, int32_t keepLength, int32_t rollPeriod, uint32_t flags);
  CVEKfileLogFile(const CVEKfileLogFile&) = delete;
  CVEKfileLogFile& operator=(const CVEKfileLogFile&) = delete;

  HRESULT WriteLine(const char16_t* text) override;

  virtual void Lock() {}
  virtual void Unlock() {}
  virtual ~CVEKfileLogFile();

  /// The host path of the base (without period and extension) and the extension.
  const std::string& basePath() const { return base_; }
  const std::string& extension() const { return extension_; }
  /// The file name for the TSA `now`, cleaning up old files on the way.
  std::string fileNameFor(uint32_t now);
  /// Deletes the files of this log that its keep length has passed at the TSA `now`, as opening it
  /// would; makes no folder and no file.
  void removeExpired(uint32_t now);

 private:
  bool openFile();
  void cleanUp(uint32_t now, uint32_t periodStart);

  std::string base_;
  std::string extension_;
  std::u16string headerWide_;
  std::string headerNarrow_;
  int32_t keep_;
  int32_t period_;
  bool keepOpen_;
  bool utf16Request_;
  bool utf16_ = false;
  platform::File file_;
  uint32_t oldest_ = 0;
};

/// The current local time as a TSA, or what a test sets (null: the clock again).
using LogClock = uint32_t (*)();
LogClock setLogClockForTesting(LogClock clock);

/// The log files behind the exports of vekglib/log_files.h: a plain one, and ones whose writes
/// take the caller's critical section, the named mutex `mutex` (opened for the log; null when it
/// does not open) or the lock of a shared object. Null when the log cannot be made.
VEKlib::ILogToFile* newLogFile(const char16_t* name, const char16_t* header, int32_t keepLength, int32_t rollPeriod,
                               uint32_t flags);
VEKlib::ILogToFile* newCriticalSectionLogFile(std::recursive_mutex* section, const char16_t* name,
                                              const char16_t* header, int32_t keepLength, int32_t rollPeriod,
                                              uint32_t flags);
VEKlib::ILogToFile* newMutexLogFile(const char* mutex, const char16_t* name, const char16_t* header, int32_t keepLength,
                                    int32_t rollPeriod, uint32_t flags);
VEKlib::ILogToFile* newSharedObjectLogFile(SharedObjectHeader* object, const char16_t* name, const char16_t* header,
                                           int32_t keepLength, int32_t rollPeriod, uint32_t flags);

}  // namespace vek::files
