// The window library's windows in the machine-wide window directory, so that any process
// finds them by title or class name and brings them forward.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

class QWidget;

namespace vek::qt {

/// Enters the top-level `window` (owned by the calling thread, which pumps its messages) under
/// its title and `className`; the entry follows its title and visibility and ends with it.
/// Returns the entry's number, the window's handle for other processes (0 when not entered).
VEK_CXX_API uint32_t enterInWindowDirectory(QWidget* window, const char* className);

}  // namespace vek::qt
