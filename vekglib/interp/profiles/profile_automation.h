// The automation wrappers of profiles behind the exports of vekglib/intp_automation.h. Each
// answers a new wrapper with one reference (null when there is no memory).
#pragma once

#include <cstdint>

#include "vekglib/intp_automation.h"

namespace vek::intp {

/// A profile read from `path` (sections null: every section); the reader's reports reach the
/// event sink `sink` (may be null). The wrapper is made also when the file does not read.
VEKintp::IVEKProfile* openProfileWrapper(const char16_t* path, VEKintp::IVEKSectionList* sections, IUnknown* sink,
                                         uint32_t flags, uint32_t* status, const char16_t* description);
/// An empty profile, section, section list, and a parameter of the three texts.
VEKintp::IVEKProfile* newProfileWrapper(IUnknown* sink);
VEKintp::IVEKProfileSection* newSectionWrapper();
VEKintp::IIntp1D* newParameterWrapper(const char16_t* name, const char16_t* value, const char16_t* comment);
VEKintp::IVEKSectionList* newSectionListWrapper();
/// A text file opened for reading (UTF-16 with flag 0x200000, else 8-bit); null when it does not
/// open, with the file layer's status.
VEKintp::IIntpFile* openTextFileWrapper(const char16_t* path, uint32_t flags, uint32_t* status,
                                        const char16_t* description);

}  // namespace vek::intp
