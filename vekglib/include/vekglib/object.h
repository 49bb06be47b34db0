// The library's base object class: what every polymorphic library object has.
#pragma once

#include "vekglib/export.h"

namespace vek {

class VEK_CXX_API CObject {
 public:
  virtual ~CObject() = default;
  /// The class's name.
  virtual const char* GetRuntimeClass() const { return "CObject"; }

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

}  // namespace vek
