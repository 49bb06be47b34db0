// The object editor without widgets: names, selection and edit states, changes and delete, find,
// and the definition check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/scripted_message_box.h"
#include "toolcommon/editor.h"
#include "toolcommon/editor_test_tool.h"
#include "vekglib/codepages.h"
#include "vekglib/message_box.h"

using namespace vek::toolcommon::editor;

namespace {

std::u16string u(const std::string& s) { return vek::cp::ansiToWide(s); }
std::string n(const std::u16string& s) { return vek::cp::wideToAnsi(s); }

/// The test tool over a headless window, loaded with channels of those names.
struct Editing {
  vek::testkit::ScriptedMessageBox box{vek::kIdOk};
  HeadlessView view;
  TestTool tool;
  Editor editor{tool, view};

  // FormLoad runs on an empty document; the names are added afterwards, and ToolOpen loads them
  // into the table. The recorders are cleared last, so a test sees the messages and notifications
  // of its own steps alone. Without names the list holds just its empty entry.
  explicit Editing(std::initializer_list<const char*> names = {}) {
    view.setWindow({3000, 1500, 9000, 6000});
    tool.name = view.nameBox();
    editor.FormLoad();
    for (const char* name : names) tool.document.push_back({u(name), u"*WinPort", u"A channel"});
    tool.ToolOpen(u"AllLocalUsers:\\VEKcom.Ini", false);
    editor.ShowSelection();
    box.clear();
    tool.notified.clear();
    tool.currents.clear();
  }
  /// A plain click on an entry: the list marks it alone.
  void click(int entry) {
    // Entry 0 is the empty entry, and entry i shows row i of Objects. The marks change before
    // ListMouseDown, so an editor that refuses the click has to put the old ones back itself.
    for (int i = 0; i < view.entryCount(); ++i) view.listSetMarked(i, false);
    view.listSetCurrent(entry);
    view.listSetMarked(entry, true);
    editor.ListMouseDown();
    editor.ListMouseUp(1, 0);
  }
  /// A Ctrl+click adds an entry to the marks.
  void ctrlClick(int entry) {
    view.listSetCurrent(entry);
    view.listSetMarked(entry, true);
    editor.ListMouseDown();
    editor.ListMouseUp(1, 2);
  }
  // Counts from 1, because row 0 is not an object but holds default values. Column 1 is the name.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (int r = 1; r <= editor.ObjectCount; ++r) out.push_back(n(editor.Objects[size_t(r)][1]));
    return out;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& b : box.shown()) out.push_back(b.text);
    return out;
  }
  /// Types into the Name box as a user does.
  void typeName(const char* text) {
    // NameChanged must follow the new text: it sets the edit state, kAdd after a click on the
    // empty entry and kRename with one object selected.
    tool.name->setText(u(text));
    editor.NameChanged();
  }
};

// The second argument is a base for the case that the wished name is empty. A taken name without a
// number gets CopyOf, then Copy2Of; a trailing number is counted up, so Modem09 gives Modem10. A
// free base stays as it is, a taken one is numbered from 2. In Unnamed.txt the number goes before
// the extension, and SERIAL clashes with serial.
TEST(EditorMakeUniqueName, NumbersAndCopiesAsTheNamesAreTaken) {
  struct Case {
    std::initializer_list<const char*> taken;
    const char* wish;
    const char* base;
    const char* expected;
  };
  const Case cases[] = {
      {{"Serial"}, "Serial", "", "CopyOfSerial"},
      {{"Serial", "CopyOfSerial"}, "Serial", "", "Copy2OfSerial"},
      {{"Serial", "CopyOfSerial", "Copy2OfSerial"}, "Serial", "", "Copy3OfSerial"},
      {{"Modem09"}, "Modem09", "", "Modem10"},
      {{"Modem1"}, "Modem1", "", "Modem2"},
      {{"Unnamed.txt"}, "Unnamed.txt", "", "Unnamed2.txt"},
      {{"Serial"}, "", "Serial", "Serial2"},
      {{"Serial", "Serial2"}, "", "Serial", "Serial3"},
      {{}, "", "Network", "Network"},
      {{"serial"}, "", "SERIAL", "SERIAL2"},
  };
  for (const Case& c : cases) {
    Editing e(c.taken);
    EXPECT_EQ(n(e.editor.MakeUniqueName(u(c.wish), u(c.base))), c.expected) << c.wish << "/" << c.base;
  }
}

// The first EnterChanges starts a new object, the second tries to store it. With 100 rows in use
// it is refused, and the state stays kAdd, so the entry is still pending.
TEST(EditorNames, TheHundredAndFirstAddIsRefused) {
  Editing e;
  for (int i = 1; i <= 100; ++i) e.tool.document.push_back({u"Serial" + u(std::to_string(i)), u"*WinPort", {}});
  e.tool.ToolOpen({}, false);
  ASSERT_EQ(e.editor.ObjectCount, 100);
  e.editor.ShowSelection();
  e.editor.EnterChanges();  // New
  ASSERT_EQ(e.editor.EditState, kAdd);
  e.box.clear();
  e.editor.EnterChanges();  // Add
  EXPECT_EQ(e.texts(), std::vector<std::string>{"Can not add more Communication Channels. The maximum number of "
                                                "Communication Channels is 100."});
  EXPECT_EQ(e.editor.ObjectCount, 100);
  EXPECT_EQ(e.editor.EditState, kAdd);
}

// ToolOpen returns false but keeps the first 100 objects; the list has 101 entries because of the
// empty one. InsertObject on a full table does nothing, and row 1 proves that no row was shifted.
TEST(EditorModel, AFullTableLoadsNoMoreAndSaysSo) {
  Editing e;
  for (int i = 1; i <= 101; ++i) e.tool.document.push_back({u"Serial" + u(std::to_string(i)), u"*WinPort", {}});
  EXPECT_FALSE(e.tool.ToolOpen({}, false));
  EXPECT_EQ(e.editor.ObjectCount, 100);
  EXPECT_EQ(e.view.entryCount(), 101);
  e.editor.EditBuffer[1] = u"Extra";
  e.editor.InsertObject(1);
  EXPECT_EQ(e.editor.ObjectCount, 100);
  EXPECT_EQ(n(e.editor.Objects[1][1]), "Serial1");
}

// No to the proposed name asks for another one, with the proposal as starting value. The input box
// opens 200 right of and 400 below the window's corner, at 3200 and 1900.
TEST(EditorNames, ATakenNameOffersAFreeOneAndNoAsksAtTheWindowsCorner) {
  Editing e({"Serial1"});
  e.click(0);
  e.typeName("Serial1");
  ASSERT_EQ(e.editor.EditState, kAdd);
  e.box.answer({vek::kIdNo});
  e.view.inputAnswers = {u"Line7"};
  e.editor.EnterChanges();
  ASSERT_EQ(e.box.shown().size(), 1u);
  EXPECT_EQ(e.box.shown()[0].text,
            "The Communication Channel Serial1 already exists. Do you wish to use the name Serial2 instead?");
  ASSERT_EQ(e.view.inputs.size(), 1u);
  EXPECT_EQ(n(e.view.inputs[0].title), "New Communication Channel name.");
  EXPECT_EQ(n(e.view.inputs[0].prompt), "Enter a new Communication Channel name.\r\n\r\n(Original name: Serial1)");
  EXPECT_EQ(n(e.view.inputs[0].value), "Serial2");
  EXPECT_EQ(e.view.inputs[0].x, 3000 + 200);
  EXPECT_EQ(e.view.inputs[0].y, 1500 + 400);
  // A new object goes right after the current entry, the empty one here.
  EXPECT_EQ(e.names(), (std::vector<std::string>{"Line7", "Serial1"}));
  EXPECT_EQ(e.editor.EditState, kShow);
}

// Yes stores the proposal in the case the user typed, serial2 and not Serial2. Cancel leaves the
// table unchanged and the add pending, so the user can correct the name.
TEST(EditorNames, YesTakesTheProposalAndCancelAddsNothing) {
  Editing e({"Serial1"});
  e.click(0);
  e.typeName("serial1");
  e.box.answer({vek::kIdYes});
  e.editor.EnterChanges();
  EXPECT_EQ(e.names(), (std::vector<std::string>{"serial2", "Serial1"}));

  e.click(0);
  e.typeName("Serial1");
  e.box.answer({vek::kIdCancel});
  e.editor.EnterChanges();
  EXPECT_EQ(e.editor.ObjectCount, 2);
  EXPECT_EQ(e.editor.EditState, kAdd);
}

// Names compare without case, so ABC equals the object's own old name. That row must not count as
// a clash, or the rename would raise the question. The notification carries the old name, abc.
TEST(EditorNames, RenamingInAnotherCaseKeepsTheRowWithoutAQuestion) {
  Editing e({"abc", "def"});
  e.click(1);
  e.typeName("ABC");
  ASSERT_EQ(e.editor.EditState, kRename);
  e.editor.EnterChanges();
  EXPECT_TRUE(e.box.shown().empty());
  EXPECT_EQ(e.names(), (std::vector<std::string>{"ABC", "def"}));
  EXPECT_EQ(n(e.view.listText(1)), "ABC");
  ASSERT_FALSE(e.tool.notified.empty());
  EXPECT_EQ(e.tool.notified[0].first, kNotifyRename);
  EXPECT_EQ(n(e.tool.notified[0].second), "abc");
}

TEST(EditorNames, OnASortedListARenamedObjectMovesAndAMissingNameGivesItsInsertPosition) {
  Editing e({"Alpha", "Delta", "Kilo"});
  e.editor.SortedList = kTrue;
  // Returns the row, or for a missing name minus the row where it belongs: Bravo goes in front of
  // Delta at row 2, hence -2, and Zulu behind the third row, hence -4. Rows start at 1, so the
  // sign alone tells found from missing.
  EXPECT_EQ(e.editor.FindObjectByName(u"delta"), 2);
  EXPECT_EQ(e.editor.FindObjectByName(u"Bravo"), -2);
  EXPECT_EQ(e.editor.FindObjectByName(u"Zulu"), -4);
  EXPECT_EQ(e.editor.FindObjectByName(u"A"), -1);
  e.click(1);
  e.typeName("Lima");
  e.editor.EnterChanges();
  // Lima sorts behind Kilo, so the object moves from row 1 to row 3, and the current entry and the
  // selection must move with it.
  EXPECT_EQ(e.names(), (std::vector<std::string>{"Delta", "Kilo", "Lima"}));
  EXPECT_EQ(e.view.listCurrent(), 3);
  EXPECT_EQ(n(e.view.listText(3)), "Lima");
  EXPECT_EQ(e.editor.Selected[3], -1);
}

// The limit of 100 applies to adding; a rename needs no new row and must pass in a full table.
TEST(EditorNames, ARenameOfAFullTableIsNotRefusedAsAnAdd) {
  Editing e;
  for (int i = 1; i <= 100; ++i) e.tool.document.push_back({u"Serial" + u(std::to_string(i)), u"*WinPort", {}});
  e.tool.ToolOpen({}, false);
  e.click(5);
  e.typeName("Fifth");
  e.editor.EnterChanges();
  EXPECT_TRUE(e.box.shown().empty());
  EXPECT_EQ(n(e.editor.Objects[5][1]), "Fifth");
}

// The edit buffer holds the value shared by the selected objects, or "..." where they differ. Line
// and LINE count as equal, shown in the first row's spelling; Other makes the field mixed.
TEST(EditorSelection, ValuesDifferingOnlyInCaseShowTheFirst) {
  Editing e({"A", "B", "C"});
  e.editor.Objects[1][4] = u"Line";
  e.editor.Objects[2][4] = u"LINE";
  e.editor.Objects[3][4] = u"Other";
  e.click(1);
  e.ctrlClick(2);
  EXPECT_EQ(n(e.editor.EditBuffer[4]), "Line");
  EXPECT_EQ(n(e.editor.EditBuffer[1]), "...");
  EXPECT_EQ(e.editor.SelectedCount, 2);
  e.ctrlClick(3);
  EXPECT_EQ(n(e.editor.EditBuffer[4]), "...");
}

// SelectPrevious from entry 1 reaches the empty entry, which selects no object and clears the
// buffer. The first two SelectNext calls reach entries 1 and 2; the third stays on the last entry.
TEST(EditorSelection, SelectPreviousFromTheFirstLeavesNothingSelected) {
  Editing e({"A", "B"});
  e.click(1);
  e.editor.SelectPrevious();
  EXPECT_EQ(e.editor.SelectedCount, 0);
  EXPECT_EQ(e.view.listCurrent(), 0);
  for (size_t f = 1; f < 12; ++f) EXPECT_TRUE(e.editor.EditBuffer[f].empty()) << f;
  EXPECT_EQ(e.editor.EditState, kShow);
  e.editor.SelectNext();
  e.editor.SelectNext();
  e.editor.SelectNext();
  EXPECT_EQ(e.view.listCurrent(), 2);
  EXPECT_EQ(n(e.editor.EditBuffer[1]), "B");
}

// Entry 0 must stay unmarked, since it is no object. Drawing goes off at least once during the
// call and has to be on again afterwards.
TEST(EditorSelection, SelectAllMarksEveryObjectWithTheListsDrawingOff) {
  Editing e({"A", "B", "C"});
  e.click(2);
  const int offs = e.view.redrawOffs;
  e.editor.SelectAll();
  EXPECT_EQ(e.editor.SelectedCount, 3);
  EXPECT_EQ(e.view.listCurrent(), 2);
  EXPECT_FALSE(e.view.listMarked(0));
  EXPECT_GT(e.view.redrawOffs, offs);
  EXPECT_TRUE(e.view.redrawOn);
  EXPECT_FALSE(e.view.busy());
}

// Names are unique, so a name can be edited for one object at a time. The refused edit leaves the
// state at kShow.
TEST(EditorSelection, EditingTheNameOfTwoIsRefused) {
  Editing e({"A", "B"});
  e.click(1);
  e.ctrlClick(2);
  e.typeName("C");
  EXPECT_EQ(e.texts(), std::vector<std::string>{"Exactly one Communication Channel must be selected."});
  EXPECT_EQ(e.editor.EditState, kShow);
  EXPECT_EQ(e.editor.CheckSelection(2), 2);
}

// The warning belongs to the change of state: a second edit within kChange is silent, while going
// on to kRename warns again. Editing itself is allowed in read-only mode, but the Enter button
// stays disabled.
TEST(EditorSelection, ReadOnlyEditingWarnsOncePerStateChange) {
  Editing e({"A", "B"});
  e.editor.ReadOnly = true;
  e.click(1);
  e.tool.description->setText(u"x");
  e.editor.AttributeChanged(e.tool.description);
  e.editor.AttributeChanged(e.tool.description);
  EXPECT_EQ(e.texts(), std::vector<std::string>{"Changes made when in read-only mode can not be saved."});
  EXPECT_EQ(e.editor.EditState, kChange);
  e.editor.UpdateEnterButton();
  EXPECT_FALSE(e.view.enterEnabled());
  e.typeName("Other");
  EXPECT_EQ(e.box.shown().size(), 2u);
  EXPECT_EQ(e.editor.EditState, kRename);
}

// The click has already moved the mark to entry 3 when the question comes. After Cancel the editor
// puts it back on entry 1, so the marks fit the pending change again. The table still holds the
// old description.
TEST(EditorSelection, CancelKeepsTheEditedObjectsMarked) {
  Editing e({"A", "B", "C"});
  e.editor.OptionFlags[kOptionPromptChange] = kTrue;
  e.click(1);
  e.tool.description->setText(u"changed");
  e.editor.AttributeChanged(e.tool.description);
  ASSERT_EQ(e.editor.EditState, kChange);
  e.box.answer({vek::kIdCancel});
  e.click(3);
  EXPECT_EQ(e.texts(), std::vector<std::string>{
                           "Do you wish to keep the changes made to the selected Communication Channel(s) ?"});
  EXPECT_TRUE(e.view.listMarked(1));
  EXPECT_FALSE(e.view.listMarked(3));
  EXPECT_EQ(e.editor.EditState, kChange);
  EXPECT_EQ(n(e.editor.Objects[1][4]), "A channel");
}

// The change must reach object A, which was being edited, before the selection moves to C; the
// other way round C would get the text.
TEST(EditorSelection, YesStoresTheChangeAndTheNewClickTakesEffect) {
  Editing e({"A", "B", "C"});
  e.editor.OptionFlags[kOptionPromptChange] = kTrue;
  e.click(1);
  e.tool.description->setText(u"changed");
  e.editor.AttributeChanged(e.tool.description);
  e.box.answer({vek::kIdYes});
  e.click(3);
  EXPECT_EQ(n(e.editor.Objects[1][4]), "changed");
  EXPECT_EQ(e.editor.SelectedCount, 1);
  EXPECT_EQ(e.editor.Selected[3], -1);
  EXPECT_EQ(n(e.editor.EditBuffer[1]), "C");
}

TEST(EditorStates, EnterCaptionsTipsAndUndoControls) {
  Editing e({"A"});
  struct Case {
    int16_t state;
    const char* caption;
    const char* tip;
    bool undo;
  };
  const Case cases[] = {
      {kChange, "Change", "Confirm the changes to the selected Communication Channel(s) (Enter)", true},
      {kRename, "Rename", "Confirm the new name and changes to the selected Communication Channel (Enter)", true},
      {kAdd, "Add", "Confirm to add the new Communication Channel (Enter)", true},
      {kLoading, "Add", "Confirm to add the new Communication Channel (Enter)", false},
      {kShow, "New", "Create a new Communication Channel (Enter)", false},
  };
  // The rows run on one editor in this order: kLoading is expected to show the caption and tip of
  // the kAdd row before it, with Undo disabled.
  for (const Case& c : cases) {
    e.editor.SetEditState(c.state);
    EXPECT_EQ(n(e.view.enterCaption()), c.caption) << c.state;
    EXPECT_EQ(n(e.view.enterTip()), c.tip) << c.state;
    EXPECT_EQ(e.view.undoEnabled(), c.undo) << c.state;
  }
}

TEST(EditorStates, WithFixedObjectsEnterServesOnlyChangesAndRenames) {
  Editing e({"A"});
  e.editor.FixedObjects = kTrue;
  struct Case {
    int16_t state;
    bool enabled;
  };
  // The order matters: kLoading leaves the button as it was, so it comes twice, enabled after
  // kChange and disabled after kShow. Enter is off in kShow and kAdd because both lead to a new
  // object.
  const Case cases[] = {{kChange, true},   {kLoading, true}, {kShow, false},
                        {kLoading, false}, {kRename, true},  {kAdd, false}};
  for (const Case& c : cases) {
    e.editor.SetEditState(c.state);
    EXPECT_EQ(e.view.enterEnabled(), c.enabled) << c.state;
  }
  e.editor.ReadOnly = true;
  e.editor.SetEditState(kChange);
  EXPECT_FALSE(e.view.enterEnabled());
}

// Clicking elsewhere while an add is pending asks first. Yes stores and selects the new object
// instead of the clicked entry; No drops it, and the click takes effect.
TEST(EditorStates, APendingAddIsConfirmedByTheQuestion) {
  Editing e({"Serial1"});
  e.editor.OptionFlags[kOptionPromptAdd] = kTrue;
  e.click(0);
  e.typeName("Line");
  e.box.answer({vek::kIdYes});
  e.click(1);
  EXPECT_EQ(e.texts(), std::vector<std::string>{"Do you wish to add the new Communication Channel ?"});
  // The new object goes after the entry clicked last, and stays selected.
  EXPECT_EQ(e.names(), (std::vector<std::string>{"Serial1", "Line"}));
  EXPECT_EQ(e.editor.EditState, kShow);
  EXPECT_EQ(n(e.editor.EditBuffer[1]), "Line");

  e.click(0);
  e.typeName("Dropped");
  e.box.answer({vek::kIdNo});
  e.click(1);
  EXPECT_EQ(e.editor.ObjectCount, 2);
  EXPECT_EQ(e.editor.EditState, kShow);
  EXPECT_EQ(n(e.editor.EditBuffer[1]), "Serial1");
}

TEST(EditorStates, RenameFocusesTheNameBoxOfExactlyOne) {
  Editing e({"A", "B"});
  e.click(1);
  e.view.setFocus(Focus::ObjectList);
  e.editor.RenameObject();
  EXPECT_EQ(e.view.focus(), Focus::TextControl);
  e.ctrlClick(2);
  e.view.setFocus(Focus::ObjectList);
  e.editor.RenameObject();
  EXPECT_EQ(e.view.focus(), Focus::ObjectList);
  EXPECT_EQ(e.texts(), std::vector<std::string>{"Exactly one Communication Channel must be selected."});
}

// In kShow, Enter begins a new object with a free name made from the selected one and takes the
// mark away; Undo brings the old selection back. A further Undo has nothing to take back, so it
// sets StopRequest, reports this and moves the focus from the button to the list.
TEST(EditorStates, EnterNewProposesANameAndUndoGoesBack) {
  Editing e({"Serial"});
  e.click(1);
  e.editor.EnterChanges();
  EXPECT_EQ(e.editor.EditState, kAdd);
  EXPECT_EQ(n(e.tool.name->text()), "CopyOfSerial");
  EXPECT_FALSE(e.view.listMarked(1));
  e.editor.Undo();
  EXPECT_EQ(e.editor.EditState, kShow);
  EXPECT_TRUE(e.view.listMarked(1));
  EXPECT_EQ(n(e.tool.name->text()), "Serial");
  e.view.setFocus(Focus::Button, u"Undo");
  e.editor.Undo();
  EXPECT_TRUE(e.editor.StopRequest);
  EXPECT_EQ(e.texts(), std::vector<std::string>{"Can not undo."});
  EXPECT_EQ(e.view.focus(), Focus::ObjectList);
}

// The default is just grey text in the control. Reading the field must give an empty string, or
// "(Default: 9600)" would be stored as a value. Ctrl+C leaves the text alone; a typed key clears
// it and starts a change.
TEST(EditorFields, DefaultsShowGreyAndTheFirstTypedKeyReplacesThem) {
  Editing e({"A"});
  e.click(1);
  PlainField field;
  e.editor.EditBuffer[6].clear();
  e.editor.ShowFieldValue(6, &field, u"9600", nullptr);
  EXPECT_EQ(n(field.text()), "(Default: 9600)");
  EXPECT_TRUE(field.grey());
  EXPECT_EQ(n(e.editor.ReadFieldValue(6, &field)), "");
  int key = 'C';
  e.editor.FieldKeyDown(&field, key, 2);  // Ctrl+C
  EXPECT_EQ(n(field.text()), "(Default: 9600)");
  key = '1';
  e.editor.FieldKeyDown(&field, key, 0);
  EXPECT_EQ(n(field.text()), "");
  EXPECT_FALSE(field.grey());
  EXPECT_EQ(e.editor.EditState, kChange);
}

TEST(EditorFields, AnAdvancedFieldIsShownByTheFeatureLevel) {
  Editing e({"A"});
  e.editor.AdvancedColumns[6] = kTrue;
  // Row 0 holds the column's default. At kStandardAndUsed a field is shown when its value is
  // neither empty nor the default: 19200 shows it, 9600 does not. kStandard hides it even with
  // 19200, and kAll shows it even when empty.
  e.editor.Objects[0][6] = u"9600";
  struct Case {
    int16_t level;
    const char* value;
    bool shown;
  };
  const Case cases[] = {{kStandard, "19200", false},
                        {kAll, "", true},
                        {kStandardAndUsed, "", false},
                        {kStandardAndUsed, "9600", false},
                        {kStandardAndUsed, "19200", true}};
  for (const Case& c : cases) {
    e.editor.ShowFeaturesLevel = c.level;
    e.editor.EditBuffer[6] = u(c.value);
    EXPECT_EQ(e.editor.IsFieldShown(6), c.shown) << c.level << " " << c.value;
  }
}

// The key is passed by reference and set to 0 once it is used; F3 comes back unchanged. For the
// Down key the list has set its mark by then, and the editor takes its selection from it, so the
// buffer shows B.
TEST(EditorListKeys, MenuKeysPopTheEditMenuAndMovesTakeTheMarks) {
  Editing e({"A", "B"});
  int key = kKeyF11;
  e.editor.ListKeyUp(key, 0);
  key = kKeyApps;
  e.editor.ListKeyUp(key, 0);
  key = kKeyF10;
  e.editor.ListKeyUp(key, kShiftKey);
  EXPECT_EQ(e.view.popups, (std::vector<int>{100, 100, 100}));
  EXPECT_EQ(key, 0);
  e.view.listSetCurrent(2);
  e.view.listSetMarked(2, true);
  key = kKeyDown;
  e.editor.ListKeyUp(key, 0);
  EXPECT_EQ(n(e.editor.EditBuffer[1]), "B");
  key = kKeyF3;
  e.editor.ListKeyUp(key, 0);
  EXPECT_EQ(key, kKeyF3);
  e.view.editMenu = false;
  e.editor.ShowEditMenu();
  EXPECT_EQ(e.view.popups.size(), 3u);
}

TEST(EditorWindowKeys, ClipboardKeysAreConsumedAndShiftF10Beeps) {
  Editing e;
  int cuts = 0, pastes = 0, copies = 0;
  e.editor.CutSelection = [&] { ++cuts; };
  e.editor.PasteSelection = [&] { ++pastes; };
  e.editor.CopySelection = [&] { ++copies; };
  struct Case {
    int key, shift;
    bool consumed;
  };
  const Case cases[] = {{kKeyDelete, 1, true}, {kKeyInsert, 1, true},  {kKeyInsert, 2, true},
                        {kKeyF10, 1, true},    {kKeyDelete, 0, false}, {kKeyF3, 0, false}};
  for (const Case& c : cases) {
    int key = c.key;
    e.editor.FormKeyDown(key, c.shift);
    EXPECT_EQ(key == 0, c.consumed) << c.key << "/" << c.shift;
  }
  EXPECT_EQ(cuts, 1);
  EXPECT_EQ(pastes, 1);
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(e.view.beeps, 1);
}

// ShowProgress returns false after an Undo, so a long operation must check the answer at each step
// and stop. EndProgress hides the line and clears its text.
TEST(EditorProgress, TheLineShowsTheTextAndUndoStopsIt) {
  Editing e;
  e.editor.BeginProgress();
  EXPECT_TRUE(e.view.statusVisible());
  EXPECT_TRUE(e.editor.ShowProgress(u"Copying 1"));
  EXPECT_EQ(n(e.view.statusText()), "Copying 1");
  e.editor.Undo();
  EXPECT_FALSE(e.editor.ShowProgress(u"Copying 2"));
  e.editor.EndProgress();
  EXPECT_FALSE(e.view.statusVisible());
  EXPECT_EQ(n(e.view.statusText()), "");
}

// Name and description show "..." because the three objects differ there. Such fields must be
// skipped when the change is stored, or "..." would overwrite the real values. The tool gets one
// notification for each changed object and then a single closing 8.
TEST(EditorChanges, ChangingThreeKeepsTheirMixedDescriptions) {
  Editing e({"A", "B", "C", "D"});
  e.editor.Objects[1][4] = u"one";
  e.editor.Objects[2][4] = u"two";
  e.editor.Objects[3][4] = u"three";
  e.click(1);
  e.ctrlClick(2);
  e.ctrlClick(3);
  ASSERT_EQ(n(e.tool.description->text()), "...");
  e.tool.title->setText(u"Shared title");
  e.editor.AttributeChanged(e.tool.title);
  ASSERT_EQ(e.editor.EditState, kChange);
  e.editor.EnterChanges();
  EXPECT_EQ(n(e.editor.Objects[1][4]), "one");
  EXPECT_EQ(n(e.editor.Objects[2][4]), "two");
  EXPECT_EQ(n(e.editor.Objects[3][4]), "three");
  EXPECT_EQ(n(e.editor.Objects[1][1]), "A");
  EXPECT_EQ(n(e.editor.Objects[3][1]), "C");
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(n(e.editor.Objects[size_t(r)][2]), "Shared title") << r;
  EXPECT_EQ(n(e.editor.Objects[4][2]), "");
  EXPECT_EQ(e.tool.codes(), (std::vector<int16_t>{2, 2, 2, 8}));
  EXPECT_EQ(e.editor.EditState, kShow);
  EXPECT_TRUE(e.editor.Modified);
}

// The lower-case c in column 0 protects A against changes. The answer OK passes over A and goes on
// with B, so the title reaches B alone.
TEST(EditorChanges, AProtectedObjectAsksAndCancelEndsTheChange) {
  Editing e({"A", "B"});
  e.editor.Objects[1][0] = u"c";
  e.click(1);
  e.ctrlClick(2);
  e.tool.title->setText(u"T");
  e.editor.AttributeChanged(e.tool.title);
  e.box.answer({vek::kIdOk});
  e.editor.EnterChanges();
  EXPECT_EQ(e.texts(), std::vector<std::string>{"Can not change the Communication Channel A. It is protected."});
  EXPECT_EQ(n(e.editor.Objects[1][2]), "");
  EXPECT_EQ(n(e.editor.Objects[2][2]), "T");
}

// B carries the letter D and stays. The tool hears nothing about it: two deletions for A and C,
// then the closing 8. Three entries remain, two objects and the empty one.
TEST(EditorDelete, AProtectedObjectAsksOnceAndOkDeletesTheOthers) {
  Editing e({"A", "B", "C", "D"});
  e.editor.Objects[2][0] = u"D";
  e.click(1);
  e.ctrlClick(2);
  e.ctrlClick(3);
  e.box.answer({vek::kIdOk});
  e.editor.DeleteObjects();
  EXPECT_EQ(e.texts(), std::vector<std::string>{"Can not delete the Communication Channel B. It is protected."});
  EXPECT_EQ(e.names(), (std::vector<std::string>{"B", "D"}));
  EXPECT_EQ(e.view.entryCount(), 3);
  EXPECT_EQ(e.tool.codes(), (std::vector<int16_t>{1, 1, 8}));
}

TEST(EditorDelete, ProtectionLettersInAnyCaseProtectAgainstAllThree) {
  Editing e({"A"});
  e.editor.Objects[1][0] = u"dcr";
  for (char16_t letter : {u'D', u'C', u'R', u'd'}) EXPECT_TRUE(e.editor.IsProtected(1, letter));
  EXPECT_FALSE(e.editor.IsProtected(1, u'X'));
  e.click(1);
  e.box.answer({vek::kIdCancel});
  e.editor.DeleteObjects();
  EXPECT_EQ(e.editor.ObjectCount, 1);
  e.typeName("Other");
  e.editor.EnterChanges();
  EXPECT_EQ(e.names(), std::vector<std::string>{"A"});
  EXPECT_TRUE(e.box.sawText("Can not rename the Communication Channel A. It is protected."));
}

// Deleting from the last row up keeps the numbers of the rows still to come valid, since the rows
// behind a deleted one close up. Here the tool allows row 4 and refuses row 3: the deletion stops,
// A, B and C stay, and the closing 8 is sent all the same.
TEST(EditorDelete, TheToolIsToldPerObjectFromTheLastRowUpAndFalseStops) {
  Editing e({"A", "B", "C", "D"});
  e.editor.SelectAll();
  e.tool.answers[kNotifyDelete] = {kTrue, kFalse};
  e.editor.DeleteObjects();
  std::vector<int16_t> codes = e.tool.codes();
  EXPECT_EQ(codes, (std::vector<int16_t>{1, 1, 8}));
  EXPECT_EQ(std::vector<int>(e.tool.currents.begin(), e.tool.currents.begin() + 2), (std::vector<int>{4, 3}));
  EXPECT_EQ(e.names(), (std::vector<std::string>{"A", "B", "C"}));

  Editing all({"A", "B", "C"});
  all.editor.SelectAll();
  all.tool.answers.clear();
  all.editor.DeleteObjects();
  EXPECT_EQ(all.tool.codes(), (std::vector<int16_t>{1, 1, 1, 8}));
  EXPECT_EQ(std::vector<int>(all.tool.currents.begin(), all.tool.currents.begin() + 3), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(all.editor.ObjectCount, 0);
  EXPECT_EQ(all.view.entryCount(), 1);
  EXPECT_EQ(all.editor.SelectedCount, 0);
}

// With the focus in a text control, Delete is meant for the text and not for the object. The key
// is passed on to the control, the object stays, and the state turns to kChange.
TEST(EditorDelete, InATextControlTheKeyGoesToTheControl) {
  Editing e({"A"});
  e.click(1);
  e.view.setFocus(Focus::TextControl);
  e.editor.DeleteSelection();
  EXPECT_EQ(e.view.deleteKeys, 1);
  EXPECT_TRUE(e.view.deleteMenuEnabled);
  EXPECT_EQ(e.editor.ObjectCount, 1);
  EXPECT_EQ(e.editor.EditState, kChange);
}

// The search starts behind the current entry and wraps round, reaching the current entry last.
// That is the only match, so it is found again without a message.
TEST(EditorFind, FindNextFindsTheOnlyMatchAgainOnTheSecondPass) {
  Editing e({"Alpha", "Serial", "Gamma"});
  e.click(2);
  e.editor.FindText = u"serial";
  e.editor.FindNextObject();
  EXPECT_TRUE(e.box.shown().empty());
  EXPECT_EQ(e.view.listCurrent(), 2);
  EXPECT_EQ(e.editor.SelectedCount, 1);
  e.editor.FindText = u"xyz";
  e.editor.FindNextObject();
  EXPECT_EQ(e.texts(), std::vector<std::string>{"Can not find the text 'xyz '."});
}

// The text may match anywhere in a name, as et does in Beta. FindNextObject asks for a text as
// well when FindText is empty.
TEST(EditorFind, FindAsksForTheTextNearTheWindow) {
  Editing e({"Alpha", "Beta"});
  e.click(1);
  e.view.inputAnswers = {u"et"};
  e.editor.FindObject();
  ASSERT_EQ(e.view.inputs.size(), 1u);
  EXPECT_EQ(n(e.view.inputs[0].prompt), "Enter the text to find .");
  EXPECT_EQ(n(e.view.inputs[0].title), "Find");
  EXPECT_EQ(e.view.listCurrent(), 2);
  e.editor.FindText.clear();
  e.view.inputAnswers = {u""};
  e.editor.FindNextObject();
  EXPECT_EQ(e.view.inputs.size(), 2u);
}

// LikeMatch compares the whole text and ignores case: ? is one character, # one digit, * a run
// that may be empty. For "*1#*" the 1 in Com12 is followed by the digit 2, in Com1x by a letter,
// so the second fails. The unclosed "[abc" does not match a.
TEST(EditorFind, LikeRules) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"*1#*", "Com12", true}, {"*1#*", "Com1x", false}, {"[a-c]x", "bx", true},   {"[a-c]x", "dx", false},
      {"[a-c]x", "BX", true},  {"?", "a", true},         {"?", "ab", false},       {"?", "", false},
      {"*", "", true},         {"S*l", "SERIAL", true},  {"[!a]b", "ab", false},   {"[!a]b", "cb", true},
      {"#", "x", false},       {"[abc", "a", false},     {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LikeMatch(u(c.pattern), u(c.text)), c.match) << c.pattern << " " << c.text;
  Editing e({"Com12", "Other"});
  e.click(2);
  // As a pattern for the whole name 1# would not fit Com12, so the search must allow text on
  // either side. It starts from entry 2 and wraps to entry 1.
  e.editor.FindText = u"1#";
  e.editor.FindNextObject();
  EXPECT_EQ(e.view.listCurrent(), 1);
}

// While an object is being added, the typed name serves as the pattern and the matches become the
// selection. Selected holds -1 for a chosen row and 0 for the others.
TEST(EditorFind, FindWhileAddingSelectsEveryMatchingName) {
  Editing e({"Serial1", "Network", "serial2"});
  e.click(0);
  e.typeName("Ser*");
  ASSERT_EQ(e.editor.EditState, kAdd);
  e.editor.FindObject();
  EXPECT_EQ(e.editor.SelectedCount, 2);
  EXPECT_EQ(e.editor.Selected[1], -1);
  EXPECT_EQ(e.editor.Selected[3], -1);
  EXPECT_EQ(e.editor.Selected[2], 0);

  e.click(0);
  e.typeName("q*");
  e.editor.FindObject();
  EXPECT_TRUE(e.box.sawText("No Communication Channel matching 'q*' can be found."));
}

TEST(EditorDefinition, MissingSettingsAreReportedAndTheStartGoesOn) {
  vek::testkit::ScriptedMessageBox box{vek::kIdOk};
  HeadlessView view;
  view.deleteMenu = false;
  struct Careless : TestTool {
    void ToolDefine(Editor& e) override {
      // The base definition runs first, so that it can't fill the settings file again after it was
      // cleared. The missing delete menu gives the second message, and FormLoad still ends with a
      // usable, empty list.
      TestTool::ToolDefine(e);
      e.PrivateSettingsFile.clear();
    }
  } tool;
  Editor editor(tool, view);
  editor.FormLoad();
  const std::vector<std::string> expected = {"Internal Error: PrivateIniFile \xe4r inte tilldelad.",
                                             "Internal Error: MenuPtrDelete \xe4r inte tilldelad."};
  std::vector<std::string> texts;
  for (const auto& b : box.shown()) texts.push_back(b.text);
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(view.entryCount(), 1);
  EXPECT_EQ(n(view.enterCaption()), "New");

  box.clear();
  HeadlessView fixed;
  fixed.deleteMenu = false;
  struct Fixed : TestTool {
    void ToolDefine(Editor& e) override {
      TestTool::ToolDefine(e);
      // Fixed objects can't be deleted, so a missing delete menu is no error here.
      e.FixedObjects = kTrue;
    }
  } fixedTool;
  Editor fixedEditor(fixedTool, fixed);
  fixedEditor.FormLoad();
  EXPECT_TRUE(box.shown().empty());
}

// No answers are scripted, so the tool agrees to what it is told. Clicking the empty entry changes
// nothing; the typed name starts an add, and Enter sends kNotifyAdd, then the closing 8.
TEST(EditorModel, AToolAnsweringTrueEverywhereGetsTheDefaultBehaviour) {
  Editing e;
  EXPECT_EQ(e.editor.ObjectCount, 0);
  EXPECT_EQ(e.view.entryCount(), 1);
  e.click(0);
  EXPECT_EQ(e.editor.EditState, kShow);
  EXPECT_EQ(e.editor.SelectedCount, 0);
  e.typeName("First");
  e.editor.EnterChanges();
  EXPECT_EQ(e.names(), std::vector<std::string>{"First"});
  EXPECT_EQ(e.tool.codes(), (std::vector<int16_t>{4, 8}));
  EXPECT_EQ(e.tool.notified[0].first, kNotifyAdd);
  EXPECT_EQ(e.editor.CurrentObject, 1);
}

}  // namespace
