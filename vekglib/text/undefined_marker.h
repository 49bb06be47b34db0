// Choosing the narrow undefined marker.
#pragma once

namespace vek::intp {

/// Chooses the narrow marker for the machine's ANSI code page; run at start-up (and by tests
/// that change the code page).
void chooseUndefinedMarker();

}  // namespace vek::intp
