// Starting programs and documents and loading libraries, behind the exports of vekglib/file_api.h.
#pragma once

#include <cstdint>
#include <string>

namespace vek::files {

/// Starting programs and documents, and loading libraries; paths may hold virtual drives.
bool StartApplication(const std::u16string& file, const std::u16string& parameters, const std::u16string& folder,
                      intptr_t* result, uint32_t showFlags, uint32_t* errorOut, const std::u16string& displayName);
bool LoadLibrary(const char* path, void** module, uint32_t flags, uint32_t* errorOut, const char* displayName);

}  // namespace vek::files
