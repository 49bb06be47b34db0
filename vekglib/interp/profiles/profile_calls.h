// The functions behind the profile, parameter and section-list exports, for the library's own
// callers: the same checks, misuse reports and results as the exports.
#pragma once

#include <cstdint>

#include "vekglib/intp_api.h"

namespace vek::intp {

VEKINTPOBJECT getNextProfileParamBSTR(VEKINTPHANDLE item, BSTR* name, BSTR* value, BSTR* comment, VEKINTPPOS* position);
VEKINTPHANDLE getNextProfileSectionW(VEKINTPHANDLE item, const char16_t** name, const char16_t** comment,
                                     VEKINTPPOS* position);
VEKINTPOBJECT getProfileParamByNameWBSTR(VEKINTPHANDLE item, const char16_t* name, BSTR* value, BSTR* comment,
                                         const char16_t* def, VEKINTPPOS* position, uint32_t flags);
VEKINTPHANDLE getProfileSectionByName(VEKINTPHANDLE item, const char* name, const char** comment, VEKINTPPOS* position,
                                      uint32_t flags);
VEKINTPOBJECT newProfileParamExW(const char16_t* name, const char16_t* value, const char16_t* comment,
                                 IIntpError* sink);
void addSectionInListW(VEKINTPSECTIONLIST list, const char16_t* name);
void deleteSectionList(VEKINTPSECTIONLIST* list);
VEKINTPSECTIONLIST newSectionList();
int32_t openReadProfileFileEx(const char* path, VEKINTPHANDLE* profile, VEKINTPSECTIONLIST sections, uint32_t flags,
                              uint32_t* status, const char* description, IIntpError* sink);

}  // namespace vek::intp
