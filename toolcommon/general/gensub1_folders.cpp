// The general procedures of controller folders, file lists and window places.
#include "toolcommon/gensub1_folders.h"

#include <algorithm>
#include <cmath>

#include "platform/filesystem.h"
#include "toolcommon/gensub1.h"
#include "vekglib/text.h"

namespace vek::toolcommon::GenSub1 {

namespace {

// Folds only a to z; accented letters stay as they are, so names differing only in the case of
// such a letter count as different.
std::u16string upper(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
  return text;
}

std::u16string trimmedBlanks(const std::u16string& text) {
  const size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

// The platform gives the path in UTF-8, so it goes through the ANSI page to match the other texts
// here; a failed conversion gives an empty folder, which no file's folder then equals.
std::u16string currentFolder() {
  const char* ansi = VEKlibUTF8ToAnsi(platform::currentDirectory().c_str());
  return ansi ? fromAnsi(ansi) : std::u16string();
}

constexpr int32_t kRecordLength = 74;
constexpr int32_t kMaxEditorFiles = 30;

}  // namespace

// An empty token does not mean the end, since `""` gives one too; callers loop until the position
// is 0. For `a,b` the calls return a with position 3, b with position 4, then an empty token with
// position 0.
std::u16string GetNextToken(const std::u16string& text, int32_t& position) {
  if (position <= 0 || size_t(position) > text.size()) {
    position = 0;
    return {};
  }
  std::u16string token;
  bool started = false, quoted = false;
  while (size_t(position) <= text.size()) {
    const char16_t c = text[size_t(position - 1)];
    // Advancing before the test consumes the separator or closing quote, so the next call starts
    // behind it.
    ++position;
    if (c > 32 && c != u',') {
      if (c == u'"') {
        if (quoted) break;
        quoted = started = true;
        continue;
      }
      token += c;
      started = true;
    } else if (quoted) {
      // A quote left open ends with its line instead of swallowing the names on the lines after
      // it.
      if (c == u'\r') break;
      token += c;
    } else if (started) {
      break;
    }
  }
  return token;
}

std::u16string EditorFileList(const std::u16string& text) {
  std::u16string result;
  std::vector<std::u16string> taken;
  const std::u16string here = upper(currentFolder());
  int32_t position = 1;
  while (position != 0) {
    std::u16string token = GetNextToken(text, position);
    if (token.empty()) continue;
    const bool marked = token[0] == u'(';
    // The parenthesis comes off so that the folder can be compared, and goes back on before the
    // duplicate check; `(a.txt` and `a.txt` therefore count as two files.
    if (marked) token.erase(0, 1);
    std::u16string folder = DirPart(token);
    while (folder.size() > 1 && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
    std::u16string current = here;
    while (current.size() > 1 && (current.back() == u'\\' || current.back() == u'/')) current.pop_back();
    if (!folder.empty() && upper(folder) == current) token = FilePart(token);
    if (marked) token = u"(" + token;
    const std::u16string key = upper(token);
    // Duplicates are skipped before the limit is tested, so repeating a name when 30 are already
    // taken does no harm.
    if (std::find(taken.begin(), taken.end(), key) != taken.end()) continue;
    // This return bypasses the final trimming, so the blanks reach the caller; they hold no token.
    if (int32_t(taken.size()) == kMaxEditorFiles) return std::u16string(130, u' ');
    taken.push_back(key);
    result += u"\"" + token + u"\" ";
  }
  return trimmedBlanks(result);
}

void StartEditor(const std::u16string& text,
                 const std::function<bool(const std::u16string&, const std::u16string&)>& start) {
  const auto run = [&](const std::u16string& program, const std::u16string& arguments) {
    if (start)
      start(program, arguments);
    else
      StartApplication(program, arguments);
  };
  const std::u16string list = EditorFileList(text);
  std::u16string editor = u"Prod:\\System\\VEKedit.exe";
  bool oneStart = true;
  // One "(" anywhere in the list is enough to keep the fixed editor and a single start.
  if (list.find(u'(') == std::u16string::npos) {
    editor = trimmedBlanks(GetMorvaneSetting(u"Editor", u"Prod:\\System\\VEKedit.exe "));
    oneStart = IsYes(GetMorvaneSetting(u"EditorMultiLoad", u"Yes"));
  }
  if (oneStart) {
    run(editor, list);
    return;
  }
  int32_t position = 1;
  bool any = false;
  while (position != 0) {
    const std::u16string token = GetNextToken(list, position);
    if (token.empty()) continue;
    any = true;
    // GetNextToken removed the quotes; they are put back so that a name with blanks stays one
    // argument.
    run(editor, u"\"" + token + u"\"");
  }
  // A list without names still opens the editor once, with no file.
  if (!any) run(editor, {});
}

int32_t ByteAt(const std::u16string& text, int32_t position) {
  if (position < 1 || size_t(position) > text.size()) return 0;
  const std::string ansi = toAnsi(text.substr(size_t(position - 1), 1));
  // The unsigned cast keeps codes above 127 positive.
  return ansi.empty() ? 0 : int32_t(uint8_t(ansi[0]));
}

int32_t WordAt(const std::u16string& text, int32_t position) {
  // Bytes 44 and 1 give 44 + 256 = 300; a high byte beyond the text counts as 0.
  return ByteAt(text, position) + 256 * ByteAt(text, position + 1);
}

std::u16string OemFieldAt(const std::u16string& text, int32_t start, int32_t length) {
  if (start < 1 || size_t(start) > text.size() || length <= 0) return {};
  std::u16string field = text.substr(size_t(start - 1), size_t(length));
  while (!field.empty() && field.back() == u' ') field.pop_back();
  return OemToChar(field);
}

std::u16string ExtensionNoDot(const std::u16string& path) {
  std::u16string extension;
  if (!VEKlibDLL::GetExtension(path, extension)) return {};
  if (!extension.empty() && extension[0] == u'.') extension.erase(0, 1);
  return extension;
}

std::u16string ProgramVersionText(int32_t major, int32_t minor) {
  const std::string digits = std::to_string(minor < 0 ? -minor : minor);
  // Only the first digit of minor is shown, so 1 and 50 give "Version: 1.5"; the sign is dropped
  // beforehand so that it cannot be taken for that digit.
  return u"Version: " + fromAnsi(std::to_string(major)) + u"." + fromAnsi(digits.substr(0, 1));
}

bool ReadModuleRegister(const std::u16string& folder, std::vector<std::u16string>& names) {
  names.clear();
  const std::u16string path = PathJoin(folder, u"modules.dir");
  // Testing first lets a missing register fail silently, without the open message.
  if (!FileExists(path)) return false;
  const int16_t number = OpenRandomRead(path, kRecordLength);
  if (!number) return false;
  std::u16string record;
  // Record 1 is the header: its word at 11 must repeat the record length, and its word at 13
  // counts the records that follow.
  bool ok = GetRecord(number, 1, record) && WordAt(record, 11) == kRecordLength;
  if (ok) {
    const int32_t count = WordAt(record, 13);
    for (int32_t r = 2; r <= count + 1; ++r) {
      // A file shorter than its count ends the loop, yet the names read so far stand and the
      // result is still true.
      if (!GetRecord(number, r, record)) break;
      if (ByteAt(record, 1) == 1) names.push_back(OemFieldAt(record, 4, 11));
    }
  }
  CloseFile(number);
  return ok;
}

FormRect PlaceAtRandom(FormRect window, int32_t screenWidth, int32_t screenHeight, double r1, double r2) {
  // A window wider than the screen gets a negative left: with 100 twips too many and r1 0.5 it is
  // -50.
  window.left = int32_t(std::floor(r1 * double(screenWidth - window.width)));
  window.top = int32_t(std::floor(r2 * double(screenHeight - window.height)));
  return window;
}

FormRect ShowBesideOwner(const FormRect& owner, FormRect tool, int32_t screenWidth, int32_t screenHeight, double r1,
                         double r2) {
  const int32_t w = tool.width, h = tool.height;
  const int32_t roomLeft = owner.left;
  const int32_t roomRight = screenWidth - owner.left - owner.width;
  const int32_t roomAbove = owner.top;
  const int32_t roomBelow = screenHeight - owner.top - owner.height;
  // The free part of one axis beside the owner: before it when there is more room there.
  const auto beside = [](int32_t ownerStart, int32_t ownerSize, int32_t roomBefore, int32_t roomAfter, int32_t& start,
                         int32_t& size) {
    // Equal room on both sides goes to the side after the owner, right or below.
    if (roomBefore > roomAfter) {
      start = 0;
      size = roomBefore;
    } else {
      start = ownerStart + ownerSize;
      size = roomAfter;
    }
  };
  FormRect area;
  if (w > h && w > roomLeft && w > roomRight) {
    area.width = screenWidth;
    beside(owner.top, owner.height, roomAbove, roomBelow, area.top, area.height);
  } else {
    area.height = screenHeight;
    beside(owner.left, owner.width, roomLeft, roomRight, area.left, area.width);
  }
  // An owner at 1000, 4000 wide on a 15000 screen leaves 10000 free from 5000; a tool 3000 wide
  // with r1 0.5 lands at 5000 + 3500 = 8500. A tool too wide for the area goes to the screen edge
  // and may cover the owner.
  tool.left = area.width - w < 0 ? 0 : area.left + int32_t(std::floor(r1 * double(area.width - w)));
  tool.top = area.height - h < 0 ? 0 : area.top + int32_t(std::floor(r2 * double(area.height - h)));
  return tool;
}

}  // namespace vek::toolcommon::GenSub1
