// The window library's windows in the machine-wide window directory, so that any process
// finds them by title or class name and brings them forward.
#pragma once

#include <cstdint>

#include "vekglib/export.h"

class QWidget;

namespace vek::qt {

/// Enters the top-level `window` (owned by the calling thread, which pumps its messages) under
/// its title and `className`; the entry follows its title and visibility and ends with it. The
/// entry's number (the window's handle for other programs), 0 when it could not be entered. Text
/// posted to the entry is typed into the window's focused text control.
VEK_CXX_API uint32_t enterInWindowDirectory(QWidget* window, const char* className);

}  // namespace vek::qt
