// The Qt companion of VEKGLib: what window programs install so that the library's waits keep
// their windows alive and its message boxes appear as Qt dialogs. The core library links no Qt.
#pragma once

#include "vekglib/export.h"

namespace vek::qt {

/// Makes the calling thread (a thread with a Qt event loop, normally the GUI thread, once the
/// QCoreApplication exists) wait through Qt: each watched descriptor becomes a QSocketNotifier,
/// and the library's message pumps also handle the thread's pending Qt events.
VEK_CXX_API void installWaitBackend();
/// Gives the calling thread back the native wait.
VEK_CXX_API void removeWaitBackend();

/// Shows the library's message boxes as QMessageBox dialogs in the GUI thread, whichever thread
/// asks (needs a QApplication).
VEK_CXX_API void installMessageBoxProvider();
VEK_CXX_API void removeMessageBoxProvider();

}  // namespace vek::qt
