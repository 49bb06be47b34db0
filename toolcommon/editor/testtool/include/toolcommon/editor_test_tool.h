// A tool over the object editor with the channel tool's settings and four channel types, that
// records every event it is told of: what the editor's tests drive and what vekcui-testtool
// shows.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "toolcommon/editor.h"

namespace vek::toolcommon::editor {

class TestTool : public Tool {
 public:
  /// The pane's Name, Title and Description boxes are plain fields unless the window binds its
  /// own before the definition.
  TestTool();

  Editor* editor = nullptr;
  FieldControl* name = &plainName;
  FieldControl* title = &plainTitle;
  FieldControl* description = &plainDescription;
  PlainField plainName, plainTitle, plainDescription;
  /// The type shown (0 none or mixed).
  int type = 0;
  /// The grid's part of the show and read callbacks (the window's grid installs them).
  std::function<void(int type)> showGrid;
  std::function<void()> readGrid;
  /// The grid's part of printing an object (the window's grid installs it).
  std::function<void(int type)> printObject;
  /// The grid's set-up, called by the definition.
  std::function<void()> initGrid;
  /// Objects the open callback loads: name, type key, description.
  struct Sample {
    Text name, typeKey, description;
  };
  std::vector<Sample> document;
  /// Every Notify with its text, in order.
  std::vector<std::pair<int16_t, Text>> notified;
  /// The current object index at each Notify.
  std::vector<int> currents;
  /// Answers of the next Notify of a code, in order; then True.
  std::map<int16_t, std::deque<int16_t>> answers;
  bool validation = true;

  void ToolDefine(Editor& editor) override;
  bool ToolOpen(const Text& path, bool readOnly) override;
  void ToolShowObject() override;
  bool ToolReadForm(int row) override;
  bool ToolValidate(int row) override;
  Text ToolListText(int row) override;
  int16_t ToolNotify(int16_t code, Text& text) override;

  /// The codes notified, without their texts.
  std::vector<int16_t> codes() const;
  /// The base name of a type's new objects.
  static Text baseName(int type);
};

}  // namespace vek::toolcommon::editor
