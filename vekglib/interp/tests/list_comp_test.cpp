// Splitting value lists and compound names in place: trimming, quotes, line lists, brackets,
// arguments, the unmatched-bracket messages, and an unmatched quote that ends the list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vekl_fixture.h"

namespace {

using Splitter = char* (*)(char**, char**, uint32_t);

// Every component of `text` until the cursor reaches the end (at most 20, so a fault shows as a
// wrong list instead of a hang).
std::vector<std::string> split(std::string text, Splitter next, uint32_t flags) {
  // The text is taken by value because the splitters cut it in place. The components point into
  // this buffer, so each one is copied out before the function returns.
  std::vector<std::string> out;
  char* cursor = text.data();
  char* const end = text.data() + text.size();
  for (int i = 0; i < 20 && cursor < end; ++i) {
    char* component = nullptr;
    next(&cursor, &component, flags);
    out.push_back(component);
  }
  return out;
}

// The separator travels in the low bits of the flags, so the flags passed in must leave those bits
// clear.
char* pipeList(char** cursor, char** component, uint32_t flags) {
  return VEKintpGetNextListComp(cursor, component, flags | '|');
}

struct ListCase {
  std::string text;
  Splitter next;
  uint32_t flags;
  std::vector<std::string> expected;
};

class Lists : public ::testing::TestWithParam<ListCase> {};

TEST_P(Lists, SplitIntoComponents) {
  const ListCase& c = GetParam();
  EXPECT_EQ(split(c.text, c.next, c.flags), c.expected);
}

// Blanks around a component go unless 0x20000000 is set, which turns "a" back into " a ". Quotes
// protect a separator, and text outside them is dropped: pre"q"post gives q. Only CR LF together
// breaks a line, so a single LF stays inside its component.
INSTANTIATE_TEST_SUITE_P(
    Cases, Lists,
    ::testing::Values(ListCase{" a , b ,,c ", VEKintpGetNextCommaListComp, 0, {"a", "b", "", "c"}},
                      ListCase{" a , b ,,c ", VEKintpGetNextCommaListComp, 0x20000000, {" a ", " b ", "", "c "}},
                      ListCase{"\"x, y\" , z", VEKintpGetNextCommaListComp, 0, {"x, y", "z"}},
                      ListCase{"pre\"q\"post,next", VEKintpGetNextCommaListComp, 0, {"q", "next"}},
                      ListCase{"\t\t", VEKintpGetNextCommaListComp, 0, {""}},
                      ListCase{"a|b,c", pipeList, 0, {"a", "b,c"}},
                      ListCase{"one\r\ntwo \r\n three", VEKintpGetNextLBreakListComp, 0, {"one", "two", "three"}},
                      ListCase{"one\ntwo", VEKintpGetNextLBreakListComp, 0, {"one\ntwo"}}));

TEST(ListsQuotes, AnUnmatchedQuoteEndsTheList) {
  // From the open quote on, nothing is split or trimmed: the rest stays one component with its
  // leading blank, its quote and its comma.
  EXPECT_EQ(split("a, \"b, c", VEKintpGetNextCommaListComp, 0x80000000u), (std::vector<std::string>{"a", " \"b, c"}));
}

TEST(ListsWide, SplitTheSameWay) {
  std::u16string text = u" a ,\"b,c\", d";
  std::vector<std::u16string> out;
  char16_t* cursor = text.data();
  // Here the loop ends on the null that closes the string, since the cursor stands there after the
  // last component.
  for (int i = 0; i < 10 && *cursor; ++i) {
    char16_t* component = nullptr;
    VEKintpGetNextCommaListCompW(&cursor, &component, 0);
    out.push_back(component);
  }
  EXPECT_EQ(out, (std::vector<std::u16string>{u"a", u"b,c", u"d"}));
}

// "component/arguments" of every component of a compound name; "null" after an error.
std::vector<std::string> components(std::string text) {
  std::vector<std::string> out;
  char* cursor = text.data();
  char* const end = text.data() + text.size();
  // The body runs before the test, so an empty name is still asked once and gives one empty
  // component, shown as "/".
  do {
    char *component = nullptr, *arguments = nullptr;
    // An error leaves the cursor where it was. Without the break the loop would meet the same
    // error again and again.
    if (!VEKintpGetNextCompoundVarComp(&cursor, &component, &arguments, 0)) {
      out.push_back("null");
      break;
    }
    out.push_back(std::string(component) + "/" + arguments);
  } while (cursor < end && out.size() < 20);
  return out;
}

TEST(CompoundNames, SplitIntoComponentsAndArguments) {
  // Brackets are matched by depth: F(a(b)) closes at the last parenthesis and gives the arguments
  // a(b), and [a[b]c] loses only its outer pair. A dot or blank inside brackets does not split.
  const struct {
    const char* text;
    std::vector<std::string> expected;
  } cases[] = {
      {"A.B.C", {"A/", "B/", "C/"}},           {" A . B ", {"A/", "B/"}},
      {"Var(1,2).Next", {"Var/1,2", "Next/"}}, {"F(a(b)).x", {"F/a(b)", "x/"}},
      {"[Task 1].Var", {"Task 1/", "Var/"}},   {"[My module](3)", {"My module/3"}},
      {"[a[b]c].d", {"a[b]c/", "d/"}},         {"", {"/"}},
  };
  for (const auto& c : cases) EXPECT_EQ(components(c.text), c.expected) << c.text;
}

TEST(CompoundNames, UnmatchedBracketsGiveNull) {
  for (const char* name : {"Arr[3", "F(1", "A.[b"}) {
    std::string text = name;
    // For "A.[b" the call starts at index 2, behind the dot, on the component whose bracket is
    // open. The other names start at 0.
    char* start = text.data() + (text[0] == 'A' && text[1] == '.' ? 2 : 0);
    char* cursor = start;
    char *component = nullptr, *arguments = nullptr;
    EXPECT_EQ(VEKintpGetNextCompoundVarComp(&cursor, &component, &arguments, 0x80000000u), nullptr) << name;
    // A failed call changes neither the cursor nor the buffer, so the caller still has the whole
    // name to show or to try again.
    EXPECT_EQ(cursor, start) << name;
    EXPECT_EQ(text, name);
  }
}

TEST(CompoundNames, WideNamesSplitTheSameWay) {
  std::u16string text = u"[Task 1].Var(2)";
  char16_t* cursor = text.data();
  char16_t *component = nullptr, *arguments = nullptr;
  // These have to be assertions that stop the test, since component may still be null after a
  // failure and is read next.
  ASSERT_NE(VEKintpGetNextCompoundVarCompW(&cursor, &component, &arguments, 0), nullptr);
  EXPECT_EQ(std::u16string(component), u"Task 1");
  ASSERT_NE(VEKintpGetNextCompoundVarCompW(&cursor, &component, &arguments, 0), nullptr);
  EXPECT_EQ(std::u16string(component), u"Var");
  EXPECT_EQ(std::u16string(arguments), u"2");
  EXPECT_EQ(*cursor, u'\0');
}

}  // namespace
