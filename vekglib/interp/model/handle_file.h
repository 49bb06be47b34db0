// Writing a handle's text to a file so that a failure part-way leaves the target as it was.
#pragma once

#include <cstdint>
#include <functional>

namespace vek::files {
class CVEKfileBase;
}

namespace vek::intp {

/// Opens `file` for writing into a new file beside `path` (the questions, backup and folder of a
/// write open apply), runs `write`, which writes the pieces in order and answers false at the
/// first failure, and puts the new file in the target's place only when every piece was written.
/// The file is closed in every case; true when the target now holds the whole text.
bool writeHandleFile(files::CVEKfileBase& file, const char* path, uint32_t flags, uint32_t* status,
                     const char* description, const std::function<bool()>& write);

}  // namespace vek::intp
