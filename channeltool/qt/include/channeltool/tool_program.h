// The start of the two communication tool programs: the command line, the Qt application with
// the library's waits and message boxes, one instance per caption, the window-directory entry.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QMainWindow>

namespace vek::toolcommon::editor {
class Editor;
}

namespace vek::channeltool {

class ToolView;

/// The program's arguments as one command line: joined by blanks, an argument with a blank in
/// double quotes.
std::u16string ToolCommandLine(int argc, char** argv);

/// What every tool program checks first: `--help` prints `help` and gives 0; without a display
/// it says so on standard error and gives 2; -1 when the program is to go on.
int CheckToolStart(int argc, char** argv, const char* program, const char* help);

/// The library's services of a tool program once its Qt application is made: the waits, the
/// message boxes, the wait pointer, the constants, the product folders and the command line.
void StartToolServices(int argc, char** argv);

/// What a program's window gives the start.
struct ToolWindow {
  std::unique_ptr<QMainWindow> window;
  toolcommon::editor::Editor* editor = nullptr;
  ToolView* view = nullptr;
  /// The editor's form load and start-up.
  std::function<void()> start;
};

/// Runs a tool program: `--help` prints `help`; without a display it says so and ends with 2;
/// else `make` builds the window (given the request to end before the window shows, which it
/// hands to the editor and the tool), its start runs, and the window is shown until it closes.
int RunToolProgram(int argc, char** argv, const char* program, const char* help,
                   const std::function<ToolWindow(const std::function<void()>& exit)>& make);

}  // namespace vek::channeltool
