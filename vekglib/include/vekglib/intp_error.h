// The error sink through which the interpretation library's readers, handles and objects report.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

namespace vek {

class VEK_CXX_API IIntpError {
 public:
  /// Reports one message; `attributes` is the message attribute word (category in bits 0-3,
  /// buffer number in bits 4-7, bit 31 passed through from the caller's flags).
  virtual int Report(const char* text, uint32_t attributes) = 0;
  /// Receives the reader's position text ("<line>:<text of the line>") at the start of every
  /// line; reports nothing.
  virtual void ReportPosition(const char* text) = 0;
  virtual ~IIntpError() = default;
};

/// The standard sink: Report puts the message with VEKmsgPut and returns its result.
class VEK_CXX_API CIntpStdError : public IIntpError {
 public:
  int Report(const char* text, uint32_t attributes) override;
  void ReportPosition(const char*) override {}
};

}  // namespace vek
