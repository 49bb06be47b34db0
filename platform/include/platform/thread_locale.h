// The C library's locale of one thread: switched for a stretch of work and put back, leaving the
// process's locale (which other threads share) alone.
#pragma once

#include "platform/export.h"

VEK_PLATFORM_API_BEGIN
namespace vek::platform {

/// While it lives, the calling thread runs in the "C" locale (all categories); its destructor
/// gives the thread back the locale it had. Made and destroyed on the same thread.
class ThreadCLocale {
 public:
  ThreadCLocale();
  ThreadCLocale(const ThreadCLocale&) = delete;
  ThreadCLocale& operator=(const ThreadCLocale&) = delete;
  ~ThreadCLocale();

 private:
  void* previous_ = nullptr;  // the thread's locale before, as the C library names it
  void* own_ = nullptr;       // the "C" locale made for this stretch
};

/// The character set of the calling thread's locale ("ANSI_X3.4-1968" in "C", "UTF-8", ...).
const char* threadCodeset();

}  // namespace vek::platform
VEK_PLATFORM_API_END
