// The load-module list reader ("Load.Mdl": the task, data-package and text files of a module in
// blocks), the sections every controller-language handle shares, and their exports.
#include <memory>
#include <string>

#include "interp/handle_check.h"
#include "interp/vekl_intp.h"
#include "runtime/tls_manager.h"
#include "vekglib/locale.h"
#include "vekglib/paths.h"
#include "vekglib/tls.h"

namespace vek {

namespace {

// Turns a module's file list, written as braced blocks of a keyword and one entry per line, into a
// handle of sections holding entries. The exports below pack a path, an open file or a text into a
// source and pass it through loadMdl to readLoadMdl, which runs the reader and hands the list out
// whether or not the reading succeeded. Inside the reader, Read takes blocks, ReadBlock takes
// entries, and ReadEntry takes one line. They share the lookahead: each starts at the token that
// brought control to it and, unless an error stops it, leaves the next unread token there.
struct BlockKind {
  const char* name;
  const char* extension;
};
// The extension is the default for entries of that block that have none. Both package blocks share
// one extension and differ just in the section they create.
constexpr BlockKind kBlocks[] = {{"Task", "Tse"}, {"DPac", "Dpe"}, {"QPac", "Dpe"}, {"Text", "Txe"}};

// The lexer base is built first; this class adds the grammar, and the characters the grammar needs
// as symbols or as comment start.
class CLoadMdlIntp : public CVEKLSyntax {
 public:
  // Source stands for whatever the base can read from. The sink is kept a second time as the
  // caller passed it, null included, because the sections and entries made here receive that one.
  template <class Source>
  CLoadMdlIntp(Source source, uint32_t flags, IIntpError* sink, uint32_t* status, const char* description)
      : CVEKLSyntax(source, flags, sink, status, description), handleSink_(sink) {
    // The classes must be in place before the first token is taken, which happens in Read. Without
    // the symbol class the tests for '{', '}' and '/' could not match.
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

// Takes no token when the source did not open or the status already shows a failure; the list then
// stays empty.
bool CLoadMdlIntp::Read(CIntpHandle3D& list) {
  if (!OpenOk() || (Status() & kStatusFailed)) return false;
  GetLookahead();
  // A block, a comment or a blank line keeps the loop going; the first other token, such as the
  // end of the input, stops it.
  while ((IsSymbol('{') || IsComment() || IsNewline()) && IsOk()) {
    if (IsSymbol('{')) {
      ReadBlock(list);
    } else if (IsComment()) {
      ExpectNewlineAfterComment();
    } else {
      GetLookahead();
    }
    // After an error that may be passed over, the rest of the line is skipped, but the lookahead
    // still holds the old token. The extra GetLookahead replaces it, so the loop does not judge a
    // stale token.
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
  // An unknown keyword returns before a section exists, so the list gains nothing for it.
  if (!kind) {
    SyntaxError("'Task', 'DPac', 'QPac' or 'Text'");
    return;
  }
  // The section takes its name from the table, not from the spelling in the text. The pointer owns
  // it until the list has accepted it.
  auto section =
      std::unique_ptr<CIntpHandle2D>(intp::newVeklSection(kind->name, handleSink_, flags_ & kReadCreationMask));
  GetLookahead();
  // ReadEntry does its own going on after errors, so IsOk is false here just when reading is to
  // stop.
  while ((IsIdentifier() || IsComment() || IsNewline()) && IsOk()) {
    if (IsIdentifier()) {
      ReadEntry(*section, *kind);
    } else if (IsComment()) {
      ExpectNewlineAfterComment();
    } else {
      GetLookahead();
    }
  }
  // With an error still open the brace is not asked for, which avoids a second report for the same
  // fault.
  if (IsOk()) {
    if (IsSymbol('}')) {
      GetLookahead();
    } else {
      SyntaxError("'}'");
    }
  }
  // Also reached after an error, so the entries read up to then are kept. Ownership passes to the
  // list when the insertion succeeds; otherwise the section is deleted on return.
  if (list.InsertLast(section.get())) section.release();
}

// Fills attribute 0 with the name, 1 with the switches and 2 with the comment; the exports use the
// same numbers. Attributes without text in the line are not set.
void CLoadMdlIntp::ReadEntry(CIntpHandle2D& section, const BlockKind& kind) {
  auto* entry = new CLoadMdlIntpObject(handleSink_);
  std::string name = lookahead_;
  // In a Task block "Main" becomes "Main.Tse", while "Main.Txe" keeps its own extension.
  if (ExtensionStart(name) == std::string::npos) name = SetExtension(name, kind.extension);
  entry->Set(0, name.c_str());
  GetLookahead();
  std::string switches;
  // ReadSwitch starts at the '/' and has to leave the token after the switch in the lookahead, or
  // the loop could not see a second one. A switch that fails is dropped, those before it stay, and
  // each is followed by a blank.
  while (IsSymbol('/') && IsOk()) {
    std::string one;
    ReadSwitch(&one);
    if (IsOk()) switches += one + " ";
  }
  if (!switches.empty()) entry->Set(1, switches.c_str());
  // An entry must end its line. In "{ Task Main }" the '}' follows the name directly and gives a
  // syntax error here.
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

// The list exists before the source is opened, so a failed open still yields an empty list rather
// than null.
bool readLoadMdl(const VeklSource& source, CIntpHandle3D** out, uint32_t flags, uint32_t* status,
                 const char* description, IIntpError* sink) {
  auto list = std::make_unique<CIntpHandle3D>(sourceName(source).c_str(), sink, flags & kReadCreationMask, description);
  auto reader = makeVeklReader<CLoadMdlIntp>(source, flags, sink, status, description);
  const bool ok = reader->Read(*list);
  reader.reset();
  handOut(out, list.release());
  return ok;
}

}  // namespace intp

}  // namespace vek

// ---- exports ----

using namespace vek;

namespace {

CIntpHandle3D* veklHandleOf(VEKINTPHANDLE item, const char* function) {
  return intp::checkedHandle<CIntpHandle3D>(item, function);
}

// The common path of the reading exports. The caller receives the list on VEK_FALSE too, with
// whatever was read before the failure.
int32_t loadMdl(const intp::VeklSource& source, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                const char* description, IIntpError* sink) {
  VEKSyncThread();
  CIntpHandle3D* made = nullptr;
  const bool ok = intp::readLoadMdl(source, &made, flags, status, description, sink);
  intp::handOut(handle, made);
  return ok ? VEK_TRUE : VEK_FALSE;
}

// The entry's name, switches and comment in their outputs.
void handOutFile(IIntpObjectHandle* entry, const char** name, const char** switches, const char** comment) {
  // Attribute i is paired with result 2 + i, so name, switches and comment use 2, 3 and 4 and do
  // not overwrite one another. The entry may be null here.
  const char** outs[3] = {name, switches, comment};
  for (uint16_t i = 0; i < 3; ++i)
    if (outs[i]) *outs[i] = intp::attributeText(entry, i, 2 + i);
}

}  // namespace

// A rejected handle and the end of the sections both return null, with the undefined marker as the
// name.
VEK_API VEKINTPHANDLE VEKintpGetNextVEKLSection(VEKINTPHANDLE item, const char** name, VEKINTPPOS* position) {
  CIntpHandle3D* handle = veklHandleOf(item, "VEKintpGetNextVEKLSection");
  CIntpHandle2D* section = handle ? handle->GetNext(position) : nullptr;
  if (name)
    *name = rt::setResultA(2, section ? intp::toNarrow(section->GetName()) : std::string(intp::undefinedAttr()));
  return section;
}

// A null name is looked up as the empty name. Of the flags just the quiet bit counts, and it goes
// to the sink with the message.
VEK_API VEKINTPHANDLE VEKintpGetVEKLSectionByName(VEKINTPHANDLE item, const char* name, VEKINTPPOS* position,
                                                  uint32_t flags) {
  CIntpHandle3D* handle = veklHandleOf(item, "VEKintpGetVEKLSectionByName");
  if (!handle) return nullptr;
  CIntpHandle2D* section = handle->GetByName(name ? name : "", position);
  if (!section) {
    const std::string text = std::string("Can not find the section '") + (name ? name : "") + "' in " +
                             intp::toNarrow(handle->GetDescription()) + ".";
    handle->GetErrorSink()->Report(text.c_str(), flags & kReadQuiet);
  }
  return section;
}

// The outputs are filled even without a section or entry, so a caller does not read leftovers from
// an earlier call.
VEK_API VEKINTPOBJECT VEKintpGetNextVEKLFile(VEKINTPHANDLE item, const char** name, const char** switches,
                                             const char** comment, VEKINTPPOS* position) {
  CIntpHandle2D* section = intp::sectionOf(item, "VEKintpGetNextVEKLFile");
  IIntpObjectHandle* entry = section ? section->GetNext(position) : nullptr;
  handOutFile(entry, name, switches, comment);
  return entry;
}

VEK_API VEKINTPOBJECT VEKintpGetVEKLFileByName(VEKINTPHANDLE item, const char* name, const char** switches,
                                               const char** comment, VEKINTPPOS* position, uint32_t flags) {
  CIntpHandle2D* section = intp::sectionOf(item, "VEKintpGetVEKLFileByName");
  IIntpObjectHandle* entry = section ? section->GetByName(name ? name : "", position) : nullptr;
  // A rejected handle gets no "not found" message; that is for a valid section lacking the name. A
  // section may have no parent description, hence the substitute text.
  if (section && !entry) {
    const std::u16string* parent = section->GetParentDescription();
    const std::string text = std::string("Can not find the VEKL file '") + (name ? name : "") + "' in " +
                             intp::toNarrow(section->GetDescription()) + " in " +
                             intp::toNarrow(parent ? *parent : u"Undefined name") + ".";
    section->GetErrorSink()->Report(text.c_str(), flags & kReadQuiet);
  }
  handOutFile(entry, nullptr, switches, comment);
  return entry;
}

VEK_API int32_t VEKintpOpenReadLoadMdlFileEx(const char* path, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                             const char* description, IIntpError* sink) {
  // Exactly one member of the source is set, and that choice tells the reader what to read.
  return loadMdl({.path = path ? path : ""}, handle, flags, status, description, sink);
}

VEK_API int32_t VEKintpOpenReadLoadMdlFile(const char* path, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                           const char* description) {
  return VEKintpOpenReadLoadMdlFileEx(path, handle, flags, status, description, nullptr);
}

VEK_API int32_t VEKintpReadLoadMdlFileEx(files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags,
                                         uint32_t* status, const char* description, IIntpError* sink) {
  return loadMdl({.file = file}, handle, flags, status, description, sink);
}

VEK_API int32_t VEKintpReadLoadMdlFile(files::CVEKfileBase* file, VEKINTPHANDLE* handle, uint32_t flags,
                                       uint32_t* status, const char* description) {
  return VEKintpReadLoadMdlFileEx(file, handle, flags, status, description, nullptr);
}

VEK_API int32_t VEKintpReadLoadMdlStringEx(const char* text, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                           const char* description, IIntpError* sink) {
  // The text flag is added here, so callers need not pass it. A null text is read as an empty one.
  return loadMdl({.text = text ? text : ""}, handle, flags | kReadFromText, status, description, sink);
}

VEK_API int32_t VEKintpReadLoadMdlString(const char* text, VEKINTPHANDLE* handle, uint32_t flags, uint32_t* status,
                                         const char* description) {
  return VEKintpReadLoadMdlStringEx(text, handle, flags, status, description, nullptr);
}

// Makes an empty list without reading. The flags go on unmasked, unlike in readLoadMdl, and the
// third parameter is ignored.
VEK_API VEKINTPHANDLE VEKintpNewLoadMdlIntpHandleEx(const char* name, uint32_t flags, uint32_t, const char* description,
                                                    IIntpError* sink) {
  VEKSyncThread();
  return new CIntpHandle3D(name ? name : "", sink, flags, description);
}

VEK_API VEKINTPHANDLE VEKintpNewLoadMdlIntpHandle(const char* name, uint32_t flags, uint32_t reserved,
                                                  const char* description) {
  return VEKintpNewLoadMdlIntpHandleEx(name, flags, reserved, description, nullptr);
}

// The new section belongs to no list until it is inserted into one.
VEK_API VEKINTPHANDLE VEKintpNewVEKLSectionIntpHandleEx(const char* name, uint32_t flags, uint32_t,
                                                        const char* description, IIntpError* sink) {
  VEKSyncThread();
  return new CIntpHandle2D(name ? name : "", sink, flags, description);
}

VEK_API VEKINTPHANDLE VEKintpNewVEKLSectionIntpHandle(const char* name, uint32_t flags, uint32_t reserved,
                                                      const char* description) {
  return VEKintpNewVEKLSectionIntpHandleEx(name, flags, reserved, description, nullptr);
}

// A null argument leaves its attribute unset. Unlike ReadEntry, this adds no default extension to
// the name.
VEK_API VEKINTPOBJECT VEKintpNewVEKLFile(const char* name, const char* switches, const char* comment) {
  VEKSyncThread();
  auto* entry = new CLoadMdlIntpObject();
  const char* texts[3] = {name, switches, comment};
  for (uint16_t i = 0; i < 3; ++i)
    if (texts[i]) entry->Set(i, texts[i]);
  return entry;
}
