// The calling thread's locale through uselocale: the process's global locale stays as it is.
#include "platform/thread_locale.h"

#include <langinfo.h>
#include <locale.h>

namespace vek::platform {

ThreadCLocale::ThreadCLocale() {
  locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
  own_ = c;
  previous_ = c ? ::uselocale(c) : nullptr;
}

ThreadCLocale::~ThreadCLocale() {
  if (!own_) return;
  ::uselocale(static_cast<locale_t>(previous_));
  ::freelocale(static_cast<locale_t>(own_));
}

const char* threadCodeset() { return ::nl_langinfo(CODESET); }

}  // namespace vek::platform
