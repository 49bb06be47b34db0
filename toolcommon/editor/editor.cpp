// The object editor's model: the object table, selection, edit states, Enter, names and find.
#include "toolcommon/editor.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "toolcommon/gensub1.h"
#include "vekglib/locale.h"
#include "vekglib/text.h"

namespace vek::toolcommon::editor {

// The position of a key is its index in OptionFlags and in kOptionDefaults, so a new key needs a
// default at the same place.
const std::array<const char16_t*, 6> kOptionKeys = {u"OptionPromptChange",  u"OptionPromptAdd",
                                                    u"OptionPromptDelete",  u"OptionPrintDefault",
                                                    u"OptionChangeSelNext", u"OptionMinimizeOnUse"};

namespace {

// Stands in the form for a field whose selected objects differ. FillUnchangedFields takes exactly
// this text to mean "leave the object's own value".
constexpr char16_t kMixed[] = u"...";

bool sameText(const Text& a, const Text& b) { return locale::equal(toAnsi(a).c_str(), toAnsi(b).c_str()); }

/// Negative, 0 or positive as `a` sorts before, with or after `b`, case ignored.
int compareText(const Text& a, const Text& b) {
  // Equality is asked first so that 0 means the same as sameText, and the binary and the linear
  // name search agree on what a match is.
  const std::string x = toAnsi(a), y = toAnsi(b);
  if (locale::equal(x.c_str(), y.c_str())) return 0;
  return locale::less(x.c_str(), y.c_str()) ? -1 : 1;
}

bool beginsWith(const Text& text, const Text& head) {
  return text.size() >= head.size() && sameText(text.substr(0, head.size()), head);
}

// Pads with zeros up to the width but does not cut: 8 with width 3 gives "008", 1000 stays "1000".
// The do loop makes 0 come out as one digit. The value must not be negative.
Text decimal(long long value, size_t width = 0) {
  Text digits;
  do {
    digits.insert(digits.begin(), char16_t(u'0' + value % 10));
    value /= 10;
  } while (value > 0);
  if (digits.size() < width) digits.insert(0, width - digits.size(), u'0');
  return digits;
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Like-operator matching over the ANSI text, one byte a character.
bool likeAt(const std::string& p, size_t pi, const std::string& t, size_t ti) {
  // Each turn takes one pattern item and, except for the star, one character of the text; the
  // increment of ti at the bottom is shared by those items.
  while (pi < p.size()) {
    const char c = p[pi];
    if (c == '*') {
      while (pi < p.size() && p[pi] == '*') ++pi;
      if (pi == p.size()) return true;
      // Tries each possible rest of the text after the star, including the empty one, and calls
      // itself for the remaining pattern. Adjacent stars were merged above so that they do not
      // multiply the tries.
      for (size_t k = ti; k <= t.size(); ++k)
        if (likeAt(p, pi, t, k)) return true;
      return false;
    }
    // An item is left but the text is used up, so there is no match. The star is handled before
    // this because it may stand for nothing.
    if (ti == t.size()) return false;
    const int ch = locale::toLower(static_cast<unsigned char>(t[ti]));
    if (c == '?') {
      ++pi;
    } else if (c == '#') {
      if (t[ti] < '0' || t[ti] > '9') return false;
      ++pi;
    } else if (c == '[') {
      const size_t close = p.find(']', pi + 1);
      // An opening bracket without a closing one matches nothing, rather than being read as a
      // plain character.
      if (close == std::string::npos) return false;
      size_t k = pi + 1;
      const bool negate = k < close && p[k] == '!';
      if (negate) ++k;
      bool hit = false;
      for (; k < close; ++k) {
        const int lo = locale::toLower(static_cast<unsigned char>(p[k]));
        // A dash is a range only with a character on both sides inside the brackets: "[a-c]"
        // accepts b, while "[a-]" accepts a or the dash itself. The extra step of 2 passes the
        // dash and the upper end.
        if (k + 2 < close && p[k + 1] == '-') {
          const int hi = locale::toLower(static_cast<unsigned char>(p[k + 2]));
          if (ch >= lo && ch <= hi) hit = true;
          k += 2;
        } else if (ch == lo) {
          hit = true;
        }
      }
      // Fails when a plain set has no hit or a negated one has: for "[!a]" and the character a,
      // both are true.
      if (hit == negate) return false;
      pi = close + 1;
    } else {
      if (locale::toLower(static_cast<unsigned char>(c)) != ch) return false;
      ++pi;
    }
    ++ti;
  }
  // The pattern has to cover the whole text, so "ab" does not match "abc".
  return ti == t.size();
}

}  // namespace

// Matches the complete text, ignoring case. To look for a part of it, surround the pattern with
// stars as FindNextObject does.
bool LikeMatch(const Text& pattern, const Text& text) { return likeAt(toAnsi(pattern), 0, toAnsi(text), 0); }

// ---- plain controls

void PlainField::setText(const Text& text) {
  text_ = text;
  // Runs for texts set by the program too, not just for typing. That is why the editor enters
  // kLoading while it fills the form: AttributeChanged and NameChanged then leave the state alone.
  if (changed) changed();
}

void HeadlessView::listClear() {
  entries_.clear();
  current_ = -1;
}

void HeadlessView::listInsert(int index, const Text& text) {
  entries_.insert(entries_.begin() + index, Entry{text, false});
  // An entry put in at or before the current one moves it down, so the current line stays on the
  // same text.
  if (current_ >= index) ++current_;
}

void HeadlessView::listRemove(int index) {
  entries_.erase(entries_.begin() + index);
  // Steps back when an earlier entry goes, or when the current one was last: with three entries
  // and current 2, removing 2 leaves 1. Removing the only entry gives -1.
  if (index < current_ || current_ >= int(entries_.size())) --current_;
}

int HeadlessView::listMarkedCount() const {
  return int(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.marked; }));
}

void HeadlessView::listSetRedraw(bool on) {
  if (!on) ++redrawOffs;
  redrawOn = on;
}

Text HeadlessView::inputBox(const Text& prompt, const Text& title, const Text& value, int x, int y) {
  // Each question is recorded with its position. Prepared answers are used in order, and once they
  // run out the proposed value comes back as if the user had accepted it.
  inputs.push_back(Input{prompt, title, value, x, y});
  if (inputAnswers.empty()) return value;
  Text answer = inputAnswers.front();
  inputAnswers.erase(inputAnswers.begin());
  return answer;
}

FileDialogAnswer HeadlessView::fileDialog(const FileDialogRequest& request) {
  dialogs.push_back(request);
  if (dialogAnswers.empty()) return {};
  FileDialogAnswer answer = dialogAnswers.front();
  dialogAnswers.erase(dialogAnswers.begin());
  return answer;
}

// ---- start

Editor::Editor(Tool& tool, EditorView& view) : tool_(tool), view_(view) {
  SetTableSize(MaxObjects, FieldCount);
  // FormKeyDown calls the clipboard commands through these members and tests them for empty first,
  // so they can be replaced or cleared.
  CutSelection = [this] { CutCommand(); };
  CopySelection = [this] { CopyCommand(); };
  PasteSelection = [this] { PasteCommand(0); };
}

// Sizes the table and the arrays parallel to it. There is one row more than MaxObjects because row
// 0 is not an object but the template copied into unused rows. At least one field is kept, since
// field 0 holds the protection letters that IsProtected reads.
void Editor::SetTableSize(int16_t maxObjects, int16_t fieldCount) {
  MaxObjects = std::max<int16_t>(maxObjects, 0);
  FieldCount = std::max<int16_t>(fieldCount, 1);
  const size_t rows = size_t(MaxObjects) + 1, fields = size_t(FieldCount);
  Objects.resize(rows);
  for (auto& row : Objects) row.resize(fields);
  Selected.resize(rows);
  EditBuffer.resize(fields);
  ColumnKeys.resize(fields);
  ColumnTitles.resize(fields);
  AdvancedColumns.resize(fields);
  // After a shrink the count may not point past the rows that are left.
  ObjectCount = std::min(ObjectCount, MaxObjects);
}

void Editor::InitModule() {
  ObjectCount = 0;
  EditState = kShow;
  Modified = false;
  ReadOnly = false;
  SelectedCount = 0;
  CurrentObject = 0;
  DocumentPath = u"...";
  SetTableSize(MaxObjects, FieldCount);
  RegisterMessageClient();
}

void Editor::DefineTool() {
  tool_.ToolDefine(*this);
  // Repeated because ToolDefine may have changed MaxObjects or FieldCount. The resize keeps the
  // contents of the rows that remain, including a template set up in row 0.
  SetTableSize(MaxObjects, FieldCount);
  CheckDefinition();
}

void Editor::CheckDefinition() {
  if (PrivateSettingsFile.empty()) GenSub1::ShowMessage(u"Internal Error: PrivateIniFile är inte tilldelad.");
  if (!view_.hasDeleteMenu() && FixedObjects == 0)
    GenSub1::ShowMessage(u"Internal Error: MenuPtrDelete är inte tilldelad.");
}

void Editor::FormLoad() {
  const bool wasBusy = view_.busy();
  view_.setBusy(true);
  InitModule();
  DefineTool();
  // Must follow DefineTool, since it copies row 0 into the other rows and both the template and
  // the table size can come from the tool.
  ResetObjectList();
  ShowSelection();
  view_.setBusy(wasBusy);
}

void Editor::ResetObjectList() {
  // Starts at 1 so that the template in row 0 survives.
  for (size_t r = 1; r < Objects.size(); ++r) Objects[r] = Objects[0];
  std::fill(Selected.begin(), Selected.end(), int16_t(0));
  std::fill(EditBuffer.begin(), EditBuffer.end(), Text());
  ObjectCount = 0;
  view_.listSetRedraw(false);
  view_.listClear();
  // The list begins with a blank entry for row 0, so a list index and a table row are the same
  // number throughout.
  view_.listInsert(0, Text());
  view_.listSetCurrent(0);
  view_.listSetRedraw(true);
}

// Adds the next row during loading. The tool must already have filled row ObjectCount + 1, because
// the list text is made from it here. Nothing is sorted: for a SortedList the rows have to arrive
// in name order, or the binary search in FindObjectByName will miss names. Modified is not
// touched; false means the table is full.
bool Editor::AddLoadedObject() {
  if (ObjectCount >= MaxObjects) return false;
  ++ObjectCount;
  Selected[size_t(ObjectCount)] = 0;
  view_.listInsert(ObjectCount, tool_.ToolListText(ObjectCount));
  return true;
}

int16_t Editor::notify(int16_t code, Text text) { return tool_.ToolNotify(code, text); }

// A tool without a name field has NameField 0; field 1 then stands in, for instance in messages.
Text Editor::name(int row) const { return Objects[size_t(row)][size_t(NameField > 0 ? NameField : 1)]; }

// ---- selection

void Editor::takeMarks() {
  // Copies the list's marks into Selected, as -1 or 0. Between two calls Selected may differ on
  // purpose: while an edit is pending it still holds the objects being edited, although the user
  // has already marked others in the list.
  const int marked = view_.listMarkedCount();
  const int current = view_.listCurrent();
  if (marked == 1 && current >= 0 && current <= ObjectCount && view_.listMarked(current)) {
    std::fill(Selected.begin(), Selected.begin() + ObjectCount + 1, int16_t(0));
    Selected[size_t(current)] = -1;
  } else {
    for (int i = 0; i <= ObjectCount; ++i) Selected[size_t(i)] = marked > 0 && view_.listMarked(i) ? -1 : 0;
  }
}

void Editor::SelectionChanged() {
  takeMarks();
  ShowSelection();
}

void Editor::ShowSelection() {
  int count = view_.listMarkedCount();
  // Entry 0 is the blank line and does not count as an object.
  if (view_.listMarked(0)) --count;
  SelectedCount = int16_t(std::max(count, 0));
  for (size_t f = 1; f < size_t(FieldCount); ++f) {
    Text value;
    bool first = true;
    if (SelectedCount > 0) {
      for (int i = 1; i <= ObjectCount; ++i) {
        if (!Selected[size_t(i)]) continue;
        const Text& v = Objects[size_t(i)][f];
        if (first) {
          value = v;
          first = false;
        } else if (!sameText(v, value)) {
          // One difference is enough, so the scan stops. Case is ignored: "Pump" and "PUMP" count
          // as the same and the first spelling is shown.
          value = kMixed;
          break;
        }
      }
    }
    EditBuffer[f] = value;
  }
  // While the tool fills its controls their change events must not look like edits, hence kLoading
  // around the call. The return to kShow also ends any edit that was in progress.
  SetEditState(kLoading);
  tool_.ToolShowObject();
  SetEditState(kShow);
}

void Editor::ClearSelection() {
  for (int i = 0; i <= ObjectCount; ++i) {
    if (!Selected[size_t(i)]) continue;
    Selected[size_t(i)] = 0;
    view_.listSetMarked(i, false);
  }
}

void Editor::DeselectObject(int entry) {
  if (entry < 0 || entry > ObjectCount) return;
  Selected[size_t(entry)] = 0;
  view_.listSetMarked(entry, false);
}

// Adds one entry to the selection without clearing the others. SelectedCount and the form are not
// updated, so callers finish a series of these calls with ShowSelection.
void Editor::SelectObject(int entry) {
  if (entry < 0 || entry > ObjectCount) return;
  Selected[size_t(entry)] = -1;
  view_.listSetCurrent(entry);
  view_.listSetMarked(entry, true);
}

void Editor::SelectAll() {
  if (ConfirmPendingEdit()) return;
  const bool wasBusy = view_.busy();
  view_.setBusy(true);
  view_.listSetRedraw(false);
  // Kept because SelectObject moves the current line with each entry it marks.
  const int current = view_.listCurrent();
  Selected[0] = 0;
  view_.listSetMarked(0, false);
  for (int i = 1; i <= ObjectCount; ++i)
    if (!Selected[size_t(i)]) SelectObject(i);
  view_.listSetCurrent(current);
  view_.listSetRedraw(true);
  ShowSelection();
  view_.setBusy(wasBusy);
}

void Editor::SelectNext() {
  if (ConfirmPendingEdit()) return;
  const int current = view_.listCurrent();
  // On the last object the selection stays and only the form is refreshed.
  if (current < ObjectCount) {
    ClearSelection();
    SelectObject(current + 1);
  }
  ShowSelection();
}

void Editor::SelectPrevious() {
  if (ConfirmPendingEdit()) return;
  const int current = view_.listCurrent();
  // Going up from object 1 selects the blank entry 0, which leaves no object selected.
  if (current > 0) {
    ClearSelection();
    SelectObject(current - 1);
    ShowSelection();
  }
}

// Only reports: mode 1 asks for at least one object, mode 2 for exactly one, and the count is
// returned even after a message. The caller has to test it.
int Editor::CheckSelection(int mode) {
  if (mode == 1 && SelectedCount == 0) {
    GenSub1::ShowMessage(u"One or more " + word() + u"s must be selected.");
  } else if (mode == 2 && SelectedCount != 1) {
    GenSub1::ShowMessage(u"Exactly one " + word() + u" must be selected.");
  }
  return SelectedCount;
}

void Editor::ListKeyUp(int& key, int shift) {
  if (key == kKeyF11 || key == kKeyApps) {
    ShowEditMenu();
    key = 0;
    return;
  }
  const auto moved = [this] {
    // A pending edit is settled before the new marks are taken over. If the user cancels,
    // ConfirmPendingEdit has already put the old marks back.
    if (!ConfirmPendingEdit()) SelectionChanged();
  };
  if (shift == 0) {
    // Without Shift, Ctrl or Alt, control keys below 32 and the function keys do not move the
    // selection and are ignored.
    if (key < 32 || (key >= 112 && key <= 127)) return;
    moved();
    return;
  }
  if (key >= kKeySpace && key <= kKeyDown) moved();
  if (key == kKeyF10) {
    ShowEditMenu();
    key = 0;
  }
}

// Remembers that the press began in the list, so that a release without such a press does not
// change the selection.
void Editor::ListMouseDown() { ListMouse = true; }

void Editor::ListMouseUp(int button, int /*shift*/) {
  if (ListMouse && !ConfirmPendingEdit()) {
    SelectionChanged();
    ListMouse = false;
  }
  if (button == 2) ShowEditMenu();
}

void Editor::ShowEditMenu() {
  if (view_.editMenuAvailable()) view_.popupEditMenu(100);
}

// Handles the clipboard keys Shift+Delete, Shift+Insert and Ctrl+Insert. The shift state must
// match exactly, so Ctrl+Shift+Insert passes through, and key is set to 0 to show that it was
// used.
void Editor::FormKeyDown(int& key, int shift) {
  if (shift == kShiftKey && key == kKeyDelete) {
    if (CutSelection) CutSelection();
    key = 0;
  } else if (shift == kShiftKey && key == kKeyInsert) {
    if (PasteSelection) PasteSelection();
    key = 0;
  } else if (shift == kShiftKey && key == kKeyF10) {
    view_.beep();
    key = 0;
  } else if (shift == kCtrlKey && key == kKeyInsert) {
    if (CopySelection) CopySelection();
    key = 0;
  }
}

// ---- fields

void Editor::ShowFieldValue(int field, FieldControl* control, const Text& defaultText, FieldControl* label) {
  if (!control || field < 0 || field >= FieldCount) return;
  const Text& value = EditBuffer[size_t(field)];
  // The default is shown only when objects are selected and their value is empty; otherwise the
  // field shows the buffer as it is.
  if (!value.empty() || defaultText.empty() || SelectedCount == 0) {
    control->setGrey(false);
    control->setText(value);
  } else {
    control->setGrey(true);
    // ReadFieldValue and FieldKeyDown recognise this placeholder by its opening words, so a change
    // of wording must be made in all three places.
    control->setText(u"(Default: " + defaultText + u")");
  }
  if (label && AdvancedColumns[size_t(field)]) {
    const bool shown = IsFieldShown(field);
    control->setVisible(shown);
    label->setVisible(shown);
  }
}

bool Editor::IsFieldShown(int field) const {
  if (field < 0 || field >= FieldCount || !AdvancedColumns[size_t(field)]) return true;
  if (ShowFeaturesLevel == kStandard) return false;
  if (ShowFeaturesLevel == kAll) return true;
  const Text& value = EditBuffer[size_t(field)];
  // At the middle level an advanced field shows once it has a value other than the template's. The
  // "..." of differing objects normally counts as such a value.
  return !value.empty() && !sameText(value, Objects[0][size_t(field)]);
}

Text Editor::ReadFieldValue(int field, const FieldControl* control) {
  Text text = control ? control->text() : Text();
  // The placeholder for a default is turned back into an empty value, so the default text itself
  // is not stored.
  if (beginsWith(text, u"(default")) text.clear();
  if (field >= 0 && field < FieldCount) EditBuffer[size_t(field)] = text;
  return text;
}

void Editor::FieldKeyDown(FieldControl* control, int& key, int shift) {
  if (!control) return;
  const Text text = control->text();
  if (!beginsWith(text, u"(default:") && text != kMixed) return;
  // Only keys that alter the text count: delete, backspace, space, codes 48 to 111 for digits,
  // letters and the keypad, and codes above 144. Arrows and Tab leave the placeholder alone.
  const bool typing =
      key == kKeyDelete || key == kKeyBack || key == kKeySpace || (key >= 48 && key <= 111) || key > 144;
  if (!typing) return;
  // A letter with Ctrl or Alt is a command and must not wipe the field. Ctrl+V is the exception,
  // because the paste should replace the placeholder.
  if (key >= kKeyA && key <= kKeyZ && (shift & (kCtrlKey | kAltKey)) && !(key == kKeyV && shift == kCtrlKey)) return;
  control->setGrey(false);
  control->setText(Text());
  AttributeChanged(control);
}

void Editor::AttributeChanged(FieldControl* control) {
  // Moves only from kShow to kChange, so a rename or add in progress keeps its state and filling
  // the form has no effect. The control may be null, as DeleteSelection passes it.
  if (EditState == kShow && SelectedCount >= 1) SetEditState(kChange);
  if (control && EditState != kLoading && control->grey()) control->setGrey(false);
}

void Editor::NameChanged() {
  // A new name means a rename with one object selected and an add with none. The states kLoading,
  // kRename and kAdd are left as they are.
  if (EditState != kShow && EditState != kChange) return;
  if (SelectedCount == 1)
    SetEditState(kRename);
  else if (SelectedCount == 0)
    SetEditState(kAdd);
  else
    GenSub1::ShowMessage(u"Exactly one " + word() + u" must be selected.");
}

// ---- states

void Editor::SetEditState(int16_t state) {
  const auto readOnlyWarning = [&] {
    // EditState still holds the old state here, so the warning comes once on entering an edit and
    // not at each keystroke.
    if (ReadOnly && EditState != state) GenSub1::ShowMessage(u"Changes made when in read-only mode can not be saved.");
  };
  switch (state) {
    case kShow:
      if (view_.enterCaption() != u"New") view_.setEnterCaption(u"New");
      view_.setEnterTip(u"Create a new " + word() + u" (Enter)");
      break;
    case kChange:
      view_.setEnterCaption(u"Change");
      view_.setEnterTip(u"Confirm the changes to the selected " + word() + u"(s) (Enter)");
      readOnlyWarning();
      break;
    case kRename:
      view_.setEnterCaption(u"Rename");
      view_.setEnterTip(u"Confirm the new name and changes to the selected " + word() + u" (Enter)");
      readOnlyWarning();
      break;
    case kAdd:
      view_.setEnterCaption(u"Add");
      view_.setEnterTip(u"Confirm to add the new " + word() + u" (Enter)");
      break;
    default: break;
  }
  // Assigned before UpdateEnterButton, which decides from the new state.
  EditState = state;
  UpdateEnterButton();
  view_.setUndoEnabled(state == kChange || state == kRename || state == kAdd);
}

void Editor::UpdateEnterButton() {
  if (ReadOnly) {
    view_.setEnterEnabled(false);
  } else if (FixedObjects == 0) {
    // With a variable number of objects Enter is useful in each state. With FixedObjects it only
    // confirms a change or rename, since nothing can be added.
    view_.setEnterEnabled(true);
  } else if (EditState == kChange || EditState == kRename) {
    view_.setEnterEnabled(true);
  } else if (EditState == kShow || EditState == kAdd) {
    view_.setEnterEnabled(false);
  }
}

// Settles an unfinished edit before the caller does something else. True means the caller must
// stop, because the user cancelled or the edit could not be stored; false means it may go on. With
// the prompt option off, the edit is stored without a question.
bool Editor::ConfirmPendingEdit() {
  if (ReadOnly || EditState == kShow || EditState == kLoading) return false;
  int answer = GenSub1::kYes;
  if (EditState == kChange || EditState == kRename) {
    if (OptionFlags[kOptionPromptChange])
      answer = GenSub1::AskYesNoCancel(u"Do you wish to keep the changes made to the selected " + word() + u"(s) ?");
  } else if (OptionFlags[kOptionPromptAdd]) {
    answer = GenSub1::AskYesNoCancel(u"Do you wish to add the new " + word() + u" ?");
  }
  if (answer == GenSub1::kYes) {
    const int16_t state = EditState;
    const int current = view_.listCurrent();
    // The list may already show the user's next selection, while the edit belongs to the objects
    // in Selected. The new marks are set aside and the old ones put back while the edit is stored.
    std::vector<bool> marks(size_t(ObjectCount) + 1);
    for (int i = 0; i <= ObjectCount; ++i) {
      marks[size_t(i)] = view_.listMarked(i);
      view_.listSetMarked(i, Selected[size_t(i)] != 0);
    }
    EnterChanges();
    // A successful Enter ends in kShow; any other state means it was refused, and the edit is
    // still open.
    if (EditState != kShow) return true;
    // Only a change leaves each row in its place. After a rename or add the rows may have moved,
    // so the saved marks no longer fit and are dropped.
    if (state == kChange && marks.size() == size_t(ObjectCount) + 1) {
      view_.listSetCurrent(current);
      for (int i = 0; i <= ObjectCount; ++i) view_.listSetMarked(i, marks[size_t(i)]);
    }
    return false;
  }
  if (answer == GenSub1::kNo) {
    Undo();
    return false;
  }
  // On cancel the list goes back to the objects being edited, so marks and form agree again.
  for (int i = 0; i <= ObjectCount; ++i) view_.listSetMarked(i, Selected[size_t(i)] != 0);
  return true;
}

void Editor::Undo() {
  // Depends on the edit states being numbered in one run from kChange to kLoading.
  if (EditState >= kChange && EditState <= kLoading) {
    const int current = view_.listCurrent();
    if (current >= 0 && current <= ObjectCount) {
      // enterNew takes the mark off the current entry; it is set again here, and ShowSelection
      // then refills the form from the table, which discards what was typed.
      Selected[size_t(current)] = -1;
      view_.listSetMarked(current, true);
    }
    ShowSelection();
    return;
  }
  // With no edit open, Undo serves as the stop button: ShowProgress reports this flag to the
  // running operation.
  StopRequest = true;
  if (view_.focusCaption() == u"Undo") {
    GenSub1::ShowMessage(u"Can not undo.");
    view_.focusList();
  }
}

void Editor::BeginProgress() {
  // A stop request left from earlier would otherwise end the new operation at its first
  // ShowProgress.
  StopRequest = false;
  view_.setStatusText(Text());
  view_.setStatusVisible(true);
}

bool Editor::ShowProgress(const Text& text) {
  view_.setStatusText(text);
  // Lets a click on Undo be handled in the middle of a long operation. Other events run here too,
  // so the caller's data must be consistent at each call.
  view_.processEvents();
  return !StopRequest;
}

void Editor::EndProgress() {
  view_.setStatusText(Text());
  view_.setStatusVisible(false);
}

// ---- rows

void Editor::StoreEditRecord(int row) {
  // Replaces the complete row, field 0 included. ShowSelection does not load field 0, so the
  // buffer needs the row's protection letters from elsewhere, for instance by LoadEditRecord.
  Objects[size_t(row)] = EditBuffer;
  Modified = true;
}

void Editor::LoadEditRecord(int row) { EditBuffer = Objects[size_t(row)]; }

// Lets one edit be applied to several objects, touching only the fields that were given a value.
// The "..." is gone from the buffer afterwards, so the form must be read again for the next row,
// as enterChange does by calling ToolReadForm for each.
void Editor::FillUnchangedFields(int row) {
  for (size_t f = 1; f < size_t(FieldCount); ++f)
    if (EditBuffer[f] == kMixed) EditBuffer[f] = Objects[size_t(row)][f];
}

bool Editor::IsProtected(int row, char16_t letter) const {
  // Field 0 lists what is forbidden for the object: C for change, R for rename, D for delete. "CD"
  // thus allows only the rename.
  const Text& letters = Objects[size_t(row)][0];
  const Text one(1, letter);
  for (char16_t c : letters)
    if (sameText(Text(1, c), one)) return true;
  return false;
}

// Puts EditBuffer in as a new row. A full table or a position outside 1 to ObjectCount + 1 makes
// it return without doing anything.
void Editor::InsertObject(int position) {
  if (ObjectCount >= MaxObjects || position < 1 || position > ObjectCount + 1) return;
  ++ObjectCount;
  // Moves from the end so that no row is overwritten: inserting at 2 among three rows moves 3 to
  // 4, then 2 to 3.
  for (int r = ObjectCount; r > position; --r) {
    Objects[size_t(r)] = std::move(Objects[size_t(r) - 1]);
    Selected[size_t(r)] = Selected[size_t(r) - 1];
  }
  StoreEditRecord(position);
  Selected[size_t(position)] = 0;
  // The row must already be stored, since the tool makes the list text from it.
  view_.listInsert(position, tool_.ToolListText(position));
  view_.listSetCurrent(position);
}

// Takes a row out of table and list without asking the tool or the user. EditBuffer is left alone,
// which enterRename needs to insert the row again.
void Editor::RemoveObject(int row) {
  if (row < 1 || row > ObjectCount) return;
  for (int r = row; r < ObjectCount; ++r) {
    Objects[size_t(r)] = std::move(Objects[size_t(r) + 1]);
    Selected[size_t(r)] = Selected[size_t(r) + 1];
  }
  // The freed last row gets the template's values, like any unused row.
  Objects[size_t(ObjectCount)] = Objects[0];
  Selected[size_t(ObjectCount)] = 0;
  int current = view_.listCurrent();
  if (row < current) --current;
  view_.listRemove(row);
  --ObjectCount;
  view_.listSetCurrent(std::min(current, int(ObjectCount)));
  Modified = true;
}

// ---- names

int Editor::FindObjectByName(const Text& key) const {
  // Returns the row when the name exists, else the negated position where it belongs. The search
  // keeps the range from lo up to but not including hi: with A, C, E and the key D, row 2 is too
  // small, row 3 too large, and the result is -3.
  if (NameField > 0 && SortedList) {
    int lo = 1, hi = ObjectCount + 1;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      const int order = compareText(name(mid), key);
      if (order > 0)
        hi = mid;
      else if (order < 0)
        lo = mid + 1;
      else
        return mid;
    }
    return -lo;
  }
  if (NameField > 0)
    for (int r = 1; r <= ObjectCount; ++r)
      if (sameText(name(r), key)) return r;
  // An unsorted table takes new objects just below the current line.
  return -(view_.listCurrent() + 1);
}

bool Editor::nameTaken(const Text& candidate) const {
  for (int r = 1; r <= ObjectCount; ++r)
    if (sameText(name(r), candidate)) return true;
  return false;
}

// Returns the wish if it is free, else a numbered variant. The last run of digits is counted up
// with its width kept, so "Pump09" leads to "Pump10". Without digits, "Pump" becomes "CopyOfPump"
// and then "Copy2OfPump", "Unnamed.mod" becomes "Unnamed2.mod", and an empty wish numbers the
// base. Nothing is reserved: the result is free only until the table changes.
Text Editor::MakeUniqueName(const Text& wish, const Text& base) const {
  // The names in use, looked up by hash: a whole selection's names are proposed one by one.
  struct NameHash {
    // Hash and equality must follow the same locale rules, or names that compare equal could land
    // in different buckets and be missed.
    size_t operator()(const std::string& text) const { return locale::hash(text.c_str()); }
  };
  struct NameEqual {
    bool operator()(const std::string& a, const std::string& b) const { return locale::equal(a.c_str(), b.c_str()); }
  };
  std::unordered_set<std::string, NameHash, NameEqual> names;
  names.reserve(size_t(ObjectCount));
  for (int r = 1; r <= ObjectCount; ++r) names.insert(toAnsi(name(r)));
  const auto nameTaken = [&names](const Text& candidate) { return names.count(toAnsi(candidate)) != 0; };
  Text candidate = wish.empty() ? base : wish;
  if (!nameTaken(candidate)) return candidate;
  size_t end = candidate.size();
  while (end > 0 && !isDigit(candidate[end - 1])) --end;
  size_t begin = end;
  while (begin > 0 && isDigit(candidate[begin - 1])) --begin;
  Text before, after;
  size_t width = 1;
  long long number = 2;
  if (begin < end) {
    before = candidate.substr(0, begin);
    after = candidate.substr(end);
    width = end - begin;
    number = 0;
    // Reading stops once the number has reached ten digits, so a very long digit run cannot
    // overflow.
    for (size_t i = begin; i < end && number < 1000000000LL; ++i) number = number * 10 + (candidate[i] - u'0');
    // A zero is skipped: "Pump0" continues with "Pump2".
    if (number == 0) number = 2;
  } else if (!wish.empty()) {
    size_t at;
    if (beginsWith(wish, u"Unnamed")) {
      at = std::min(wish.find(u'.'), wish.size());
    } else {
      if (!beginsWith(wish, u"CopyOf")) {
        candidate = u"CopyOf" + wish;
        if (!nameTaken(candidate)) return candidate;
      }
      // Puts the number after the word Copy, ahead of the rest of the name.
      at = std::min<size_t>(4, candidate.size());
    }
    before = candidate.substr(0, at);
    after = candidate.substr(at);
  } else {
    before = candidate;
  }
  // Every object holds one name, so at most ObjectCount + 1 numbers are tried.
  for (int tries = 0; tries <= ObjectCount + 1; ++tries, ++number) {
    Text next = before + decimal(number, width) + after;
    if (!nameTaken(next)) return next;
  }
  return before + decimal(number, width) + after;
}

int Editor::CheckNewName() { return checkNewName(true); }

// Settles the name in EditBuffer and returns the position for the row, or 0 when the user gives up
// or an add finds the table full. For a rename the old row is still in the table, so the position
// counts it and the caller has to correct for that.
int Editor::checkNewName(bool adding) {
  if (adding && ObjectCount >= MaxObjects) {
    GenSub1::ShowMessage(u"Can not add more " + word() + u"s. The maximum number of " + word() + u"s is " +
                         decimal(MaxObjects) + u".");
    return 0;
  }
  const size_t field = size_t(NameField);
  // An empty name is filled in by the tool before the first test.
  if (NameField > 0 && EditBuffer[field].empty()) notify(kNotifyProposeName);
  const Text first = EditBuffer[field];
  // Each round either ends or takes a name the user confirmed; a user who keeps choosing taken
  // names keeps being asked.
  for (;;) {
    const int found = FindObjectByName(EditBuffer[field]);
    if (found <= 0) return -found;
    const Text taken = EditBuffer[field];
    // The tool is expected to replace the name in EditBuffer by a free one. The proposal is tested
    // like any other name if the user accepts it.
    notify(kNotifyProposeName);
    const Text proposal = EditBuffer[field];
    const int answer = GenSub1::AskYesNoCancel(
        u"The " + word() + u" " + taken + u" already exists. Do you wish to use the name " + proposal + u" instead?");
    if (answer == GenSub1::kYes) continue;
    if (answer != GenSub1::kNo) return 0;
    const FormRect window = view_.mainWindowRect();
    const Text typed = view_.inputBox(u"Enter a new " + word() + u" name.\r\n\r\n(Original name: " + first + u")",
                                      u"New " + word() + u" name.", proposal, window.left + GenSub1::kPlacementLeft,
                                      window.top + GenSub1::kNearTop);
    if (typed.empty()) return 0;
    EditBuffer[field] = typed;
  }
}

// ---- Enter

void Editor::EnterChanges() {
  if (ReadOnly) return;
  const bool wasBusy = view_.busy();
  switch (EditState) {
    case kShow: enterNew(); break;
    case kChange: enterChange(); break;
    case kRename: enterRename(); break;
    case kAdd: enterAdd(); break;
    default: break;
  }
  view_.setBusy(wasBusy);
}

void Editor::proposeName() {
  // Setting the box fires its change event; in kLoading NameChanged ignores that, and the state
  // becomes kAdd afterwards.
  SetEditState(kLoading);
  notify(kNotifyProposeName);
  if (FieldControl* box = view_.nameBox()) {
    box->setGrey(false);
    box->setText(EditBuffer[size_t(NameField)]);
  }
  SetEditState(kAdd);
}

// The first Enter only prepares an add: nothing is stored until Enter is pressed again in kAdd.
void Editor::enterNew() {
  if (FixedObjects) return;
  // With none or several objects selected, the current one is selected alone, so the form shows
  // one object's values as the starting point.
  if (SelectedCount != 1) {
    ClearSelection();
    SelectObject(std::max(view_.listCurrent(), 0));
    ShowSelection();
  }
  // The mark is taken away but the form is not refreshed, so the values of the old object stay as
  // a pattern for the new one.
  DeselectObject(view_.listCurrent());
  SelectedCount = 0;
  view_.focusList();
  if (NameField > 0) proposeName();
  SetEditState(kAdd);
}

void Editor::enterChange() {
  if (CheckSelection(1) == 0) return;
  view_.listSetRedraw(false);
  bool failed = false;
  for (int i = 1; i <= ObjectCount && !failed; ++i) {
    if (!Selected[size_t(i)]) continue;
    if (IsProtected(i, u'C')) {
      // OK skips just this object; Cancel ends the run.
      if (GenSub1::AskOkCancel(u"Can not change the " + word() + u" " + name(i) + u". It is protected.")) continue;
      failed = true;
      break;
    }
    // Read anew for each object, because unchanged fields have to be filled from that object's own
    // row.
    if (!tool_.ToolReadForm(i)) {
      failed = true;
      break;
    }
    CurrentObject = int16_t(i);
    if (!notify(kNotifyChange)) {
      failed = true;
      break;
    }
    StoreEditRecord(i);
    view_.listSetText(i, tool_.ToolListText(i));
    SelectObject(i);
  }
  view_.listSetRedraw(true);
  // Objects stored before the failure stay changed. The state remains kChange, which tells
  // ConfirmPendingEdit that the edit is still open.
  if (failed) return;
  if (notify(kNotifyListChanged)) {
    SetEditState(kShow);
    if (view_.listMarkedCount() == 1 && OptionFlags[kOptionChangeSelNext])
      SelectNext();
    else
      ShowSelection();
  }
}

void Editor::enterRename() {
  if (CheckSelection(2) != 1) return;
  int r = 0;
  for (int i = 1; i <= ObjectCount && !r; ++i)
    if (Selected[size_t(i)]) r = i;
  if (!r) return;
  if (IsProtected(r, u'R')) {
    GenSub1::ShowMessage(u"Can not rename the " + word() + u" " + name(r) + u". It is protected.");
    return;
  }
  if (!tool_.ToolReadForm(r)) return;
  const Text oldName = name(r);
  int position = r;
  // A change of case only counts as the same name, so the row keeps its position and no question
  // is asked.
  if (NameField > 0 && !sameText(EditBuffer[size_t(NameField)], oldName)) {
    // A rename adds nothing, so a full table does not refuse it.
    position = checkNewName(false);
    if (position == 0) return;
  }
  if (!SortedList) position = r;
  CurrentObject = int16_t(position);
  // The tool may still refuse; the table has not been touched up to here.
  if (!notify(kNotifyRename, oldName)) return;
  view_.listSetRedraw(false);
  RemoveObject(r);
  // The position was found with the old row present. Renaming A to C among A, B, D gives 3, which
  // becomes 2 after the removal, and r = 1 is then B, the next object. When the row moves up or
  // stays, r is raised instead, to step past the row inserted before it.
  if (r < position)
    --position;
  else
    ++r;
  InsertObject(position);
  ClearSelection();
  SelectObject(OptionFlags[kOptionChangeSelNext] ? std::min(r, int(ObjectCount)) : position);
  notify(kNotifyListChanged);
  ShowSelection();
  view_.listSetRedraw(true);
}

void Editor::enterAdd() {
  // Row 0 tells the tool that the form is for a new object.
  if (!tool_.ToolReadForm(0)) return;
  const int position = CheckNewName();
  CurrentObject = int16_t(position);
  // Leaves the state at kAdd with the typed values in the form, so the user can correct them or
  // undo.
  if (position == 0) return;
  if (!notify(kNotifyAdd)) return;
  view_.listSetRedraw(false);
  InsertObject(position);
  ClearSelection();
  SelectObject(position);
  notify(kNotifyListChanged);
  // Returns the state to kShow, by which ConfirmPendingEdit sees that the add succeeded.
  ShowSelection();
  view_.listSetRedraw(true);
}

// ---- delete, rename, find

void Editor::DeleteSelection() {
  // Set while a delete key is being sent below, so that the key does not start this command again.
  if (DeleteGuard) return;
  const Focus focus = view_.focus();
  // The focus decides what Delete means: objects when it is on the list, a button or another
  // window, characters when it is in a text control.
  if (focus == Focus::ObjectList || focus == Focus::Button || focus == Focus::OtherWindow) {
    DeleteObjects();
    return;
  }
  if (focus != Focus::TextControl) return;
  if (!view_.deleteSelectedText()) {
    view_.setDeleteMenuEnabled(false);
    DeleteGuard = true;
    view_.sendDeleteKey();
    DeleteGuard = false;
    view_.setDeleteMenuEnabled(true);
  }
  AttributeChanged(nullptr);
}

void Editor::DeleteObjects() {
  if (ReadOnly || FixedObjects) return;
  if (OptionFlags[kOptionPromptDelete] &&
      !GenSub1::AskYesNo(u"Do you wish to delete the selected " + word() + u"(s) ?"))
    return;
  const bool wasBusy = view_.busy();
  view_.setBusy(true);
  RemoveSelectedObjects(u"delete", kNotifyDelete);
  view_.setBusy(wasBusy);
}

void Editor::RemoveSelectedObjects(const std::u16string& verb, int16_t notifyCode) {
  view_.listSetRedraw(false);
  // Runs from the bottom up, so a removal shifts only rows that have already been visited.
  for (int r = ObjectCount; r >= 1; --r) {
    if (!Selected[size_t(r)]) continue;
    if (IsProtected(r, u'D')) {
      if (GenSub1::AskOkCancel(u"Can not " + verb + u" the " + word() + u" " + name(r) + u". It is protected."))
        continue;
      break;
    }
    // Lets the tool see the object in EditBuffer when it is notified. If it refuses, the run
    // stops, but objects already removed stay removed.
    LoadEditRecord(r);
    CurrentObject = int16_t(r);
    if (!notify(notifyCode)) break;
    RemoveObject(r);
  }
  // The removals changed the list, so Selected is built again from its marks. If nothing is
  // marked, the current entry is selected below.
  takeMarks();
  if (std::none_of(Selected.begin(), Selected.begin() + ObjectCount + 1, [](int16_t s) { return s != 0; }))
    SelectObject(std::max(view_.listCurrent(), 0));
  notify(kNotifyListChanged);
  view_.focusList();
  view_.listSetRedraw(true);
  ShowSelection();
}

void Editor::RenameObject() {
  if (CheckSelection(2) != 1) return;
  // Only moves the focus to the name; typing there starts the rename through NameChanged, and
  // Enter carries it out.
  view_.focusName();
}

void Editor::FindObject() {
  const FormRect window = view_.mainWindowRect();
  // Outside kShow and kChange the text in the name box serves as the pattern, and each object
  // whose name matches is selected, not just the next one.
  if (EditState == kShow || EditState == kChange) {
    FindText = view_.inputBox(u"Enter the text to find .", u"Find", FindText, window.left + GenSub1::kPlacementLeft,
                              window.top + GenSub1::kNearTop);
    if (!FindText.empty()) FindNextObject();
    return;
  }
  FieldControl* box = view_.nameBox();
  FindText = box ? box->text() : Text();
  const std::string pattern = toAnsi(FindText);
  view_.listSetRedraw(false);
  bool found = false;
  for (int i = 1; i <= ObjectCount; ++i) {
    int32_t flags = 0;
    if (!VEKCompareString(pattern.c_str(), toAnsi(name(i)).c_str(), &flags)) continue;
    // The old selection is cleared at the first hit only, so a search without a result leaves it
    // as it was.
    if (!found) ClearSelection();
    found = true;
    SelectObject(i);
  }
  view_.listSetRedraw(true);
  if (found)
    ShowSelection();
  else
    GenSub1::ShowMessage(u"No " + word() + u" matching '" + FindText + u"' can be found.");
}

void Editor::FindNextObject() {
  // The two functions call each other, but FindObject comes back only with a text to look for, so
  // they do not go round in circles.
  if (FindText.empty()) {
    FindObject();
    return;
  }
  // The stars find the text anywhere in a field. Wildcards typed by the user keep their meaning.
  const std::string pattern = toAnsi(u"*" + FindText + u"*");
  const auto search = [&](int from) {
    for (int i = from; i <= ObjectCount; ++i) {
      for (size_t f = 1; f < size_t(FieldCount); ++f) {
        if (!likeAt(pattern, 0, toAnsi(Objects[size_t(i)][f]), 0)) continue;
        ClearSelection();
        SelectObject(i);
        ShowSelection();
        return true;
      }
    }
    return false;
  };
  // Starts below the current entry, so repeated calls step through the hits. The second search
  // wraps round to row 1 and is skipped when the first already began there.
  const int start = std::max(view_.listCurrent(), 0) + 1;
  if (search(start)) return;
  if (start != 1 && search(1)) return;
  GenSub1::ShowMessage(u"Can not find the text '" + FindText + u" '.");
}

// Returns the index of the type, or 0 when there is none; entry 0 is not searched, which keeps
// that result unambiguous.
int Editor::FindObjectType(const Text& key) const {
  for (int t = 1; t < int(Types.size()); ++t)
    if (!Types[size_t(t)].key.empty() && sameText(Types[size_t(t)].key, key)) return t;
  return 0;
}

}  // namespace vek::toolcommon::editor
