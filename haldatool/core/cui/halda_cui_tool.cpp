// HaldaTool's callbacks of the shared editor module, over the tool's hooks.
#include "haldacore/halda_cui_tool.h"

#include <utility>

#include "toolcommon/wrappers.h"

namespace vek::halda {

namespace ed = toolcommon::editor;
using toolcommon::fromAnsi;
using toolcommon::toAnsi;

// Translates between the shared editor, which speaks UTF-16, and the tool's hooks, which take ANSI
// strings, and lets those hooks reach the editor's path, read-only flag and object count.
// ToolDefine has to run first: it keeps the editor pointer that the document-state methods work
// through. Until then the setters do nothing and the getters answer "..." and false.
HaldaCuiTool::HaldaCuiTool(TesTool& tool, std::string commandLine, ToolSubHooks hooks)
    : commandLine_(std::move(commandLine)), sub_(tool, *this, std::move(hooks)) {}

void HaldaCuiTool::ToolDefine(ed::Editor& editor) {
  // Stored before StartTool, which may call SetDocumentPath: with editor_ still null the command
  // line's path would be lost.
  editor_ = &editor;
  sub_.StartTool(commandLine_);
  const ToolDefinition& d = sub_.Definition();
  editor.ToolTitle = fromAnsi(d.title);
  editor.PrivateSettingsFile = fromAnsi(d.settingsFile);
  editor.ConfigurationTitle = fromAnsi(d.documentKind);
  editor.DomainKind = fromAnsi(d.documentKind);
  editor.DocumentKind = fromAnsi(d.domain);
  editor.FilePattern = fromAnsi(d.filePattern);
  editor.ObjectTypeWord = fromAnsi(d.objectTitle);
  editor.Types[1].title = fromAnsi(d.objectTitlePlural);
  editor.NameField = d.nameColumn;
  editor.MessageLanguage = fromAnsi(d.language);
}

bool HaldaCuiTool::ToolOpen(const std::u16string& path, bool readOnly) {
  std::string p = toAnsi(path);
  bool ro = readOnly;
  const bool opened = sub_.OpenFile(p, ro);
  // OpenFile may change ro to what the file lock really gave, so this keeps the result and not the
  // request; a failed open counts as not read-only.
  openedReadOnly_ = opened && ro;
  return opened;
}

std::u16string HaldaCuiTool::ToolListText(int row) { return fromAnsi(sub_.GetObjectText(row)); }

int16_t HaldaCuiTool::ToolNotify(int16_t code, std::u16string& text) {
  std::string t = toAnsi(text);
  const bool goOn = sub_.CuiCallback(code, t);
  text = fromAnsi(t);
  return goOn ? ed::kTrue : ed::kFalse;
}

std::string HaldaCuiTool::GetDocumentPath() { return editor_ ? toAnsi(editor_->DocumentPath) : std::string("..."); }

void HaldaCuiTool::SetDocumentPath(const std::string& path) {
  if (editor_) editor_->DocumentPath = fromAnsi(path);
}

bool HaldaCuiTool::GetReadOnly() { return editor_ && editor_->ReadOnly; }

void HaldaCuiTool::SetReadOnly(bool readOnly, const std::string& path) {
  if (editor_) editor_->SetReadOnly(readOnly, fromAnsi(path));
}

void HaldaCuiTool::SetObjectCount(int16_t count) {
  if (editor_) editor_->ObjectCount = count;
}

}  // namespace vek::halda
