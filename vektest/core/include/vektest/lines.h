// The line model of a document: one cLine per grid row, the evaluated request or local command of
// the row and the run-once bookkeeping of a run, kept in a cLines collection (positions from 1).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vek::vektest {

/// Local commands of the command lines.
enum BasicCommandNo : int32_t {
  kBasicNone = 0,
  kBasicBreak = 1,
  kBasicDate = 2,
  kBasicElse = 3,
  kBasicEnd = 4,
  kBasicEndIf = 5,
  kBasicGoto = 6,
  kBasicIf = 7,
  kBasicIfNot = 8,
  kBasicJump = 9,
  kBasicTime = 10,
  kBasicWait = 11,
};

/// A new line has every number 0, both texts empty and every flag False: not evaluated, not
/// runnable.
struct cLine {
  std::string Command;  ///< the request, one character a byte: PLA, ELA, code, operands
  int32_t CommandLen = 0;
  int32_t TypeOfAnswer = 0;
  bool RunOnce = false;
  bool HasRunOnce = false;
  bool IsEvaluated = false;
  int32_t BasicCommand = 0;
  std::u16string BasicArgument;  ///< the local command's argument, or a LOAD or READ line's code file
  int32_t BasicIfValueLine = 0;
  int32_t BasicElseLine = 0;
  int32_t BasicEndIfLine = 0;
  int32_t BasicIfOperator = 0;
};

class cLines {
 public:
  /// Appends that many new lines.
  void Add(int32_t lngNoOfLines);
  /// The line at a position from 1; null for a position that does not exist.
  cLine* Item(int32_t vntIndexKey);
  const cLine* Item(int32_t vntIndexKey) const;
  int32_t Count() const { return int32_t(lines_.size()); }
  /// Removes that line (nothing for a position that does not exist).
  void Remove(int32_t vntIndexKey);
  /// Removes the lines from `lngFromLine` to `lngToLine` inclusive; nothing when the range is empty.
  void Delete(int32_t lngFromLine, int32_t lngToLine);
  /// Marks those lines not evaluated.
  void SetDirty(int32_t lngFromLine, int32_t lngToLine);
  /// Inserts that many new lines before line `lngBeforeLine` (at the end past the last line).
  void Insert(int32_t lngBeforeLine, int32_t lngNoOfLines);
  /// Writes the eight fields of evaluation; the four IF fields stay as they are. Nothing for a
  /// line that does not exist.
  void SetLine(int32_t lngLineNo, const std::string& Command, int32_t CommandLen, int32_t TypeOfAnswer, bool RunOnce,
               bool HasRunOnce, bool IsEvaluated, int32_t BasicCommand, const std::u16string& BasicArgument);
  /// Drops every line.
  void Clear() { lines_.clear(); }
  void ClearRunOnceFlag();
  /// Marks the IF and IFNOT lines not evaluated, since they refer to other lines.
  void SetAllBasicIfDirty();

  /// The lines in order (NewEnum).
  class Iterator {
   public:
    explicit Iterator(std::vector<std::unique_ptr<cLine>>::iterator it) : it_(it) {}
    cLine& operator*() const { return **it_; }
    Iterator& operator++() {
      ++it_;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return it_ != other.it_; }

   private:
    std::vector<std::unique_ptr<cLine>>::iterator it_;
  };
  Iterator begin() { return Iterator(lines_.begin()); }
  Iterator end() { return Iterator(lines_.end()); }

 private:
  std::vector<std::unique_ptr<cLine>> lines_;
};

}  // namespace vek::vektest
