// HaldaTool as a tool of the shared editor module: the module's definition, open and event
// callbacks go to the tool's hooks, and the hooks see the module's document state.
#pragma once

#include <string>

#include "haldacore/hal_tool_sub.h"
#include "toolcommon/editor.h"

namespace vek::halda {

class HaldaCuiTool : public toolcommon::editor::Tool, public SharedDocumentIf {
 public:
  /// `commandLine` is the program's whole command line.
  HaldaCuiTool(TesTool& tool, std::string commandLine, ToolSubHooks hooks = {});

  HalToolSub& Sub() { return sub_; }
  /// What the last open found: whether the document was opened read-only.
  bool OpenedReadOnly() const { return openedReadOnly_; }

  // The editor's callbacks.
  void ToolDefine(toolcommon::editor::Editor& editor) override;
  bool ToolOpen(const std::u16string& path, bool readOnly) override;
  void ToolShowObject() override {}
  bool ToolReadForm(int) override { return false; }
  bool ToolValidate(int) override { return false; }
  std::u16string ToolListText(int row) override;
  int16_t ToolNotify(int16_t code, std::u16string& text) override;

  // The editor's document state.
  std::string GetDocumentPath() override;
  void SetDocumentPath(const std::string& path) override;
  bool GetReadOnly() override;
  void SetReadOnly(bool readOnly, const std::string& path) override;
  void SetObjectCount(int16_t count) override;

 private:
  std::string commandLine_;
  HalToolSub sub_;
  toolcommon::editor::Editor* editor_ = nullptr;
  bool openedReadOnly_ = false;
};

}  // namespace vek::halda
