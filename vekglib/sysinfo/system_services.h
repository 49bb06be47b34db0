// System information for the library's own C++ code: the default printer, process ids, keeping
// a rectangle on the desktop, bringing windows forward, the heap report. The C exports over them
// are in vekglib/sysinfo.h.
#pragma once

#include <cstdint>
#include <string>

#include "vekglib/sysinfo.h"

namespace vek {

namespace windows {

/// A window found in the window directory: its entry, its owner's help window and message, and
/// the token the owner gave.
struct Found {
  uint32_t entry = 0;
  uint32_t helpWindow = 0;
  uint32_t message = 0;
  uint64_t token = 0;
  bool visible = false;
  std::string className;
};
/// The first live window with that title (or class name), compared exactly.
bool find(const std::string& name, bool byClass, Found& out);

}  // namespace windows

/// Moves and clips `rect` (pixels) into `area`.
void keepInside(VEKRECT& rect, const VEKRECT& area);

/// The default printer's name, driver and port in the ANSI code page; empty without one.
struct PrinterTexts {
  std::string name;
  std::string driver;
  std::string port;
};
PrinterTexts defaultPrinterTexts();

/// The id of the process behind `process` (-1 is the calling process); 0 when unknown.
uint32_t processIdFromHandle(intptr_t process);

/// Moves and clips `rect` onto the work area of the screen it overlaps most; with `twips` the
/// rectangle is in twips and converted at the desktop's resolution.
void adjustPositionRect(VEKRECT& rect, bool twips);

/// Activates or restores the system's window found by title (by class name with flag 1). -1
/// when asked of it; 0 with `*errorBits` 1 when not found (reported unless flag 0x80000000),
/// bit 2 when a restored window was hidden.
int32_t windowOperation(const char* name, int32_t flags, int32_t* errorBits, windows::Operation operation);

/// The heap report: a message of the process heap's use, or a box when it is empty.
void showHeap();

}  // namespace vek
