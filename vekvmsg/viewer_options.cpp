// The viewer's options in its buffer's section of "VEKVMsg.Ini", the option dialog's checks, the
// window's commands and the text export.
#include <cmath>
#include <system_error>

#include "platform/program_start.h"
#include "platform/whole_file.h"
#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/host_path.h"
#include "vekglib/intp_api.h"
#include "vekglib/locale.h"
#include "vekglib/messages.h"
#include "vekglib/tsa.h"
#include "vekglib/virtual_drives.h"
#include "vekglib/vmsg.h"
#include "viewer_sub.h"

namespace vek::vekvmsg {

using toolcommon::fromAnsi;
using toolcommon::toAnsi;
namespace GenSub1 = toolcommon::GenSub1;

namespace {

constexpr uint32_t kSilent = 0x80000000u;
constexpr uint32_t kClientAttributes = 0x20000000u;

std::u16string upper(const std::u16string& text) {
  std::string narrow = toAnsi(text);
  vek::locale::upperInPlace(narrow.data());
  return fromAnsi(narrow);
}

// Kept in upper case, since ListIndexFromWord compares against an upper-cased word, and in the
// order of categoryItems(), because the same index picks an entry in both.
const char16_t* const kWords[4] = {u"INFORMATION", u"WARNING", u"ERROR", u"CRITICAL ERROR"};

// The conversion's status is not looked at; valid comes from VEKTimeLenValid on the resulting
// length, so a caller has to test it before using the value.
int32_t timeLength(const std::u16string& text, bool& valid) {
  int32_t len = 0, status = 0;
  VEKIntTextToTimeLen(toAnsi(text).c_str(), &len, 0, 0, &status);
  valid = VEKTimeLenValid(len) != 0;
  return len;
}

std::string ansiLines(const std::u16string& text) { return toAnsi(text); }

}  // namespace

// An index here is a place in the dialog's list and not a category code, so callers get from one
// to the other by way of the word. A word that is not in the list gives 0, which is information.
int ListIndexFromWord(const std::u16string& word) {
  const std::u16string w = upper(word);
  for (int i = 0; i < 4; ++i)
    if (w == kWords[i]) return i;
  return 0;
}

std::u16string WordFromListIndex(int index) { return (index >= 0 && index < 4) ? kWords[index] : kWords[0]; }

// Letter case does not matter. An unknown or empty word counts as an error here, unlike in
// ListIndexFromWord, where it falls to information.
int16_t CategoryFromWord(const std::u16string& word) {
  const std::u16string w = upper(word);
  if (w == u"INFORMATION") return kInformation;
  if (w == u"WARNING") return kWarning;
  if (w == u"CRITICAL ERROR") return kCritical;
  return kError;
}

std::u16string WordFromCategory(int16_t category) {
  switch (category) {
    case kWarning: return u"WARNING";
    case kInformation: return u"INFORMATION";
    case kCritical: return u"CRITICAL ERROR";
    default: return u"ERROR";
  }
}

const std::vector<std::u16string>& categoryItems() {
  static const std::vector<std::u16string> items{u"Information", u"Warning", u"Error", u"Critical Error"};
  return items;
}
const std::vector<std::u16string>& timeFormatItems() {
  static const std::vector<std::u16string> items{u"Time only", u"Time and Date"};
  return items;
}
const std::vector<std::u16string>& intervalItems() {
  static const std::vector<std::u16string> items{u"1 min", u"5 min", u"10 min", u"15 min", u"30 min", u"1 h"};
  return items;
}
const std::vector<std::u16string>& deletionItems() {
  static const std::vector<std::u16string> items{u"1 d", u"3 d", u"1 w", u"2 w", u"1 m",
                                                 u"3 m", u"6 m", u"1 y", u"3 y"};
  return items;
}

// Empty text and text that begins with "(default", in whatever case, pass without a range check
// and stay as typed. Other text is replaced by its normal form, but only when it is accepted; a
// refused text keeps its value.
bool CheckTimeLength(std::u16string& text, const std::u16string& defaultUnit, const std::u16string& lower,
                     const std::u16string& upperBound) {
  if (text.empty() || upper(text.substr(0, 8)) == u"(DEFAULT") return true;
  bool valid = false, lowValid = false, highValid = false;
  // The default unit is added to whatever was typed, so a bare 1 with the unit h is read from "1
  // h" and just meets an upper bound of 1 h, as both bounds are inclusive.
  const int32_t len = timeLength(text + u" " + defaultUnit, valid);
  const int32_t low = timeLength(lower, lowValid);
  const int32_t high = timeLength(upperBound, highValid);
  if (!valid || len < low || len > high) return false;
  const char* normal = nullptr;
  int32_t status = 0;
  VEKTimeLenToIntText(&normal, len, 0, &status);
  text = toolcommon::Morvane::CStringToStr(normal);
  return true;
}

void VEKviewMessageSub::InitOptionLists() { options_.caption = u"Options (" + title_ + u")"; }

// Needs the private file and section for its settings and the registered view for clientNames(),
// so ViewerStartUp calls it after both are in place.
void VEKviewMessageSub::LoadOptions() {
  OptionsForm& o = options_;
  o.popUpIndex = ListIndexFromWord(GenSub1::GetPrivateSetting(u"AutoStartCategory", u"Error"));
  o.soundIndex = ListIndexFromWord(GenSub1::GetPrivateSetting(u"SoundCategory", u"Error"));
  // The category is taken from the list entry that was picked, not from the stored word, so an
  // unknown word in the file becomes information in the dialog and in the viewer alike.
  soundCategory_ = CategoryFromWord(categoryItems()[size_t(o.soundIndex)]);
  popUpCategory_ = CategoryFromWord(categoryItems()[size_t(o.popUpIndex)]);
  // A stored time-out that is no number, or whose seconds do not fit 16 bits, gives 6 ticks.
  int16_t ticks = 6;
  // The limit keeps ticks * 10 within 16 bits, which SaveOptions needs to read the text back: 3276
  // shows as 32760, while 3277 would show as 32770 and be refused there.
  if (!readShort(GenSub1::GetPrivateSetting(u"TimeOut", u"6"), ticks) || ticks > 3276 || ticks < -3276) ticks = 6;
  timeOut_ = ticks;
  // The dialog shows seconds, ten for each stored tick: 6 becomes "60", and SaveOptions divides by
  // ten again.
  o.timeOutText = fromAnsi(std::to_string(int(ticks) * 10));
  const std::u16string format = GenSub1::GetPrivateSetting(u"TimeFormat", u"Time Only");
  o.timeFormatIndex = upper(format) == u"TIME AND DATE" ? 1 : 0;
  dateAndTime_ = o.timeFormatIndex == 1;
  o.saveState = GenSub1::YesNoValue(GenSub1::GetPrivateSetting(u"SaveMessages", u"No"));
  const std::vector<std::u16string> names = clientNames();
  // The order errors, warnings, information is that of the view filters too, and SaveOptions
  // relies on it when it writes the three entries by number.
  static const char16_t* const keys[3] = {u"SaveErrors", u"SaveWarnings", u"SaveInfo"};
  for (size_t i = 0; i < 3; ++i) {
    o.saveFilterItems[i] = names;
    o.saveFilter[i] = GenSub1::GetPrivateSetting(keys[i], u"All");
  }
  o.interval = GenSub1::GetPrivateSetting(u"SaveTimePerFile", u"1 h");
  o.deletion = GenSub1::GetPrivateSetting(u"SaveDeleteTime", u"1 m");
}

// The three typed values are checked before anything is stored, so a refused entry leaves the file
// and the viewer's working values as they were.
bool VEKviewMessageSub::SaveOptions() {
  OptionsForm& o = options_;
  int16_t t = 0;
  // Zero is accepted and turns the pause off. 60 is stored as 6 ticks; 65 is refused because it is
  // no whole number of ticks.
  if (!readShort(o.timeOutText, t) || t < 0 || t % 10 != 0) {
    VEKmsgPut("The The scroll lock time-out must be a factor of 10 seconds.", kClientAttributes | kError);
    return false;
  }
  // The checks work on copies, as CheckTimeLength rewrites its argument; the form receives the
  // normalised texts only after both have passed.
  std::u16string interval = o.interval;
  if (!CheckTimeLength(interval, u"h", u"1 min", u"1 h")) {
    GenSub1::ShowMessage(u"The 'Interval to start a new file' must be in the range '1 min' to '1 h'.");
    return false;
  }
  std::u16string deletion = o.deletion;
  if (!CheckTimeLength(deletion, u"m", u"1 d", u"10 y")) {
    GenSub1::ShowMessage(u"The setting 'Delete files older than' must be in the range '1 d' to '10 y'.");
    return false;
  }
  const std::string file = "VEKVMsg.Ini";
  const std::string section = toAnsi(section_);
  timeOut_ = int16_t(t / 10);
  VEKintpSetProfileInt(file.c_str(), section.c_str(), "TimeOut", timeOut_, kSilent);
  GenSub1::SetPrivateSetting(u"AutoStartCategory", WordFromListIndex(o.popUpIndex));
  soundCategory_ = CategoryFromWord(WordFromListIndex(o.soundIndex));
  GenSub1::SetPrivateSetting(u"SoundCategory", WordFromCategory(soundCategory_));
  popUpCategory_ = CategoryFromWord(WordFromListIndex(o.popUpIndex));
  GenSub1::SetPrivateSetting(u"TimeFormat", timeFormatItems()[o.timeFormatIndex == 1 ? 1 : 0]);
  dateAndTime_ = o.timeFormatIndex == 1;
  GenSub1::SetPrivateSetting(u"SaveMessages", GenSub1::TriStateText(o.saveState));
  GenSub1::SetPrivateSetting(u"SaveInfo", o.saveFilter[2]);
  GenSub1::SetPrivateSetting(u"SaveWarnings", o.saveFilter[1]);
  GenSub1::SetPrivateSetting(u"SaveErrors", o.saveFilter[0]);
  o.interval = interval;
  o.deletion = deletion;
  GenSub1::SetPrivateSetting(u"SaveTimePerFile", interval);
  GenSub1::SetPrivateSetting(u"SaveDeleteTime", deletion);
  // Follows the writes, so that the view is told to refresh once the new values have been set.
  if (view_) VEKVMsgRefreshIniSettings(view_);
  // Without a time-out PauseTick does nothing, so a pause still in force would not run out;
  // SetPause clears it in this case.
  if (timeOut_ <= 0) SetPause(false);
  return true;
}

bool VEKviewMessageSub::ViewLogFolder() {
  const std::u16string folder = toolcommon::VEKlibDLL::TransVirtDrive(u"Machine:\\VEKlogFiles", 0);
  unsigned pid = 0;
  return !platform::openWithDesktop(vek::files::toHostPath(toAnsi(folder)), "", pid);
}

// ---- the window's commands

void VEKviewMessageSub::ArrangeList() {
  if (window_.isMinimised()) return;
  const int32_t height = window_.clientHeight() - window_.listTop();
  const int32_t width = window_.clientWidth();
  int32_t listHeight = window_.listHeight();
  // Below 500 the list keeps its height and only its width follows the window.
  if (height >= 500) listHeight = height;
  window_.setListGeometry(listHeight, width);
  if (window_.isVisible()) {
    int32_t left = 0, top = 0, w = 0, h = 0;
    window_.windowRect(left, top, w, h);
    GenSub1::SetPrivateSetting(u"WindowWidth", fromAnsi(std::to_string(w)));
    GenSub1::SetPrivateSetting(u"WindowHeight", fromAnsi(std::to_string(h)));
  }
  // An estimate of the rows that fit, less three: a list 5000 high with a header row of 225 gives
  // 5000 / 250 - 3 = 17.
  const double rows = double(listHeight) / double(window_.headerRowHeight() + 25) - 3;
  int s = int(std::lround(rows));
  // AddMessageRow enlarges the grid by this many rows at a time, so the number must stay above
  // zero. A list of 1000 with the same header gives 1 and is raised to 4.
  if (s < 4) s = 4;
  if (s > 32767) s = 32767;
  screenful_ = s;
  ScrollToEnd();
  SetAlwaysOnTop(alwaysOnTop_);
}

// Applies the state without storing it, so start-up and ArrangeList can call it freely;
// ToggleAlwaysOnTop does the writing.
void VEKviewMessageSub::SetAlwaysOnTop(bool on) {
  alwaysOnTop_ = on;
  window_.setAlwaysOnTop(on);
}

void VEKviewMessageSub::ToggleAlwaysOnTop() {
  SetAlwaysOnTop(!alwaysOnTop_);
  VEKintpSetProfileLogic("VEKVMsg.Ini", toAnsi(section_).c_str(), "AlwaysOnTop", alwaysOnTop_ ? -1 : 0, kSilent);
}

std::u16string VEKviewMessageSub::RowText(int row) const {
  if (row < 0 || size_t(row) >= grid_.size()) return {};
  const GridRow& r = grid_[size_t(row)];
  std::u16string line;
  for (size_t c = 0; c < 6; ++c) {
    std::u16string cell = r.cells[c];
    // Only the message text has its line breaks replaced. Two spaces for two characters keep the
    // length, so the search can go on at p + 2.
    if (c == 1) {
      for (size_t p = cell.find(u"\r\n"); p != std::u16string::npos; p = cell.find(u"\r\n", p + 2))
        cell.replace(p, 2, u"  ");
    }
    if (c) line += u'\t';
    line += cell;
  }
  return line + u"\r\n";
}

void VEKviewMessageSub::CopySelection() {
  int a = window_.currentRow(), b = window_.selectionEndRow();
  if (a > b) std::swap(a, b);
  // Cuts off the header and the end marker: with 5 messages, rows 4 to 6 give 4 and 5, while the
  // marker alone gives 6 to 5, an empty run that ends in the beep.
  a = std::max(a, 1);
  b = std::min(b, rowCount_);
  std::u16string text;
  for (int r = a; r <= b; ++r) text += RowText(r);
  if (text.empty()) {
    window_.beep();
    return;
  }
  window_.setClipboard(text);
}

void VEKviewMessageSub::CopyAll() {
  if (rowCount_ <= 0) {
    window_.beep();
    return;
  }
  window_.waitCursor(true);
  std::u16string text = RowText(0);
  for (int r = 1; r <= rowCount_; ++r) text += RowText(r);
  window_.setClipboard(text);
  window_.waitCursor(false);
}

// The folder comes back without closing slashes, since exportHostPath adds its own; the loops stop
// at one character so that a bare "/" is kept.
std::string VEKviewMessageSub::dumpFolder() {
  std::string mapped = vek::files::toHostPath("C:\\");
  if (mapped.rfind("/C:", 0) != 0 && mapped.rfind("/c:", 0) != 0) {
    while (mapped.size() > 1 && mapped.back() == '/') mapped.pop_back();
    return mapped;
  }
  std::string user = vek::files::toHostPath(toAnsi(toolcommon::VEKlibDLL::TransVirtDrive(u"CurrentUser:\\", 0)));
  while (user.size() > 1 && user.back() == '/') user.pop_back();
  return user;
}

namespace {

// The host path of an export file: "c:\" stands for the dump folder when the drive map has no C:.
std::string exportHostPath(const std::u16string& path) {
  const std::string narrow = toAnsi(path);
  if (narrow.size() >= 3 && (narrow[0] == 'c' || narrow[0] == 'C') && narrow[1] == ':' &&
      (narrow[2] == '\\' || narrow[2] == '/')) {
    // "c:\logs\a.txt" leaves "logs/a.txt", which then goes below the dump folder.
    std::string rest = narrow.substr(3);
    for (char& c : rest)
      if (c == '\\') c = '/';
    return VEKviewMessageSub::dumpFolder() + "/" + rest;
  }
  return vek::files::toHostPath(narrow);
}

}  // namespace

// With no messages the file is still written, but empty and without the header row. A failure is
// reported as an error message to the buffer this viewer shows.
bool VEKviewMessageSub::writeExportFile(const std::u16string& path) {
  std::string content;
  if (rowCount_ > 0) {
    content += ansiLines(RowText(0));
    for (int r = 1; r <= rowCount_; ++r) content += ansiLines(RowText(r));
  }
  const std::string host = exportHostPath(path);
  const std::error_code error = platform::writeWholeFile(host, content, 0600);
  if (!error) return true;
  VEKmsgPut(toAnsi(u"The message list could not be written to \"" + path + u"\": " + fromAnsi(error.message()) + u".")
                .c_str(),
            kClientAttributes | 0x40000000u | (uint32_t(buffer_) << 4) | kError);
  return false;
}

void VEKviewMessageSub::DumpToFile() {
  ++dumpCounter_;
  // The number is padded to four digits and wraps, so 7 gives "0007" and 10000 gives "0000". The
  // remainder also keeps the count of zeros from going below nought.
  std::string digits = std::to_string(dumpCounter_ % 10000);
  digits.insert(0, 4 - digits.size(), '0');
  lastExport_ = u"c:\\Msg" + fromAnsi(digits) + u".Txt";
  window_.waitCursor(true);
  writeExportFile(lastExport_);
  window_.waitCursor(false);
}

void VEKviewMessageSub::SaveAs() {
  std::u16string folder, file;
  if (!lastExport_.empty()) {
    file = GenSub1::FilePart(lastExport_);
    // The dialog gets the host folder that belongs to the last export path, so a name on "c:\"
    // opens where exportHostPath would put it.
    const std::string host = exportHostPath(lastExport_);
    const size_t slash = host.rfind('/');
    folder = fromAnsi(slash == std::string::npos ? std::string() : host.substr(0, slash));
  }
  std::u16string chosen;
  // Cancelling leaves lastExport_ as it was, so the next call offers the same name.
  if (!window_.chooseSaveFile(folder, file, chosen)) return;
  lastExport_ = chosen;
  window_.waitCursor(true);
  writeExportFile(lastExport_);
  window_.waitCursor(false);
}

}  // namespace vek::vekvmsg
