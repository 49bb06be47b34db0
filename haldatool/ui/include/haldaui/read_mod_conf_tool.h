// Read Module Configuration inside HaldaTool: the dialog's host over the tool's callback
// (`HalToolSub.CuiCallback` with the codes 10001 to 10006) and the shared editor. The program's
// job controller shows the dialog and waits for it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "haldacomm/read_mod_conf.h"
#include "haldacore/hal_tool_sub.h"

namespace vek::halda {

/// What the dialog asks of the shared editor.
struct ReadModConfEditor {
  std::function<bool()> ReadOnly;
  /// The editor's read-only flag to the opposite, its registered controls with it.
  std::function<void(bool enabled)> SetEditEnabled;
  std::function<void()> SetModified;
  /// Text `number` of "Prod:\System\VEKcui".
  std::function<std::string(int number)> GetText;
};

class ReadModConfTool : public ReadModConfHost {
 public:
  ReadModConfTool(HalToolSub& tool, ReadModConfEditor editor) : tool_(tool), editor_(std::move(editor)) {}
  /// The dialog's list, whose entries the tool's callback reads and writes.
  void Attach(ReadModConfSub* sub) { sub_ = sub; }

  std::string GetText(int number) override { return editor_.GetText ? editor_.GetText(number) : std::string(); }
  /// The entries go to the tool as rows numbered like them (ticked as their list rows), and
  /// the display texts the tool sets come back.
  bool Callback(int16_t code, const std::string& text) override;
  bool EditorReadOnly() override { return editor_.ReadOnly && editor_.ReadOnly(); }
  void SetEditEnabled(bool enabled) override {
    if (editor_.SetEditEnabled) editor_.SetEditEnabled(enabled);
  }
  void SetModified() override {
    if (editor_.SetModified) editor_.SetModified();
  }

 private:
  HalToolSub& tool_;
  ReadModConfEditor editor_;
  ReadModConfSub* sub_ = nullptr;
  std::vector<ModuleConfigRow> rows_;
};

}  // namespace vek::halda
