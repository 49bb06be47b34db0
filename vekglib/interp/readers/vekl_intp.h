// What the controller-language readers share: the lexer set up for their files, the switch rule,
// the declaration reader with its cell packing, the head-parameter rules and the heads of code
// files, and the helpers of their exports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "interp/lexer/gen_lex.h"
#include "vekglib/intp_model.h"
#include "vekglib/intp_vekl.h"

namespace vek {

namespace intp {

/// The readers behind the exports. Each hands its handle out in every case (the caller owns it)
/// and answers true when the text opened and read without an error that stopped it. `flags` are
/// the reading flags (low six bits the creation flags, 0x40000 go on after errors, 0x100000 the
/// text as stored instead of OEM, 0x80000000 quiet); `status` may be null. Exactly one of `path`,
/// `file` and `text` is given.
struct VeklSource {
  const char* path = nullptr;
  files::CVEKfileBase* file = nullptr;
  const char* text = nullptr;
};
bool readLoadMdl(const VeklSource& source, CIntpHandle3D** out, uint32_t flags, uint32_t* status,
                 const char* description, IIntpError* sink);
bool readTask(const VeklSource& source, CIntpHandle3D** out, VEKVirtContext context, uint32_t flags, uint32_t* status,
              const char* description, IIntpError* sink);
/// The data-package families differ in the selections they allow and their defaults.
enum class DataFamily { Declarations, BPac, Data };
bool readDataPackage(DataFamily family, const char* function, const VeklSource& source, CIntpHandle3D** out,
                     uint32_t flags, uint32_t* status, const char* description, IIntpError* sink);
/// A head on its own; `name` receives the section's name.
bool readHead(const char* function, const VeklSource& source, CIntpHandle2D** out, std::string* name, uint32_t flags,
              uint32_t* status, const char* description, IIntpError* sink);

}  // namespace intp

/// The reading flags as the controller-language readers pass them on: project texts are OEM text
/// unless the caller reads them as stored.
inline uint32_t veklReadFlags(uint32_t flags) { return (flags & kReadAsStored) ? flags : flags | kReadOem; }

/// The lexer of the controller-language readers with the switch rule.
class CVEKLSyntax : public CGenSyntax<char> {
 public:
  /// `source` is a LexPath, an open file or a LexText, as the lexer takes them.
  template <class Source>
  CVEKLSyntax(Source source, uint32_t flags, IIntpError* sink, uint32_t* status, const char* description)
      : CGenSyntax<char>(source, flags, sink, status, description) {}

  bool IsSymbol(char c) const { return kind_ == kLexSymbol && lookahead_.size() == 1 && lookahead_[0] == c; }
  bool IsIdentifier() const { return kind_ == kLexIdentifier; }
  bool IsComment() const { return kind_ == kLexComment; }
  bool IsNewline() const { return kind_ == kLexNewline; }
  bool IsEnd() const { return kind_ == kLexEnd; }
  /// The token is an identifier equal to `word` without regard to case.
  bool IsWord(const char* word) const;
  /// The file path, or the description for a text.
  std::string WhereText() const;
  /// At "/": adds the switch to the switches text; `out` (when given) receives "/" + name.
  void ReadSwitch(std::string* out);

  const std::string& Switches() const { return switches_; }

 protected:
  std::string switches_;
};

/// The declaration reader: variable declarations with their cells packed into blocks of 60, head
/// parameters and code-file heads. The task and data-package readers derive from it.
class CVEKLVarDefIntp : public CVEKLSyntax {
 public:
  template <class Source>
  CVEKLVarDefIntp(Source source, uint32_t flags, IIntpError* sink, uint32_t* status, const char* description)
      : CVEKLSyntax(source, flags, sink, status, description), handleSink_(sink) {
    SetVarDefClasses();
  }

  /// The declaration list at the token into `section`.
  void ReadVarDefList(CIntpHandle2D& section);
  /// The head-parameter list at the token into `section`, then the switches parameter.
  void ReadHeadParams(CIntpHandle2D& section);
  /// The cell of a variable of the current size: never across a block of 60 cells.
  uint16_t NextCell();
  void SetNextCell(uint16_t cell) { nextCell_ = cell; }

 protected:
  /// Sections and objects report through the caller's sink.
  IIntpError* HandleSink() const { return handleSink_; }
  /// Sets the declaration reader's symbols, quotes and comment start.
  void SetVarDefClasses();
  uint32_t CreationFlags() const { return flags_ & kReadCreationMask; }

 private:
  void ReadVarDefLine(CIntpHandle2D& section);
  /// The array part at "[" or "(": false when the declaration ended in an error.
  bool ReadArrayPart(CIntpHandle2D& section, CVEKLVarDefIntpObject*& first);
  /// Tokens of one value joined by single blanks; the first read without counting a newline.
  bool ReadValue(std::string& value, const char* expected);
  void ReadValuePart(CVEKLVarDefIntpObject& first);
  void ReadNameValueParam(CIntpHandle2D& section);
  void ReadDefaultTypeRule(CIntpHandle2D& section);

  IIntpError* handleSink_;
  uint16_t nextCell_ = 0;
  uint16_t typeSize_ = 1;
};

/// A reader of kind `Reader` for the source (path, text or open file, in that order of
/// preference), with the reading flags of the controller-language readers.
template <class Reader>
std::unique_ptr<Reader> makeVeklReader(const intp::VeklSource& source, uint32_t flags, IIntpError* sink,
                                       uint32_t* status, const char* description) {
  flags = veklReadFlags(flags);
  if (source.path) return std::make_unique<Reader>(LexPath{source.path}, flags, sink, status, description);
  if (source.text) return std::make_unique<Reader>(LexText<char>{source.text}, flags, sink, status, description);
  return std::make_unique<Reader>(source.file, flags, sink, status, description);
}

/// What a table read builds: the body (rows), the ruler handle, and whether rows carry symbols.
struct BPacOptions {
  bool body = false;
  bool ruler = false;
  bool symbol = false;
};

/// Reads a BPac table at the reader's token (comments and line ends first, then the ruler line,
/// then the rows up to the "}" in the row-number area). The handles that were asked for are
/// handed out, the others are null; sections report through `sink`.
void readBPacTable(CVEKLSyntax& reader, const BPacOptions& options, IIntpError* sink, uint32_t creationFlags,
                   std::unique_ptr<CBPacRulerIntpHandle>* ruler, std::unique_ptr<CBPacBodyIntpHandle>* body);

namespace intp {

/// A 2D handle of the controller-language readers (name index on attribute 0).
CIntpHandle2D* newVeklSection(const char* name, IIntpError* sink, uint32_t creationFlags);

/// The head that a compiled code file gives: "DPac" (data package) or "Task". Null when the file
/// does not open; false when it is corrupted (reported).
enum class CodeFileKind { DPac, Task };
bool readCodeFileHead(const VeklSource& source, CodeFileKind kind, CIntpHandle2D** out, uint32_t flags,
                      uint32_t* status, const char* description, IIntpError* sink);
/// The extension of a path or an open file's path, in upper case ("" for a text).
std::string sourceExtension(const VeklSource& source);
/// What names the source in a handle: the path, the file's path, or "string".
std::string sourceName(const VeklSource& source);

/// Attribute `index` of a looked-up object: its own text when it is a narrow object, else a copy
/// in result slot `slot`; the undefined marker in that slot for none.
const char* attributeText(IIntpObjectHandle* object, uint16_t index, int slot);
/// The undefined marker in result slot `slot` when `out` is given.
void undefinedOut(const char** out, int slot);

/// The section behind an export's argument: a 2D handle, checked with the texts of the function.
CIntpHandle2D* sectionOf(VEKINTPHANDLE item, const char* function);
/// A missing object's message to the section's sink: "Can not find the <what> '<name> in <the
/// section's parent description>." (bit 31 of `flags` passed on).
void reportMissing(CIntpHandle2D& section, const char* what, const char* name, uint32_t flags, const char* in = " in ");

/// The exports of two-attribute objects (head parameters, declared names, table columns): the
/// next object with attributes 0 and 1 in `first` and `second` (slots A2 and A3), and the object
/// of a name with attribute 1 in `second` (slot A3), a missing one reported as "<what> '<name>".
IIntpObjectHandle* nextPair(VEKINTPHANDLE item, const char* function, const char** first, const char** second,
                            VEKINTPPOS* position);
IIntpObjectHandle* pairByName(VEKINTPHANDLE item, const char* function, const char* what, const char* name,
                              const char** second, VEKINTPPOS* position, uint32_t flags, const char* in = " in ");

}  // namespace intp

}  // namespace vek
