// The exports of the identifier rules: checking and spanning identifiers with the process's tables.
#include "vekglib/identifiers.h"

#include <string_view>

#include "text/identifier_tables.h"

// C entry points that wrap narrow, UTF-16 and BSTR text in views and pass them to the checking and
// spanning functions with the process's shared tables. A null char or char16_t pointer counts as
// empty text, so a check gives VEK_FALSE and a span gives 0. Spans are counted in units of the
// given text: bytes or UTF-16 units.
VEK_API int32_t VEKlibCheckIdentifierA(const char* text) {
  return vek::checkIdentifier(std::string_view(text ? text : ""), vek::identifierTables()) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKlibCheckIdentifierW(const char16_t* text) {
  return vek::checkIdentifier(std::u16string_view(text ? text : u""), vek::identifierTables()) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKlibCheckIdentifierBSTR(BSTR text) {
  return vek::checkIdentifier(vek::bstrView(text), vek::identifierTables()) ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKlibSpanIdentifierA(const char* text) {
  return int32_t(vek::spanIdentifier(std::string_view(text ? text : ""), vek::identifierTables()));
}

VEK_API int32_t VEKlibSpanIdentifierW(const char16_t* text) {
  return int32_t(vek::spanIdentifier(std::u16string_view(text ? text : u""), vek::identifierTables()));
}

VEK_API int32_t VEKlibSpanIdentifierBSTR(BSTR text) {
  return int32_t(vek::spanIdentifier(vek::bstrView(text), vek::identifierTables()));
}
