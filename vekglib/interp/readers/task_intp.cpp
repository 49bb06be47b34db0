// The task-file reader: the sections of a task source (Task head, data packages and texts used,
// procedure, locals, constants, code) by selection, the locals moved by the procedure's locals
// file, the head of a compiled task code file, and the exports.
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "files/text_files.h"
#include "interp/model/handle_check.h"
#include "interp/readers/vekl_intp.h"
#include "paths/path_strings.h"
#include "paths/virtual_drives.h"
#include "runtime/assert.h"
#include "runtime/tls_manager.h"
#include "text/undefined_marker.h"
#include "vekglib/locale.h"
#include "vekglib/paths.h"
#include "vekglib/tls.h"
#include "vekglib/vekfile.h"

namespace vek {

namespace {

// Turns a task source into named 2D sections, which are inserted into one 3D handle. readTask
// takes a compiled file's head from another reader and otherwise runs Interpret, which works on
// one token of lookahead, finds the section's row in the keyword table and lets ReadSection fill
// and insert it. The procedure's name and a pointer to the locals are kept as members on the way.
// The locals' cell numbers are shifted by the offset from the procedure's file only after the loop
// over the sections, since the two sections may come in either order.
enum class Content { Head, Names, Variables };

struct TaskSection {
  const char* keyword;
  uint32_t bit;
  const char* name;
  Content content;
};
// LOCAL and LOCALS share a bit and a section name, so either keyword yields a section named Local.
// A body read without its keyword is matched by bit alone and takes the first row that fits.
constexpr TaskSection kSections[] = {
    {"TASK", kTaskSelectTask, "Task", Content::Head},          {"APAC", kTaskSelectAPac, "APac", Content::Names},
    {"VPAC", kTaskSelectVPac, "VPac", Content::Names},         {"QPAC", kTaskSelectQPac, "QPac", Content::Names},
    {"TEXT", kTaskSelectText, "Text", Content::Names},         {"PROC", kTaskSelectProc, "Proc", Content::Names},
    {"CONST", kTaskSelectConst, "Const", Content::Variables},  {"LOCAL", kTaskSelectLocal, "Local", Content::Variables},
    {"LOCALS", kTaskSelectLocal, "Local", Content::Variables}, {"CODE", kTaskSelectCode, "Code", Content::Variables},
};

/// The longest first line of a procedure's locals file that is read.
constexpr size_t kLocalsLine = 80;

class CTaskIntp : public CVEKLVarDefIntp {
 public:
  template <class Source>
  CTaskIntp(Source source, uint32_t flags, IIntpError* sink, uint32_t* status, const char* description)
      : CVEKLVarDefIntp(source, flags, sink, status, description) {
    SetClass(':', kLexIdentifier);
  }

  bool Interpret(CIntpHandle3D& out, VEKVirtContext context);

 private:
  void ReadSection(CIntpHandle3D& out, const TaskSection& section);
  void ReadNames(CIntpHandle2D& section);
  void MoveLocals(VEKVirtContext context);

  uint32_t selection_ = 0;
  std::string procedure_;
  // Borrowed: the handle being filled owns the section. Null when no locals were read or their
  // insertion was refused.
  CIntpHandle2D* locals_ = nullptr;
};

bool CTaskIntp::Interpret(CIntpHandle3D& out, VEKVirtContext context) {
  if (!OpenOk() || (Status() & kStatusFailed)) return false;
  selection_ = flags_ & kTaskSelectMask;
  const bool bare = flags_ & kReadSectionBody;
  if (!selection_) {
    if (bare) {
      rt::internalAssert(
          "Input error in 'CTaskIntp::Interpret'. Since no section information is provided, the section to be "
          "interpreted must be specified explicitly!");
      AddStatus(kStatusFailed);
      return false;
    }
    // No selection means every section except CODE, which has to be asked for by its bit.
    selection_ = kTaskSelectMask & ~kTaskSelectCode;
  }
  if (bare) {
    // A body without braces and keyword cannot say which section it is, so exactly one bit must be
    // set; two bits, such as TEXT and PROC, are refused here.
    if (std::popcount(selection_) != 1) {
      rt::internalAssert(
          "Input error in 'CTaskIntp::Interpret'. One and only one section can be interpreted, when no section "
          "information is provided!");
      AddStatus(kStatusFailed);
      return false;
    }
    GetLookahead();
    for (const TaskSection& s : kSections)
      if (s.bit == selection_) {
        ReadSection(out, s);
        break;
      }
    // Returns before the shift, so locals read from a bare body keep the cells counted from 0.
    return IsOk();
  }
  GetLookahead();
  while (!IsEnd() && IsOk()) {
    if (IsNewline()) {
      GetLookahead();
    } else if (IsComment()) {
      ExpectNewlineAfterComment();
    } else if (IsSymbol('{')) {
      GetLookahead();
      const TaskSection* known = nullptr;
      if (IsIdentifier())
        for (const TaskSection& s : kSections)
          if (locale::equal(lookahead_.c_str(), s.keyword)) known = &s;
      if (!known) {
        SyntaxError("a legal Task section");
      } else {
        GetLookahead();
        ReadSection(out, *known);
        if (IsOk()) {
          if (IsSymbol('}')) {
            GetLookahead();
          } else {
            SyntaxError("'}'");
          }
        }
      }
    } else {
      SyntaxError("'{'");
    }
    if (ContinueAfterError()) GetLookahead();
  }
  if ((selection_ & kTaskSelectLocal) && !procedure_.empty()) MoveLocals(context);
  return IsOk();
}

void CTaskIntp::ReadSection(CIntpHandle3D& out, const TaskSection& kind) {
  // The procedure is read for its name also when only the locals are wanted.
  const bool wanted = (selection_ & kind.bit) || (kind.bit == kTaskSelectProc && (selection_ & kTaskSelectLocal));
  // The skip leaves the '}' as the current token, since Interpret consumes it for read and skipped
  // sections alike.
  if (!wanted) {
    while (!IsSymbol('}') && !IsEnd()) GetLookahead();
    return;
  }
  auto section = std::unique_ptr<CIntpHandle2D>(intp::newVeklSection(kind.name, HandleSink(), CreationFlags()));
  switch (kind.content) {
    case Content::Head: ReadHeadParams(*section); break;
    case Content::Names: ReadNames(*section); break;
    case Content::Variables:
      // Locals are counted from cell 0 because their offset is added later; constants and code
      // carry on from the reader's current cell.
      if (kind.bit == kTaskSelectLocal) SetNextCell(0);
      ReadVarDefList(*section);
      break;
  }
  if (kind.bit == kTaskSelectProc) {
    IIntpObjectHandle* first = section->GetByNum(0);
    procedure_ = first ? first->PeekAttribute(0) : std::string();
    section->Reset(0);
    // When just the locals were asked for, the section has served its purpose with the name and is
    // destroyed here instead of being inserted.
    if (!(selection_ & kTaskSelectProc)) return;
  }
  if (kind.bit == kTaskSelectLocal) locals_ = section.get();
  // The handle takes ownership on success. A refused section is destroyed on leaving, so the
  // pointer to it must be cleared or MoveLocals would follow it.
  if (out.InsertLast(section.get())) {
    section.release();
  } else if (locals_ == section.get()) {
    locals_ = nullptr;
  }
}

// A comment belongs to every accepted name before it on the same line: with A and B followed by
// one comment, both get its text as attribute 1. A comment on a line without names is read and
// dropped.
void CTaskIntp::ReadNames(CIntpHandle2D& section) {
  std::vector<IIntpObjectHandle*> line;
  while ((IsIdentifier() || IsComment() || IsNewline()) && IsOk()) {
    if (IsIdentifier()) {
      auto* declaration = new CVEKLDeclIntpObject(HandleSink());
      declaration->Set(0, lookahead_.c_str());
      // A name the section refuses is deleted and kept out of `line`, which would otherwise point
      // at a freed object when a comment follows.
      if (section.InsertLast(declaration)) {
        line.push_back(declaration);
      } else {
        delete declaration;
      }
      GetLookahead();
    } else if (IsComment()) {
      std::string comment;
      ExpectNewlineAfterComment(&comment);
      for (IIntpObjectHandle* d : line) d->Set(1, comment.c_str());
      line.clear();
    } else {
      GetLookahead();
      line.clear();
    }
  }
}

void CTaskIntp::MoveLocals(VEKVirtContext context) {
  // Only the procedure's own name names the file: no folder or drive of the source reaches it.
  std::string file = procedure_;
  // A name such as D:\X\ABC is cut to ABC, and the file looked for is ABC with the extension Lib
  // on the Mod: drive.
  const size_t cut = file.find_last_of("\\/:");
  if (cut != std::string::npos) file.erase(0, cut + 1);
  const std::string name = "Mod:\\" + SetExtension(file, "Lib");
  int32_t error = 0;
  const std::string path =
      vek::paths::TransContextVirtDriveA(reinterpret_cast<vek::paths::CVirtClientCx*>(context), name, 0, error);
  files::CVEKfileNarrow locals(files::newNarrowCodePage(openFlags_));
  uint32_t openError = 0;
  if (file.empty() || path.empty() ||
      !locals.OpenForRead(path.c_str(), openFlags_ | files::kFileReadOnly | files::kFileNoMissingMessage, &openError,
                          nullptr) ||
      !locals.IsOpen()) {
    locals.Close();
    const std::string text = "Can not read the procedure locals in file '" + (path.empty() ? name : path) +
                             "'. Probably the file does not exist.";
    sink_->Report(text.c_str(), flags_ & kReadQuiet);
    ok_ = false;
    AddStatus(kStatusFailed);
    return;
  }
  char buffer[kLocalsLine + 1] = {};
  uint32_t readError = 0;
  const uint32_t got = locals.ReadNarrow(buffer, kLocalsLine, 0, &readError);
  locals.Close();
  std::string first(buffer, std::min<size_t>(got, kLocalsLine));
  first = first.substr(0, first.find_first_of("\r\n"));
  std::vector<std::string> tokens;
  for (size_t i = 0; i < first.size();) {
    const size_t start = first.find_first_not_of(" \t", i);
    if (start == std::string::npos) break;
    const size_t end = std::min(first.find_first_of(" \t", start), first.size());
    tokens.push_back(first.substr(start, end - start));
    i = end;
  }
  // A line that starts with a blank has the offset as its first token; in other lines a leading
  // word comes before it, so " 12 3" and "ABC 12 3" both give 12. The token after the offset must
  // start with a digit, or the locals stay as they are, which also covers an empty line.
  const size_t at = !first.empty() && (first[0] == ' ' || first[0] == '\t') ? 0 : 1;
  if (!locals_ || tokens.size() < at + 2 || tokens[at + 1][0] < '0' || tokens[at + 1][0] > '9') return;
  const long long offset = std::atoll(tokens[at].c_str());
  for (IntpPosition p = locals_->GetHeadPosition(); p; p = CIntpHandleGeneral::NextPosition(p)) {
    IIntpObjectHandle* local = locals_->GetAt(p);
    const std::string cell = local->PeekAttribute(4);
    if (intp::isUndefined(std::string_view(cell))) continue;
    // With an offset of 12, cell 4 becomes 16.
    local->Set(4, std::to_string(std::atoll(cell.c_str()) + offset).c_str());
    local->ResetCursor();
  }
  locals_->Reset(0);
}

}  // namespace

namespace intp {

bool readTask(const VeklSource& source, CIntpHandle3D** out, VEKVirtContext context, uint32_t flags, uint32_t* status,
              const char* description, IIntpError* sink) {
  auto handle = std::make_unique<CIntpHandle3D>(sourceName(source).c_str(), sink,
                                                (flags & kReadCreationMask) | kIntpOemCodePage, description);
  bool ok = false;
  if (sourceExtension(source) == ".TSC") {
    CIntpHandle2D* head = nullptr;
    ok = readCodeFileHead(source, CodeFileKind::Task, &head, flags, status, description, sink);
    // A head the handle refuses is deleted here, as nothing else owns it; `ok` still tells only
    // how the read went.
    if (head && !handle->InsertLast(head)) delete head;
  } else {
    auto reader = makeVeklReader<CTaskIntp>(source, flags, sink, status, description);
    ok = reader->Interpret(*handle, context);
  }
  handOut(out, handle.release());
  return ok;
}

}  // namespace intp

}  // namespace vek
