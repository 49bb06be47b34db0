// RouteTool: the communication server's routing table, "VEKcomRouting.Ini" of this machine or of
// a logical computer of a project.
#include <memory>

#include "channeltool/tool_program.h"
#include "routetool/route_window.h"

// Hands argument handling and the tool's run to RunToolProgram and gives it a factory that builds
// the main window. The factory points the editor's ExitRequest and the tool's shutdown at the same
// exit callback, so either of them ends the program. Ownership of the form moves into the returned
// ToolWindow, so the editor, the view and the start callback are reached through the raw pointer
// f.
int main(int argc, char** argv) {
  static const char help[] =
      "RouteTool: edits the communication routings of this machine (\"AllLocalUsers:\\VEKcomRouting.Ini\",\n"
      "read by VEKcom32) or of a logical computer of a project.\n"
      "Usage: RouteTool [/D=<folder>|/D=OPEN] [ReadOnly=Yes|No] [/SwitchToApp=No] [/W=<window>]\n"
      "  /D=<folder>      open the routing file of that folder (virtual drives allowed)\n"
      "  /D=OPEN          open nothing and show the \"Open computer\" dialog\n"
      "  ReadOnly=Yes     open read-only\n"
      "  /SwitchToApp=No  start even when a window of the same caption is open\n"
      "  /W=<window>      the window of the calling tool\n"
      "Example: RouteTool /D=OPEN\n";
  return vek::channeltool::RunToolProgram(argc, argv, "RouteTool", help, [](const std::function<void()>& exit) {
    auto form = std::make_unique<vek::routetool::FormMain>();
    form->editor->ExitRequest = exit;
    form->tool->shutdown = exit;
    vek::routetool::FormMain* f = form.get();
    return vek::channeltool::ToolWindow{std::move(form), f->editor.get(), f->view.get(), [f] { f->start(); }};
  });
}
