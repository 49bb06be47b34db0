// The object editor's clipboard at the routing tool's size (1000 objects of 8 fields): copying
// them all as profile sections and pasting them into an empty list, and duplicating them in
// their own list, beside reading the same clipboard text with the profile reader alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "toolcommon/editor.h"
#include "vekglib/intp_api.h"
#include "vekglib/message_box.h"

using namespace vek::toolcommon::editor;

namespace {

constexpr int kObjects = 1000;

struct SilentBoxes : vek::MessageBoxProvider {
  int show(const vek::MessageBoxRequest& request) override { return vek::defaultAnswer(request.type); }
};

struct RoutingTool : Tool {
  Editor* editor = nullptr;
  /// Room for the duplicates too.
  int capacity = kObjects;
  void ToolDefine(Editor& e) override {
    editor = &e;
    // The cast is exact for both sizes used here, 1000 and 2000, well below the int16_t limit of
    // 32767.
    e.SetTableSize(int16_t(capacity), 8);
    e.NameField = 1;
    e.ObjectTypeWord = u"Routing";
    e.ClipboardTag = u"Routing";
    e.PrivateSettingsFile = u"VEKsys.Ini";
    const char16_t* keys[] = {u"", u"Name", u"Port", u"Kind", u"Net", u"Node", u"Active", u"Description"};
    // The index is the column number, so keys[1], "Name", labels the same column that NameField
    // points at. Column 0 has an empty key.
    for (size_t i = 0; i < 8; ++i) e.ColumnKeys[i] = keys[i];
  }
  bool ToolOpen(const Text&, bool) override { return true; }
  void ToolShowObject() override {}
  bool ToolReadForm(int) override { return true; }
  bool ToolValidate(int) override { return true; }
  Text ToolListText(int row) override { return editor->Objects[size_t(row)][1]; }
  int16_t ToolNotify(int16_t code, Text&) override {
    // The routing tool proposes a free name as its own Notify 10 answer does.
    if (code == kNotifyProposeName) editor->EditBuffer[1] = editor->MakeUniqueName(editor->EditBuffer[1], u"Route");
    return kTrue;
  }
};

/// The editor with the 1000 objects loaded and selected.
struct Loaded {
  // The order of the members matters: `boxes` must exist before its address is installed, and
  // `view` and `tool` before the editor that is built on them. Two of these objects may be alive
  // at once, as each restores the provider it found and locals are destroyed in reverse order.
  SilentBoxes boxes;
  vek::MessageBoxProvider* previous = vek::setMessageBoxProvider(&boxes);
  HeadlessView view;
  RoutingTool tool;
  Editor editor{tool, view};
  explicit Loaded(int capacity = kObjects) {
    // Has to come before DefineTool, because ToolDefine sizes the table from this value.
    tool.capacity = capacity;
    editor.DefineTool();
    load();
  }
  // Also called between iterations, so it empties the list before filling it. It ends with
  // everything selected, which is the state the copy and the duplication start from.
  void load() {
    editor.ResetObjectList();
    for (int i = 1; i <= kObjects; ++i) {
      const std::string n = std::to_string(i);
      editor.EditBuffer = {
          Text(), u"Route" + Text(n.begin(), n.end()), u"Com1", u"Controller", u"1", u"2", u"Yes", u"A routing entry"};
      editor.InsertObject(i);
    }
    editor.SelectAll();
  }
  ~Loaded() { vek::setMessageBoxProvider(previous); }
};

void EditorCopyAndPaste1000(benchmark::State& state) {
  Loaded source;
  Loaded target;
  for (auto _ : state) {
    source.editor.CopyObjectsToClipboard();
    // Each HeadlessView holds its own clipboard, so the text is carried from one editor to the
    // other by hand.
    target.view.clipboard = source.view.clipboard;
    // Without the reset the objects of earlier rounds would remain and the count would not be 1000
    // after the paste.
    target.editor.ResetObjectList();
    target.editor.PasteObjects(0);
    if (target.editor.ObjectCount != kObjects) state.SkipWithError("not every object pasted");
  }
}
BENCHMARK(EditorCopyAndPaste1000)->Unit(benchmark::kMillisecond);

void EditorDuplicate1000(benchmark::State& state) {
  Loaded source(2 * kObjects);
  for (auto _ : state) {
    // Reloading brings the list back from 2000 objects to 1000 outside the measured time. Without
    // it a second duplication would start from a table that is already full at its capacity of
    // 2000.
    state.PauseTiming();
    source.load();
    state.ResumeTiming();
    source.editor.DuplicateObjects();
    if (source.editor.ObjectCount != 2 * kObjects) state.SkipWithError("not every object duplicated");
  }
}
BENCHMARK(EditorDuplicate1000)->Unit(benchmark::kMillisecond);

void ProfileReaderAlone(benchmark::State& state) {
  Loaded source;
  source.editor.CopyObjectsToClipboard();
  // The clipboard text is made once, before the loop, so that neither copying nor formatting
  // counts towards the reader's time.
  const Text text = source.view.clipboard;
  for (auto _ : state) {
    VEKINTPHANDLE profile = nullptr;
    uint32_t status = 0;
    VEKintpReadProfileStringExW(text.c_str(), &profile, nullptr, 0, &status, u"ClipBoard", nullptr);
    if (!profile) state.SkipWithError("the text did not read");
    // Every round reads into a new handle, so each one is released here; the release is part of
    // the measured time.
    VEKintpDeleteIntpHandle(&profile);
  }
}
BENCHMARK(ProfileReaderAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Both editor benchmarks are divided by the same reference. The names have no suffix because
  // these benchmarks are registered without repetitions.
  return vek::bench::runWithRatios(
      argc, argv, {{"EditorCopyAndPaste1000", "ProfileReaderAlone"}, {"EditorDuplicate1000", "ProfileReaderAlone"}});
}
