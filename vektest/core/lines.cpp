// The line model of a document.
#include "vektest/lines.h"

#include <algorithm>

namespace vek::vektest {

// Keeps a document's rows as separately allocated lines in a vector, so a line's address holds
// while other lines are inserted or removed around it. Callers count from 1 and the vector from 0,
// so each position is shifted by one on its way in. Item answers null outside the range, and
// Remove and SetLine then do nothing. Evaluation results arrive through SetLine; the dirty calls
// only take back IsEvaluated and leave the old results standing.
void cLines::Add(int32_t lngNoOfLines) {
  for (int32_t i = 0; i < lngNoOfLines; ++i) lines_.push_back(std::make_unique<cLine>());
}

cLine* cLines::Item(int32_t vntIndexKey) {
  if (vntIndexKey < 1 || vntIndexKey > Count()) return nullptr;
  return lines_[size_t(vntIndexKey - 1)].get();
}

const cLine* cLines::Item(int32_t vntIndexKey) const {
  if (vntIndexKey < 1 || vntIndexKey > Count()) return nullptr;
  return lines_[size_t(vntIndexKey - 1)].get();
}

void cLines::Remove(int32_t vntIndexKey) {
  if (vntIndexKey < 1 || vntIndexKey > Count()) return;
  lines_.erase(lines_.begin() + (vntIndexKey - 1));
}

void cLines::Delete(int32_t lngFromLine, int32_t lngToLine) {
  // Removes at the same position each time because the later lines move up: Delete(3, 5) removes
  // position 3 three times.
  for (int32_t i = lngFromLine; i <= lngToLine; ++i) Remove(lngFromLine);
}

void cLines::SetDirty(int32_t lngFromLine, int32_t lngToLine) {
  for (int32_t i = std::max(lngFromLine, 1); i <= std::min(lngToLine, Count()); ++i)
    lines_[size_t(i - 1)]->IsEvaluated = false;
}

void cLines::Insert(int32_t lngBeforeLine, int32_t lngNoOfLines) {
  // With 4 lines, position 9 is cut to 5 and gives index 4, which appends.
  const int32_t at = std::clamp(lngBeforeLine, 1, Count() + 1) - 1;
  for (int32_t i = 0; i < lngNoOfLines; ++i) lines_.insert(lines_.begin() + at, std::make_unique<cLine>());
}

void cLines::SetLine(int32_t lngLineNo, const std::string& Command, int32_t CommandLen, int32_t TypeOfAnswer,
                     bool RunOnce, bool HasRunOnce, bool IsEvaluated, int32_t BasicCommand,
                     const std::u16string& BasicArgument) {
  cLine* line = Item(lngLineNo);
  if (!line) return;
  line->Command = Command;
  line->CommandLen = CommandLen;
  line->TypeOfAnswer = TypeOfAnswer;
  line->RunOnce = RunOnce;
  line->HasRunOnce = HasRunOnce;
  line->IsEvaluated = IsEvaluated;
  line->BasicCommand = BasicCommand;
  line->BasicArgument = BasicArgument;
}

void cLines::ClearRunOnceFlag() {
  for (auto& line : lines_) line->HasRunOnce = false;
}

void cLines::SetAllBasicIfDirty() {
  for (auto& line : lines_)
    if (line->BasicCommand == kBasicIf || line->BasicCommand == kBasicIfNot) line->IsEvaluated = false;
}

}  // namespace vek::vektest
