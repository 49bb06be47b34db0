// The editor's clipboard transfer: objects as profile sections on the system clipboard, cut,
// paste, paste special and duplicate, the text-field branch, and "CopyFile" sections.
#include <algorithm>
#include <vector>

#include "platform/filesystem.h"
#include "toolcommon/editor.h"
#include "toolcommon/gensub1.h"
#include "vekglib/host_path.h"
#include "vekglib/locale.h"
#include "vekglib/messages.h"

namespace vek::toolcommon::editor {

namespace {

// Moves the editor's objects over the clipboard as profile text, one section named ClipboardTag
// for each object and one parameter for each filled column. Copying loads the selected objects one
// after another into EditBuffer and turns each into text; pasting reads the sections back into
// EditBuffer and inserts them as objects. Cut and duplicate start with a copy, and the tool is
// consulted through ToolNotify along the way. In a text field the same commands handle plain text.
// "CopyFile" sections make a paste copy files, once the user has agreed.
constexpr char16_t kNotPasted[] = u"The data in the clipboard Can not be pasted .";

bool same(const Text& a, const Text& b) { return locale::equal(toAnsi(a).c_str(), toAnsi(b).c_str()); }

Text decimal(long long value) {
  const std::string s = std::to_string(value);
  return Text(s.begin(), s.end());
}

// ToolNotify takes text, so a section handle travels as its decimal value. It is good only as long
// as the profile that holds the section.
Text handleText(VEKINTPHANDLE handle) { return decimal(static_cast<long long>(reinterpret_cast<intptr_t>(handle))); }

/// File-system wildcard matching: '*' any run, '?' one character, case ignored.
bool wildMatch(const std::string& p, size_t pi, const std::string& t, size_t ti) {
  while (pi < p.size()) {
    if (p[pi] == '*') {
      // Tries each possible length for '*', the empty run included. For "a*.ini" and "ab.ini" the
      // rest ".ini" fails against "b.ini" and then matches ".ini".
      for (size_t k = ti; k <= t.size(); ++k)
        if (wildMatch(p, pi + 1, t, k)) return true;
      return false;
    }
    // The name has run out while the pattern still wants a character. A trailing '*' was dealt
    // with above, so "a*" does match "a".
    if (ti == t.size()) return false;
    if (p[pi] != '?' &&
        locale::toLower(static_cast<unsigned char>(p[pi])) != locale::toLower(static_cast<unsigned char>(t[ti])))
      return false;
    ++pi, ++ti;
  }
  // The whole name must be used up: "a?" does not match "abc".
  return ti == t.size();
}

bool hasWildcard(const Text& path) { return path.find_first_of(u"*?") != Text::npos; }

bool endsWithSeparator(const Text& path) { return !path.empty() && (path.back() == u'\\' || path.back() == u'/'); }

/// A parameter of the section, false when it is missing.
bool param(VEKINTPHANDLE section, const Text& name, Text& value) {
  Text comment;
  VEKINTPPOS position = nullptr;
  // The returned position, not the text, tells a missing parameter from an empty one; readCopyFile
  // needs that difference for OverWrite.
  return VEKintpDLL::GetProfileParamByName(section, name, value, comment, {}, position, 0) != nullptr;
}

/// Puts the text on the clipboard, emptying it first; each step is tried `tries` times while
/// another program holds the clipboard.
bool putText(EditorView& view, const Text& text, int tries) {
  bool cleared = false;
  for (int i = 0; i < tries && !(cleared = view.clipboardClear()); ++i) view.processEvents();
  // Without a successful clear no text is set, so what the clipboard held is left alone.
  if (!cleared) return false;
  // Setting has its own count of tries, so one call can reach the clipboard up to twice `tries`
  // times.
  for (int i = 0; i < tries; ++i) {
    if (view.clipboardSetText(text)) return true;
    view.processEvents();
  }
  return false;
}

}  // namespace

// ---- headless clipboard

bool HeadlessView::clipboardClear() {
  ++clipboardTries;
  // clipboardBusy is the number of attempts still to fail, shared with clipboardSetText. With 1
  // and two tries, putText clears at the second attempt and then sets the text: three attempts
  // counted.
  if (clipboardBusy > 0) return --clipboardBusy, false;
  clipboard.clear();
  return true;
}

bool HeadlessView::clipboardSetText(const Text& text) {
  ++clipboardTries;
  if (clipboardBusy > 0) return --clipboardBusy, false;
  clipboard = text;
  return true;
}

bool HeadlessView::clipboardText(Text& text, Text& error) {
  if (!clipboardError.empty()) {
    error = clipboardError;
    return false;
  }
  text = clipboard;
  return true;
}

void HeadlessView::focusReplaceSelection(const Text& text) {
  if (!focused) return;
  // The grey state is taken off before the new text goes in, and the text replaces the field's
  // whole content.
  if (focused->grey()) focused->setGrey(false);
  focused->setText(text);
}

// ---- commands

void Editor::CopyCommand() {
  // The focus decides what is copied: objects, the selected text of a field, or the text of a
  // fixed list, which gets a single try.
  const Focus focus = view_.focus();
  if (focus == Focus::ObjectList || focus == Focus::Button || focus == Focus::OtherWindow) {
    CopyObjectsToClipboard();
  } else if (focus == Focus::TextControl) {
    putText(view_, view_.focusSelectedText(), ClipboardTries);
  } else if (view_.focusIsFixedList()) {
    putText(view_, view_.focusText(), 1);
  }
}

void Editor::CutCommand() {
  const Focus focus = view_.focus();
  if (focus == Focus::ObjectList || focus == Focus::Button || focus == Focus::OtherWindow) {
    CutObjects();
  } else if (focus == Focus::TextControl) {
    putText(view_, view_.focusSelectedText(), ClipboardTries);
    view_.deleteSelectedText();
    // The field's text was changed by the command, so the editor has to be told; a text control
    // without a field behind it needs no notice.
    if (FieldControl* field = view_.focusField()) AttributeChanged(field);
  }
}

// The mode matters for objects only: with 1 the user enters each name, with 2 the name the tool
// proposes is taken, and otherwise the pasted name stays.
void Editor::PasteCommand(int mode) {
  const Focus focus = view_.focus();
  if (focus != Focus::ObjectList && focus != Focus::Button && focus != Focus::OtherWindow) {
    Text text, error;
    view_.clipboardText(text, error);
    const Text head = u"[" + ClipboardTag + u"]";
    // Text that begins with the tag is pasted as objects even while a text field has the focus.
    // The length is compared first, so a shorter text counts as plain.
    if (!(text.size() >= head.size() && same(text.substr(0, head.size()), head))) {
      if (focus != Focus::TextControl || text.empty()) return;
      view_.focusReplaceSelection(text);
      if (FieldControl* field = view_.focusField()) AttributeChanged(field);
      return;
    }
  }
  // Has to come before PasteObjects, which overwrites EditBuffer and with it an edit still
  // pending.
  if (ConfirmPendingEdit()) return;
  PasteObjects(mode);
}

// Goes through the system clipboard, so its former content is replaced.
void Editor::DuplicateObjects() {
  if (!CopyObjectsToClipboard()) return;
  if (ConfirmPendingEdit()) return;
  PasteObjects(2);
}

// Works in two passes: an empty section is written as text and shown to the tool, then that text
// is read back, filled with the columns of EditBuffer and written again. The caller must have
// loaded the object into EditBuffer.
Text Editor::ObjectToClipboardText() {
  VEKINTPHANDLE profile = VEKintpNewProfileIntpHandle("ClipBoard", 0, 0, "");
  VEKINTPHANDLE empty =
      VEKintpNewProfileSectionHandle(toAnsi(ClipboardTag).c_str(), VEKintpGetUndefinedAttr(), 0, 0, "");
  // Once inserted, the section belongs to the profile and is deleted with it; if inserting fails,
  // it has to be deleted here.
  if (!VEKintpInsertIntpHandleLast(profile, empty)) VEKintpDeleteIntpHandle(&empty);
  Text text = VEKintpDLL::WriteToString(profile);
  VEKintpDeleteIntpHandle(&profile);
  tool_.ToolNotify(kNotifyCopyText, text);

  uint32_t status = 0;
  VEKintpReadProfileStringExW(text.c_str(), &profile, nullptr, 0, &status, u"ClipBoard", nullptr);
  // Text that yields no profile is returned as it stands, without columns.
  if (!profile) return text;
  Text comment;
  VEKINTPPOS position = nullptr;
  VEKINTPHANDLE section = VEKintpDLL::GetProfileSectionByName(profile, ClipboardTag, comment, position, 0);
  if (section) {
    Text handle = handleText(section);
    // With kFalse from the tool the columns are not added here.
    if (tool_.ToolNotify(kNotifyCopySection, handle) != kFalse) {
      const Text none = VEKintpDLL::GetUndefinedAttr();
      // Empty fields are left out; when pasting, the undefined attribute is the default for a
      // missing column.
      for (size_t f = 1; f < size_t(FieldCount) && f < EditBuffer.size(); ++f) {
        // A field without a column key would become a parameter without a name.
        if (EditBuffer[f].empty() || f >= ColumnKeys.size() || ColumnKeys[f].empty()) continue;
        VEKintpInsertIntpObjectLast(
            section, VEKintpNewProfileParamExW(ColumnKeys[f].c_str(), EditBuffer[f].c_str(), none.c_str(), nullptr));
      }
    }
  }
  text = VEKintpDLL::WriteToString(profile);
  VEKintpDeleteIntpHandle(&profile);
  return text;
}

bool Editor::CopyObjectsToClipboard() {
  if (CheckSelection(1) == 0) return false;
  // The earlier busy state is put back at the end, as the caller may have set it already.
  const bool wasBusy = view_.busy();
  view_.setBusy(true);
  putText(view_, {}, ClipboardTries);
  BeginProgress();
  Text text;
  int count = 0;
  // Objects count from 1; PasteObjects uses entry 0 as the blank record for new ones.
  for (int r = 1; r <= ObjectCount; ++r) {
    if (!Selected[size_t(r)]) continue;
    ++count;
    // Progress is shown for objects 1, 11, 21 and so on, and only with more than 100 selected. At
    // object 51 of 250 it reads 20%.
    if (count % 10 == 1 && SelectedCount > 100 &&
        !ShowProgress(u"Copying: " + decimal(count * 100LL / SelectedCount) + u"% done."))
      break;
    // Fills EditBuffer, from which the next call builds the section, so the order matters.
    LoadEditRecord(r);
    text += ObjectToClipboardText();
  }
  putText(view_, text, ClipboardTries);
  EndProgress();
  view_.setBusy(wasBusy);
  return true;
}

void Editor::CutObjects() {
  // A false answer means that nothing was selected for copying, and then nothing is removed.
  if (!CopyObjectsToClipboard()) return;
  RemoveSelectedObjects(u"cut", kNotifyCut);
}

namespace {

/// One "CopyFile" section's files: what it copies, or the message that refuses it.
struct FileCopy {
  Text source, destination;
  int32_t flags = 0;
  // Empty lets the copy go ahead, "-" ends the paste silently, and other text is shown before the
  // paste ends.
  Text refusal;
};

FileCopy readCopyFile(VEKINTPHANDLE section) {
  FileCopy copy;
  Text overwrite;
  // All three parameters must be present, but OverWrite may be empty and then counts as IFNEWER.
  if (!param(section, u"Source", copy.source) || !param(section, u"Destination", copy.destination) ||
      !param(section, u"OverWrite", overwrite)) {
    copy.refusal = u"-";  // a missing parameter ends the paste without a message
    return copy;
  }
  if (same(overwrite, u"YES")) {
    copy.flags = GenSub1::kCopyDeleteFirst;
  } else if (same(overwrite, u"NO")) {
    copy.flags = GenSub1::kCopyLeave;
  } else if (same(overwrite, u"IFNEWER") || overwrite.empty()) {
    copy.flags = GenSub1::kCopyDeleteFirst | GenSub1::kCopyIfNewer;
  } else {
    copy.refusal = u"Can not understand parameter setting 'OverWrite = " + overwrite + u"'.";
  }
  // runCopyFile appends each file name directly to the destination: without the separator "C:\out"
  // and "a.ini" would become "C:\outa.ini".
  if (copy.refusal.empty() && hasWildcard(copy.source) && !endsWithSeparator(copy.destination))
    copy.refusal = u"Can not copy the files '" + copy.source + u" to '" + copy.destination +
                   u"'. The destination must be a folder, and end with a '\\' character!";
  return copy;
}

/// Carries out the copy; false ends the paste.
bool runCopyFile(const FileCopy& copy) {
  const Text destination = GenSub1::TranslatePath(copy.destination);
  const Text source = GenSub1::TranslatePath(copy.source);
  Text error;
  if (!hasWildcard(copy.source)) {
    // A destination that ends with a separator is a folder and takes over the file name of the
    // source; otherwise it names the target file itself.
    const Text target = endsWithSeparator(destination) ? destination + GenSub1::FilePart(source) : destination;
    int32_t flags = copy.flags;
    GenSub1::CopyFileWithPrompt(source, target, flags, error);
    return true;
  }
  const Text folder = GenSub1::DirPart(source);
  const std::string pattern = toAnsi(GenSub1::FilePart(source));
  std::vector<std::string> names;
  platform::listDirectory(files::toHostPath(toAnsi(folder)), names);
  // Sorted, so the files are copied in name order, whatever order the directory listing has.
  std::sort(names.begin(), names.end());
  for (const std::string& file : names) {
    if (!wildMatch(pattern, 0, file, 0)) continue;
    // Each file starts from the section's flags, so a change made during one copy does not reach
    // the next.
    int32_t flags = copy.flags;
    const Text name = fromAnsi(file);
    if (!GenSub1::CopyFileWithPrompt(GenSub1::PathJoin(folder, name), destination + name, flags, error)) return false;
  }
  return true;
}

}  // namespace

void Editor::PasteObjects(int mode) {
  Text text, error;
  if (!view_.clipboardText(text, error)) {
    GenSub1::ShowMessage(error);
    return;
  }
  VEKINTPHANDLE profile = nullptr;
  uint32_t status = 0;
  const int32_t read = VEKintpReadProfileStringExW(text.c_str(), &profile, nullptr, 0, &status, u"ClipBoard", nullptr);
  // Success is -1 together with a profile. A profile that came with another result still has to be
  // deleted before leaving.
  if (read != -1 || !profile) {
    if (profile) VEKintpDeleteIntpHandle(&profile);
    GenSub1::ShowMessage(kNotPasted);
    return;
  }
  const bool wasBusy = view_.busy();
  view_.setBusy(true);
  BeginProgress();
  CurrentObject = 0;
  const int sections = VEKintpGetIntpHandleSize(profile);
  bool foreignAccepted = false;
  bool first = true;
  bool filesConfirmed = false;
  Text fileList;
  VEKINTPPOS position = nullptr;
  {
    // The files the paste would copy, from a reading of its own.
    VEKINTPHANDLE scan = nullptr;
    // A separate reading leaves the position of the main loop untouched. The list is complete
    // before the first section is handled, so the question names all the copies and not just the
    // next one.
    VEKintpReadProfileStringExW(text.c_str(), &scan, nullptr, 0, &status, u"ClipBoard", nullptr);
    Text sectionName, comment;
    VEKINTPPOS at = nullptr;
    while (VEKINTPHANDLE s = scan ? VEKintpDLL::GetNextProfileSection(scan, sectionName, comment, at) : nullptr) {
      if (!same(sectionName, u"CopyFile")) continue;
      Text from, to;
      param(s, u"Source", from);
      param(s, u"Destination", to);
      fileList += u"\r\n" + from + u" -> " + to;
    }
    if (scan) VEKintpDeleteIntpHandle(&scan);
  }
  for (int i = 1;; ++i) {
    // Shown at sections 1, 7, 13 and so on, and only with more than 40 of them. At section 25 of
    // 50 it reads 50%.
    if (i % 6 == 1 && sections > 40 && !ShowProgress(u"Pasteing: " + decimal(i * 100LL / sections) + u"% done.")) break;
    Text sectionName, comment;
    VEKINTPHANDLE section = VEKintpDLL::GetNextProfileSection(profile, sectionName, comment, position);
    if (!section) break;
    if (same(sectionName, u"CopyFile")) {
      const FileCopy copy = readCopyFile(section);
      if (!copy.refusal.empty()) {
        if (copy.refusal != u"-") GenSub1::ShowMessage(copy.refusal);
        // Ends the loop but not the method: the steps after the loop still have to restore the
        // list and the busy state.
        break;
      }
      // Asked once, at the first such section. Objects pasted before it stay, even if the user
      // says no.
      if (!filesConfirmed) {
        // Any program can put such sections on the clipboard: the user sees every copy first.
        if (VEKmsgPutWithPrompt(
                toAnsi(u"The clipboard asks to copy these files:" + fileList + u"\r\n\r\nDo you wish to copy them?")
                    .c_str(),
                0, "", GenSub1::kStyleYesNo | GenSub1::kSecondDefault) != GenSub1::kYes)
          break;
        filesConfirmed = true;
      }
      if (!runCopyFile(copy)) break;
      continue;
    }
    if (!same(sectionName, ClipboardTag) && !foreignAccepted) {
      Text named = sectionName;
      // The answer -1 ends the paste with a message and 0 without one; 1 accepts this and all
      // later foreign sections, and other values accept this one only, so the tool is asked again
      // at the next.
      const int16_t answer = tool_.ToolNotify(kNotifyForeignSection, named);
      if (answer == -1) {
        GenSub1::ShowMessage(kNotPasted);
        break;
      }
      if (answer == 0) break;
      if (answer == 1) foreignAccepted = true;
    }
    // Waits for the first object section, so a paste that ends earlier leaves the selection as it
    // was.
    if (first) {
      view_.setBusy(true);
      view_.listSetRedraw(false);
      ClearSelection();
      first = false;
    }
    // Each section starts from the blank record, so no value of the previous object is carried
    // over.
    EditBuffer = Objects[0];
    Text handle = handleText(section);
    if (tool_.ToolNotify(kNotifyPasteSection, handle) != kFalse) {
      for (size_t f = 1; f < size_t(FieldCount) && f < EditBuffer.size(); ++f) {
        if (f >= ColumnKeys.size() || ColumnKeys[f].empty()) continue;
        Text value, c;
        VEKINTPPOS p = nullptr;
        VEKintpDLL::GetProfileParamByName(section, ColumnKeys[f], value, c, VEKintpDLL::GetUndefinedAttr(), p, 0);
        EditBuffer[f] = value;
      }
    }
    if (mode == 1) {
      // Saved before the tool proposes a name, since the proposal may replace the field and the
      // prompt shows both.
      const Text original = EditBuffer[size_t(NameField)];
      notify(kNotifyProposeName);
      const FormRect window = view_.mainWindowRect();
      const Text answer = view_.inputBox(u"Enter a new " + word() + u" name.\r\n\r\n(Original name: " + original + u")",
                                         u"Paste Special", EditBuffer[size_t(NameField)],
                                         window.left + GenSub1::kPlacementLeft, window.top + GenSub1::kNearTop);
      // An empty answer ends the whole paste, not just this object; those already inserted stay.
      if (answer.empty()) break;
      EditBuffer[size_t(NameField)] = answer;
    } else if (mode == 2) {
      notify(kNotifyProposeName);
    }
    // An object the tool rejects is skipped and the next section follows, whereas a 0 from
    // CheckNewName ends the paste.
    if (!tool_.ToolValidate(0)) continue;
    const int at = CheckNewName();
    if (at == 0) break;
    // Set before the tool is asked, so CurrentObject already names the new row; a refusal ends the
    // paste before anything is inserted there.
    CurrentObject = int16_t(at);
    if (!notify(kNotifyPaste, EditBuffer[size_t(NameField)])) break;
    InsertObject(at);
    SelectObject(at);
  }
  // Each break of the loop arrives here, so this is the one place that frees the profile and
  // undoes the busy state, the progress display and the halted redraw.
  VEKintpDeleteIntpHandle(&profile);
  const int current = view_.listCurrent();
  // Makes sure the list's current row is also marked; a negative value means that there is no
  // current row.
  if (current >= 0 && !view_.listMarked(current)) SelectObject(current);
  view_.listSetRedraw(true);
  takeMarks();
  ShowSelection();
  notify(kNotifyListChanged);
  EndProgress();
  view_.setBusy(wasBusy);
}

}  // namespace vek::toolcommon::editor
