// The profile readers behind the profile exports: profiles from files, open files and texts, and
// the parameter look-up of the profile API.
#pragma once

#include <cstdint>
#include <string>

#include "vekglib/intp_profile.h"

namespace vek {

namespace intp {

/// Readers of profiles. Each hands the profile it built to `*profile` (the caller owns it; also
/// after a syntax error, when it holds everything read before it) and answers true when the text
/// was read without error. `sections` null keeps every section. `flags` are the reading flags
/// (creation flags in bits 0-5, error reporting 0x40000 / 0x80000, wide parameter objects
/// 0x400000, quiet 0x80000000, open flags 0x9B000000); `status` (may be null) receives the status
/// word; `description` names the source in messages.

/// Opens the file through the text-file open; a UTF-16 file is read as UTF-16. A file that does
/// not open gives a null profile and a status with 0x8000 and the file layer's bits.
bool readProfileFile(const char* path, CProfileIntpHandle** profile, const CIntpSectionList* sections, uint32_t flags,
                     uint32_t* status, const char* description, IIntpError* sink);
/// Reads an open text-file object, which stays open and the caller's.
bool readProfileOpenFile(files::CVEKfileBase* file, CProfileIntpHandle** profile, const CIntpSectionList* sections,
                         uint32_t flags, uint32_t* status, const char* description, IIntpError* sink);
/// Reads a text (ANSI code page / UTF-16); the profile is named "string". The wide form makes
/// wide parameter objects.
bool readProfileString(const char* text, CProfileIntpHandle** profile, const CIntpSectionList* sections, uint32_t flags,
                       uint32_t* status, const char* description, IIntpError* sink);
bool readProfileStringW(const char16_t* text, CProfileIntpHandle** profile, const CIntpSectionList* sections,
                        uint32_t flags, uint32_t* status, const char* description, IIntpError* sink);

/// The next parameter `name` of `section` with its value (attribute 1, the undefined marker when
/// it has none), as the profile API looks it up. A missing one gives null and, with flag
/// 0x8000000, the report "Can not find the profile parameter ..." to the section's sink (with
/// bit 31 of `flags`).
IIntpObjectHandle* profileParameter(CIntpHandle2D& section, const std::string& name, std::string& value,
                                    uint32_t flags);

}  // namespace intp

}  // namespace vek
