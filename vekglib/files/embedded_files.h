// Embedded files behind the exports of vekglib/embedded_files.h: the operations on a named block
// of a host file, each checked and reported as the exports describe; `errorOut` may be null.
#pragma once

#include <cstdint>
#include <string>

#include "vekglib/embedded_files.h"

namespace vek::files {

/// The content of block `name` of `path` in `content`; false with the reason reported.
bool readEmbeddedFile(const std::string& path, const char* name, uint32_t flags, uint32_t* errorOut,
                      const char* displayName, std::string& content);
/// Removes block `name` of `path`; the host file is replaced only when all went well.
bool removeEmbeddedFile(const std::string& path, const char* name, uint32_t flags, uint32_t* errorOut,
                        const char* displayName);
/// Inserts (or replaces) block `name` with `content` after the insertion point `point`.
bool insertEmbeddedFile(const std::string& path, const char* point, const char* name, const char* content,
                        uint32_t flags, uint32_t* errorOut, const char* displayName);

}  // namespace vek::files
