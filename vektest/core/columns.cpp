// The column set of the document grids and its section [Columns] of VEKtest.ini.
#include "vektest/columns.h"

#include <algorithm>
#include <climits>

#include "toolcommon/wrappers.h"
#include "vekglib/intp_api.h"
#include "vekglib/text.h"
#include "vektest/grid.h"
#include "vektest/module1.h"

namespace vek::vektest {

namespace {

// Keeps the ten grid columns and reads and writes their widths, visibility and positions in
// VEKtest.ini. Two numbers identify a column: TypeColNo, which stays with it, and SpreadColNo, its
// present place in the grid. map_ leads from place to type number, so it and SpreadColNo must
// agree, and changes of place go through GetSetting or SetSpreadColumn. Both end in
// UpdateColumnNumbers, which refreshes the named Col members.
constexpr const char16_t* kSection = u"Columns";
constexpr const char16_t* kWidthsKey = u"ColumnWidths";
constexpr const char16_t* kVisibleKey = u"VisibleColumns";
constexpr const char16_t* kPositionsKey = u"ColumnPositions";
constexpr const char16_t* kDefaultWidths = u"165,600,1200,1200,1800,600,1800,1800,3000,3000";
constexpr const char16_t* kDefaultVisible = u"True,True,True,True,True,True,True,True,True,True,";
constexpr const char16_t* kDefaultPositions = u"1,2,3,4,5,6,7,8,9,10";

/// The values of a comma-separated list, at most ten.
std::vector<std::u16string> listValues(std::u16string text) {
  std::vector<std::u16string> values;
  // Stops after ten values, so a longer list in the settings cannot lead to a column number beyond
  // the set.
  std::u16string token;
  while (values.size() < size_t(kColumnCount) && Module1::SplitNextToken(token, text, u',')) values.push_back(token);
  return values;
}

std::vector<std::u16string> readList(const char16_t* key, const char16_t* def) {
  return listValues(toolcommon::VEKintpDLL::GetProfileString(kVEKtestIni, kSection, key, def));
}

/// A whole number, blanks allowed around it, within `min`..`max`.
bool wholeNumber(const std::u16string& text, int32_t min, int32_t max, int32_t& value) {
  const std::u16string t = TrimBlanks(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) negative = t[i++] == u'-';
  // Empty text and a sign alone are no numbers.
  if (i == t.size()) return false;
  int64_t n = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < u'0' || t[i] > u'9') return false;
    n = n * 10 + (t[i] - u'0');
    // Checked at every digit, so n cannot overflow however long the text is. The extra 1 lets
    // "-2147483648" through, whose digits exceed INT32_MAX by one; the range test below deals with
    // the positive case.
    if (n > int64_t(INT32_MAX) + 1) return false;
  }
  if (negative) n = -n;
  if (n < min || n > max) return false;
  value = int32_t(n);
  return true;
}

/// All values as whole numbers within min..max, or nothing.
bool numbers(const std::vector<std::u16string>& values, int32_t min, int32_t max, std::vector<int32_t>& out) {
  // Cleared on entry because a failed call may leave the values before the bad one in it; callers
  // can therefore pass the same vector again with the defaults.
  out.clear();
  for (const std::u16string& v : values) {
    int32_t n = 0;
    if (!wholeNumber(v, min, max, n)) return false;
    out.push_back(n);
  }
  return true;
}

std::u16string joined(const std::vector<std::u16string>& values) {
  std::u16string text;
  for (size_t i = 0; i < values.size(); ++i) text += (i ? u"," : u"") + values[i];
  return text;
}

void write(const char16_t* key, const std::u16string& value) {
  VEKintpSetProfileString(toolcommon::toAnsi(kVEKtestIni).c_str(), toolcommon::toAnsi(kSection).c_str(),
                          toolcommon::toAnsi(key).c_str(), toolcommon::toAnsi(value).c_str(), VEKINTP_SET_NO_TEST);
}

}  // namespace

// Each column starts at the place equal to its type number, with no width and hidden, until
// GetSetting supplies those. The last three, Result, Send and Receive, are locked.
cColumns::cColumns() {
  AddColumn(u"RunOnce", u"*", 0, false, 1, 1, false);
  AddColumn(u"Command", u"Cmd", 0, false, 2, 2, false);
  AddColumn(u"Module", u"Controller", 0, false, 3, 3, false);
  AddColumn(u"File", u"File", 0, false, 4, 4, false);
  AddColumn(u"Variable", u"Variable", 0, false, 5, 5, false);
  AddColumn(u"Value", u"Value", 0, false, 6, 6, false);
  AddColumn(u"Description", u"Description", 0, false, 7, 7, false);
  AddColumn(u"Result", u"Result", 0, false, 8, 8, true);
  AddColumn(u"Send", u"Send", 0, false, 9, 9, true);
  AddColumn(u"Receive", u"Receive", 0, false, 10, 10, true);
  for (int32_t p = 1; p <= kColumnCount; ++p) map_[size_t(p)] = p;
  UpdateColumnNumbers();
}

void cColumns::AddColumn(const std::u16string& name, const std::u16string& title, int32_t width, bool visible,
                         int32_t spreadColNo, int32_t typeColNo, bool locked) {
  auto column = std::make_unique<cColumn>();
  column->Name = name;
  column->Title = title;
  column->Width = width;
  column->Visible = visible;
  column->SpreadColNo = spreadColNo;
  column->TypeColNo = typeColNo;
  column->Locked = locked;
  columns_.push_back(std::move(column));
}

cColumn* cColumns::Item(int32_t vntIndexKey) const {
  // Searches by type number instead of indexing, so the order in columns_ does not matter, and a
  // number without a column gives null.
  for (const auto& c : columns_)
    if (c->TypeColNo == vntIndexKey) return c.get();
  return nullptr;
}

cColumn* cColumns::Spread(int32_t vntIndexKey) const {
  // The range test protects the index into map_.
  if (vntIndexKey < 1 || vntIndexKey > kColumnCount) return nullptr;
  return Item(map_[size_t(vntIndexKey)]);
}

void cColumns::Remove(int32_t vntIndexKey) {
  // Leaves map_ alone: the removed column's place still holds its number, and Spread returns null
  // there.
  columns_.erase(std::remove_if(columns_.begin(), columns_.end(),
                                [&](const std::unique_ptr<cColumn>& c) { return c->TypeColNo == vntIndexKey; }),
                 columns_.end());
}

std::vector<cColumn*> cColumns::NewEnum() const {
  std::vector<cColumn*> all;
  for (const auto& c : columns_) all.push_back(c.get());
  return all;
}

void cColumns::GetSetting() {
  std::vector<int32_t> widths;
  // One bad width rejects the whole list and brings in the default widths, so saved and default
  // values are not mixed.
  if (!numbers(readList(kWidthsKey, kDefaultWidths), 0, INT32_MAX, widths))
    (void)numbers(listValues(kDefaultWidths), 0, INT32_MAX, widths);
  // Lists are ordered by type number: the first value belongs to RunOnce wherever it stands in the
  // grid.
  for (size_t n = 0; n < widths.size(); ++n)
    if (cColumn* c = Item(int32_t(n + 1))) c->Width = widths[n];

  const std::vector<std::u16string> visible = readList(kVisibleKey, kDefaultVisible);
  for (size_t n = 0; n < visible.size(); ++n)
    if (cColumn* c = Item(int32_t(n + 1)))
      c->Visible = VEKlibStringToLogic(toolcommon::toAnsi(visible[n]).c_str(), 0, 0) != 0;

  // The positions must leave every grid position with one column: a list that does not is read
  // as the default.
  std::vector<int32_t> positions;
  // A short list is completed with the places the remaining columns have now. So "2,1" over the
  // initial layout is accepted, while "2,2" fails at the second column because place 2 is already
  // taken.
  auto placesEveryColumnOnce = [&](const std::vector<int32_t>& list) {
    std::array<int32_t, kColumnCount + 1> at{};
    for (int32_t n = 1; n <= kColumnCount; ++n) {
      const cColumn* c = Item(n);
      const int32_t p = size_t(n) <= list.size() ? list[size_t(n - 1)] : (c ? c->SpreadColNo : n);
      if (++at[size_t(p)] > 1) return false;
    }
    return true;
  };
  // The range test has to run first, as the check for doubles uses the values as array indexes.
  if (!numbers(readList(kPositionsKey, kDefaultPositions), 1, kColumnCount, positions) ||
      !placesEveryColumnOnce(positions))
    (void)numbers(listValues(kDefaultPositions), 1, kColumnCount, positions);
  for (size_t n = 0; n < positions.size(); ++n) {
    if (cColumn* c = Item(int32_t(n + 1))) c->SpreadColNo = positions[n];
    // Stores the inverse of the list: positions starting "2,1" put column 1 at place 2 and column
    // 2 at place 1, so map_[2] is 1 and map_[1] is 2.
    map_[size_t(positions[n])] = int32_t(n + 1);
  }
  UpdateColumnNumbers();
}

void cColumns::SaveSetting() const {
  std::vector<std::u16string> widths, visible, positions;
  // Goes by type number, the order in which GetSetting reads the lists. A missing column still
  // writes a value, so later ones keep their place in the list.
  for (int32_t n = 1; n <= kColumnCount; ++n) {
    const cColumn* c = Item(n);
    widths.push_back(toolcommon::fromAnsi(std::to_string(c ? c->Width : 0)));
    visible.push_back(c && c->Visible ? u"Yes" : u"No");
    positions.push_back(toolcommon::fromAnsi(std::to_string(c ? c->SpreadColNo : n)));
  }
  write(kWidthsKey, joined(widths));
  write(kVisibleKey, joined(visible));
  write(kPositionsKey, joined(positions));
}

void cColumns::SetSpreadColumn(int32_t lngSpreadCol, int32_t lngTypeCol) {
  if (lngSpreadCol < 1 || lngSpreadCol > kColumnCount) return;
  // Changes just this place and this column. The place the column held before still maps to it, so
  // a reordering must set every place, as ColumnSetupList::Ok does.
  map_[size_t(lngSpreadCol)] = lngTypeCol;
  if (cColumn* c = Item(lngTypeCol)) c->SpreadColNo = lngSpreadCol;
  UpdateColumnNumbers();
}

void cColumns::UpdateColumnNumbers() {
  // The order must match the type numbers 1 to 10 given in the constructor, because entry n - 1
  // receives the place of column n.
  int32_t* const numbers[] = {&ColRunOnce, &ColCommand,     &ColModule, &ColFile, &ColVariable,
                              &ColValue,   &ColDescription, &ColResult, &ColSend, &ColReceive};
  for (int32_t n = 1; n <= kColumnCount; ++n)
    if (const cColumn* c = Item(n)) *numbers[n - 1] = c->SpreadColNo;
}

}  // namespace vek::vektest
