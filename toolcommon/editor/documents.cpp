// The editor's document: start-up from the command line, open, save, save as, the save question,
// read-only, close, the caption and domain, the window's size and layout, starting tools.
#include <algorithm>
#include <chrono>
#include <random>

#include "toolcommon/editor.h"
#include "toolcommon/gensub1.h"
#include "vekglib/intp_api.h"
#include "vekglib/locale.h"
#include "vekglib/messages.h"
#include "vekglib/virtual_drives.h"

namespace vek::toolcommon::editor {

namespace {

// DocumentPath holds this marker while no document is open. InitModule in editor.cpp writes the
// same text as a literal of its own, so the two must stay equal.
constexpr char16_t kNoDocument[] = u"...";
constexpr char16_t kMessageFile[] = u"Prod:\\System\\VEKcui";
/// The window-directory class of the tool programs' main windows.
constexpr char16_t kMainWindowClass[] = u"VEKtoolMainWindow";

bool same(const Text& a, const Text& b) { return locale::equal(toAnsi(a).c_str(), toAnsi(b).c_str()); }

// The length is tested first, so a shorter text cannot match. An empty head matches any text,
// which callers must rule out themselves where it matters.
bool beginsWith(const Text& text, const Text& head) {
  return text.size() >= head.size() && same(text.substr(0, head.size()), head);
}

Text decimal(long long value) {
  const std::string s = std::to_string(value);
  return Text(s.begin(), s.end());
}

/// The command line's entry of that name (case ignored); false, without a message, when it has
/// none.
bool commandEntry(const Text& name, Text& value) {
  VEKINTPHANDLE line = GenSub1::state().commandLine;
  if (!line) return false;
  const Text undefined = VEKintpDLL::GetUndefinedAttr();
  VEKINTPPOS position = nullptr;
  Text entry, entryValue;
  bool found = false;
  // The walk goes to the end even after a find: the command line's cursor starts the next walk
  // where this one stops.
  while (VEKintpDLL::GetNextCmdLineEntry(line, entry, entryValue, position)) {
    // The first entry of that name wins; later duplicates are only walked past.
    if (found || entry == undefined || !same(entry, name)) continue;
    // A switch given without a value yields an empty text while the function still returns true.
    // StartUp depends on this to tell a bare /D from a command line without D.
    value = entryValue == undefined ? Text() : entryValue;
    found = true;
  }
  return found;
}

/// A saved window size: a whole number, else missing.
bool savedSize(const Text& text, int32_t& size) {
  // Leading blanks are skipped because writeSize puts one before the number. A blank after the
  // digits makes the whole text count as missing.
  size_t i = 0;
  while (i < text.size() && text[i] == u' ') ++i;
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    v = v * 10 + (text[i] - u'0');
    // Testing after each digit keeps the sum far from overflow and the cast below exact:
    // 2147483647 is accepted, 2147483648 counts as missing.
    if (v > 0x7FFFFFFF) return false;
  }
  size = int32_t(v);
  return true;
}

/// The window sizes are written as decimal text with a leading blank.
void writeSize(const Text& file, const Text& section, const Text& key, int32_t size) {
  VEKintpSetProfileStringW(file.c_str(), section.c_str(), key.c_str(), (u" " + decimal(size)).c_str(),
                           VEKINTP_SET_NO_TEST);
}

}  // namespace

// Paired by index with kOptionKeys in editor.cpp, so the second entry here is the default of
// OptionPromptAdd. Both tables have to be reordered or extended together.
const std::array<const char16_t*, 6> kOptionDefaults = {u"No", u"Yes", u"Yes", u"No", u"No", u"No"};

Text Editor::GetText(int number) const { return VEKmsg::GetClientMsg(kMessageFile, uint32_t(number), 0x80000000u); }

// Picks the start document: the D entry of the command line first, else a setting chosen by
// DomainKind, else whatever DocumentPath already holds. It ends with that document open or, when
// there is none or opening fails, in the closed state that CloseConfiguration sets up.
void Editor::StartUp() {
  if (MessageClient && !MessageLanguage.empty()) VEKmsgSetClientLangW(MessageLanguage.c_str());
  if (ClipboardTag.empty()) ClipboardTag = ObjectTypeWord;
  const FormRect window = view_.windowRect();
  // The design size has to be taken before RestoreWindowLayout, which may enlarge the window and
  // falls back on these values when no size is saved. FormResize also reads a DesignWidth of 0 as
  // "not started yet".
  DesignWidth = window.width;
  DesignHeight = window.height;
  RestoreWindowLayout();
  PlaceWindowAtRandom();
  view_.setStatusVisible(false);
  SetEditState(kShow);

  Text path = DocumentPath;
  bool runOpen = false;
  Text d;
  if (commandEntry(u"D", d)) {
    // A bare /D and /D=OPEN both start without a document; OPEN also brings up the open dialog at
    // the end. NewInstanceArguments appends the bare form to get an empty second instance.
    if (d.empty() || same(d, u"OPEN")) {
      runOpen = same(d, u"OPEN");
      path = kNoDocument;
    } else {
      path = GenSub1::TranslatePath(d);
    }
  } else {
    const Text project = GenSub1::GetMorvaneSetting(u"CurrentProject", {});
    if (same(DomainKind, u"MODULE") || same(DomainKind, u"CONTROLLER") || same(DomainKind, u"COMPUTER")) {
      path = same(DomainKind, u"COMPUTER")
                 ? GenSub1::GetProfileSetting(u"Morvane.Ini", u"VEKoperator 4", u"CurrentComputer", {})
                 : GenSub1::GetMorvaneSetting(u"CurrentModule", {});
      // A remembered module or computer outside the current project is dropped. The empty project
      // needs its own test, since beginsWith accepts any path for an empty head.
      if (project.empty() || !beginsWith(path, project)) path = kNoDocument;
    } else if (same(DomainKind, u"GATEWAY")) {
      path = kNoDocument;
    } else if (same(DomainKind, u"PROJECT")) {
      path = project.empty() ? Text(kNoDocument) : project;
    }
  }
  Text readOnly;
  // Only the value Yes opens read-only; /ReadOnly without a value leaves the document writable.
  ReadOnly = commandEntry(u"ReadOnly", readOnly) && same(readOnly, u"Yes");
  // OpenFile runs only when there is a real path. It can also return false before ToolOpen is
  // reached, without closing anything, so the closed state is set here for those cases too.
  if (path.empty() || path == kNoDocument || !OpenFile(path, ReadOnly)) {
    CloseConfiguration();
    if (runOpen) {
      view_.showMainWindow();
      ShowOpenDialog();
    }
  }
}

// Loads a document into the tool without asking about unsaved changes; OpenConfiguration puts that
// question first. False means the file was refused, another window was activated instead, or
// ToolOpen failed. Only the last of these closes the current document.
bool Editor::OpenFile(const Text& path, bool readOnly) {
  const bool wasBusy = view_.busy();
  view_.setBusy(true);
  view_.listSetRedraw(false);
  // Turns list redraw back on and restores the busy state found on entry, which may already have
  // been busy in a nested call.
  const auto done = [&](bool result) {
    view_.listSetRedraw(true);
    view_.setBusy(wasBusy);
    return result;
  };
  // A TARN file names a definition file, and that names the program it belongs to. The base names
  // are compared, so folder and extension do not matter, and a definition without a Config entry
  // is let through.
  if (same(DocumentKind, u"FILE") && same(DomainKind, u"TARN")) {
    const Text definition = GenSub1::GetProfileSetting(path, u"TARN Configuration", u"DefinitionFile", {});
    if (!definition.empty()) {
      const Text file = GenSub1::TranslatePath(definition);
      const Text config =
          GenSub1::RemoveExt(GenSub1::FilePart(GenSub1::GetProfileSetting(file, u"TARN Definition", u"Config", {})));
      const Text self = GenSub1::RemoveExt(GenSub1::FilePart(ProgramFile));
      Text folder = GenSub1::DirPart(ProgramFile);
      // The search for DEVELOP below is case-sensitive, so the folder is put in upper case first,
      // for a to z only. A program running from such a folder skips the check.
      std::transform(folder.begin(), folder.end(), folder.begin(),
                     [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; });
      if (!config.empty() && !same(config, self) && folder.find(u"DEVELOP") == Text::npos) {
        const Text model = GenSub1::GetProfileSetting(file, u"TARN Definition", u"Model", {});
        GenSub1::ShowMessage(u"Can not open " + path + u".\r\n\r\n It is a " + model +
                             u" TARN. It can not be opened with " + ToolTitle + u".");
        return done(false);
      }
    }
  }
  Text switchToApp;
  // A missing SwitchToApp entry counts as Yes; any value other than Yes turns the search for an
  // open window off.
  if (!commandEntry(u"SwitchToApp", switchToApp) || same(switchToApp, u"Yes")) {
    // Windows are found by caption, and the caption differs with the mode, so both forms are
    // tried, the requested one first.
    for (bool ro : {readOnly, !readOnly}) {
      const Text caption = MakeCaption(ToolTitle, path, ro);
      // This window's own caption is left out. Otherwise reopening the current document, as
      // ToggleReadOnly does, would find this very window and ask the program to exit.
      if (!same(caption, Caption) && GenSub1::ActivateWindow(caption, kMainWindowClass)) {
        view_.listSetRedraw(true);
        view_.setBusy(wasBusy);
        if (ExitRequest) ExitRequest();
        return false;
      }
    }
  }
  // Remembered because ToolOpen may change ToolTitle, which names the settings section for the
  // window size. A new title makes the layout and options be read again below.
  const Text title = ToolTitle;
  const bool opened = tool_.ToolOpen(path, readOnly);
  view_.listSetRedraw(true);
  if (ToolTitle != title) RestoreWindowLayout();
  // Has to be cleared before CloseConfiguration below, whose ConfirmSave would otherwise offer to
  // save after a failed open.
  Modified = false;
  if (opened) {
    SetReadOnly(readOnly, path);
    // With no object selected the blank entry 0 is marked, so the list has a current line;
    // ShowSelection then fills the form and returns to kShow.
    if (SelectedCount == 0) SelectObject(0);
    ShowSelection();
  } else {
    CloseConfiguration();
  }
  view_.setBusy(wasBusy);
  return opened;
}

bool Editor::OpenConfiguration(const Text& path, bool readOnly) {
  // Only 0 stops the opening. After the answer No the old changes are simply replaced by the
  // loaded document.
  if (ConfirmSave() == 0) return false;
  return OpenFile(path, readOnly);
}

bool Editor::OpenProjectFolder(const Text& folder, bool readOnly) {
  // The presence of Modules.Dir is what makes a folder count as a project.
  if (!GenSub1::FileExists(GenSub1::PathJoin(folder, u"Modules.Dir"))) {
    GenSub1::ShowMessage(folder + u" is not a proper project folder.");
    return false;
  }
  if (!OpenConfiguration(folder, readOnly)) return false;
  // Done only after a successful open, so a cancelled or failed one leaves the current project
  // setting as it was.
  GenSub1::SetCurrentProject(folder, false);
  return true;
}

void Editor::ShowOpenDialog() {
  if (!same(DocumentKind, u"FILE")) {
    view_.showOpenForm();
    return;
  }
  FileDialogRequest request;
  request.title = GetText(72) + u" " + DomainKind;
  request.filterName = DomainKind + u" (" + FilePattern + u")";
  request.filterPattern = FilePattern;
  request.allFilesName = GetText(73) + u" (*.*)";
  request.fileName = FilePattern;
  request.folder = DocumentPath == kNoDocument ? Text() : GenSub1::DirPart(DocumentPath);
  const FileDialogAnswer answer = view_.fileDialog(request);
  if (!answer.ok) {
    view_.beep();
    return;
  }
  // Cuts the name at the first null character; without one, find gives npos and substr keeps the
  // whole text. Blanks at both ends are then trimmed.
  Text name = answer.name.substr(0, answer.name.find(u'\0'));
  while (!name.empty() && name.back() == u' ') name.pop_back();
  while (!name.empty() && name.front() == u' ') name.erase(0, 1);
  OpenConfiguration(name, answer.readOnly);
}

bool Editor::SaveConfiguration() {
  // Fields still being edited are stored in the table first, so that they are part of what is
  // saved. If the user cancels, nothing is saved.
  if (ConfirmPendingEdit()) return false;
  if (DocumentPath == kNoDocument || DocumentPath.empty()) return SaveConfigurationAs();
  const bool wasBusy = view_.busy();
  view_.setBusy(true);
  // The tool does the writing. When it answers kFalse, Modified stays set and the save question
  // will come again.
  const bool saved = notify(kNotifySave, DocumentPath) != kFalse;
  if (saved) Modified = false;
  view_.setBusy(wasBusy);
  return saved;
}

bool Editor::SaveConfigurationAs() {
  const bool none = DocumentPath == kNoDocument || DocumentPath.empty();
  FileDialogRequest request;
  request.save = true;
  request.title = GetText(74) + u" " + DomainKind + u" " + GetText(75);
  request.filterName = DomainKind + u" (" + FilePattern + u")";
  request.filterPattern = FilePattern;
  request.allFilesName = GetText(73) + u" (*.*)";
  request.fileName = none ? Text() : GenSub1::FilePart(DocumentPath);
  request.folder = none ? Text() : GenSub1::DirPart(DocumentPath);
  const FileDialogAnswer answer = view_.fileDialog(request);
  if (!answer.ok) return false;
  Text name = answer.name.substr(0, answer.name.find(u'\0'));
  while (!name.empty() && name.back() == u' ') name.pop_back();
  while (!name.empty() && name.front() == u' ') name.erase(0, 1);
  if (VEKlibDLL::IsDBCInString(name)) {
    GenSub1::ShowMessage(u"Can not save the file '" + name + u" '. The file name contains non-allowed characters.");
    return false;
  }
  if (GenSub1::FileExtension(GenSub1::FilePart(name)).empty()) {
    // A name without an extension gets the one from the last dot of FilePattern: with "*.mod",
    // "Pump" becomes "Pump.mod". A pattern without a dot leaves the name unchanged.
    const size_t dot = FilePattern.rfind(u'.');
    if (dot != Text::npos) name += FilePattern.substr(dot);
  }
  const bool wasBusy = view_.busy();
  view_.setBusy(true);
  const bool saved = notify(kNotifySave, name) != kFalse;
  if (saved) {
    Modified = false;
    // The saved copy becomes the current document and is writable, even if the old one was
    // read-only. After a failed save the old path and caption stay.
    SetReadOnly(false, name);
  }
  view_.setBusy(wasBusy);
  return saved;
}

// Asks the save question and returns how it ended: 0 the caller must stop, 1 nothing needed
// saving, 2 saved, 3 the user chose not to save. Most callers test only for 0, while
// ToggleReadOnly also needs to tell 3 from the others.
int Editor::ConfirmSave() {
  // Comes before the test of Modified because accepting a pending edit stores rows and thereby
  // sets that flag.
  if (ConfirmPendingEdit()) return 0;
  if (!Modified) return 1;
  const int answer = GenSub1::AskYesNoCancel(GetText(17));
  if (answer == GenSub1::kNo) return 3;
  if (answer != GenSub1::kYes) return 0;
  if (DocumentPath == kNoDocument || DocumentPath.empty()) {
    if (!SaveConfigurationAs()) return 0;
    Modified = false;
    return 2;
  }
  const bool wasBusy = view_.busy();
  view_.setBusy(true);
  const bool saved = notify(kNotifySave, DocumentPath) != kFalse;
  view_.setBusy(wasBusy);
  // A failed save counts as a cancel, so the caller does not go on and discard the changes.
  if (!saved) return 0;
  Modified = false;
  return 2;
}

void Editor::ToggleReadOnly() {
  if (DocumentPath == kNoDocument || DocumentPath.empty()) return;
  // A copy is needed: OpenFile and SetReadOnly take the path by reference, and the calls below
  // them assign DocumentPath.
  const Text path = DocumentPath;
  if (ReadOnly) {
    OpenFile(path, false);
    return;
  }
  // For 1 and 2 the table agrees with the saved document, so only the mode is switched. For 3 the
  // rejected changes are still in the table, so the document is loaded again to drop them.
  switch (ConfirmSave()) {
    case 1:
    case 2:
      SetReadOnly(true, path);
      notify(kNotifyReleased);
      break;
    case 3: OpenFile(path, true); break;
    default: break;
  }
}

void Editor::CloseConfiguration() {
  if (ConfirmSave() == 0) return;
  // The tool is told before the table is emptied and, with kNotifyClosed, again afterwards, so
  // work that needs the old rows belongs to this first call.
  notify(kNotifyClosing);
  ResetObjectList();
  SelectObject(0);
  ShowSelection();
  if (same(DocumentKind, u"FILE")) {
    // A tool for files stays writable without a document, so objects can be entered and saved
    // under a new name. Other kinds become read-only with their controls disabled.
    SetReadOnly(false, {});
  } else {
    SetReadOnly(true, {});
    notify(kNotifyReleased);
    // These calls must follow SetReadOnly, which enables the document controls and both menus.
    view_.setDocumentControlsEnabled(false);
    view_.setReadOnlyMenu(false, true);
    view_.setPrintMenuEnabled(false);
  }
  notify(kNotifyClosed);
  Modified = false;
}

void Editor::SetReadOnly(bool readOnly, const Text& path) {
  // Set first because UpdateEnterButton and the caption built in SetConfigurationPath both read
  // it.
  ReadOnly = readOnly;
  view_.setDocumentControlsEnabled(true);
  view_.setReadOnlyMenu(true, readOnly);
  view_.setPrintMenuEnabled(true);
  view_.setReadOnlyControlsEnabled(!readOnly);
  UpdateEnterButton();
  SetConfigurationPath(path);
}

void Editor::SetConfigurationPath(const Text& path) {
  if (!path.empty()) {
    DocumentPath = path;
    // OpenFile in another instance looks for this exact caption to find the open document, so both
    // go through MakeCaption.
    Caption = MakeCaption(ToolTitle, path, ReadOnly);
  } else {
    DocumentPath = kNoDocument;
    Caption = ToolTitle + u" - (" + GetText(80) + u")";
  }
  view_.setCaption(Caption);
  if (MessageClient) VEKmsgSetClientTitleW(Caption.c_str());
}

// Builds the window caption. With title "Edit" and domain "Pump" it gives "Edit - Pump", or "Edit
// - (Pump)" when read-only; without a DomainKind the read-only form is "(Edit)".
Text Editor::MakeCaption(const Text& title, const Text& path, bool readOnly) const {
  if (DomainKind.empty()) return readOnly ? u"(" + title + u")" : title;
  const Text domain = SetDomain(path);
  return title + (readOnly ? u" - (" + domain + u")" : u" - " + domain);
}

// Sets nothing in the editor: it only derives the display text for a path from DomainKind. A file
// is shown as its name without extension, followed by its folder in parentheses.
Text Editor::SetDomain(const Text& path) const {
  if (DomainKind.empty()) return {};
  if (same(DomainKind, u"PROJECT")) return GenSub1::StripProjectRoot(path);
  if (same(DomainKind, u"MODULE") || same(DomainKind, u"CONTROLLER") || same(DomainKind, u"COMPUTER") ||
      same(DomainKind, u"GATEWAY"))
    return GenSub1::PathDisplayName(path);
  if (same(DocumentKind, u"FILE"))
    return GenSub1::RemoveExt(GenSub1::FilePart(path)) + u" (" + GenSub1::StripProjectRoot(GenSub1::DirPart(path)) +
           u")";
  GenSub1::ShowMessage(u"Internt fel: Förstår inte domäntyp" + DomainKind + u".");
  return {};
}

void Editor::RestoreWindowLayout() {
  // The size is restored only while Restoring is set, whereas the options further down are read on
  // each call.
  if (view_.sizeable() && Restoring) {
    const FormRect window = view_.windowRect();
    int32_t height = DesignHeight, width = DesignWidth;
    int32_t h = 0, w = 0;
    if (savedSize(GenSub1::GetProfileSetting(PrivateSettingsFile, ToolTitle, u"WindowHeight", {}), h)) height = h;
    if (savedSize(GenSub1::GetProfileSetting(PrivateSettingsFile, ToolTitle, u"WindowWidth", {}), w)) width = w;
    // Takes the larger of the saved and the present size, so restoring does not shrink the window:
    // saved 6000 against a present 8000 gives 8000.
    view_.setWindowSize(width > window.width ? width : window.width, height > window.height ? height : window.height);
    // Cleared only after the resize. Until then FormResize stores no sizes, so a resize event
    // caused here cannot overwrite the saved ones.
    Restoring = false;
  }
  for (size_t i = 0; i < kOptionKeys.size(); ++i)
    OptionFlags[i] = same(GenSub1::GetMorvaneSetting(kOptionKeys[i], kOptionDefaults[i]), u"Yes") ? kTrue : kFalse;
  OptionPictureEditorPath = GenSub1::GetMorvaneSetting(u"OptionPictureEditorPath", {});
}

void Editor::PlaceWindowAtRandom(const std::function<double()>& random) {
  const FormRect screen = view_.screenRect();
  if (screen.width <= 0 || screen.height <= 0) return;
  std::function<double()> fraction = random;
  if (!fraction) {
    // Seeded from the clock, so that two tools started together do not cover each other.
    static std::mt19937 generator(uint32_t(std::chrono::high_resolution_clock::now().time_since_epoch().count()));
    fraction = [] { return std::uniform_real_distribution<double>(0.0, 1.0)(generator); };
  }
  FormRect window = view_.windowRect();
  // The fraction is applied to the free space, not the screen: screen width 15000, window 9000 and
  // fraction 0.5 give an offset of 3000. A window wider than the screen gives a negative offset,
  // which AdjustPositionRect sees before the window is moved.
  window.left = screen.left + int32_t(fraction() * double(screen.width - window.width));
  window.top = screen.top + int32_t(fraction() * double(screen.height - window.height));
  VEKlibDLL::AdjustPositionRect(window);
  view_.setWindowPosition(window.left, window.top);
}

bool Editor::FormResize(Layout& layout) {
  // DesignWidth is 0 until StartUp has measured the window, so earlier resize events are ignored.
  // False tells the caller that the layout was not changed.
  if (view_.minimizedOrFullScreen() || DesignWidth == 0 || !view_.sizeable()) {
    // Nothing to lay out; the help server's window goes with the minimised tool.
    if (helpServer_ && HideHelpServer) HideHelpServer();
    return false;
  }
  if (!Restoring) {
    const FormRect window = view_.windowRect();
    writeSize(PrivateSettingsFile, ToolTitle, u"WindowHeight", std::max(window.height, DesignHeight));
    writeSize(PrivateSettingsFile, ToolTitle, u"WindowWidth", std::max(window.width, DesignWidth));
  }
  // Leaves a margin of 45 below the list but keeps at least 100: an inner height of 6000 with the
  // list top at 600 gives 5355, an inner height of 500 gives 100.
  layout.listHeight = std::max(layout.innerHeight - layout.listTop - 45, 100);
  if (layout.hasPane) {
    layout.paneHeight = std::max(layout.innerHeight - layout.paneTop - 45, 100);
    // The pane follows the right edge but stays at 800 or more, so the list, which ends 60 before
    // it, is at least 740 wide.
    layout.paneLeft = std::max(layout.innerWidth - layout.paneWidth - 45, 800);
    layout.listWidth = layout.paneLeft - 60;
  }
  layout.gridHeight = std::max(layout.innerHeight - layout.gridTop - GridBottomMargin, 100);
  return true;
}

void Editor::StoreOptions(const std::array<bool, 6>& boxes) {
  for (size_t i = 0; i < boxes.size(); ++i) {
    // Updates the flag in memory as well as the setting, so an option takes effect at once. The
    // boxes must come in the order of kOptionKeys.
    OptionFlags[i] = boxes[i] ? kTrue : kFalse;
    GenSub1::SetMorvaneSetting(kOptionKeys[i], GenSub1::BoolToYesNo(boxes[i]));
  }
}

int16_t Editor::ReadShowFeatures() const {
  const Text level = GenSub1::GetMorvaneSetting(u"ShowFeatures", u"StandardAndUsed");
  if (same(level, u"STANDARD")) return kStandard;
  if (same(level, u"ALL")) return kAll;
  return kStandardAndUsed;
}

Text Editor::ToolCommandArguments(const Text& arguments) const {
  // The started tool gets this window's handle as its W entry; Shutdown there uses it to return to
  // the caller.
  return arguments + u" /W=\"" + decimal(view_.windowHandle()) + u"\"";
}

bool Editor::StartTool(const Text& program, const Text& arguments) {
  if (ConfirmSave() == 0) return false;
  const bool wasBusy = view_.busy();
  view_.setBusy(true);
  GenSub1::StartApplication(program, ToolCommandArguments(arguments));
  if (OptionFlags[kOptionMinimizeOnUse]) view_.minimize();
  view_.setBusy(wasBusy);
  return true;
}

// Repeats this program's own command line without W and D, then adds a bare /D so the new instance
// starts empty. For example /D=a.mod /ReadOnly=Yes /W=12 becomes /ReadOnly=Yes /D. Leaving W in
// would make the new instance return to this one's caller.
Text Editor::NewInstanceArguments() const {
  Text out;
  VEKINTPHANDLE line = GenSub1::state().commandLine;
  const Text undefined = VEKintpDLL::GetUndefinedAttr();
  if (line) {
    VEKINTPPOS position = nullptr;
    Text name, value;
    while (VEKintpDLL::GetNextCmdLineEntry(line, name, value, position)) {
      if (name == undefined) name.clear();
      if (value == undefined) value.clear();
      if (same(name, u"W") || same(name, u"D")) continue;
      if (name.empty())
        out += u" " + value;
      else if (value.empty())
        out += u" /" + name;
      else
        out += u" /" + name + u"=" + value;
    }
  }
  return out + u" /D";
}

bool Editor::StartNewInstance() {
  return GenSub1::StartApplication(u"\"" + ProgramFile + u"\"", NewInstanceArguments());
}

bool Editor::Shutdown() {
  // QueryUnload must have run first: it settles the changes and clears Modified. Otherwise the
  // shutdown is refused.
  if (Modified) {
    GenSub1::ShowMessage(u"Internal error: Hantera händelsen QueryUnload..");
    return false;
  }
  notify(kNotifyClosing);
  Text handle, returnText;
  if (commandEntry(u"W", handle)) {
    uint32_t number = 0;
    for (char16_t c : handle) {
      if (c < u'0' || c > u'9') {
        // Any character that is not a digit makes the handle 0, and then no caller is notified.
        number = 0;
        break;
      }
      number = number * 10 + uint32_t(c - u'0');
    }
    commandEntry(u"RO", returnText);
    if (number) view_.returnToCaller(number, returnText);
  }
  VEKReleaseVirtDomain();
  GenSub1::State& s = GenSub1::state();
  // The handle may go only now, since commandEntry needed it for W and RO above.
  if (s.commandLine) VEKintpDeleteIntpHandle(&s.commandLine);
  UnregisterMessageClient();
  return true;
}

void Editor::RegisterMessageClient() {
  if (MessageClient || ApplicationTitle.empty()) return;
  // The tools' messages go to the message buffer and are shown as boxes as well.
  MessageClient = VEKmsgRegProcClientW(ApplicationTitle.c_str(), MsgAttrBox | MsgAttrRoute, u"Enu", 0, 0);
}

void Editor::UnregisterMessageClient() {
  // Makes a second call harmless: both Shutdown and the destructor end up here.
  if (!MessageClient) return;
  VEKmsgUnRegProcClient(0, 0);
  MessageClient = 0;
}

Editor::~Editor() { UnregisterMessageClient(); }

// The result is reversed from what one may expect: true keeps the window open, false lets it
// close.
bool Editor::QueryUnload() {
  if (ConfirmSave() == 0) return true;
  // After the answer No the flag is still set, and Shutdown would refuse to run.
  Modified = false;
  return false;
}

}  // namespace vek::toolcommon::editor
