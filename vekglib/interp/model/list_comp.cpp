// Splitting value lists ("a, \"b, c\", d" and line lists) and compound names ("[My module].Task(1).Var")
// into components in place: terminators are written into the caller's text and its cursor moves on.
#include "interp/model/list_comp.h"

#include <string>

#include "msgsystem/msg_put.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "vekglib/codepages.h"
#include "vekglib/intp_vekl.h"
#include "vekglib/messages.h"
#include "vekglib/tls.h"

namespace vek::intp {
namespace {

// The one flag that complain() passes on to the message system; the remaining list flags mean
// nothing there.
constexpr uint32_t kQuiet = 0x80000000u;

template <class T>
bool isBlank(T c) {
  return c == T(' ') || c == T('\t');
}

template <class T>
T* endOf(T* text) {
  while (*text) ++text;
  return text;
}

template <class T>
std::string ansiOf(const T* text) {
  if constexpr (sizeof(T) == 1) {
    return std::string(text);
  } else {
    // Messages are narrow, so wide text is converted to ANSI before it is quoted in one.
    return vek::cp::wideToAnsi(std::u16string(text));
  }
}

template <class T>
void complain(const char* start, const T* rest, const char* end, uint32_t flags) {
  const std::string text = start + ansiOf(rest) + end;
  vek::msgsystem::putText(text.c_str(), flags & kQuiet);
}

// Cuts [begin, end) out of the text with its blanks and tabs removed at both ends: the terminator
// goes after the last kept character (at `end` itself when nothing is trimmed there). Answers the
// component's first character.
template <class T>
T* trimmedPart(T* begin, T* end) {
  while (begin < end && isBlank(*begin)) ++begin;
  // For a part made up of blanks, begin has already reached end; the terminator is written there
  // and the result is an empty string.
  T* last = end;
  while (last > begin && isBlank(last[-1])) --last;
  *last = T(0);
  return begin;
}

// For the text a, "b, c", d three calls give a, then b, c without its quotes, then d. At the end
// of the text the result is an empty string and not null, so a caller's loop has to test the
// character at the cursor.
template <class T>
T* nextListCompOf(T** cursor, T** component, uint32_t flags, T separator) {
  vek::rt::syncThread();
  if (!cursor || !*cursor) {
    vek::rt::internalAssert("Input error in VEKintpGetNextListComp. The string pointer is NULL!");
    if (component) *component = nullptr;
    return nullptr;
  }
  const bool keepBlanks = flags & VEKINTP_LIST_KEEP_BLANKS;
  T* start = *cursor;
  T* end = endOf(start);
  T* at = start;
  while (at < end && *at != separator && *at != T('"')) ++at;
  T* result = start;
  if (at == end) {
    result = keepBlanks || start == end ? start : trimmedPart(start, end);
    *cursor = end;
  } else if (*at == T('"')) {
    T* close = at + 1;
    while (close < end && *close != T('"')) ++close;
    if (close == end) {
      complain("Can not find matching quote in the string '", start, "'.", flags);
      // The list ends here: the rest is the last component, so a caller's loop ends too.
      *cursor = end;
    } else {
      *close = T(0);
      // A quoted component keeps its inner blanks and separators whatever the flags say. Text
      // before the opening quote is dropped, and so is text between the closing quote and the next
      // separator.
      result = at + 1;
      T* next = close + 1;
      while (next < end && *next != separator) ++next;
      *cursor = next < end ? next + 1 : end;
    }
  } else {
    if (keepBlanks) {
      *at = T(0);
    } else {
      result = trimmedPart(start, at);
    }
    *cursor = at + 1;
  }
  if (component) *component = result;
  return result;
}

template <class T>
T* lineListCompOf(T** cursor, T** component, uint32_t flags) {
  // Lines are cut at the carriage return and a line feed right after it is skipped: "a\r\nb" gives
  // a and leaves the cursor on b. A line feed alone does not end a line.
  T* result = nextListCompOf(cursor, component, flags, T('\r'));
  if (cursor && *cursor && **cursor == T('\n')) ++*cursor;
  return result;
}

// The matching closing character of the bracket at `open`, null when there is none.
template <class T>
T* matching(T* open, T* end, T opening, T closing) {
  // Counting starts at the opening character itself, so depth is at least 1 before a closing one
  // is met. In "[a[1]]" it goes 1, 2, 1, 0 and the last bracket is the match.
  uint16_t depth = 0;
  for (T* p = open; p < end; ++p) {
    if (*p == opening) ++depth;
    if (*p == closing && --depth == 0) return p;
  }
  return nullptr;
}

// "[My module].Task(1).Var" gives My module, then Task with the arguments 1, then Var. A null
// result for an unmatched bracket leaves the text, the cursor and both outputs as they were, so a
// caller must stop there or it would meet the same bracket again.
template <class T>
T* compoundCompOf(T** cursor, T** component, T** arguments, uint32_t flags) {
  vek::rt::syncThread();
  if (!cursor || !*cursor) {
    vek::rt::internalAssert("Input error in VEKintpGetNextCompoundVarComp. The string pointer is NULL!");
    return nullptr;
  }
  T* start = *cursor;
  T* end = endOf(start);
  T* at = start;
  while (at < end && *at != T('.') && *at != T('[') && *at != T('(')) ++at;
  T* result = nullptr;
  // Without an index the arguments are an empty string and not null.
  T* args = end;
  if (at == end) {
    result = trimmedPart(start, end);
    *cursor = end;
  } else if (*at == T('.')) {
    result = trimmedPart(start, at);
    T* terminator = result;
    while (*terminator) ++terminator;
    args = terminator;
    *cursor = at + 1;
  } else if (*at == T('[')) {
    T* close = matching(at, end, T('['), T(']'));
    if (!close) {
      complain("Can not find matching right bracket in the string '", start, "'.", flags);
      return nullptr;
    }
    *close = T(0);
    result = at + 1;
    *cursor = close + 1;
    T* next = nullptr;
    T* nextArguments = end;
    // The recursive call consumes what follows the bracket. On ".Task" it finds an empty component
    // and moves past the dot; on "(1).Var" it finds an empty name with the arguments 1, which then
    // belong to the bracketed name. A name directly after the bracket, as in "[a]b", sets off the
    // assertion.
    if (compoundCompOf(cursor, &next, &nextArguments, flags)) {
      args = nextArguments;
      if (*next)
        vek::rt::internalAssert(
            "Internal error in VEKintpGetNextCompoundVarComp. Unexpected next component from recursive call!");
    }
  } else {
    T* close = matching(at, end, T('('), T(')'));
    if (!close) {
      complain("Can not find matching right paranthesis in the string '", start, "'.", flags);
      return nullptr;
    }
    *at = T(0);
    *close = T(0);
    // The name before the parenthesis is not trimmed, so "Task (1)" keeps its blank. Whatever
    // stands between the closing parenthesis and the next dot is skipped.
    result = start;
    args = at + 1;
    T* dot = close + 1;
    while (dot < end && *dot != T('.')) ++dot;
    *cursor = dot < end ? dot + 1 : end;
  }
  if (component) *component = result;
  if (arguments) *arguments = args;
  return result;
}

}  // namespace

char* nextListComp(char** cursor, char** component, uint32_t flags, char separator) {
  return nextListCompOf(cursor, component, flags, separator);
}

char* lineListComp(char** cursor, char** component, uint32_t flags) { return lineListCompOf(cursor, component, flags); }

char* compoundComp(char** cursor, char** component, char** arguments, uint32_t flags) {
  return compoundCompOf(cursor, component, arguments, flags);
}

// The wide overloads run the same templates, so both widths split a text by the same rules.
char16_t* nextListComp(char16_t** cursor, char16_t** component, uint32_t flags, char16_t separator) {
  return nextListCompOf(cursor, component, flags, separator);
}

char16_t* lineListComp(char16_t** cursor, char16_t** component, uint32_t flags) {
  return lineListCompOf(cursor, component, flags);
}

char16_t* compoundComp(char16_t** cursor, char16_t** component, char16_t** arguments, uint32_t flags) {
  return compoundCompOf(cursor, component, arguments, flags);
}

}  // namespace vek::intp
