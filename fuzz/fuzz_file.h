// The file a fuzz target writes its input to when it reads it as a file: one per process, in
// the machine's test folder.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/process.h"

/// "<VEK_TEST_ROOT or /tmp>/<stem>.<process id><extension>".
inline std::string fuzzFilePath(const char* stem, const char* extension) {
  const char* root = std::getenv("VEK_TEST_ROOT");
  return std::string(root && *root ? root : "/tmp") + "/" + stem + "." +
         std::to_string(vek::platform::currentProcessId()) + extension;
}

/// Replaces the file's contents with `bytes`.
inline void writeFuzzFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}
