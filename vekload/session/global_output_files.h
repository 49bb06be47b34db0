// The session's global error file and global list file: every error text of a DoJobs run, under
// headers naming the file and line it belongs to.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include "vekglib/virtual_drives.h"

namespace vek::load {

class GlobalOutputFiles {
 public:
  /// How a file that cannot be opened is reported: the text and its attribute (category 0).
  using PutError = std::function<void(const std::string& text, uint32_t attribute)>;

  std::string errorFile;  ///< as the host set it; may hold a virtual drive; empty: none
  std::string listFile;
  bool appendErrorFile = false;
  bool appendListFile = false;
  std::string displayFile;  ///< the module-relative name of the file being worked on
  std::string currentLine;  ///< the current context line

  /// At session start: opens each named file (".Err" / ".GLL" added to a name without
  /// extension), appending or truncated; one that cannot be opened is reported as message 1028
  /// (error file) or 1027 (list file) with "@file", and stays closed.
  void Open(VEKVirtContext context, const PutError& putError);
  /// One text that reached the session's PutError: to the error file unless it is information
  /// (category 2 of the attribute's low four bits), to the list file always.
  void Write(const std::string& text, uint32_t attribute);
  /// At session end: the list file, then the error file.
  void Close();

  bool errorFileOpen() const { return error_.stream.is_open(); }
  bool listFileOpen() const { return list_.stream.is_open(); }

 private:
  struct Output {
    std::ofstream stream;
    std::string lastDisplayFile;
    std::string lastLine;
  };
  static bool open(Output& output, VEKVirtContext context, const std::string& name, const char* extension, bool append,
                   uint32_t failure, const PutError& putError);
  void write(Output& output, const std::string& text);

  Output error_;
  Output list_;
};

}  // namespace vek::load
