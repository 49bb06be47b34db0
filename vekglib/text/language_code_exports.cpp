// The exports of language codes and of the user's locale.
#include "runtime/tls_manager.h"
#include "text/language_codes.h"
#include "vekglib/locale_table.h"

using namespace vek;

// Hands language-code and user-locale queries to vek::locale. Unknown codes give 0 and unknown
// LCIDs give null. The narrow code is returned straight from the static table, while the wide code
// and the current language go through the result slots of rt.
VEK_API int32_t VEKlibThreeLetterCodeToLCID(const char* code) { return locale::lcidOfLanguageCode(code); }

VEK_API int32_t VEKlibThreeLetterCodeToLCIDW(const char16_t* code) { return locale::lcidOfLanguageCode(code); }

VEK_API const char* VEKlibLCIDToThreeLetterCode(int32_t lcid) { return locale::languageCodeOf(lcid); }

VEK_API const char16_t* VEKlibLCIDToThreeLetterCodeW(int32_t lcid) {
  const std::u16string* code = locale::wideLanguageCodeOf(lcid);
  return code ? rt::setResultW(1, *code) : nullptr;
}

VEK_API int32_t VEKlibGetCurrentCountry(void) { return locale::userCountry(); }

VEK_API const char* VEKlibGetCurrentLanguage(void) {
  const char* code = locale::languageCodeOf(locale::userLcid());
  // ENU stands in when the user's LCID has no code.
  return rt::setResultA(1, code ? code : "ENU");
}
