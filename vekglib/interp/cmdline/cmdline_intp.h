// Command lines: a text split into entries of name and value (switches "/L", "-Project=X" and
// plain arguments), held in a 2D handle indexed by name.
#pragma once

#include <cstdint>
#include <string>

#include "vekglib/intp_model.h"

namespace vek {

/// A command line: objects of two attributes, 0 the name and 1 the value (each the undefined
/// marker when absent); plain arguments have no name.
class CCmdLineIntpHandle : public CIntpHandle2D {
 public:
  /// `description` null or empty gives "the command line".
  CCmdLineIntpHandle(const char* name, IIntpError* sink, uint32_t creationFlags, const char* description = nullptr);

  const char* GetRuntimeClass() const override { return "CCmdLineIntpHandle"; }

  /// The entries from the current position to the end: "/ name", " = value " when the entry
  /// has a value, a plain argument as "value ". A word the reader would split is quoted.
  std::string WriteToString(uint32_t flags) override;
  using CIntpHandle2D::WriteToString;
};

namespace intp {

/// Reads `text` (ANSI code page) into a new command line handed to `*handle` in every case (the
/// caller owns it). True when the whole text was read without a syntax error. `flags` are the
/// reading flags (bits 0-5 the handle's creation flags, error reporting 0x40000 / 0x80000, quiet
/// 0x80000000); `status` (may be null) receives the status word.
bool readCommandLine(const char* text, CCmdLineIntpHandle** handle, uint32_t flags, uint32_t* status,
                     const char* description, IIntpError* sink);

}  // namespace intp

}  // namespace vek
