// The object editor at the routing tool's size (1000 objects of 8 fields) in a list window:
// inserting them, Select All with the selection shown, a Find Next that finds nothing and
// deleting them all, beside filling and clearing a plain QListWidget with the same texts.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>

#include <cstdio>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "toolcommon/editor_qt.h"
#include "vekglib/message_box.h"

using namespace vek::toolcommon::editor;

namespace {

constexpr int kObjects = 1000;

/// Answers every box without showing it: the Find Next that finds nothing says so.
struct SilentBoxes : vek::MessageBoxProvider {
  int show(const vek::MessageBoxRequest& request) override { return vek::defaultAnswer(request.type); }
};

// Creates the application on the first call and returns the same one afterwards. QApplication
// keeps references to argc and argv, so both are static. The platform has to be chosen before the
// constructor runs, and a value already set in the environment is left alone.
QApplication& app() {
  static int argc = 1;
  static char name[] = "editor_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

struct RoutingTool : Tool {
  Editor* editor = nullptr;
  // The only place where `editor` is set, so it must have run before ToolListText uses the
  // pointer.
  void ToolDefine(Editor& e) override {
    editor = &e;
    e.SetTableSize(kObjects, 8);
    e.NameField = 1;
    e.ObjectTypeWord = u"Routing";
    e.PrivateSettingsFile = u"VEKsys.Ini";
  }
  bool ToolOpen(const Text&, bool) override { return true; }
  void ToolShowObject() override {}
  bool ToolReadForm(int) override { return true; }
  bool ToolValidate(int) override { return true; }
  // Column 1 is the one named by NameField, so the list shows the object's name.
  Text ToolListText(int row) override { return editor->Objects[size_t(row)][1]; }
  int16_t ToolNotify(int16_t, Text&) override { return kTrue; }
};

std::vector<std::vector<Text>> routingRows() {
  std::vector<std::vector<Text>> rows;
  for (int i = 1; i <= kObjects; ++i) {
    const std::string n = std::to_string(i);
    // Copying the digits one by one widens them to char16_t, which works because they are ASCII: i
    // = 7 gives "Route7". The eight entries match the table's eight columns, with column 0 left
    // empty.
    rows.push_back(
        {Text(), u"Route" + Text(n.begin(), n.end()), u"Com1", u"Controller", u"1", u"2", u"Yes", u"A routing entry"});
  }
  return rows;
}

void EditorInsertSelectFindDelete(benchmark::State& state) {
  app();
  SilentBoxes boxes;
  // The previous provider is kept and put back at the end, because `boxes` is a local that would
  // otherwise leave a dangling pointer behind.
  vek::MessageBoxProvider* previous = vek::setMessageBoxProvider(&boxes);
  QListWidget list;
  QtEditorView view(BoundControls{&list, &list, nullptr, nullptr, nullptr, nullptr, nullptr});
  RoutingTool tool;
  Editor editor(tool, view);
  // The editor needs the view in its constructor, so the view can only learn of its editor
  // afterwards; this closes the circle before the first editor call.
  view.attach(&editor);
  editor.DefineTool();
  editor.ResetObjectList();
  const auto rows = routingRows();
  for (auto _ : state) {
    for (int i = 0; i < kObjects; ++i) {
      editor.EditBuffer = rows[size_t(i)];
      // Rows count from 0 but list positions from 1, so rows[0], "Route1", goes to position 1.
      editor.InsertObject(i + 1);
    }
    editor.SelectAll();
    editor.FindText = u"no such text";
    editor.FindNextObject();
    editor.DeleteObjects();
    // An empty list is also what the next iteration starts from, since it inserts from position 1
    // again.
    if (editor.ObjectCount != 0) state.SkipWithError("objects left after the delete");
  }
  vek::setMessageBoxProvider(previous);
}
BENCHMARK(EditorInsertSelectFindDelete)->Unit(benchmark::kMillisecond);

void PlainListFillClear(benchmark::State& state) {
  app();
  QListWidget list;
  list.setSelectionMode(QAbstractItemView::ExtendedSelection);
  std::vector<QString> texts;
  // The texts are converted before the clock runs, so the loop times the list widget alone.
  for (const auto& row : routingRows()) texts.push_back(QString::fromStdU16String(row[1]));
  for (auto _ : state) {
    // One empty item comes before the 1000 texts, which makes 1001 items in each round.
    list.addItem(QString());
    for (const QString& text : texts) list.addItem(text);
    list.clear();
  }
}
BENCHMARK(PlainListFillClear)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vek::bench::runWithRatios(argc, argv, {{"EditorInsertSelectFindDelete", "PlainListFillClear"}});
}
