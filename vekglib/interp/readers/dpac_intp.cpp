// The data-package reader: a head block of head parameters and a body block of declarations
// (Variables, Strings) or a table (Values), the heads of compiled code files in their place,
// and the exports of the declaration, BPac, data and head families.
#include <memory>
#include <string>

#include "interp/model/handle_check.h"
#include "interp/readers/vekl_intp.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "vekglib/locale.h"
#include "vekglib/tls.h"

namespace vek {

namespace {

// Turns the text of a data package into a handle of sections, choosing by the selection bits which
// blocks are read and by the family which bits are accepted. The free functions check the request
// first, then send code files to the code-file reader and other sources to a reader object. That
// object works on one lookahead token shared by its methods: the head is read first and leaves its
// closing brace as the current token, and the body step goes on from there. A result handle is
// handed out on failure too, so callers must look at the return value or the status.
constexpr uint32_t kNoTabExpansion = 0x4000000;
// With this bit the source is the bare content of a block, so neither braces nor a keyword are
// expected and the selection alone decides what the text is.
constexpr uint32_t kNoBraces = kReadSectionBody;

struct FamilyRules {
  uint32_t allowed;       // the selection bits the family takes
  uint32_t defaults;      // its selection without bits
  const char* misuse;     // the text after the function's name for other bits
  const char* interpret;  // the reader's entry named in the misuse without a selection
  bool noTabs;
};

// The bits in `allowed` must cover those in `defaults`, because the defaults are filled in after
// the check for foreign bits and are not checked again.
FamilyRules rulesOf(intp::DataFamily family) {
  switch (family) {
    case intp::DataFamily::Declarations:
      return {kDataSelectHead | kDataSelectDecls, kDataSelectHead | kDataSelectDecls,
              ". Cannot read BPac header/ruler/body specified!", "CDPacTextIntp::InterpretVarDef", true};
    case intp::DataFamily::BPac:
      return {kDataSelectBPacHead | kDataSelectBody | kDataSelectRuler | kDataSelectSymbol,
              kDataSelectBPacHead | kDataSelectBody | kDataSelectRuler,
              ". Cannot read VPac or Text header/body as specified!", "CDPacTextIntp::InterpretBPac", false};
    case intp::DataFamily::Data: break;
  }
  // This family allows the whole selection mask, so the check for foreign bits cannot fail for it
  // and its misuse text can stay empty.
  return {kDataSelectMask, 0x1F00, "", "CDPacTextIntp::Interpret", false};
}

// Both entries fetch the first token themselves, so a caller uses one of them per reader and must
// not fetch a token beforehand.
class CDPacTextIntp : public CVEKLVarDefIntp {
 public:
  template <class Source>
  CDPacTextIntp(Source source, uint32_t flags, IIntpError* sink, uint32_t* status, const char* description)
      : CVEKLVarDefIntp(source, flags, sink, status, description) {
    SetClass('#', kLexSymbol);
  }

  /// Reads the blocks the selection asks for into `out`.
  bool Interpret(CIntpHandle3D& out, uint32_t selection);
  /// Reads only the head block (Task allowed); `name` receives the section's name.
  std::unique_ptr<CIntpHandle2D> InterpretHead(std::string& name);

 private:
  /// The head block at the token; null when its keyword is not valid (then `unknown` keeps the
  /// "Unknown section" handle of a head read on its own).
  std::unique_ptr<CIntpHandle2D> ReadHeadBlock(bool headOnly, const char* defaultName, std::string& name);
  void PassCommentsAndNewlines();
  /// After a block's keyword: the line ends, with or without a comment.
  void EndOfKeywordLine(const std::string& expected);
  bool Braces() const { return !(flags_ & kNoBraces); }
};

void CDPacTextIntp::PassCommentsAndNewlines() {
  while (IsOk() && (IsComment() || IsNewline())) {
    if (IsComment()) {
      ExpectNewlineAfterComment();
    } else {
      GetLookahead();
    }
  }
}

// On entry the keyword is still the current token. On success the current token is the first one
// of the following line; `expected` serves only as the error text.
void CDPacTextIntp::EndOfKeywordLine(const std::string& expected) {
  GetLookahead();
  if (IsNewline()) {
    GetLookahead();
  } else if (IsComment()) {
    ExpectNewlineAfterComment();
  } else {
    SyntaxError(expected.c_str());
  }
}

std::unique_ptr<CIntpHandle2D> CDPacTextIntp::ReadHeadBlock(bool headOnly, const char* defaultName, std::string& name) {
  name = defaultName;
  if (Braces()) {
    // Comments and empty lines may stand before the brace. The end of the source also ends this
    // loop, and the head is then built under its default name.
    while (!IsEnd() && !IsSymbol('{') && IsOk()) {
      if (IsComment()) {
        ExpectNewlineAfterComment();
      } else if (IsNewline()) {
        GetLookahead();
      } else {
        SyntaxError("'{'");
        if (ContinueAfterError()) GetLookahead();
      }
    }
  }
  if (Braces() && IsSymbol('{')) {
    GetLookahead();
    // A token that is no identifier gives an empty keyword, which matches none of the names and so
    // ends in the same error as an unknown word.
    const std::string keyword = IsIdentifier() ? lookahead_ : std::string();
    bool valid = false;
    for (const char* k : {"VPac", "QPac", "Text", "BPac", "Task"})
      if (!keyword.empty() && locale::equal(keyword.c_str(), k) && (headOnly || std::string_view(k) != "Task"))
        valid = true;
    if (!valid) {
      SyntaxError(headOnly ? "'VPac', 'QPac', 'Text', 'BPac' or 'Task'" : "'VPac', 'QPac', 'Text' or 'BPac'");
      // Within a package a wrong keyword yields no section, and Interpret then inserts none. A
      // head read on its own still gets a named, empty section.
      if (!headOnly) return nullptr;
      name = "Unknown section";
      return std::unique_ptr<CIntpHandle2D>(intp::newVeklSection(name.c_str(), HandleSink(), CreationFlags()));
    }
    // The section takes the keyword as the source spells it, in place of the default name.
    name = keyword;
    EndOfKeywordLine("New line or comment after '{ " + keyword + "'");
  }
  std::unique_ptr<CIntpHandle2D> head(intp::newVeklSection(name.c_str(), HandleSink(), CreationFlags()));
  if (IsOk()) ReadHeadParams(*head);
  // The closing brace is only checked here, not passed: Interpret steps over it before it looks
  // for the body block.
  if (IsOk() && Braces() && !IsSymbol('}')) SyntaxError("'}'");
  return head;
}

bool CDPacTextIntp::Interpret(CIntpHandle3D& out, uint32_t selection) {
  if (!OpenOk() || (Status() & kStatusFailed)) return false;
  const bool head = selection & kDataSelectHead, decls = selection & kDataSelectDecls;
  const bool bpacHead = selection & kDataSelectBPacHead;
  BPacOptions table;
  table.symbol = selection & kDataSelectSymbol;
  // Asking for symbols implies the body: with kDataSelectSymbol alone, both `symbol` and `body`
  // are true while `ruler` stays false.
  table.body = (selection & kDataSelectBody) || table.symbol;
  table.ruler = selection & kDataSelectRuler;
  GetLookahead();
  if (head || bpacHead) {
    std::string name;
    std::unique_ptr<CIntpHandle2D> section = ReadHeadBlock(false, head ? "VPac" : "BPac", name);
    // Ownership moves only when the insertion succeeds; otherwise the unique_ptr keeps the section
    // and deletes it. The ruler, body and declaration sections below follow the same rule.
    if (section && out.InsertLast(section.get())) section.release();
  } else if (Braces()) {
    while (!IsEnd() && !IsSymbol('{')) GetLookahead();
    while (!IsEnd() && !IsSymbol('}')) GetLookahead();
  }
  // A head-only request ends here, with the closing brace of the head as the current token.
  if (!(decls || table.body || table.ruler) || !IsOk()) return IsOk();
  // Without braces there is no keyword to read, so this choice stands: declarations are taken as
  // Variables, and Strings can be reached only through a block with its keyword.
  enum class Body { Variables, Strings, Values, None } kind = decls ? Body::Variables : Body::Values;
  if (Braces()) {
    if (IsSymbol('}')) GetLookahead();
    PassCommentsAndNewlines();
    while (IsOk() && !IsSymbol('{') && !IsEnd()) {
      SyntaxError("'{'");
      if (!ContinueAfterError()) break;
      GetLookahead();
      PassCommentsAndNewlines();
    }
    if (!IsOk()) return false;
    // Reached without a brace when the source ends or when reading may not go on after an error;
    // no body section is made then.
    if (!IsSymbol('{')) {
      SyntaxError("'{'");
      return false;
    }
    GetLookahead();
    const std::string keyword = IsIdentifier() ? lookahead_ : std::string();
    kind = Body::None;
    if (locale::equal(keyword.c_str(), "Variables")) kind = Body::Variables;
    if (locale::equal(keyword.c_str(), "Strings")) kind = Body::Strings;
    if (locale::equal(keyword.c_str(), "Values")) kind = Body::Values;
    if (kind == Body::None) {
      SyntaxError("'Variables', 'Strings' or 'Values'");
      return false;
    }
    EndOfKeywordLine("New line or comment or after '{ " + keyword + "'");
  }
  // The block's keyword and the selection must agree. Variables or Strings under a selection
  // without declarations are not read, and neither are Values without body or ruler.
  if (IsOk() && decls && (kind == Body::Variables || kind == Body::Strings)) {
    const bool strings = kind == Body::Strings;
    // Has to come before the list is read; a Variables block keeps the reader's own starting cell.
    if (strings) SetNextCell(1);
    std::unique_ptr<CIntpHandle2D> section(
        intp::newVeklSection(strings ? "Strings" : "Variables", HandleSink(), CreationFlags()));
    ReadVarDefList(*section);
    if (out.InsertLast(section.get())) section.release();
  }
  if (IsOk() && kind == Body::Values && (table.body || table.ruler)) {
    std::unique_ptr<CBPacRulerIntpHandle> ruler;
    std::unique_ptr<CBPacBodyIntpHandle> body;
    readBPacTable(*this, table, HandleSink(), CreationFlags(), &ruler, &body);
    if (ruler && out.InsertLast(ruler.get())) ruler.release();
    if (body && out.InsertLast(body.get())) body.release();
  }
  // A ruler requested alone leaves the body unread, so the brace is not checked in that case. With
  // a body or declarations, content left over in the block is reported here.
  if (Braces() && (decls || table.body) && IsOk() && !IsSymbol('}')) SyntaxError("'}'");
  return IsOk();
}

std::unique_ptr<CIntpHandle2D> CDPacTextIntp::InterpretHead(std::string& name) {
  name = "Unknown section";
  if (!OpenOk() || (Status() & kStatusFailed))
    return std::unique_ptr<CIntpHandle2D>(intp::newVeklSection(name.c_str(), HandleSink(), CreationFlags()));
  GetLookahead();
  return ReadHeadBlock(true, "VPac", name);
}

// The code-file head of a ".DPC" path in a handle of its own.
bool codeFileHandle(const intp::VeklSource& source, CIntpHandle3D& out, uint32_t flags, uint32_t* status,
                    const char* description, IIntpError* sink) {
  // The reader may deliver a head together with a failure. It is still inserted, and the result of
  // the reading is returned separately.
  CIntpHandle2D* head = nullptr;
  const bool ok = intp::readCodeFileHead(source, intp::CodeFileKind::DPac, &head, flags, status, description, sink);
  if (head && !out.InsertLast(head)) delete head;
  return ok;
}

}  // namespace

namespace intp {

bool readDataPackage(DataFamily family, const char* function, const VeklSource& source, CIntpHandle3D** out,
                     uint32_t flags, uint32_t* status, const char* description, IIntpError* sink) {
  const FamilyRules rules = rulesOf(family);
  if (rules.noTabs) flags |= kNoTabExpansion;
  // Tabs are expanded unless the family forbids it or the caller has set kNoTabExpansion in the
  // flags.
  if (!(flags & kNoTabExpansion)) flags |= kReadExpandTabs;
  auto handle = std::make_unique<CIntpHandle3D>(sourceName(source).c_str(), sink,
                                                (flags & kReadCreationMask) | kIntpOemCodePage, description);
  bool ok = false;
  uint32_t selection = flags & kDataSelectMask;
  // For example, kDataSelectBody with the Declarations family leaves a bit over after masking and
  // is refused before the source is read.
  if (selection & ~rules.allowed) {
    rt::internalAssert(std::string("Input error in ") + function + rules.misuse);
    if (status) *status = kStatusFailed;
  } else if (!selection && (flags & kReadSectionBody)) {
    rt::internalAssert(std::string("Input error in '") + rules.interpret +
                       "'. Since no section information is given, the section to be interpreted must be specified "
                       "explicitly!");
    if (status) *status = kStatusFailed;
  } else if (sourceExtension(source) == ".DPC") {
    // Replaces the handle made above, because that one carries kIntpOemCodePage and the code-file
    // handle is created without it.
    handle = std::make_unique<CIntpHandle3D>(sourceName(source).c_str(), sink, flags & kReadCreationMask, description);
    ok = codeFileHandle(source, *handle, flags, status, description, sink);
  } else {
    if (!selection) selection = rules.defaults;
    auto reader = makeVeklReader<CDPacTextIntp>(source, flags, sink, status, description);
    ok = reader->Interpret(*handle, selection);
  }
  handOut(out, handle.release());
  return ok;
}

bool readHead(const char* function, const VeklSource& source, CIntpHandle2D** out, std::string* name, uint32_t flags,
              uint32_t* status, const char* description, IIntpError* sink) {
  flags |= kNoTabExpansion;
  std::string headName = "Unknown section";
  std::unique_ptr<CIntpHandle2D> head;
  bool ok = false;
  const std::string extension = sourceExtension(source);
  // Only bits that ask for a body are refused. The caller still receives an empty section named
  // "Unknown section", along with kStatusFailed.
  if (flags & (kDataSelectDecls | kDataSelectBody | kDataSelectRuler)) {
    rt::internalAssert(std::string("Input error in ") + function + ". Cannot read DPac or Text body as specified!");
    if (status) *status = kStatusFailed;
    head.reset(newVeklSection(headName.c_str(), sink, flags & kReadCreationMask));
  } else if (extension == ".DPC" || extension == ".TSC") {
    const bool task = extension == ".TSC";
    CIntpHandle2D* read = nullptr;
    ok = readCodeFileHead(source, task ? CodeFileKind::Task : CodeFileKind::DPac, &read, flags, status, description,
                          sink);
    head.reset(read);
    // The name follows from the extension alone, so it is set even when reading the code file
    // fails.
    headName = task ? "Task" : "DPac";
  } else {
    auto reader = makeVeklReader<CDPacTextIntp>(source, flags, sink, status, description);
    head = reader->InterpretHead(headName);
    // A source that did not open also yields a section, so the section says nothing about success
    // and both conditions are needed.
    ok = reader->IsOk() && reader->OpenOk();
  }
  if (name) *name = headName;
  handOut(out, head.release());
  return ok;
}

}  // namespace intp

}  // namespace vek
