// The runtime's error numbers and texts the general procedures show, from the file layer's
// causes and the system's error codes.
#pragma once

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "vekglib/vekfile.h"

namespace vek::toolcommon::GenSub1 {

// Translates an error of the file layer, or a std::error_code, into the number and English text
// shown to the user. The two overloads share the same numbers, give 0 with an empty text for no
// error, and give 75 for a cause they don't list.
struct RuntimeError {
  int number;
  const char16_t* text;
};

inline RuntimeError runtimeError(uint32_t error) {
  // The mask leaves just the cause, so other bits set in the value don't affect the choice.
  switch (error & files::kErrCauseMask) {
    case files::kCauseNone: return {0, u""};
    case files::kCauseFileNotFound: return {53, u"File not found"};
    case files::kCauseBadPath: return {76, u"Path not found"};
    case files::kCauseTooManyOpenFiles: return {67, u"Too many files"};
    case files::kCauseAccessDenied:
    case files::kCauseSharingViolation:
    case files::kCauseLockViolation: return {70, u"Permission denied"};
    case files::kCauseHardIO: return {57, u"Device I/O error"};
    case files::kCauseDiskFull: return {61, u"Disk full"};
    default: return {75, u"Path/File access error"};
  }
}

// The category isn't looked at: the value is compared with errno numbers, so pass errors of the
// POSIX system category.
inline RuntimeError runtimeError(const std::error_code& error) {
  if (!error) return {0, u""};
  switch (error.value()) {
    case ENOENT: return {53, u"File not found"};
    case ENOTDIR: return {76, u"Path not found"};
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY: return {70, u"Permission denied"};
    case EIO: return {57, u"Device I/O error"};
    case ENOSPC: return {61, u"Disk full"};
    default: return {75, u"Path/File access error"};
  }
}

}  // namespace vek::toolcommon::GenSub1
