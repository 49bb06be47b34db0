// The load-module list reader ("Load.Mdl": the task, data-package and text files of a module in
// blocks), the sections every controller-language handle shares, and their exports.
#include <memory>
#include <string>

#include "interp/model/handle_check.h"
#include "interp/readers/vekl_intp.h"
#include "paths/path_strings.h"
#include "runtime/tls_manager.h"
#include "vekglib/locale.h"
#include "vekglib/paths.h"
#include "vekglib/tls.h"

namespace vek {

namespace {

// Reads a module list made of brace blocks into one section per block and one entry per listed
// file. Read walks the top level and calls ReadBlock at each opening brace, which picks the block
// kind and calls ReadEntry for each identifier. All three share the lookahead token: each leaves
// the first token it did not use for its caller. Sections and entries begun before an error are
// kept, so the list can be partly filled when the result is false.
struct BlockKind {
  const char* name;
  const char* extension;
};
// The extension is the one given to names written without their own: "abc" becomes a Tse file in a
// Task block and a Dpe file in a DPac or QPac block.
constexpr BlockKind kBlocks[] = {{"Task", "Tse"}, {"DPac", "Dpe"}, {"QPac", "Dpe"}, {"Text", "Txe"}};

class CLoadMdlIntp : public CVEKLSyntax {
 public:
  template <class Source>
  CLoadMdlIntp(Source source, uint32_t flags, IIntpError* sink, uint32_t* status, const char* description)
      : CVEKLSyntax(source, flags, sink, status, description), handleSink_(sink) {
    // Switches are recognised by IsSymbol('/') and blocks by their braces, so these characters
    // must be symbols to the lexer.
    SetClass('/', kLexSymbol);
    SetClass('{', kLexSymbol);
    SetClass('}', kLexSymbol);
    SetClass(';', kLexComment);
  }

  bool Read(CIntpHandle3D& list);

 private:
  void ReadBlock(CIntpHandle3D& list);
  void ReadEntry(CIntpHandle2D& section, const BlockKind& kind);

  IIntpError* handleSink_;
};

bool CLoadMdlIntp::Read(CIntpHandle3D& list) {
  if (!OpenOk() || (Status() & kStatusFailed)) return false;
  GetLookahead();
  // A token of another kind ends the list; the result then depends only on errors met so far.
  while ((IsSymbol('{') || IsComment() || IsNewline()) && IsOk()) {
    if (IsSymbol('{')) {
      ReadBlock(list);
    } else if (IsComment()) {
      ExpectNewlineAfterComment();
    } else {
      GetLookahead();
    }
    if (ContinueAfterError()) GetLookahead();
  }
  return IsOk();
}

void CLoadMdlIntp::ReadBlock(CIntpHandle3D& list) {
  // The keyword stands on the line of the brace.
  GetLookahead(false);
  const BlockKind* kind = nullptr;
  for (const BlockKind& k : kBlocks)
    if (IsWord(k.name)) kind = &k;
  // An unknown keyword adds no section, and Read decides whether to go on.
  if (!kind) {
    SyntaxError("'Task', 'DPac', 'QPac' or 'Text'");
    return;
  }
  auto section =
      std::unique_ptr<CIntpHandle2D>(intp::newVeklSection(kind->name, handleSink_, flags_ & kReadCreationMask));
  GetLookahead();
  while ((IsIdentifier() || IsComment() || IsNewline()) && IsOk()) {
    if (IsIdentifier()) {
      ReadEntry(*section, *kind);
    } else if (IsComment()) {
      ExpectNewlineAfterComment();
    } else {
      GetLookahead();
    }
  }
  if (IsOk()) {
    if (IsSymbol('}')) {
      GetLookahead();
    } else {
      SyntaxError("'}'");
    }
  }
  // Also done after an error, so the entries read up to then stay in the list.
  if (list.InsertLast(section.get())) section.release();
}

void CLoadMdlIntp::ReadEntry(CIntpHandle2D& section, const BlockKind& kind) {
  auto* entry = new CLoadMdlIntpObject(handleSink_);
  std::string name = lookahead_;
  // A name with an extension of its own is kept as written.
  if (ExtensionStart(name) == std::string::npos) name = SetExtension(name, kind.extension);
  entry->Set(0, name.c_str());
  GetLookahead();
  std::string switches;
  while (IsSymbol('/') && IsOk()) {
    std::string one;
    ReadSwitch(&one);
    // A blank follows each switch, the last one too: two switches X and Y give "X Y ".
    if (IsOk()) switches += one + " ";
  }
  // Without switches the attribute is left unset instead of being set to an empty text.
  if (!switches.empty()) entry->Set(1, switches.c_str());
  if (IsOk()) {
    if (IsComment()) {
      std::string comment;
      ExpectNewlineAfterComment(&comment);
      entry->Set(2, comment.c_str());
    } else if (IsNewline()) {
      GetLookahead();
    } else {
      SyntaxError("Comment or new line");
    }
  }
  if (ContinueAfterError()) GetLookahead();
  // Kept also after an error.
  if (!section.InsertLast(entry)) delete entry;
}

}  // namespace

namespace intp {

bool readLoadMdl(const VeklSource& source, CIntpHandle3D** out, uint32_t flags, uint32_t* status,
                 const char* description, IIntpError* sink) {
  auto list = std::make_unique<CIntpHandle3D>(sourceName(source).c_str(), sink, flags & kReadCreationMask, description);
  auto reader = makeVeklReader<CLoadMdlIntp>(source, flags, sink, status, description);
  // The result is taken before the reader is destroyed; the list is a separate object and outlives
  // it.
  const bool ok = reader->Read(*list);
  reader.reset();
  handOut(out, list.release());
  return ok;
}

}  // namespace intp

}  // namespace vek
