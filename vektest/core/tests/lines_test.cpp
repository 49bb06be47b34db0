// The line model: positions, removal and insertion, and the flags a run keeps.
#include <gtest/gtest.h>

#include "vektest/lines.h"

namespace vek::vektest {
namespace {

/// Ten lines, each with its number as its request length.
cLines numbered(int32_t count) {
  cLines lines;
  lines.Add(count);
  // Item counts from 1. The length serves as a mark of the line's original position, so the tests
  // can tell which line stands where after others are removed or inserted.
  for (int32_t i = 1; i <= count; ++i) lines.Item(i)->CommandLen = i;
  return lines;
}

TEST(cLines, ItemsOutsideGiveNoLine) {
  cLines lines = numbered(3);
  EXPECT_EQ(lines.Item(0), nullptr);
  EXPECT_EQ(lines.Item(4), nullptr);
  EXPECT_EQ(lines.Item(-1), nullptr);
  ASSERT_NE(lines.Item(3), nullptr);
  const cLine fresh;
  EXPECT_FALSE(fresh.IsEvaluated);
  EXPECT_EQ(fresh.CommandLen, 0);
  EXPECT_TRUE(fresh.Command.empty());
}

TEST(cLines, DeleteAndInsertKeepTheRest) {
  cLines lines = numbered(10);
  lines.Delete(3, 5);
  ASSERT_EQ(lines.Count(), 7);
  EXPECT_EQ(lines.Item(3)->CommandLen, 6);
  EXPECT_EQ(lines.Item(7)->CommandLen, 10);
  // A range whose end lies before its start removes nothing.
  lines.Delete(5, 4);
  EXPECT_EQ(lines.Count(), 7);

  // Marking every old line as evaluated makes the fresh ones recognizable, because a new line
  // starts with the flag off.
  for (cLine& line : lines) line.IsEvaluated = true;
  lines.Insert(1, 2);
  ASSERT_EQ(lines.Count(), 9);
  EXPECT_FALSE(lines.Item(1)->IsEvaluated);
  EXPECT_FALSE(lines.Item(2)->IsEvaluated);
  EXPECT_EQ(lines.Item(3)->CommandLen, 1);
  lines.Remove(3);
  EXPECT_EQ(lines.Item(3)->CommandLen, 2);
  int32_t n = 0;
  for (cLine& line : lines) n += line.CommandLen ? 1 : 0;
  EXPECT_EQ(n, 6);
  lines.Clear();
  EXPECT_EQ(lines.Count(), 0);
}

TEST(cLines, SetLineKeepsTheIfLinks) {
  cLines lines = numbered(2);
  cLine& line = *lines.Item(1);
  // The four links get values different from one another, so a link that SetLine reset or mixed up
  // would show.
  line.BasicElseLine = 4;
  line.BasicEndIfLine = 6;
  line.BasicIfValueLine = 2;
  line.BasicIfOperator = 3;
  // The line is rewritten in place, so the reference taken above still sees the new contents. The
  // command bytes, the BasicCommand and the flags change while the links survive.
  lines.SetLine(1, "\x01\x02", 2, 6, true, true, true, 7, u"=1");
  EXPECT_EQ(line.Command, "\x01\x02");
  EXPECT_EQ(line.BasicCommand, 7);
  EXPECT_TRUE(line.HasRunOnce);
  EXPECT_EQ(line.BasicElseLine, 4);
  EXPECT_EQ(line.BasicEndIfLine, 6);
  EXPECT_EQ(line.BasicIfValueLine, 2);
  EXPECT_EQ(line.BasicIfOperator, 3);
  lines.SetLine(9, "x", 1, 1, false, false, true, 0, u"");  // no such line: nothing
}

TEST(cLines, RunFlags) {
  cLines lines = numbered(4);
  for (cLine& line : lines) {
    line.IsEvaluated = true;
    line.HasRunOnce = true;
  }
  lines.Item(2)->BasicCommand = kBasicIf;
  lines.Item(3)->BasicCommand = kBasicIfNot;
  lines.Item(4)->BasicCommand = kBasicElse;
  lines.SetAllBasicIfDirty();
  EXPECT_TRUE(lines.Item(1)->IsEvaluated);
  EXPECT_FALSE(lines.Item(2)->IsEvaluated);
  EXPECT_FALSE(lines.Item(3)->IsEvaluated);
  EXPECT_TRUE(lines.Item(4)->IsEvaluated);
  lines.ClearRunOnceFlag();
  for (cLine& line : lines) EXPECT_FALSE(line.HasRunOnce);
  lines.SetDirty(0, 99);
  for (cLine& line : lines) EXPECT_FALSE(line.IsEvaluated);
}

}  // namespace
}  // namespace vek::vektest
