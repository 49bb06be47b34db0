// ChannelTool: the communication server's channels and settings in "AllLocalUsers:\VEKcom.Ini".
#include <memory>

#include "channeltool/channel_window.h"
#include "channeltool/tool_program.h"

// Everything that differs from the other tools is passed to RunToolProgram here: the name, the
// help text and a function that builds the window. The program's exit code is what RunToolProgram
// returns.
int main(int argc, char** argv) {
  static const char help[] =
      "ChannelTool: edits the communication channels and the server settings of this machine\n"
      "(\"AllLocalUsers:\\VEKcom.Ini\", read by VEKcom32).\n"
      "Usage: ChannelTool [ReadOnly=Yes|No] [/SwitchToApp=No] [/W=<window>] [/RO=<text>]\n"
      "  ReadOnly=Yes     open the channel file read-only\n"
      "  /SwitchToApp=No  start even when a window of the same caption is open (else that one\n"
      "                   comes forward and this one ends)\n"
      "  /W=<window>      the window of the calling tool, brought forward at the end\n"
      "Other entries (such as /L) have no effect.\n"
      "Example: ChannelTool ReadOnly=Yes\n";
  return vek::channeltool::RunToolProgram(argc, argv, "ChannelTool", help, [](const std::function<void()>& exit) {
    // The editor and the tool get the same exit callback, so choosing the binding program at the
    // bound-mode question ends the program the same way the editor does.
    auto form = std::make_unique<vek::channeltool::FormMain>();
    form->editor->ExitRequest = exit;
    form->tool->shutdown = exit;
    // The plain pointer is taken before the form is moved into the ToolWindow; after the move,
    // form is null, while f still reaches the same window.
    vek::channeltool::FormMain* f = form.get();
    return vek::channeltool::ToolWindow{std::move(form), f->editor.get(), f->view.get(), [f] { f->start(); }};
  });
}
