// The exports of rolling log files: a plain one and the three that write under a lock.
#include "files/log_file.h"

// Passes the arguments unchanged to the factories of the log object, one export for each kind of
// locking. What comes back is the new log, or null when it could not be made. This plain form
// takes no lock around its writes.
VEK_API VEKlib::ILogToFile* VEKfileCreateLogFileInterface(const char16_t* name, const char16_t* header,
                                                          int32_t keepLength, int32_t rollPeriod, uint32_t flags) {
  return vek::files::newLogFile(name, header, keepLength, rollPeriod, flags);
}

// The section is used by pointer for as long as the log lives; null gives a log without locking.
VEK_API VEKlib::ILogToFile* VEKfileCreateCriticalSectionLockLogFile(std::recursive_mutex* section, const char16_t* name,
                                                                    const char16_t* header, int32_t keepLength,
                                                                    int32_t rollPeriod, uint32_t flags) {
  return vek::files::newCriticalSectionLogFile(section, name, header, keepLength, rollPeriod, flags);
}

// Takes the mutex by name; a null or empty name gives null.
VEK_API VEKlib::ILogToFile* VEKfileCreateMutexLockLogFile(const char* mutex, const char16_t* name,
                                                          const char16_t* header, int32_t keepLength,
                                                          int32_t rollPeriod, uint32_t flags) {
  return vek::files::newMutexLogFile(mutex, name, header, keepLength, rollPeriod, flags);
}

// The log adds its own reference to the object, so the caller may release its own.
VEK_API VEKlib::ILogToFile* VEKfileCreateSharedObjectLockLogFile(vek::SharedObjectHeader* object, const char16_t* name,
                                                                 const char16_t* header, int32_t keepLength,
                                                                 int32_t rollPeriod, uint32_t flags) {
  return vek::files::newSharedObjectLogFile(object, name, header, keepLength, rollPeriod, flags);
}
