// The one-time upgrade of the communication server's channel file "AllLocalUsers:\VEKcom.Ini" to
// the current default channels.
#pragma once

namespace vek::toolcommon::AutoCheckVEKcom {

/// The revision of the defaults, stamped as `AutoCheck` in the section "VEKcom".
inline constexpr int kDefaultsRevision = 5;

/// Drops channels of unknown types, adds the network channel and a dial-up modem group with one
/// modem where the file has none, and stamps the revision. True when the file is current, bound
/// (`BoundMode` "Yes" in "AllLocalUsers:\Morvane.Ini") or was upgraded and written; False when it
/// cannot be opened, does not read whole as a profile, or cannot be written (then it stays as it
/// was).
bool CreateDefaultChannels();

/// A hook that does nothing here; the communication-settings check calls it when the computer
/// accepts incoming TCP/IP connections.
void EmptyProcedure();

}  // namespace vek::toolcommon::AutoCheckVEKcom
