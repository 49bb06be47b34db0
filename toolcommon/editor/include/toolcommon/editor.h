// The object editor VEKcui: the object table, selection and edit states, the Enter button, names
// and find, over an interface of the bound controls, so that headless hosts drive it without a
// widget. The Qt controls and the attribute grid are in toolcommon/editor_qt.h.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolcommon/printing.h"
#include "toolcommon/wrappers.h"

namespace vek::toolcommon::editor {

using Text = std::u16string;

/// The tools' booleans.
inline constexpr int16_t kTrue = -1;
inline constexpr int16_t kFalse = 0;

enum EditState : int16_t { kShow = 1, kChange = 2, kRename = 3, kAdd = 4, kLoading = 5 };
enum FeatureLevel : int16_t { kStandard = 1, kStandardAndUsed = 3, kAll = 4 };

/// The events a tool is told of through its Notify callback.
enum Notify : int16_t {
  kNotifyDelete = 1,
  kNotifyChange = 2,
  kNotifyRename = 3,
  kNotifyAdd = 4,
  kNotifyCut = 5,
  kNotifyPaste = 6,
  kNotifySave = 7,
  kNotifyListChanged = 8,
  kNotifyReleased = 9,
  kNotifyProposeName = 10,
  kNotifyPrintObject = 11,
  kNotifyClosed = 12,
  kNotifyCopyText = 13,
  kNotifyClosing = 14,
  kNotifyRevisions = 16,
  kNotifyForeignSection = 17,
  kNotifyCopySection = 18,
  kNotifyPasteSection = 19,
};

/// Windows virtual-key codes the editor reads, and the shift bits.
enum Key : int {
  kKeyBack = 8,
  kKeyTab = 9,
  kKeySpace = 32,
  kKeyEnd = 35,
  kKeyDown = 40,
  kKeyInsert = 45,
  kKeyDelete = 46,
  kKeyA = 65,
  kKeyV = 86,
  kKeyZ = 90,
  kKeyApps = 93,
  kKeyF1 = 112,
  kKeyF3 = 114,
  kKeyF7 = 118,
  kKeyF8 = 119,
  kKeyF10 = 121,
  kKeyF11 = 122,
};
enum Shift : int { kShiftKey = 1, kCtrlKey = 2, kAltKey = 4 };

/// The option keys of Morvane.Ini, indices 0 to 5.
enum Option : int {
  kOptionPromptChange = 0,
  kOptionPromptAdd,
  kOptionPromptDelete,
  kOptionPrintDefault,
  kOptionChangeSelNext,
  kOptionMinimizeOnUse,
};
extern const std::array<const char16_t*, 6> kOptionKeys;
/// Their values where Morvane.Ini has none.
extern const std::array<const char16_t*, 6> kOptionDefaults;

class Editor;

/// The callbacks a tool provides.
class Tool {
 public:
  virtual ~Tool() = default;
  /// Fills the settings and tables, binds the controls, sets up the grid.
  virtual void ToolDefine(Editor& editor) = 0;
  /// Loads a document; True when loaded.
  virtual bool ToolOpen(const Text& path, bool readOnly) = 0;
  /// Shows the edit buffer in the attribute pane (called in the Loading state).
  virtual void ToolShowObject() = 0;
  /// Reads the pane into the edit buffer for `row` (0 for an add) and validates it.
  virtual bool ToolReadForm(int row) = 0;
  /// Validates the edit buffer (a pasted object).
  virtual bool ToolValidate(int row) = 0;
  virtual Text ToolListText(int row) = 0;
  /// Answers kTrue for every code it does not handle.
  virtual int16_t ToolNotify(int16_t code, Text& text) = 0;
};

/// A text control of the attribute pane as the editor sees it.
class FieldControl {
 public:
  virtual ~FieldControl() = default;
  virtual Text text() const = 0;
  virtual void setText(const Text& text) = 0;
  /// In the grey-text colour (a default shown) rather than the window-text colour.
  virtual bool grey() const = 0;
  virtual void setGrey(bool grey) = 0;
  virtual void setVisible(bool visible) = 0;
};

/// A field without a widget: what headless hosts and tests bind.
class PlainField : public FieldControl {
 public:
  Text text() const override { return text_; }
  void setText(const Text& text) override;
  bool grey() const override { return grey_; }
  void setGrey(bool grey) override { grey_ = grey; }
  void setVisible(bool visible) override { visible_ = visible; }
  bool visible() const { return visible_; }
  /// Called after every setText, as a text control's change event is.
  std::function<void()> changed;

 private:
  Text text_;
  bool grey_ = false;
  bool visible_ = true;
};

/// What the common open and save dialogs are asked for.
struct FileDialogRequest {
  bool save = false;
  Text title;
  /// The first filter "<DomainKind> (<FilePattern>)" and its pattern, then the all-files filter.
  Text filterName, filterPattern, allFilesName;
  Text fileName;
  Text folder;
};
struct FileDialogAnswer {
  bool ok = false;
  Text name;
  /// The open dialog's read-only box.
  bool readOnly = false;
};

/// Where the keyboard focus is, as far as Delete and Undo care.
enum class Focus { ObjectList, Button, TextControl, OtherControl, OtherWindow };

/// The bound controls of the main window. List index and row index are one number; entry 0 is
/// the empty entry.
class EditorView {
 public:
  virtual ~EditorView() = default;
  // ---- the object list
  virtual void listClear() = 0;
  virtual void listInsert(int index, const Text& text) = 0;
  virtual void listRemove(int index) = 0;
  virtual void listSetText(int index, const Text& text) = 0;
  virtual Text listText(int index) const = 0;
  virtual bool listMarked(int index) const = 0;
  virtual void listSetMarked(int index, bool marked) = 0;
  virtual int listMarkedCount() const = 0;
  virtual int listCurrent() const = 0;
  virtual void listSetCurrent(int index) = 0;
  /// Drawing and change signals of the list off (false) and on again.
  virtual void listSetRedraw(bool on) = 0;
  virtual void focusList() = 0;
  // ---- the window
  /// The hourglass (true) or the normal pointer.
  virtual void setBusy(bool busy) = 0;
  virtual bool busy() const = 0;
  virtual Focus focus() const = 0;
  /// The caption of the control with the focus (empty when it has none).
  virtual Text focusCaption() const = 0;
  virtual FormRect mainWindowRect() const = 0;
  /// Lets pending window messages run.
  virtual void processEvents() = 0;
  virtual void beep() = 0;
  // ---- Enter, Undo, status line, Name box, menus
  virtual Text enterCaption() const = 0;
  virtual void setEnterCaption(const Text& caption) = 0;
  virtual void setEnterTip(const Text& tip) = 0;
  virtual void setEnterEnabled(bool enabled) = 0;
  virtual bool enterEnabled() const = 0;
  /// `ButtonUndo` and `MenuUndo`, where the window has them.
  virtual void setUndoEnabled(bool enabled) = 0;
  virtual void setStatusText(const Text& text) = 0;
  virtual void setStatusVisible(bool visible) = 0;
  /// The Name text box (null when the tool binds none).
  virtual FieldControl* nameBox() = 0;
  /// Focuses the Name box and selects its text.
  virtual void focusName() = 0;
  virtual bool hasDeleteMenu() const = 0;
  virtual void setDeleteMenuEnabled(bool enabled) = 0;
  /// The Edit menu bound and enabled.
  virtual bool editMenuAvailable() const = 0;
  /// Pops the Edit menu up at the horizontal middle of the list, `down` twips below its top.
  virtual void popupEditMenu(int down) = 0;
  /// For Delete in a text control: removes its selected text and answers true, or answers false
  /// when it has none.
  virtual bool deleteSelectedText() = 0;
  /// Sends a Delete key press to the focused control and waits until it was handled.
  virtual void sendDeleteKey() = 0;
  /// An input box; its top-left corner at (x, y) twips. The answer, empty when cancelled.
  virtual Text inputBox(const Text& prompt, const Text& title, const Text& value, int x, int y) = 0;
  // ---- the document (a window without them ignores them)
  virtual void setCaption(const Text& /*caption*/) {}
  /// The controls that need a document (the channel tool: the Edit and Tools menus).
  virtual void setDocumentControlsEnabled(bool /*enabled*/) {}
  virtual void setReadOnlyMenu(bool /*enabled*/, bool /*checked*/) {}
  virtual void setPrintMenuEnabled(bool /*enabled*/) {}
  /// The controls that are enabled exactly when the document is writable.
  virtual void setReadOnlyControlsEnabled(bool /*enabled*/) {}
  virtual FileDialogAnswer fileDialog(const FileDialogRequest& /*request*/) { return {}; }
  /// The tool's open form, modeless below the main window (for documents other than files).
  virtual void showOpenForm() {}
  /// Shows the main window (the start-up's D=OPEN shows it before the Open command runs).
  virtual void showMainWindow() {}
  /// The main window's size in twips; `sizeable` false for a fixed border.
  virtual FormRect windowRect() const { return mainWindowRect(); }
  virtual void setWindowSize(int32_t /*width*/, int32_t /*height*/) {}
  virtual bool sizeable() const { return true; }
  virtual void minimize() {}
  /// Minimised or filling the screen: a resize then only hides the help server.
  virtual bool minimizedOrFullScreen() const { return false; }
  /// The screen the window is on, in twips (width 0 when unknown), and a move of the window's
  /// top-left corner there.
  virtual FormRect screenRect() const { return {}; }
  virtual void setWindowPosition(int32_t /*left*/, int32_t /*top*/) {}
  /// The window's handle in the machine's window directory (0 without one).
  virtual uint32_t windowHandle() const { return 0; }
  // ---- the system clipboard and the focused control
  /// False while another program holds the clipboard.
  virtual bool clipboardClear() { return false; }
  virtual bool clipboardSetText(const Text& /*text*/) { return false; }
  /// False with the error's text when the clipboard cannot be read.
  virtual bool clipboardText(Text& /*text*/, Text& error) {
    error = u"The clipboard can not be read.";
    return false;
  }
  /// A drop-down list of the main window that allows no typing has the focus.
  virtual bool focusIsFixedList() const { return false; }
  /// The focused control's text and its selected part.
  virtual Text focusText() const { return {}; }
  virtual Text focusSelectedText() const { return {}; }
  /// Replaces the focused text control's selection (a default shown in it is cleared first).
  virtual void focusReplaceSelection(const Text& /*text*/) {}
  /// The pane field that has the focus, for the field change (null when none).
  virtual FieldControl* focusField() { return nullptr; }
  // ---- printing, about and revisions
  virtual Text printMenuCaption() const { return {}; }
  virtual void setPrintMenuCaption(const Text& /*caption*/) {}
  /// At shut-down, the window of the tool that started this one (its directory handle) is
  /// brought forward and gets the text `returnText` posted, which it applies to its own focused
  /// control; no keystrokes are made up. False when that window is gone.
  virtual bool returnToCaller(uint32_t /*handle*/, const Text& /*returnText*/) { return false; }
  /// The options form, modal near the main window.
  virtual void showOptions() {}
  /// The about box with the program's icon (or without, `noIcon`) and the library's flags.
  virtual void aboutBox(const Text& /*title*/, const Text& /*text*/, uint32_t /*flags*/, bool /*noIcon*/) {}
};

/// The object list and window without widgets: what headless hosts and tests bind. Inputs are
/// recorded so that a test reads them back.
class HeadlessView : public EditorView {
 public:
  void listClear() override;
  void listInsert(int index, const Text& text) override;
  void listRemove(int index) override;
  void listSetText(int index, const Text& text) override { entries_.at(size_t(index)).text = text; }
  Text listText(int index) const override { return entries_.at(size_t(index)).text; }
  bool listMarked(int index) const override { return entries_.at(size_t(index)).marked; }
  void listSetMarked(int index, bool marked) override { entries_.at(size_t(index)).marked = marked; }
  int listMarkedCount() const override;
  int listCurrent() const override { return current_; }
  void listSetCurrent(int index) override { current_ = index; }
  void listSetRedraw(bool on) override;
  void focusList() override { focus_ = Focus::ObjectList; }
  void setBusy(bool busy) override { busy_ = busy; }
  bool busy() const override { return busy_; }
  Focus focus() const override { return focus_; }
  Text focusCaption() const override { return focusCaption_; }
  FormRect mainWindowRect() const override { return window_; }
  void processEvents() override {}
  void beep() override { ++beeps; }
  Text enterCaption() const override { return enterCaption_; }
  void setEnterCaption(const Text& caption) override { enterCaption_ = caption; }
  void setEnterTip(const Text& tip) override { enterTip_ = tip; }
  void setEnterEnabled(bool enabled) override { enterEnabled_ = enabled; }
  bool enterEnabled() const override { return enterEnabled_; }
  void setUndoEnabled(bool enabled) override { undoEnabled_ = enabled; }
  void setStatusText(const Text& text) override { statusText_ = text; }
  void setStatusVisible(bool visible) override { statusVisible_ = visible; }
  FieldControl* nameBox() override { return &name; }
  void focusName() override { focus_ = Focus::TextControl; }
  bool hasDeleteMenu() const override { return deleteMenu; }
  void setDeleteMenuEnabled(bool enabled) override { deleteMenuEnabled = enabled; }
  bool editMenuAvailable() const override { return editMenu; }
  void popupEditMenu(int down) override { popups.push_back(down); }
  bool deleteSelectedText() override { return false; }
  void sendDeleteKey() override { ++deleteKeys; }
  Text inputBox(const Text& prompt, const Text& title, const Text& value, int x, int y) override;
  void setCaption(const Text& caption) override { caption_ = caption; }
  Text printMenuCaption() const override { return printCaption; }
  void setPrintMenuCaption(const Text& caption) override { printCaption = caption; }
  void aboutBox(const Text& title, const Text& text, uint32_t flags, bool noIcon) override {
    abouts.push_back({title, text, flags, noIcon});
  }
  Text printCaption = u"&Print...";
  struct About {
    Text title, text;
    uint32_t flags = 0;
    bool noIcon = false;
  };
  std::vector<About> abouts;
  bool clipboardClear() override;
  bool clipboardSetText(const Text& text) override;
  bool clipboardText(Text& text, Text& error) override;
  bool focusIsFixedList() const override { return fixedList; }
  Text focusText() const override { return focused ? focused->text() : Text(); }
  Text focusSelectedText() const override { return focused ? focused->text() : Text(); }
  void focusReplaceSelection(const Text& text) override;
  FieldControl* focusField() override { return focused; }
  /// The clipboard's text; the next `clipboardBusy` accesses fail, as while another program
  /// holds it; `clipboardError` makes reading fail with that text.
  Text clipboard;
  int clipboardBusy = 0;
  Text clipboardError;
  int clipboardTries = 0;
  /// The focused text control (its whole text counts as selected) and a fixed list's focus.
  FieldControl* focused = nullptr;
  bool fixedList = false;
  void setDocumentControlsEnabled(bool enabled) override { documentControls = enabled; }
  void setReadOnlyMenu(bool enabled, bool checked) override { readOnlyMenu = enabled, readOnlyChecked = checked; }
  void setPrintMenuEnabled(bool enabled) override { printMenu = enabled; }
  void setReadOnlyControlsEnabled(bool enabled) override { readOnlyControls = enabled; }
  FileDialogAnswer fileDialog(const FileDialogRequest& request) override;
  void showOpenForm() override {
    ++openForms;
    if (windowShown) ++openFormsAfterShow;
  }
  void showMainWindow() override { windowShown = true; }
  FormRect windowRect() const override { return window_; }
  void setWindowSize(int32_t width, int32_t height) override { window_.width = width, window_.height = height; }
  bool sizeable() const override { return sizeable_; }
  void minimize() override { ++minimized; }
  bool minimizedOrFullScreen() const override { return iconic; }
  FormRect screenRect() const override { return screen; }
  void setWindowPosition(int32_t left, int32_t top) override { window_.left = left, window_.top = top; }
  uint32_t windowHandle() const override { return directoryHandle; }
  bool returnToCaller(uint32_t caller, const Text& returnText) override {
    returns.push_back({caller, returnText});
    return true;
  }
  bool iconic = false;
  FormRect screen{};
  uint32_t directoryHandle = 0;
  struct Return {
    uint32_t handle = 0;
    Text text;
  };
  std::vector<Return> returns;

  const Text& caption() const { return caption_; }
  bool documentControls = true;
  bool readOnlyMenu = true;
  bool readOnlyChecked = false;
  bool printMenu = true;
  bool readOnlyControls = true;
  bool sizeable_ = true;
  int openForms = 0;
  /// The open forms shown while the main window was already shown.
  int openFormsAfterShow = 0;
  bool windowShown = false;
  int minimized = 0;
  /// The dialogs asked for, and the answers of the next ones (then Cancel).
  std::vector<FileDialogRequest> dialogs;
  std::vector<FileDialogAnswer> dialogAnswers;

  void setFocus(Focus focus, const Text& caption = {}) { focus_ = focus, focusCaption_ = caption; }
  void setWindow(const FormRect& rect) { window_ = rect; }
  int entryCount() const { return int(entries_.size()); }
  const Text& enterTip() const { return enterTip_; }
  bool undoEnabled() const { return undoEnabled_; }
  const Text& statusText() const { return statusText_; }
  bool statusVisible() const { return statusVisible_; }
  /// Times the list's drawing was switched off.
  int redrawOffs = 0;
  bool redrawOn = true;

  struct Input {
    Text prompt, title, value;
    int x = 0, y = 0;
  };
  std::vector<Input> inputs;
  /// Answers of the next input boxes, in order; then the box's own value.
  std::vector<Text> inputAnswers;
  PlainField name;
  bool deleteMenu = true;
  bool deleteMenuEnabled = true;
  bool editMenu = true;
  std::vector<int> popups;
  int beeps = 0;
  int deleteKeys = 0;

 private:
  struct Entry {
    Text text;
    bool marked = false;
  };
  std::vector<Entry> entries_;
  int current_ = 0;
  bool busy_ = false;
  Focus focus_ = Focus::ObjectList;
  Text focusCaption_;
  FormRect window_{};
  Text caption_;
  Text enterCaption_;
  Text enterTip_;
  bool enterEnabled_ = true;
  bool undoEnabled_ = false;
  Text statusText_;
  bool statusVisible_ = false;
};

/// An object type of the attribute grid and its attribute definitions (entries 1 to count).
struct ObjectTypeRecord {
  int16_t attributeCount = 0;
  Text title;
  Text key;
  std::array<Text, 8> attributeTitles;
  std::array<Text, 8> attributeKeys;
  std::array<Text, 8> helpTexts;
  std::array<Text, 8> defaultTexts;
  std::array<int16_t, 8> advanced{};
  std::array<Text, 8> valueLists;
  std::array<int16_t, 8> closedList{};
  std::array<int16_t, 8> longText{};
  std::array<int16_t, 8> noButton{};
  int16_t hasButtons = 0;
};

/// Like-operator matching of the forms runtime, without regard to case: '*' any run, '?' one
/// character, '#' one digit, "[...]" one character of a list or range ("[!...]" none of them).
bool LikeMatch(const Text& pattern, const Text& text);

/// The editor: one per program.
class Editor {
 public:
  Editor(Tool& tool, EditorView& view);
  /// Unregisters the message client when the shut-down did not.
  ~Editor();
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  Tool& tool() { return tool_; }
  EditorView& view() { return view_; }

  // ---- settings (the definition callback fills them)
  int16_t MaxObjects = 100;
  int16_t FieldCount = 12;
  Text ToolTitle;
  Text ConfigurationTitle;
  Text ObjectTypeWord;
  Text ClipboardTag;
  Text DomainKind;
  Text DocumentKind;
  Text FilePattern;
  Text DocumentPath = u"...";
  int16_t NameField = 0;
  int16_t SortedList = 0;
  int16_t FixedObjects = 0;
  int16_t ToolPrintsObjects = 0;
  Text HelpFile;
  int32_t HelpContext = 0;
  Text ProductKey;
  int32_t AboutFlags = 0;
  Text PrivateSettingsFile;
  std::vector<Text> ColumnKeys;
  std::vector<Text> ColumnTitles;
  std::vector<int16_t> AdvancedColumns;
  std::array<Text, 11> GeneralKeys;
  std::array<Text, 11> GeneralTitles;
  std::array<Text, 11> GeneralValues;
  std::array<int16_t, 6> OptionFlags{};
  /// Object types 1 to 4 (entry 0 stays empty).
  std::array<ObjectTypeRecord, 5> Types;
  int16_t ShowFeaturesLevel = kStandardAndUsed;
  Text MessageLanguage = u"Enu";
  /// The title the process's message client is registered under at the module start (the
  /// caption follows later); a host without one (a headless host) registers no client.
  Text ApplicationTitle;
  /// The message client of the module start (0 when it could not be made).
  uint32_t MessageClient = 0;
  Text OptionPictureEditorPath;
  /// The window's clipboard keys (Shift+Delete, Shift+Insert, Ctrl+Insert): the clipboard
  /// transfer installs them.
  std::function<void()> CutSelection, CopySelection, PasteSelection;

  // ---- the module's state
  std::vector<std::vector<Text>> Objects;  ///< rows 0 to MaxObjects
  std::vector<int16_t> Selected;           ///< -1 selected, 0 not; entries 0 to MaxObjects
  std::vector<Text> EditBuffer;
  int16_t ObjectCount = 0;
  int16_t EditState = kShow;
  bool Modified = false;
  bool ReadOnly = false;
  int16_t SelectedCount = 0;
  int16_t CurrentObject = 0;
  Text FindText;
  bool StopRequest = false;
  bool Printing = false;
  bool DeleteGuard = false;
  bool ListMouse = false;
  Text Caption;

  // ---- start
  /// The table sizes: rows 0 to `maxObjects` of `fieldCount` fields. What the tool wrote into
  /// the tables so far stays.
  void SetTableSize(int16_t maxObjects, int16_t fieldCount);
  /// Sizes of the tables by the settings made so far, every row empty; the process's message
  /// client (language "Enu").
  void InitModule();
  void RegisterMessageClient();
  /// The shut-down's last step; the destructor calls it when the shut-down did not run.
  void UnregisterMessageClient();
  /// The tool's definition callback, the table sizes it set, and the definition check.
  void DefineTool();
  /// Reports a definition the start cannot do without; the start goes on.
  void CheckDefinition();
  /// The hourglass, InitModule, the definition, the normal pointer (the documents' start-up
  /// comes with them).
  void FormLoad();
  /// An empty object table and a list of the empty entry alone.
  void ResetObjectList();
  /// Appends the tool's list text of row ObjectCount + 1 as its entry and counts the object:
  /// for the tool's open callback, after it wrote the row. False, and nothing counted, when the
  /// table is full: the tool reports the objects it could not load.
  bool AddLoadedObject();

  // ---- selection and states
  void SelectionChanged();
  void ShowSelection();
  void ClearSelection();
  void DeselectObject(int entry);
  void SelectObject(int entry);
  void SelectAll();
  void SelectNext();
  void SelectPrevious();
  int CheckSelection(int mode);
  void ListKeyUp(int& key, int shift);
  void ListMouseDown();
  void ListMouseUp(int button, int shift);
  void ShowEditMenu();
  void FormKeyDown(int& key, int shift);
  void ShowFieldValue(int field, FieldControl* control, const Text& defaultText, FieldControl* label);
  bool IsFieldShown(int field) const;
  Text ReadFieldValue(int field, const FieldControl* control);
  void FieldKeyDown(FieldControl* control, int& key, int shift);
  void AttributeChanged(FieldControl* control);
  void NameChanged();
  void SetEditState(int16_t state);
  void UpdateEnterButton();
  /// True when the caller must stay.
  bool ConfirmPendingEdit();
  void Undo();
  void BeginProgress();
  bool ShowProgress(const Text& text);
  void EndProgress();

  // ---- changes, names and find
  void EnterChanges();
  int CheckNewName();
  int FindObjectByName(const Text& name) const;
  Text MakeUniqueName(const Text& wish, const Text& base) const;
  void InsertObject(int position);
  void RemoveObject(int row);
  void StoreEditRecord(int row);
  void LoadEditRecord(int row);
  void FillUnchangedFields(int row);
  bool IsProtected(int row, char16_t letter) const;
  void DeleteSelection();
  void DeleteObjects();
  void RenameObject();
  void FindObject();
  void FindNextObject();

  // ---- the document
  /// Text `number` of the editor's message file in the client's language.
  Text GetText(int number) const;
  /// Start-up after the definition: the window's design size, the document of the command line
  /// (or of DomainKind), read-only, and open or close.
  void StartUp();
  bool OpenFile(const Text& path, bool readOnly);
  bool OpenConfiguration(const Text& path, bool readOnly);
  void ShowOpenDialog();
  /// The open-project form's OK on a folder: it must hold "Modules.Dir"; opened, it becomes
  /// CurrentProject.
  bool OpenProjectFolder(const Text& folder, bool readOnly);
  bool SaveConfiguration();
  bool SaveConfigurationAs();
  bool SaveAs() { return SaveConfigurationAs(); }
  /// 0 cancel, 1 nothing to save, 2 saved, 3 not saved.
  int ConfirmSave();
  void ToggleReadOnly();
  void CloseConfiguration();
  void SetReadOnly(bool readOnly, const Text& path);
  void SetConfigurationPath(const Text& path);
  Text MakeCaption(const Text& title, const Text& path, bool readOnly) const;
  /// The display name of the document's domain.
  Text SetDomain(const Text& path) const;
  void RestoreWindowLayout();
  /// The sizes the window's controls get on a resize, in twips.
  struct Layout {
    int32_t innerWidth = 0, innerHeight = 0;
    int32_t listTop = 0, listHeight = 0, listWidth = 0;
    bool hasPane = false;
    int32_t paneTop = 0, paneHeight = 0, paneLeft = 0, paneWidth = 0;
    int32_t gridTop = 0, gridHeight = 0;
  };
  /// Writes the window size to the private settings (unless restoring) and lays out `layout`;
  /// false, nothing laid out, when the window is minimised, at full-screen size, not sizeable or
  /// without its design size yet and the help server exists (it is hidden).
  bool FormResize(Layout& layout);
  /// Places the window at random on the screen, kept inside it; `random` gives a fraction in
  /// [0, 1) (default: a generator seeded from the clock).
  void PlaceWindowAtRandom(const std::function<double()>& random = {});
  int16_t ReadShowFeatures() const;
  void ShowOptions() { view_.showOptions(); }
  /// The options form's OK: the six flags from its boxes, each written to Morvane.Ini as
  /// "Yes" or "No".
  void StoreOptions(const std::array<bool, 6>& boxes);
  /// The command line of a tool started from this one: `arguments` + ` /W="<handle>"`.
  Text ToolCommandArguments(const Text& arguments) const;
  bool StartTool(const Text& program, const Text& arguments);
  /// The arguments of a new instance: the command line's entries but W and D, then " /D".
  Text NewInstanceArguments() const;
  bool StartNewInstance();
  /// True to cancel the close.
  bool QueryUnload();
  /// The window's unload after the close request: false (nothing done) while changes are still
  /// unsaved; else Notify 14 and the return to the tool of the W entry.
  bool Shutdown();
  /// The window's size at the start: the smallest the window is laid out for.
  int32_t DesignWidth = 0, DesignHeight = 0;
  int32_t GridBottomMargin = 0;
  bool Restoring = true;
  /// The program's own file, for a new instance.
  Text ProgramFile;
  // ---- the clipboard
  /// Tries of each clipboard access while another program holds it.
  int ClipboardTries = 20;
  /// Edit > Copy, Cut, Paste (0) and Paste Special (1); the window's clipboard keys call them
  /// through the hooks above, which the editor sets at its construction.
  void CopyCommand();
  void CutCommand();
  void PasteCommand(int mode);
  void DuplicateObjects();
  bool CopyObjectsToClipboard();
  void CutObjects();
  /// 0 paste, 1 paste special (a name asked for each object), 2 duplicate.
  void PasteObjects(int mode);
  /// The edit buffer's section text.
  Text ObjectToClipboardText();

  // ---- printing, help, about and revisions
  /// The printer of the Print command (the window sets the system's; tests a recording one).
  Printer* PrintTarget = nullptr;
  /// Where the printer's description of the print question comes from ("(nul)" when empty).
  std::function<Text()> PrinterDescription;
  /// The revision line of the editor itself.
  Text EditorRevision = u"VEKcui, Revision 1.5-1-01, 2008-06-24";
  /// Opens a help file on a topic (0 none); the default hands the file to the desktop's opener.
  std::function<bool(const Text& file, int32_t topic)> HelpLauncher;
  /// Creates the help server; false with the error's text when it cannot be made.
  std::function<bool(Text& error)> CreateHelpServer;
  /// Hides the help server's window (called on a minimise once the server exists).
  std::function<void()> HideHelpServer;
  /// The general library's identification (tests replace it).
  VEKlibDLL::IdRequestCall LibraryIdCall;
  /// The product table of the about and revisions boxes.
  Text ProductsFile = u"Prod:\\System\\Products.dir";
  /// The program's file description of the revisions box.
  Text ProgramDescription;
  /// Prints the configuration; called while printing, stops the running print.
  void PrintConfiguration();
  void PrintAttributeLine(const Text& label, const Text& value);
  void ShowHelp();
  bool CreateHelpObject();
  Text AboutText() const;
  Text RevisionsText();
  void ShowAbout(int32_t extra);
  void ShowRevisions(int32_t extra);

  /// Ends the program (another instance shows the document); the window installs it.
  std::function<void()> ExitRequest;

  /// The object type whose key is `key` (case ignored), 0 when none.
  int FindObjectType(const Text& key) const;
  /// `<word>` of the messages.
  const Text& word() const { return ObjectTypeWord; }

 private:
  int16_t notify(int16_t code, Text text = {});
  /// Removes the selected objects from the last up, each after the tool's `notifyCode` agreed;
  /// a protected one asks whether to go on ("Can not <verb> the ..."). Then the list and the
  /// selection are shown again.
  void RemoveSelectedObjects(const std::u16string& verb, int16_t notifyCode);
  Text name(int row) const;
  bool nameTaken(const Text& name) const;
  int checkNewName(bool adding);
  void takeMarks();
  void enterNew();
  void enterChange();
  void enterRename();
  void enterAdd();
  void proposeName();

  Tool& tool_;
  EditorView& view_;
  toolcommon::Printing* printing_ = nullptr;
  bool helpServer_ = false;
};

}  // namespace vek::toolcommon::editor
