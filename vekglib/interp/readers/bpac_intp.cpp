// BPac tables: the ruler line and the rows aligned under it read by character position, the
// ruler and body handles, the body written back as an aligned table, and the column exports.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "interp/model/handle_check.h"
#include "interp/readers/vekl_intp.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "text/undefined_marker.h"
#include "vekglib/tls.h"

namespace vek {

namespace {

bool isDefined(const std::string& text) { return !intp::isUndefined(std::string_view(text)); }

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Takes off one blank at most, so "  x" becomes " x" and a deeper indent in a comment survives.
// This pairs with the single blank the writer puts after ';'.
std::string withoutFirstBlank(const std::string& text) {
  return !text.empty() && text[0] == ' ' ? text.substr(1) : text;
}

// A comment as written: up to its first line end.
std::string firstLine(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

// Reads one table from the caller's lexer. ReadRuler has to run first: it records the character
// positions that bound the columns, and ReadBody then cuts the lines at those positions, not at
// separators, so a value moved sideways can land in another column. The methods judge the lexer's
// current token before they fetch another, so each has to leave the right one behind.
class CBPacTableReader {
 public:
  CBPacTableReader(CVEKLSyntax& reader, const BPacOptions& options, IIntpError* sink, uint32_t creationFlags)
      : r_(reader), options_(options), sink_(sink), creationFlags_(creationFlags) {}

  void ReadRuler(CIntpHandle2D* body, std::unique_ptr<CBPacRulerIntpHandle>* ruler);
  void ReadBody(CIntpHandle2D& body);

 private:
  bool IsToken(char c) const { return r_.IsSymbol(c); }
  bool IsWord() const { return r_.IsIdentifier() && !r_.Lookahead().empty(); }
  void ReadRow(CIntpHandle2D& body);
  void RowArea() { r_.GetLookaheadWithin(-1, positions_[0]); }

  CVEKLSyntax& r_;
  BPacOptions options_;
  IIntpError* sink_;
  uint32_t creationFlags_;
  // For N columns a complete ruler gives N + 1 entries: one for each ':' and a last one for the
  // closing ')'. Column k, counted from 1, lies between entries k - 1 and k.
  std::vector<int> positions_;
  uint16_t width_ = 0;
};

void CBPacTableReader::ReadRuler(CIntpHandle2D* body, std::unique_ptr<CBPacRulerIntpHandle>* ruler) {
  std::unique_ptr<CIntpObjectHandleA> types, names;
  if (body) {
    types = std::make_unique<CIntpObjectHandleA>(0, sink_);
    names = std::make_unique<CIntpObjectHandleA>(0, sink_);
    types->InsertLast("No");
    names->InsertLast("No");
  }
  if (ruler) *ruler = std::make_unique<CBPacRulerIntpHandle>(sink_, creationFlags_);
  // Extends both header rows together, so that an index means the same column in each: 0 is "No",
  // then come the columns, the symbol slot if wanted, and the comment last. Without a body there
  // are no header rows and the call does nothing.
  auto both = [&](const char* type, const char* name) {
    if (!types) return;
    types->InsertLast(type);
    names->InsertLast(name);
  };
  if (!IsToken('(')) {
    r_.SyntaxError("'('");
    return;
  }
  // Words between '(' and the first ':' are passed over; the "No" of the header rows does not come
  // from the text.
  do {
    r_.GetLookahead();
  } while (r_.IsIdentifier());
  if (!IsToken(':')) {
    r_.SyntaxError("':'");
    return;
  }
  for (unsigned number = 1; IsToken(':'); ++number) {
    // Taken while ':' is still the current token, before the next fetch moves the lexer on.
    positions_.push_back(int(r_.Column()) - 1);
    r_.GetLookahead(true, 1);
    const std::string letter = r_.Lookahead();
    if (!r_.IsIdentifier() || letter.size() != 1 ||
        std::string_view("LXIRlxir").find(letter[0]) == std::string_view::npos) {
      r_.SyntaxError("'L', 'X', 'I' or 'R'");
      return;
    }
    r_.GetLookahead();
    // A column without a name is called by its number: an unnamed third column becomes "C3".
    std::string name = "C" + std::to_string(number);
    if (r_.IsIdentifier()) {
      name = r_.Lookahead();
      r_.GetLookahead();
    }
    both(letter.c_str(), name.c_str());
    if (ruler) {
      auto* column = new CIntpObjectHandleA(2, sink_);
      column->Set(0, name.c_str());
      column->Set(1, letter.c_str());
      if (!(*ruler)->InsertLast(column)) delete column;
    }
  }
  if (!IsToken(')')) {
    r_.SyntaxError("')'");
    return;
  }
  positions_.push_back(int(r_.Column()) - 1);
  if (options_.symbol) both("Symbol", "SymbolName");
  r_.GetLookahead();
  if (r_.IsNewline()) {
    // A ruler without a comment still fills the comment slot, because the symbol and comment slots
    // are counted from the end of the row.
    both(intp::undefinedAttr(), intp::undefinedAttr());
  } else if (r_.IsComment()) {
    const std::string comment = withoutFirstBlank(r_.Lookahead());
    both(comment.c_str(), comment.c_str());
    r_.GetLookahead();
  } else {
    r_.SyntaxError("Comment or New line");
  }
  if (body) {
    width_ = types->GetSize();
    // The body owns a row only once InsertLast accepts it; a refused row stays with its unique_ptr
    // and is freed on return.
    if (body->InsertLast(types.get())) types.release();
    if (body->InsertLast(names.get())) names.release();
  }
}

void CBPacTableReader::ReadBody(CIntpHandle2D& body) {
  // RowArea reads positions_[0], so a ruler that recorded no column must stop here.
  if (positions_.empty()) return;
  RowArea();
  // The end of the text ends the table too, also when the reader goes on after errors.
  while (!IsToken('}') && r_.IsOk() && !(r_.IsEnd() && r_.AtEnd())) {
    ReadRow(body);
    r_.ContinueAfterError();
    RowArea();
  }
}

void CBPacTableReader::ReadRow(CIntpHandle2D& body) {
  if (r_.IsComment()) {
    r_.GetLookahead();
    return;
  }
  if (r_.IsNewline()) return;
  if (!IsWord() && !IsToken('#')) {
    r_.SyntaxError("Identifier, '#', Comment or New line");
    return;
  }
  // N columns need N + 2 attributes: number, values and comment. With symbols width_ is N + 3, so
  // two columns give a width of 5, with the symbol at index 3 and the comment at index 4.
  const uint16_t width = std::max<uint16_t>(width_, uint16_t(positions_.size() + 1));
  auto row = std::make_unique<CIntpObjectHandleA>(width, sink_);
  if (IsWord()) {
    if (options_.symbol) row->Set(uint16_t(width - 2), trimmed(r_.Lookahead()).c_str());
    RowArea();
  }
  if (IsToken('#')) {
    RowArea();
    if (IsWord()) row->Set(0, r_.Lookahead().c_str());
  }
  // Within the columns brackets count as word characters, so a value may contain them. The lexer
  // is shared, so both classes must be set back after the loop; leave the loop with break, since a
  // return would skip that.
  r_.SetClass('(', kLexIdentifier);
  r_.SetClass(')', kLexIdentifier);
  const size_t columns = positions_.size() - 1;
  for (size_t k = 1; k <= columns; ++k) {
    r_.GetLookaheadWithin(positions_[k - 1], positions_[k]);
    // An empty area gives an empty word, or nothing when the blanks before a later value were
    // passed already: the column has no value, the next ones are read (as the writer pads them).
    if (r_.IsEnd() && !r_.AtEnd()) continue;
    if (!r_.IsIdentifier()) break;
    // Further words in the same area belong to the same value and are joined with one blank each,
    // whatever the spacing in the text.
    std::string value = r_.Lookahead();
    if (IsWord())
      for (r_.GetLookaheadWithin(positions_[k - 1], positions_[k]); IsWord();
           r_.GetLookaheadWithin(positions_[k - 1], positions_[k]))
        value += " " + r_.Lookahead();
    if (k < width && !value.empty()) row->Set(uint16_t(k), value.c_str());
    if (r_.IsNewline() || r_.IsComment()) break;
  }
  r_.SetClass('(', kLexSymbol);
  r_.SetClass(')', kLexSymbol);
  while (!r_.IsComment() && !r_.IsNewline() && !(r_.IsEnd() && r_.AtEnd())) r_.GetLookahead();
  if (r_.IsComment()) {
    row->Set(uint16_t(width - 1), withoutFirstBlank(r_.Lookahead()).c_str());
    r_.GetLookahead();
  }
  // A wrong line end is reported, yet the row is still added with the values read so far.
  if (!r_.IsNewline()) r_.SyntaxError("Comment or New line");
  if (body.InsertLast(row.get())) row.release();
}

// The narrowest column of each type.
size_t minimumWidth(const std::string& type) {
  if (type.size() != 1) return 0;
  switch (type[0]) {
    case 'I':
    case 'i': return 6;
    case 'L':
    case 'l': return 1;
    case 'R':
    case 'r': return 10;
    case 'X':
    case 'x': return 3;
    default: return 0;
  }
}

}  // namespace

void readBPacTable(CVEKLSyntax& reader, const BPacOptions& options, IIntpError* sink, uint32_t creationFlags,
                   std::unique_ptr<CBPacRulerIntpHandle>* ruler, std::unique_ptr<CBPacBodyIntpHandle>* body) {
  // Symbols are stored in the body rows, so asking for them alone creates a body too, and `body`
  // must then point to a valid unique_ptr.
  const bool wantBody = options.body || options.symbol;
  if (wantBody) *body = std::make_unique<CBPacBodyIntpHandle>(sink, creationFlags);
  // ReadRuler expects '(' as the current token, so leading comments and empty lines have to go
  // first.
  while (reader.IsComment() || reader.IsNewline()) {
    if (reader.IsComment()) {
      reader.ExpectNewlineAfterComment();
    } else {
      reader.GetLookahead();
    }
  }
  CBPacTableReader table(reader, options, sink, creationFlags);
  table.ReadRuler(wantBody ? body->get() : nullptr, options.ruler ? ruler : nullptr);
  if (wantBody && reader.IsOk()) table.ReadBody(**body);
}

// --------------------------------------------------------------------------------------------
// The handles

CBPacRulerIntpHandle::CBPacRulerIntpHandle(IIntpError* sink, uint32_t creationFlags)
    : CIntpHandle2D("Ruler", sink, creationFlags, "the BPac ruler.") {}

// Gives no text: the body writes the ruler line itself, from its two header rows.
std::string CBPacRulerIntpHandle::WriteToString(uint32_t) { return std::string(); }

CBPacBodyIntpHandle::CBPacBodyIntpHandle(IIntpError* sink, uint32_t creationFlags)
    : CIntpHandle2D("Values", sink, creationFlags, "the BPac section 'Values'") {}

// Works in two passes: the first finds where each column must end, from the header and all values,
// and the second writes lines padded to those ends. Rows 0 and 1 must be the types and names; with
// fewer than two rows only the frame is written, or nothing without it.
std::string CBPacBodyIntpHandle::WriteToString(uint32_t flags) {
  const bool frame = !(flags & kIntpWriteNoBraces);
  const bool symbols = (flags & kIntpWriteSymbols) != 0;
  std::vector<std::vector<std::string>> rows;
  for (IntpPosition p = GetHeadPosition(); p; p = NextPosition(p)) {
    auto* object = static_cast<IIntpObjectHandle*>(GetAt(p));
    std::vector<std::string> attributes;
    for (uint16_t i = 0; i < object->GetSize(); ++i) attributes.push_back(object->PeekAttribute(i));
    rows.push_back(std::move(attributes));
  }
  Reset(0);
  std::string out = frame ? "{ Values\r\n" : "";
  // Cleared before the early return, so that no ends from a former call remain.
  columnEnds_.clear();
  if (rows.size() < 2) return frame ? out + "}\r\n" : out;
  const std::vector<std::string>& types = rows[0];
  const std::vector<std::string>& names = rows[1];
  const size_t width = types.size();
  const size_t extra = 2 + (symbols ? 1 : 0);  // "No", the comment and the symbol column
  // A width of 5 with symbols leaves 2 value columns; a width below `extra` gives 0 instead of
  // wrapping around.
  const size_t columns = width >= extra ? width - extra : 0;
  auto at = [](const std::vector<std::string>& row, size_t i) -> std::string {
    return i < row.size() && isDefined(row[i]) ? row[i] : std::string();
  };
  std::vector<size_t> ends(columns + 1, 9);  // the first column ends at 9
  // One character for ':', then the letter, a blank and the name, or the type's minimum if that is
  // larger. A first column 'I' named "ab" takes 1 + max(4, 6) = 7 and ends at 16.
  for (size_t k = 1; k <= columns; ++k)
    ends[k] = ends[k - 1] + 1 + std::max(at(names, k).size() + 2, minimumWidth(at(types, k)));
  auto widenFrom = [&](size_t k, size_t by) {
    for (size_t i = k; i <= columns; ++i) ends[i] += by;
  };
  for (size_t r = 2; r < rows.size(); ++r) {
    const std::vector<std::string>& row = rows[r];
    // The symbol stands before the ruler's '(' with a blank after it: one of 4 characters needs 5,
    // which moves ends[0] from 9 to 14.
    const size_t lead = symbols ? at(row, width - 2).size() + 1 : 0;
    if (symbols && ends[0] - 9 < lead) widenFrom(0, lead - (ends[0] - 9));
    for (size_t k = 1; k <= columns; ++k) {
      const size_t length = at(row, k).size();
      // The extra 1 keeps a blank before the value. A value of 10 characters in a column of 7
      // widens it by 4 and shifts all later ends as well.
      if (ends[k] - ends[k - 1] < length + 1) widenFrom(k, length + 1 - (ends[k] - ends[k - 1]));
    }
  }
  for (size_t e : ends) columnEnds_.push_back(uint16_t(std::min<size_t>(e, 0xFFFF)));
  out += std::string(ends[0] - 9, ' ') + "( No     ";
  for (size_t k = 1; k <= columns; ++k) {
    if (k >= types.size() || !isDefined(types[k]))
      rt::internalAssert("Internal error in CBPacBodyIntpHandle::WriteToString. The column data type is undefined!");
    if (k >= names.size() || !isDefined(names[k]))
      rt::internalAssert("Internal error in CBPacBodyIntpHandle::WriteToString. The column identifier is undefined!");
    std::string part = ":" + at(types, k) + " " + at(names, k);
    part.resize(std::max(part.size(), ends[k] - ends[k - 1]), ' ');
    out += part;
  }
  out += ")";
  if (width > 0 && isDefined(types[width - 1])) out += " ; " + firstLine(types[width - 1]);
  out += "\r\n";
  for (size_t r = 2; r < rows.size(); ++r) {
    const std::vector<std::string>& row = rows[r];
    std::string line;
    if (symbols) {
      line = at(row, width - 2);
      line.resize(ends[0] - 9, ' ');
    }
    if (!row.empty() && isDefined(row[0])) line += "  #" + row[0];
    for (size_t k = 1; k <= columns; ++k) {
      const std::string value = at(row, k);
      // Right-aligns the value at the column's end: with "  #1" written, the value "42" and an end
      // of 16, 10 blanks go in between. An empty value still pads the line, which keeps the next
      // columns in place.
      if (line.size() + value.size() < ends[k]) line.append(ends[k] - value.size() - line.size(), ' ');
      line += value;
    }
    if (width > 0 && width - 1 < row.size() && isDefined(row[width - 1])) line += "  ; " + firstLine(row[width - 1]);
    // The ruler line has already ended, so this leaves one empty line before the first row;
    // ReadRow passes over it.
    out += "\r\n" + line;
  }
  out += "\r\n";
  if (frame) out += "}\r\n";
  return out;
}

}  // namespace vek
