// The message viewer's logic: start-up, the view's filters, the list and its pause, the grave
// messages' sound and pop-up, the end.
#include "viewer_sub.h"

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "toolcommon/gensub1.h"
#include "toolcommon/wrappers.h"
#include "vekglib/intp_api.h"
#include "vekglib/locale.h"
#include "vekglib/messages.h"
#include "vekglib/tsa.h"
#include "vekglib/vmsg.h"

namespace vek::vekvmsg {

using toolcommon::fromAnsi;
using toolcommon::toAnsi;
namespace GenSub1 = toolcommon::GenSub1;

namespace {

constexpr uint32_t kSilent = 0x80000000u;
constexpr uint32_t kClientAttributes = 0x20000000u;
constexpr uint32_t kToBuffer = 0x40000000u;
// Compared with the size of the grid, which counts the header, the end marker and spare rows
// besides the messages.
constexpr int kGridLimit = 1000;
constexpr int32_t kRowGap = 25;
const char16_t* const kEndRow = u"--- End of message list ---";
// Keys, defaults and headers share one column order, which AddMessageRow follows when it fills the
// cells of a row.
const char16_t* const kColumnKeys[6] = {u"ColWidthCategory", u"ColWidthText", u"ColWidthApp",
                                        u"ColWidthEvent",    u"ColWidthTime", u"ColWidthFrom"};
const char16_t* const kColumnDefaults[6] = {u"250", u"4405", u"1110", u"2140", u"1110", u"1110"};
const char16_t* const kHeaders[6] = {u"C", u"Text", u"Application", u"Event", u"Time", u"From"};

bool sameText(const std::u16string& a, const std::u16string& b) {
  return vek::locale::equal(toAnsi(a).c_str(), toAnsi(b).c_str());
}

std::u16string trim(const std::u16string& text) {
  size_t a = 0, b = text.size();
  while (a < b && (text[a] == u' ' || text[a] == u'\t')) ++a;
  while (b > a && (text[b - 1] == u' ' || text[b - 1] == u'\t')) --b;
  return text.substr(a, b - a);
}

// A text that reads as a number in whole, taken to the nearest whole number (a half to even).
bool readNumber(const std::u16string& text, double& out) {
  // The whole text must be used up, so "12x" is refused, as are blanks alone and infinite values.
  // nearbyint follows the current rounding mode, which is therefore set for the call and then put
  // back: 2.5 gives 2 and 3.5 gives 4.
  const std::string narrow = toAnsi(trim(text));
  if (narrow.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(narrow.c_str(), &end);
  if (end == narrow.c_str() || *end || !std::isfinite(value)) return false;
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  out = std::nearbyint(value);
  std::fesetround(saved);
  return true;
}

// The callback gets no viewer handed in, so it finds the object through currentViewer() and does
// nothing once that has been cleared.
void viewCallbackEntry() {
  if (VEKviewMessageSub* viewer = currentViewer()) viewer->ViewCallback();
}

}  // namespace

// Returns a reference, so the constructor and destructor can set the pointer through it. It holds
// one viewer, the one constructed last.
VEKviewMessageSub*& currentViewer() {
  static VEKviewMessageSub* viewer = nullptr;
  return viewer;
}

// Leaves out untouched on failure, which lets callers preset a default. The range is tested after
// rounding: "32767.4" gives 32767, while "32767.5" rounds to 32768 and is refused.
bool readShort(const std::u16string& text, int16_t& out) {
  double value = 0;
  if (!readNumber(text, value) || value < -32768 || value > 32767) return false;
  out = int16_t(value);
  return true;
}

// A null pointer, an unknown word and numbers below 4 other than 1 and 2 keep the defaults of
// BufferChoice. Numbers from 4 to 15 name their own section, so 7 gives "Buffer7"; a larger one
// keeps the defaults too but is flagged for the warning at start-up.
BufferChoice bufferFromSwitch(const std::u16string* value) {
  BufferChoice c;
  if (!value) return c;
  double number = 0;
  if (readNumber(*value, number)) {
    if (number == 1) {
      c.buffer = 1;
      c.section = u"VEK4";
    } else if (number == 2) {
      c.buffer = 2;
      c.section = u"Debug";
    } else if (number > 15) {
      c.tooLarge = true;  // the buffers end at 15; so does a number beyond 16 bits
    } else if (number >= 4) {
      c.buffer = int16_t(number);
      c.section = u"Buffer" + fromAnsi(std::to_string(int(number)));
    }
    return c;
  }
  const std::u16string word = trim(*value);
  if (sameText(word, u"VEKoperator 4") || sameText(word, u"VEK4") || sameText(word, u"RunTime")) {
    c.buffer = 1;
    c.section = u"VEK4";
  } else if (sameText(word, u"DEBUG")) {
    c.buffer = 2;
    c.section = u"Debug";
  }
  return c;
}

std::u16string titleOfSection(const std::u16string& section) {
  return sameText(section, u"VEK4") ? std::u16string(u"Run-time messages") : section + u" Messages";
}

// Positions count from 1, and 0 means that the text is used up. Empty lines are skipped, so an
// empty result means the end. In "ab\r\ncd" the first call finds the break at index 2 and sets
// position to 5, the "c"; the second returns "cd" and sets 0.
std::u16string NextTextLine(const std::u16string& text, int32_t& position) {
  while (position > 0 && size_t(position) <= text.size()) {
    const size_t start = size_t(position - 1);
    const size_t brk = text.find(u"\r\n", start);
    std::u16string line = text.substr(start, brk == std::u16string::npos ? std::u16string::npos : brk - start);
    position = brk == std::u16string::npos ? 0 : int32_t(brk + 3);
    if (!line.empty()) return line;
  }
  position = 0;
  return {};
}

VEKviewMessageSub::VEKviewMessageSub(ViewerWindow& window, SoundPlayer& sounds) : window_(window), sounds_(sounds) {
  currentViewer() = this;
}

VEKviewMessageSub::~VEKviewMessageSub() {
  // Clears the pointer only if it is still this object's, so that a viewer constructed later stays
  // reachable for the callback.
  if (currentViewer() == this) currentViewer() = nullptr;
}

void VEKviewMessageSub::putWarning(const std::u16string& text) {
  // The buffer number is placed from bit 4 upwards, so buffer 2 adds 0x20; buffer_ must be set
  // before the first warning.
  VEKmsgPut(toAnsi(text).c_str(), kClientAttributes | kToBuffer | (uint32_t(buffer_) << 4) | kWarning);
}

// Works out the buffer first, then registers the view and the client, and only then reads settings
// and fills the list. Each early return leaves nothing registered, so the caller has nothing to
// undo after a refusal.
VEKviewMessageSub::StartResult VEKviewMessageSub::ViewerStartUp(const std::u16string& commandLine) {
  GenSub1::InitConstants();
  VEKINTPHANDLE line = nullptr;
  uint32_t status = 0;
  const bool read = VEKintpReadCmdLineString(toAnsi(commandLine).c_str(), &line, 0, &status, "") != 0 && line;
  BufferChoice choice;
  info_ = u"None";
  if (read) {
    const char* value = nullptr;
    VEKINTPPOS position = nullptr;
    if (VEKintpGetCmdLineEntryByName(line, "B", &value, &position, kSilent)) {
      const std::u16string b = fromAnsi(value ? value : "");
      choice = bufferFromSwitch(&b);
    }
    position = nullptr;
    value = nullptr;
    if (VEKintpGetCmdLineEntryByName(line, "Info", &value, &position, kSilent)) {
      info_ = fromAnsi(value ? value : "");
      if (sameText(info_, u"All")) info_ = u"All";
    }
  }
  // Released even when the read counted as failed, as a handle may have been set. The switch
  // values were copied into strings before this point.
  if (line) VEKintpDeleteIntpHandle(&line);
  buffer_ = choice.buffer;
  section_ = choice.section;
  title_ = titleOfSection(section_);
  lastExport_ = u"C:\\Msg0001.Txt";
  // Stands before the registrations, so that giving way to a running viewer needs no clean-up. The
  // title depends on the section, so viewers of different sections do not match each other.
  if (GenSub1::ActivateWindow(title_, u"")) return StartResult::OtherViewerRuns;
  if (choice.tooLarge)
    putWarning(u"Buffer numbers go from 1 to 15: the viewer shows buffer 3 in place of \"" + trim(commandLine) +
               u"\".");
  if (!VEKVMsgRegView(reinterpret_cast<VEKVMsgCallback>(&viewCallbackEntry), buffer_, &view_, 0, 0, 0) || !view_)
    return StartResult::ViewRefused;
  uint32_t client = 0;
  // Success is -1 here. On refusal the view is given back and view_ set to 0, which keeps Shutdown
  // from releasing it a second time.
  if (VEKmsgRegClient(toAnsi(title_).c_str(), kClientAttributes, &client, 0, 0) != -1) {
    VEKVMsgUnRegView(view_, 0, 0, 0);
    view_ = 0;
    return StartResult::ClientRefused;
  }
  clientRegistered_ = true;
  GenSub1::State& s = GenSub1::state();
  // GetPrivateSetting and SetPrivateSetting work on this file and section, so both must be set
  // before the first setting is read.
  s.privateFile = u"VEKVMsg.Ini";
  s.privateSection = section_;
  // Window place and size; what is no number, or does not fit 16 bits, gives its default.
  const auto twips = [](const char16_t* key, int16_t def) {
    int16_t v = def;
    if (!readShort(GenSub1::GetPrivateSetting(key, u""), v)) v = def;
    return int32_t(v);
  };
  toolcommon::FormRect rect{twips(u"WindowLeft", 1000), twips(u"WindowTop", 1000), twips(u"WindowWidth", 10590),
                            twips(u"WindowHeight", 5000)};
  toolcommon::VEKlibDLL::AdjustPositionRect(rect);
  window_.setWindowRect(rect.left, rect.top, rect.width, rect.height);
  // The list: widths, line height and margin.
  for (int c = 0; c < 6; ++c) {
    int16_t w = 0;
    // A stored width that is no number, does not fit 16 bits or is negative leaves the column as
    // the window made it.
    if (readShort(GenSub1::GetPrivateSetting(kColumnKeys[c], kColumnDefaults[c]), w) && w >= 0)
      window_.setColumnWidth(c, w);
  }
  lineHeight_ = window_.lineHeight();
  // What the header row has beyond one line of text serves as the margin of each message row: a
  // header of 300 and a line of 225 give 75, so three lines take 750.
  rowMargin_ = window_.headerRowHeight() - lineHeight_;
  grid_.assign(1, GridRow{});
  for (int c = 0; c < 6; ++c) grid_[0].cells[size_t(c)] = kHeaders[c];
  setGridTotal(1 + screenful_);
  // Filters: information from the switch, warnings and errors all.
  window_.setFilterText(2, info_);
  VEKVMsgSetView(view_, 2, toAnsi(info_).c_str(), 0, 0, 0);
  window_.setFilterText(1, u"All");
  VEKVMsgSetView(view_, 1, "All", 0, 0, 0);
  window_.setFilterText(0, u"All");
  VEKVMsgSetView(view_, 0, "All", 0, 0, 0);
  InitOptionLists();
  // Comes before RefillList, because the time format read here decides how the rows show their
  // times.
  LoadOptions();
  SetAlwaysOnTop(VEKintpGetProfileLogic("VEKVMsg.Ini", toAnsi(section_).c_str(), "AlwaysOnTop", 0) != 0);
  RefillList();
  UpdateCaption();
  return StartResult::Running;
}

// The list is refilled from the first message, since a new filter also affects rows that are
// already shown. An index outside 0 to 2 is ignored, and only 1 and 2 are stored.
void VEKviewMessageSub::SetViewFilter(int index) {
  if (index < 0 || index > 2) return;
  const std::u16string text = window_.filterText(index);
  VEKVMsgSetView(view_, index, toAnsi(text).c_str(), 0, 0, 0);
  RefillList();
  if (index > 0) GenSub1::SetPrivateSetting(u"ViewCategory" + fromAnsi(std::to_string(index)), text);
}

std::vector<std::u16string> VEKviewMessageSub::clientNames() {
  std::vector<std::u16string> names{u"All", u"None"};
  const char* name = nullptr;
  for (bool got = VEKVMsgGetFirstClient(view_, &name, 0, 0, 0) != 0; got;
       got = VEKVMsgGetNextClient(view_, &name, 0, 0, 0) != 0)
    names.push_back(toolcommon::Morvane::CStringToStr(name));
  return names;
}

void VEKviewMessageSub::FillFilterList(int index) {
  if (index < 0 || index > 2) return;
  // The text is read before the items are replaced and put back afterwards, so that opening the
  // list does not lose the current choice.
  const std::u16string text = window_.filterText(index);
  window_.setFilterItems(index, clientNames());
  window_.setFilterText(index, text);
}

void VEKviewMessageSub::Shutdown() {
  for (int c = 0; c < 6; ++c)
    GenSub1::SetPrivateSetting(kColumnKeys[c], fromAnsi(std::to_string(window_.columnWidth(c))));
  // The position is stored only in the normal state, so the place of a minimised or maximised
  // window does not become the next start's position.
  if (window_.isNormalState()) {
    int32_t left = 0, top = 0, width = 0, height = 0;
    window_.windowRect(left, top, width, height);
    GenSub1::SetPrivateSetting(u"WindowTop", fromAnsi(std::to_string(top)));
    GenSub1::SetPrivateSetting(u"WindowLeft", fromAnsi(std::to_string(left)));
  }
  // The view goes before the client, the reverse of start-up. Clearing both marks makes a second
  // call release nothing.
  if (view_) VEKVMsgUnRegView(view_, 0, 0, 0);
  view_ = 0;
  if (clientRegistered_) VEKmsgUnregClient();
  clientRegistered_ = false;
}

// ---- the list

bool VEKviewMessageSub::nextMessage(bool first, int16_t& category, std::u16string& text, std::u16string& event,
                                    std::u16string& application, std::u16string& from, uint32_t& time) {
  // The library hands out pointers; the texts are copied into strings at once, so the caller's
  // rows do not depend on them. When there is no message the text arguments stay unchanged.
  const char *t = nullptr, *e = nullptr, *a = nullptr, *f = nullptr;
  int32_t stamp = 0;
  int16_t code = 0;
  const int32_t got = first ? VEKVMsgGetFirstMsg(view_, &category, &t, &e, &a, &f, &stamp, &code, 0, 0, 0)
                            : VEKVMsgGetNextMsg(view_, &category, &t, &e, &a, &f, &stamp, &code, 0, 0, 0);
  if (!got) return false;
  text = toolcommon::Morvane::CStringToStr(t);
  event = toolcommon::Morvane::CStringToStr(e);
  application = toolcommon::Morvane::CStringToStr(a);
  from = toolcommon::Morvane::CStringToStr(f);
  time = uint32_t(stamp);
  return true;
}

void VEKviewMessageSub::setGridTotal(int total) {
  if (total < 1) total = 1;
  const size_t old = grid_.size();
  grid_.resize(size_t(total));
  // Reports the change from the last row that both sizes share, but never from the header: going
  // from 21 to 50 rows reports from row 20.
  window_.gridChanged(int(std::min(old, grid_.size())) - 1 < 1 ? 1 : int(std::min(old, grid_.size())) - 1);
}

// Takes the messages that are waiting, adds a row for each, then finishes the list once and
// signals the worst category. As processEvents can start another run or a refill in the middle,
// draining_ tells the outer run whether an inner one has already finished the work.
void VEKviewMessageSub::ViewCallback() {
  if (!view_) return;
  int16_t worst = kInformation;
  draining_ = true;
  bool any = false;
  for (;;) {
    int16_t category = 0;
    std::u16string text, event, application, from;
    uint32_t time = 0;
    if (!nextMessage(false, category, text, event, application, from, time)) break;
    // Painting is switched off only when a first message has arrived, so a run without messages
    // does not touch it.
    if (!any) {
      window_.setPainting(false);
      painting_ = false;
    }
    any = true;
    if (VEKmsgCatIsWorseOrEqual(category, worst)) worst = category;
    // This text is a command and not a message to show: the list is exported and no row is added,
    // but its category still counts towards the worst.
    if (sameText(text, u"Print to file now!"))
      DumpToFile();
    else
      AddMessageRow(category, text, event, application, from, time);
    window_.processEvents();
    // An inner run cleared the flag and has written the end marker itself, so this one leaves
    // without doing so again.
    if (!draining_) return;
  }
  draining_ = false;
  // A run that clears the flag finishes the list, even one without messages that ran inside a
  // refill: the refill stops on the cleared flag and would leave the list unpainted.
  if (!any && painting_) return;
  window_.setPainting(true);
  painting_ = true;
  WriteEndMarker();
  UpdateCaption();
  if (!any) return;
  SoundOnCategory(worst);
  PopUpOnCategory(worst);
}

void VEKviewMessageSub::RefillList() {
  if (!view_) return;
  ClearList();
  window_.setPainting(false);
  painting_ = false;
  // Set before UpdateCaption, which adds "(Busy)" while the flag is on; below, it is cleared
  // before the caption is set again.
  draining_ = true;
  UpdateCaption();
  int16_t category = 0;
  std::u16string text, event, application, from;
  uint32_t time = 0;
  // Asking for the first message starts the view over, and the loop then takes the rest one by
  // one.
  if (nextMessage(true, category, text, event, application, from, time)) {
    AddMessageRow(category, text, event, application, from, time);
    while (nextMessage(false, category, text, event, application, from, time)) {
      AddMessageRow(category, text, event, application, from, time);
      window_.processEvents();
      if (!draining_) {
        UpdateCaption();
        return;
      }
    }
  }
  draining_ = false;
  UpdateCaption();
  window_.setPainting(true);
  painting_ = true;
  WriteEndMarker();
}

// Each line of the text counts by its width against the column. Adding 0.95 before cutting off the
// fraction rounds up, except for an overrun of less than a twentieth: 6600 in a column of 4405
// gives 1.50 + 0.95, so 2 lines.
int32_t VEKviewMessageSub::TextRowHeight(const std::u16string& text, int column) {
  const int32_t width = std::max<int32_t>(1, window_.columnWidth(column));
  int32_t lines = 0;
  int32_t position = 1;
  while (position > 0) {
    const std::u16string line = NextTextLine(text, position);
    if (line.empty()) break;
    lines += int32_t(double(window_.textWidth(line)) / double(width) + 0.95);
  }
  return lineHeight_ * lines + rowMargin_;
}

std::u16string VEKviewMessageSub::formatTime(uint32_t tsa) const {
  int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  VEKTSA2YMS(&y, &mo, &d, &h, &mi, &s, tsa, 0);
  std::tm tm{};
  // The C library counts years from 1900 and months from 0, so March 2021 becomes 121 and 2; -1
  // leaves it to the library to work out daylight saving.
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  char buffer[96] = {};
  const char* format = "%X";
  // With the date switched on, a time of exactly midnight shows the date alone.
  if (dateAndTime_) format = (h == 0 && mi == 0 && s == 0) ? "%x" : "%x %X";
  std::strftime(buffer, sizeof buffer, format, &tm);
  return fromAnsi(buffer);
}

void VEKviewMessageSub::AddMessageRow(int16_t category, const std::u16string& text, const std::u16string& event,
                                      const std::u16string& application, const std::u16string& from, uint32_t time) {
  programMove_ = true;
  int current = window_.currentRow();
  int changedFrom = rowCount_ + 1;
  // Drops the oldest screenful when the grid has passed its limit. With a screenful of 20 the grid
  // grows 21, 41 and so on to 1001, and the next message removes rows 1 to 20. The current and top
  // rows move up by the same number, and redrawing then starts at row 1.
  if (int(grid_.size()) > kGridLimit) {
    const int cut = std::min(screenful_, rowCount_);
    current = std::max(1, current - cut);
    window_.setPainting(true);
    window_.setTopRow(std::max(1, window_.topRow() - cut));
    window_.setPainting(false);
    grid_.erase(grid_.begin() + 1, grid_.begin() + 1 + cut);
    rowCount_ -= cut;
    changedFrom = 1;
  }
  // Keeps room for the new row and for the end marker after it. This has to precede the reference
  // to the row below, because resizing may move the rows.
  if (rowCount_ + screenful_ >= int(grid_.size())) grid_.resize(grid_.size() + size_t(screenful_));
  struct Look {
    const char16_t* glyph;
    uint32_t colour;
  };
  static const Look looks[4] = {{u"\u00D7", 0xFF8080}, {u"w", 0xFFFF80}, {u" i", 0xEAF0E8}, {u"!!", 0xFF00FF}};
  const Look look = (category >= 0 && category <= 3) ? looks[category] : Look{u"\u00BF", 0xFFC040};
  const std::u16string timeText = formatTime(time);
  ++rowCount_;
  GridRow& row = grid_[size_t(rowCount_)];
  row.colour = look.colour;
  // Only text, event and time can make a row taller; the remaining columns do not count.
  row.height = std::max({TextRowHeight(text, 1), TextRowHeight(event, 3), TextRowHeight(timeText, 4)});
  row.cells = {look.glyph, text, application, event, timeText, from};
  window_.gridChanged(changedFrom);
  window_.selectRow(std::min(std::max(current, 1), int(grid_.size()) - 1));
  programMove_ = false;
}

void VEKviewMessageSub::ClearList() {
  // Shrinking to the header first throws the old rows away; going straight to the new size would
  // keep their contents.
  grid_.resize(1);
  grid_.resize(size_t(1 + screenful_));
  rowCount_ = 0;
  window_.gridChanged(1);
  WriteEndMarker();
}

// The marker stands in the row after the last message and is not counted in rowCount_, so the next
// message simply overwrites it. The row is reset first, which removes whatever its other cells
// held.
void VEKviewMessageSub::WriteEndMarker() {
  if (int(grid_.size()) < rowCount_ + 2) grid_.resize(size_t(rowCount_ + 2));
  GridRow& end = grid_[size_t(rowCount_ + 1)];
  end = GridRow{};
  end.cells[1] = kEndRow;
  end.height = lineHeight_ + rowMargin_;
  window_.gridChanged(rowCount_ + 1);
  ScrollToEnd();
}

void VEKviewMessageSub::ScrollToEnd() {
  if (pausePressed_) return;
  const int32_t h = window_.listHeight();
  const int last = std::max(1, rowCount_);
  // Moves the view only if the last message starts in the top tenth or the marker below nine
  // tenths: for a height of 4000, above 400 or below 3600.
  if (window_.rowTop(last) < h / 10 || window_.rowTop(rowCount_ + 1) > h * 9 / 10) {
    int32_t sum = 0;
    int row = last;
    for (; row > 1; --row) {
      // Goes upwards until the rows fill more than half the list. With 50 rows of 275 and a height
      // of 4000, seven rows make 2100, so row 44 becomes the top one.
      sum += grid_[size_t(row)].height + kRowGap;
      if (sum > (h + 1) / 2) break;
    }
    window_.setTopRow(row);
  }
  // Marks the selection as the program's own, so OnEnterCell does not take it for the user and
  // start a pause. The earlier value is restored, as a caller may have set the flag already.
  const bool saved = programMove_;
  programMove_ = true;
  window_.selectRow(rowCount_ + 1);
  programMove_ = saved;
}

void VEKviewMessageSub::SetPause(bool state) {
  // Setting the button can lead back here, so a nested call is dropped.
  if (inSetPause_) return;
  inSetPause_ = true;
  if (timeOut_ <= 0) {
    pausePressed_ = false;
    window_.setPauseButton(false);
    window_.setPauseMenuText(u"&Pause");
  } else {
    // Must be set before ScrollToEnd, which returns at once during a pause; only a release
    // therefore moves to the end.
    pausePressed_ = state;
    window_.setPauseButton(state);
    ScrollToEnd();
    if (state) countdown_ = timeOut_;
    window_.setPauseMenuText(state ? u"&Run" : u"&Pause");
  }
  inSetPause_ = false;
}

// Renews the countdown on each call, even when the pause is already on, so activity in the list
// keeps it going.
void VEKviewMessageSub::HoldPause() {
  countdown_ = timeOut_;
  SetPause(true);
}

void VEKviewMessageSub::ReleasePause() {
  countdown_ = -1;
  SetPause(false);
}

// Counts down to 0 and releases on the tick after that, so a time-out of 6 ends on the seventh
// tick. -1 means that no countdown is running.
void VEKviewMessageSub::PauseTick() {
  if (timeOut_ <= 0) return;
  if (countdown_ > 0) {
    --countdown_;
  } else if (countdown_ == 0) {
    ReleasePause();
    ScrollToEnd();
    countdown_ = -1;
  }
}

void VEKviewMessageSub::OnEnterCell() {
  if (!programMove_) HoldPause();
}

void VEKviewMessageSub::SoundOnCategory(int16_t worst) {
  if (!VEKmsgCatIsWorseOrEqual(worst, soundCategory_)) return;
  const char16_t* name = u"SystemAsterisk";
  if (worst == kError || worst == kWarning) name = u"SystemExclamation";
  if (worst == kCritical) name = u"SystemHand";
  // A category outside 0 to 3 stays silent, without the beep that replaces a sound that could not
  // be played.
  if (worst < 0 || worst > 3) return;
  if (!sounds_.play(name)) sounds_.beep();
}

void VEKviewMessageSub::PopUpOnCategory(int16_t worst) {
  if (!VEKmsgCatIsWorseOrEqual(worst, popUpCategory_)) return;
  if (window_.isMinimised()) window_.restoreFromMinimised();
  // A window that is always on top needs no raising, and during a pause it is not brought forward,
  // though a minimised one has been restored by then.
  if (!alwaysOnTop_ && !pausePressed_) window_.showInFront();
}

void VEKviewMessageSub::UpdateCaption() {
  window_.setCaption(draining_ ? title_ + u" (Busy)" : title_);
  window_.setApplicationTitle(title_);
}

}  // namespace vek::vekvmsg
