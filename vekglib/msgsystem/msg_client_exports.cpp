// The exports of message clients: the process client, sub clients, their titles, attributes and
// languages, and the 16-bit forms.
#include "msgsystem/msg_system.h"
#include "runtime/tls_manager.h"
#include "text/language_codes.h"
#include "vekglib/codepages.h"
#include "vekglib/locale_table.h"
#include "vekglib/messages.h"
#include "vekglib/tls.h"

using namespace vek;
using namespace vek::rt;
using namespace vek::msgsystem;

// Exposes message clients to C callers: registering and ending them, and reading or changing their
// titles, attributes and language. The exports keep no state of their own; they pass the work to
// vek::msgsystem functions and turn the outcome into a client number, a count or
// VEK_TRUE/VEK_FALSE. Most call syncThread before touching client state. The W forms convert their
// strings to ANSI and call the narrow export, which does the syncing for them. The 16-bit forms at
// the end register through registerClient16, which also receives the caller's error pointer.
VEK_API uint32_t VEKmsgRegProcClient(const char* title, uint32_t attributes, const char* language, uint32_t, uint32_t) {
  vek::rt::syncThread();
  return registerProcessClient(title, attributes, language, false);
}

VEK_API uint32_t VEKmsgRegProcClientW(const char16_t* title, uint32_t attributes, const char16_t* language, uint32_t r1,
                                      uint32_t r2) {
  // A null wide string becomes an empty one here, so the narrow export never receives null from
  // this path, unlike a direct narrow caller, whose null is passed on as it is.
  const std::string t = cp::wideToAnsi(title ? title : u"");
  const std::string l = cp::wideToAnsi(language ? language : u"");
  return VEKmsgRegProcClient(t.c_str(), attributes, l.c_str(), r1, r2);
}

VEK_API int32_t VEKmsgRegClient(const char* title, uint32_t attributes, uint32_t* client, uint32_t, uint32_t) {
  vek::rt::syncThread();
  const uint32_t c = registerProcessClient(title, attributes, nullptr, false);
  // Written on failure too: the caller's variable then holds 0, matching the VEK_FALSE result.
  if (client) *client = c;
  return c ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t VEKmsgUnRegProcClient(uint32_t, uint32_t) {
  vek::rt::syncThread();
  return guarded(0, unregisterProcessClient);
}

VEK_API int32_t VEKmsgUnregClient(void) {
  vek::rt::syncThread();
  // Same work as VEKmsgUnRegProcClient, but any nonzero result is reduced to VEK_TRUE.
  return guarded(0, unregisterProcessClient) ? VEK_TRUE : VEK_FALSE;
}

VEK_API uint32_t VEKmsgRegSubClient(const char* title, uint32_t, uint32_t) {
  vek::rt::syncThread();
  return guarded(0u, [&] { return registerSubClient(title); });
}

VEK_API uint32_t VEKmsgRegSubClientW(const char16_t* title, uint32_t r1, uint32_t r2) {
  // The converted temporary lives until the end of the full expression, so its c_str() stays valid
  // throughout the call.
  return VEKmsgRegSubClient(cp::wideToAnsi(title ? title : u"").c_str(), r1, r2);
}

VEK_API void VEKmsgUnRegSubClient(uint32_t client, uint32_t, uint32_t) {
  vek::rt::syncThread();
  guarded(0, [&] {
    unregisterSubClient(client);
    // Only gives guarded a value to return; the export is void, so the caller learns no outcome.
    return 0;
  });
}

VEK_API uint32_t VEKmsgGetCurrentClient(void) {
  vek::rt::syncThread();
  return guarded(0u, [] { return currentClient(); });
}

VEK_API int32_t VEKmsgGetNoOfClients(void) { return guarded(0, numberOfClients); }

VEK_API int32_t VEKmsgSetClientTitle(const char* title) {
  vek::rt::syncThread();
  return guarded(VEK_FALSE, [&] {
    setCurrentClientTitle(title);
    return VEK_TRUE;
  });
}

VEK_API int32_t VEKmsgSetClientTitleW(const char16_t* title) {
  return VEKmsgSetClientTitle(cp::wideToAnsi(title ? title : u"").c_str());
}

VEK_API int32_t VEKmsgGetClientAttrs(uint32_t* attributes) {
  vek::rt::syncThread();
  const uint32_t a = guarded(0u, defaultThreadAttributes);
  if (attributes) *attributes = a;
  // The result is VEK_TRUE whatever was read, and a null pointer just skips the store.
  return VEK_TRUE;
}

VEK_API int32_t VEKmsgSetClientAttrs(uint32_t attributes) {
  // The fallback and the lambda's result are both VEK_TRUE, so the return value tells nothing
  // about whether the attributes were set.
  return guarded(VEK_TRUE, [&] {
    setDefaultThreadAttributes(attributes);
    return VEK_TRUE;
  });
}

VEK_API int32_t VEKmsgSetClientLang(const char* language) {
  vek::rt::syncThread();
  return guarded(VEK_FALSE, [&] {
    setProcessLanguage(language);
    return VEK_TRUE;
  });
}

VEK_API int32_t VEKmsgSetClientLangW(const char16_t* language) {
  return VEKmsgSetClientLang(cp::wideToAnsi(language ? language : u"").c_str());
}

VEK_API int32_t VEKmsgSetClientLangLCID(int32_t lcid) {
  vek::rt::syncThread();
  const char* code = vek::locale::languageCodeOf(lcid);
  // An lcid without a language code leaves the current language as it was.
  if (!code) return VEK_FALSE;
  // The code is copied first, so the argument does not depend on the table's storage while the
  // language is being changed.
  const std::string copy = code;
  return VEKmsgSetClientLang(copy.c_str());
}

VEK_API int32_t VEKmsgSetDefaultLang(void) {
  vek::rt::syncThread();
  return guarded(VEK_FALSE, [] {
    applyLocaleLanguage();
    return VEK_TRUE;
  });
}

// ---- the 16-bit forms ----

VEK_API uint32_t _1VEKmsgRegProcClient16(const char* title, uint32_t attributes, const char* language, uint32_t,
                                         int32_t* error) {
  vek::rt::syncThread();
  return registerClient16(title, attributes, language, true, error);
}

VEK_API int32_t _1VEKmsgRegClient16(const char* title, uint32_t attributes, uint32_t* client, uint32_t,
                                    int32_t* error) {
  vek::rt::syncThread();
  // Passes no language, and false where the process form above passes true.
  const uint32_t c = registerClient16(title, attributes, nullptr, false, error);
  if (client) *client = c;
  return c ? VEK_TRUE : VEK_FALSE;
}

VEK_API int32_t _1VEKmsgUnRegProcClient16(uint32_t, uint32_t) {
  vek::rt::syncThread();
  return unregisterClient16();
}

VEK_API int32_t _1VEKmsgUnregClient16(void) {
  vek::rt::syncThread();
  return unregisterClient16() ? VEK_TRUE : VEK_FALSE;
}
