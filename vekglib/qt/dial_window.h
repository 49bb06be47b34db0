// The dial-up connection windows a program opens with VEKcomOpenDialWindow: each window talks to
// the communication server over a session link of its own, served by a thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vekglib/export.h"

namespace vek::qt {

class DialUpDialog;

/// Opens a "Dial-Up Service Connection" window (an empty caption or a single space is that
/// caption; an empty station text is "Station"). A window of the same title anywhere on the
/// machine is brought forward and `found` (may be null) becomes 1, else 0; a new window is made
/// when none was found or the caption is the default one. `commandLine` gives the keys
/// ModemGroup, PhoneNo, Password, PLA, ELA, NoOfCtrl and ShowAll. Any thread; the window lives
/// in the GUI thread of the QApplication (without one nothing is opened). Returns at once: the
/// window appears once its link has listed the server's channels.
VEK_CXX_API void openDialWindow(const std::string& caption, const std::string& commandLine, uint32_t* found,
                                const std::string& station);

/// The dial-up windows of this process that are open or still ending (GUI thread).
VEK_CXX_API size_t dialWindowCount();
/// The windows that are shown by now (GUI thread).
VEK_CXX_API std::vector<DialUpDialog*> dialWindows();

}  // namespace vek::qt

/// Opens the dial-up connection window as vek::qt::openDialWindow does; `parent` and `reserved`
/// are not used. Always true.
VEK_API int32_t VEKcomOpenDialWindow(uint32_t parent, const char* caption, const char* commandLine, uint32_t reserved,
                                     uint32_t* found, const char* station);
