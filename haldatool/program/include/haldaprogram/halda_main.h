// The program HaldaTool: its command line, its application and its window until it closes.
#pragma once

namespace vek::halda {

/// The text of `HaldaTool --help`.
extern const char kHaldaToolHelp[];

/// Runs the program: `--help` prints the help; without a display it says so and ends with 2;
/// else the window loads, shows and runs until it closes. A terminate or interrupt signal asks
/// the window to close, as its close box does.
int RunHaldaTool(int argc, char** argv);

}  // namespace vek::halda
