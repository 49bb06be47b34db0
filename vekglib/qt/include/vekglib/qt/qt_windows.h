// The window library's windows in the machine-wide window directory, so that any process
// finds them by title or class name and brings them forward.
#pragma once

#include "vekglib/export.h"

class QWidget;

namespace vek::qt {

/// Enters the top-level `window` (owned by the calling thread, which pumps its messages) under
/// its title and `className`; the entry follows its title and visibility and ends with it.
VEK_CXX_API void enterInWindowDirectory(QWidget* window, const char* className);

}  // namespace vek::qt
