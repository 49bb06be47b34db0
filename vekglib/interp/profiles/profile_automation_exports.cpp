// The exports of profiles for automation callers: the wrappers of profiles, sections,
// parameters, section lists and text files.
#include "interp/profiles/profile_automation.h"
#include "runtime/tls_manager.h"
#include "vekglib/tls.h"

using namespace VEKintp;

// Hands automation callers their new wrappers by passing the useful arguments on to the factories
// in vek::intp. The entries that build profiles, sections, section lists and text files call
// syncThread before the factory runs, while the parameter entry goes straight to its factory.
// Arguments left unnamed in a signature are accepted and dropped.
VEK_API IVEKProfile* VEKintpOpenReadVEKProfileWBSTR(const char16_t* path, IVEKSectionList* sections, IUnknown* sink,
                                                    uint32_t flags, uint32_t* status, const char16_t* description) {
  vek::rt::syncThread();
  return vek::intp::openProfileWrapper(path, sections, sink, flags, status, description);
}

// Of the four arguments only the sink has an effect; the two numbers and the text do not reach the
// new profile.
VEK_API IVEKProfile* VEKintpNewVEKProfileWBSTR(IUnknown* sink, uint32_t, uint32_t, const char16_t*) {
  vek::rt::syncThread();
  return vek::intp::newProfileWrapper(sink);
}

// All six arguments are ignored, so a caller has to fill in name and comment through the returned
// wrapper.
VEK_API IVEKProfileSection* VEKintpNewVEKProfileSectionWBSTR(uint32_t, uint32_t, uint32_t, uint32_t, const char16_t*,
                                                             const char16_t*) {
  vek::rt::syncThread();
  return vek::intp::newSectionWrapper();
}

VEK_API IIntp1D* VEKintpNewVEKProfileParamWBSTR(const char16_t* name, const char16_t* value, const char16_t* comment,
                                                uint32_t, uint32_t) {
  return vek::intp::newParameterWrapper(name, value, comment);
}

VEK_API IVEKSectionList* VEKintpNewVEKProfileSectionListW(void) {
  vek::rt::syncThread();
  return vek::intp::newSectionListWrapper();
}

// A null result means the file did not open; the reason is then in *status.
VEK_API IIntpFile* VEKintpOpenTextFileWBSTR(const char16_t* path, uint32_t flags, uint32_t* status,
                                            const char16_t* description) {
  vek::rt::syncThread();
  return vek::intp::openTextFileWrapper(path, flags, status, description);
}

VEK_API int32_t VEKintpReadVEKProfileWBSTR(IIntpFile*, IVEKProfile** profile, IVEKSectionList*, uint32_t, uint32_t*,
                                           const char16_t*) {
  if (profile) *profile = nullptr;
  return 0;
}

VEK_API int32_t VEKintpParseVEKProfileWBSTR(const char16_t*, IVEKProfile** profile, IVEKSectionList*, uint32_t,
                                            uint32_t*, const char16_t*) {
  if (profile) *profile = nullptr;
  return 0;
}
