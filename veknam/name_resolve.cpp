// Object names and variable addresses inside one controller: compound names such as
// Boiler1.Setp.Temp taken apart and resolved to segment, cell, type and kind, and an address
// named back; and the catalogue messages of the name service.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "name_resolve.h"
#include "vekglib/intp_vekl.h"
#include "vekglib/locale.h"
#include "vekglib/messages.h"
#include "vekglib/paths.h"
#include "vekglib/shared_heap.h"

namespace vek::nam {
namespace {

// Turns a compound name into an address by consuming it component by component, and turns an
// address back into such a name. ResolveObjectName builds a Resolver on one NameSplitter; the
// resolver picks the form from the first component, then hands the same splitter, already past
// that component, to the member lookups. Failures set bits in the caller's status and go out
// through ReportMessage, which keeps the last number per thread. NameVarAddress runs the other
// way, from controller address and segment to the variable at a cell, and uses no splitter.
thread_local int32_t t_lastMessage = 0;

std::string copyText(const char* text) { return text ? text : ""; }

template <class T>
T* at(uint32_t offset) {
  return sharedAddress<T>(offset);
}

// The parts of an index separated by commas, blanks around them trimmed.
std::vector<std::string> commaParts(const std::string& index) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    // Without a further comma find returns npos; the min turns that into the end of the text,
    // which also ends the loop below.
    const size_t comma = std::min(index.find(',', from), index.size());
    std::string part = index.substr(from, comma - from);
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.erase(part.begin());
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.pop_back();
    parts.push_back(part);
    if (comma >= index.size()) break;
    from = comma + 1;
  }
  return parts;
}

// A missing part reads as "", so callers need not check how many parts there are.
std::string commaPart(const std::string& index, size_t i) {
  const std::vector<std::string> parts = commaParts(index);
  return i < parts.size() ? parts[i] : std::string();
}

std::string withoutExtension(const char* fileName) {
  std::string name = copyText(fileName);
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Only dots after the last slash count, so a dot in a folder name is no extension.
bool hasExtension(const std::string& name) {
  const size_t slash = name.find_last_of("\\/");
  return name.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
}

std::string decimalText(int32_t v) { return std::to_string(v); }

}  // namespace

// ---- names taken apart ----

NameSplitter::NameSplitter(const std::string& text, uint32_t flags) : buffer_(text.begin(), text.end()), flags_(flags) {
  // The parser works through a char pointer into this private copy, so the text needs its own
  // terminating zero and the caller's string stays untouched.
  buffer_.push_back('\0');
  cursor_ = buffer_.data();
}

// False has two causes: the parser refused the text, which also sets failed_, or the component
// came out with neither name nor index. In both cases `out` no longer holds the previous
// component.
bool NameSplitter::Next(NameComponent& out) {
  out = NameComponent{};
  char* component = nullptr;
  char* arguments = nullptr;
  if (!VEKintpGetNextCompoundVarComp(&cursor_, &component, &arguments, flags_ & kNoPrompt)) {
    failed_ = true;
    return false;
  }
  out.text = copyText(component);
  out.index = copyText(arguments);
  return !(out.text.empty() && out.index.empty());
}

bool NameSplitter::More() const { return cursor_ && *cursor_; }

std::string NameSplitter::Rest() const { return cursor_ ? cursor_ : ""; }

// Looks at the first character only: "3,F" and "12x" count as numbers, "-1" and " 3" do not. This
// is what lets an index such as (3,F) select the direct address form.
bool IsNumber(const std::string& index) { return !index.empty() && index[0] >= '0' && index[0] <= '9'; }

// Reads the leading digits, so "3,F" gives 3. 0xFFFF stands for "no number", and the same value
// marks an absent base in packageMember.
int32_t NumberOf(const std::string& index) {
  return IsNumber(index) ? int32_t(std::strtol(index.c_str(), nullptr, 10)) : 0xFFFF;
}

// Compares only the first characters of the component, so a longer component that begins with the
// word matches as well.
bool MatchesWord(const std::string& component, const char* word) {
  const size_t n = std::strlen(word);
  return component.size() >= n && locale::equalN(component.c_str(), word, n);
}

// ---- messages ----

void ReportMessage(int32_t number, const std::vector<std::pair<const char*, std::string>>& values, uint32_t flags) {
  // Recorded before the output, so the number can be read back even when the no-prompt bit is set.
  t_lastMessage = number;
  std::string text = copyText(VEKmsgGetClientMsg("Prod:\\system\\vekname", uint32_t(number), 0, nullptr));
  // Replacements run in order over the text built so far, so a value that itself contains a later
  // placeholder would be replaced again.
  for (const auto& [placeholder, value] : values)
    text = copyText(VEKmsgBakeString(text.c_str(), placeholder, value.c_str()));
  VEKmsgPut(text.c_str(), (flags & kNoPrompt));
}

// Leaves both the status and the last message number alone; ResolveObjectName relies on the
// untouched status to add its general message.
void ReportSyntax(const std::string& name, uint32_t flags) {
  if (flags & kNoPrompt) return;
  VEKmsgPut(("The compound variable '" + name + "' is composed incorrectly.").c_str(), 0);
}

int32_t LastNameMessage() { return t_lastMessage; }
void ClearLastNameMessage() { t_lastMessage = 0; }

// ---- resolution ----

namespace {

// State of one resolution. It writes straight into the caller's status and address, so a failed
// run can leave the kind or segment already set.
struct Resolver {
  CNameController& c;
  const std::string& whole;
  const std::string& object;
  uint32_t flags;
  int32_t& status;
  VarAddress& a;
  NameSplitter sp;

  std::vector<std::pair<const char*, std::string>> plaEla() const {
    return {{"@pla", decimalText(c.pla)}, {"@ela", decimalText(c.ela)}};
  }
  void fail(int32_t bits, int32_t message, std::vector<std::pair<const char*, std::string>> values) {
    status |= bits;
    ReportMessage(message, values, flags);
  }

  // Direct address form: Variables(cell, type letter).
  void direct(const std::string& index) {
    // For Variables(12,F) the cell is 12 and the type comes from the letter F; no variable is
    // looked up, so the cell need not belong to a named one.
    a.cell = int16_t(NumberOf(commaPart(index, 0)));
    a.type = TypeOfLetter(commaPart(index, 1).c_str());
  }

  bool textVariable(CNameText& text, const std::string& name) {
    VarInfo v;
    if (!text.FindVariable(name.c_str(), v)) return false;
    a.kind = 4;
    a.type = v.type;
    // Texts are addressed by segment: the number found for the variable goes there and the cell is
    // left as it was. NameVarAddress reads it back the same way.
    a.segment = int16_t(v.cell);
    return true;
  }

  bool packageMember(CNameDPac& d) {
    if (a.segment == -1)
      a.segment = int16_t(d.Number());
    else
      d.Number();
    a.kind = d.kind;
    PackageMember m = ResolvePackageMember(d, sp, object, flags);
    if (m.direct) {
      a.cell = m.cell;
      a.type = m.type;
      return true;
    }
    if (!m.found) return false;
    a.type = m.variable.type;
    int32_t cell = m.variable.cell;
    // The base comes in two units. For a BPac it is already a cell offset: records of 20 cells,
    // Records(3) and a field at cell 4 give 60 + 4 = 64. For other kinds it is a page number and
    // must be multiplied first.
    if (m.base != 0xFFFF) cell += d.kind == kKindBPac ? m.base : m.base * kCellsPerPage;
    a.cell = int16_t(cell);
    return true;
  }

  bool taskMember(CNameTask& t) {
    // -1 means no segment was given yet; one that is already set is kept.
    if (a.segment == -1) a.segment = int16_t(t.Number());
    a.kind = 5;
    NameComponent v;
    sp.Next(v);
    if (IsNumber(v.index) && MatchesWord(v.text, "Variables")) {
      direct(v.index);
      return true;
    }
    VarInfo found;
    const bool ok = IsNumber(v.index) ? t.FindElement(v.text.c_str(), NumberOf(v.index), found)
                                      : t.FindVariable(v.text.c_str(), found);
    if (!ok) return false;
    a.type = found.type;
    a.cell = int16_t(found.cell);
    return true;
  }

  // The order of the tests decides the meaning: the collection words come first, then object names
  // followed by a member, and last a lone name. A numeric index in a collection is taken as the
  // object's number without looking the object up, while any other index is searched as a name.
  bool run() {
    NameComponent k;
    if (!sp.Next(k)) {
      ReportSyntax(object, flags);
      return false;
    }
    const int32_t n = NumberOf(k.index);
    const bool numbered = IsNumber(k.index);
    if (MatchesWord(k.text, "Texts") && numbered) {
      a.kind = 4;
      a.type = kTypeString;
      a.segment = int16_t(n);
      return true;
    }
    if (MatchesWord(k.text, "Texts") && !k.index.empty()) {
      CNameText* text = c.FindText(nullptr);
      return text && textVariable(*text, commaPart(k.index, 0));
    }
    if (MatchesWord(k.text, "DPacs") && numbered) {
      a.segment = int16_t(n);
      NameComponent d;
      sp.Next(d);
      a.kind = 1;
      if (IsNumber(d.index) && (MatchesWord(d.text, "Variables") || MatchesWord(d.text, "Values"))) {
        direct(d.index);
        return true;
      }
      // With only a number there is no object to search for member names, so nothing but the
      // direct form is accepted here.
      fail(0x20, 30, {{"@Object", object}});
      return false;
    }
    if (MatchesWord(k.text, "DPacs") && !k.index.empty()) {
      if (CNameDPac* d = c.FindDPac(commaPart(k.index, 0).c_str())) return packageMember(*d);
      fail(0x04, 26, {{"@Object", object}});
      return false;
    }
    if (MatchesWord(k.text, "Tasks") && numbered) {
      a.segment = int16_t(n);
      NameComponent d;
      sp.Next(d);
      if (IsNumber(d.index) && MatchesWord(d.text, "Variables")) {
        a.kind = 5;
        direct(d.index);
        return true;
      }
      fail(0x20, 30, {{"@Object", object}});
      return false;
    }
    if (MatchesWord(k.text, "Tasks") && !k.index.empty()) {
      if (CNameTask* t = c.FindTask(commaPart(k.index, 0).c_str())) return taskMember(*t);
      auto values = plaEla();
      values.insert(values.begin(), {"@Object", object});
      fail(0x08, 27, values);
      return false;
    }
    // More text follows, so the first component must name an object. Package, task and text are
    // tried in that order, and the first match wins when they share a name.
    if (sp.More()) {
      CNameDPac* d = c.FindDPac(k.text.c_str());
      if (d && numbered) {
        // A page of a VPac.
        NameComponent v;
        sp.Next(v);
        VarInfo found;
        const bool ok = IsNumber(v.index) ? d->FindElement(v.text.c_str(), NumberOf(v.index), found)
                                          : d->FindVariable(v.text.c_str(), found);
        if (!ok || n >= d->size) return false;
        a.segment = int16_t(d->Number());
        a.kind = d->kind;
        a.type = found.type;
        // Setp(2).Temp lies two full pages beyond the cell of Temp on the first page. The test
        // above keeps the page number below the package's size.
        a.cell = int16_t(n * kCellsPerPage + found.cell);
        return true;
      }
      if (d) return packageMember(*d);
      if (numbered) {
        auto values = plaEla();
        values.insert(values.begin(), {"@Object", object});
        fail(0x04, 26, values);
        return false;
      }
      if (CNameTask* t = c.FindTask(k.text.c_str())) return taskMember(*t);
      if (CNameText* text = c.FindText(k.text.c_str())) {
        NameComponent v;
        sp.Next(v);
        std::string name = v.text;
        // The index becomes part of the name searched for; passing it through the number first
        // turns "03" into "(3)".
        if (IsNumber(v.index)) name += "(" + decimalText(NumberOf(v.index)) + ")";
        return textVariable(*text, name);
      }
      // The object's file would lie in the controller folder.
      const std::string file = clientFolder() + c.name.c_str() + "\\" + k.text + (hasExtension(k.text) ? "" : ".*");
      fail(0x20, 28, {{"@Object", object}, {"@File", file}});
      return false;
    }
    VarInfo found;
    uint16_t segment = 0;
    uint8_t kind = 0;
    // A lone name can only be a variable of module scope; -1 tells the search that no element
    // number was given.
    if (c.FindInModuleScope(k.text.c_str(), numbered ? n : -1, found, segment, kind)) {
      a.segment = int16_t(segment);
      a.kind = kind;
      a.type = found.type;
      a.cell = int16_t(found.cell);
      return true;
    }
    auto values = plaEla();
    // @Var is replaced by nothing, so that the placeholder does not show in the message.
    values.insert(values.begin(), {{"@Object", object}, {"@Var", ""}});
    fail(0x20, 25, values);
    return false;
  }
};

}  // namespace

bool ResolveObjectName(CNameController& controller, const std::string& whole, const std::string& object, uint32_t flags,
                       int32_t& status, VarAddress& address) {
  SharedObjGuard g(controller.header);
  Resolver r{controller, whole, object, flags, status, address, NameSplitter(object, flags)};
  const bool resolved = r.run();
  // Covers failures that set no bit of their own, such as an unknown member or a syntax error. A
  // status that was already nonzero on entry suppresses this message.
  if (!resolved && status == 0) {
    status |= 0x20;
    ReportMessage(29, {{"@Object", whole}, {"@Cntrl", controller.name.c_str()}}, flags);
  }
  return resolved;
}

// Expects the splitter just past the package's name. The result is either direct (cell and type
// taken from the text) or found, with the variable and perhaps a base that the caller must add in
// the unit of the package's kind.
PackageMember ResolvePackageMember(CNameDPac& d, NameSplitter& sp, const std::string& object, uint32_t flags) {
  PackageMember m;
  NameComponent member;
  if (!sp.Next(member)) {
    ReportSyntax(object, flags);
    return m;
  }
  const int32_t n = NumberOf(member.index);
  const bool numbered = IsNumber(member.index);
  const auto find = [&](const NameComponent& v) {
    if (IsNumber(v.index))
      return d.FindVariable((v.text + "(" + decimalText(NumberOf(v.index)) + ")").c_str(), m.variable);
    return d.FindVariable(v.text.c_str(), m.variable);
  };
  if (numbered && (MatchesWord(member.text, "Records") || MatchesWord(member.text, "Posts"))) {
    NameComponent field;
    if (!sp.Next(field)) {
      ReportSyntax(object, flags);
      return m;
    }
    d.Number();
    m.found = IsNumber(field.index) && MatchesWord(field.text, "Fields")
                  ? d.NthField(NumberOf(field.index), m.variable)
                  : d.FindVariable(field.text.c_str(), m.variable);
    // Here size counts the cells of one record, so the base is the record's first cell; a negative
    // size counts as 0.
    m.base = n * (d.size > 0 ? d.size : 0);
    return m;
  }
  if (MatchesWord(member.text, "Pages")) {
    // A page number, not a cell offset. Pages without a number gives 0xFFFF, which the size test
    // below turns away for any package with no more pages than that.
    m.base = n;
    d.Number();
    if (n >= d.size) return m;
    NameComponent v;
    sp.Next(v);
    m.found = find(v);
    return m;
  }
  if (!numbered || !(MatchesWord(member.text, "Variables") || MatchesWord(member.text, "Values"))) {
    if (sp.More()) {
      // Everything after the first component is searched as one name, dots included. In a BPac the
      // first component names the record, whose start cell becomes the base; a negative cell means
      // there is no such record.
      m.found = d.FindVariable(sp.Rest().c_str(), m.variable);
      if (d.kind == kKindBPac) {
        const int32_t record = d.RecordCell(member.text.c_str());
        if (record < 0) m.found = false;
        m.base = record;
      }
      return m;
    }
    m.found =
        numbered ? d.FindElement(member.text.c_str(), n, m.variable) : d.FindVariable(member.text.c_str(), m.variable);
    return m;
  }
  // Only a numbered Variables or Values gets this far; without a number these words are treated as
  // ordinary variable names above.
  m.direct = true;
  m.cell = int16_t(NumberOf(commaPart(member.index, 0)));
  m.type = TypeOfLetter(commaPart(member.index, 1).c_str());
  return m;
}

// ---- addresses named ----

bool NameVarAddress(CNameProject& project, uint32_t pla, uint32_t ela, uint32_t segment, uint32_t cell, int32_t kind,
                    uint32_t flags, bool shortForm, int32_t& status, int32_t& type, std::string& name) {
  SharedObjGuard g(project.header);
  // Cleared first, so every failure below returns type 0 and an empty name.
  type = 0;
  name.clear();
  const std::vector<std::pair<const char*, std::string>> address = {{"@pla", decimalText(int32_t(pla))},
                                                                    {"@ela", decimalText(int32_t(ela))}};
  CNameController* c = project.FindControllerByAddress(pla, ela);
  if (!c) {
    if (flags & 1) {
      name = decimalText(int32_t(pla)) + "." + decimalText(int32_t(ela)) + "." + decimalText(int32_t(segment)) + "." +
             decimalText(int32_t(cell));
      return true;
    }
    status |= 0x22;
    ReportMessage(3, address, flags);
    return false;
  }
  auto withLn = address;
  withLn.push_back({"@ln", decimalText(int32_t(segment))});
  // Another controller has the same address, so the name would be ambiguous. This fails even with
  // flag 1.
  if (c->nextSameAddress) {
    status |= 0x01;
    ReportMessage(11, withLn, flags);
    return false;
  }
  std::string full = c->name.c_str();
  std::string prefix;
  VarInfo v;
  bool found = false;
  switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3:
      if (CNameDPac* d = c->DPacByNumber(int32_t(segment))) {
        found = d->VariableAtCell(int32_t(cell), v);
        // A module-scope package is left out of the name unless flag 0x8 asks for it, matching the
        // lone names that run() resolves. Its page or record is then left out too.
        const bool named = !(d->moduleScope && !(flags & 0x8));
        if (named) {
          full += "." + withoutExtension(d->name.c_str());
          if (kind == 1 && d->size > 1 && cell > 59)
            prefix = "Pages(" + decimalText(int32_t(cell) / kCellsPerPage) + ").";
          // Reverses the record offset: cell 64 with 20 cells per record gives Records(3). It
          // joins the full name only, whereas the page prefix also appears in the short form.
          if (kind == 3 && d->size > 0) full += ".Records(" + decimalText(int32_t(cell) / d->size) + ")";
        }
      }
      break;
    case 4:
      if (CNameText* t = c->FindText(nullptr)) {
        full += "." + withoutExtension(t->fileName.c_str());
        // The segment, not the cell, selects the text variable, as textVariable stored it.
        found = t->VariableAtCell(int32_t(segment), v);
      }
      break;
    case 5:
      if (CNameTask* t = c->TaskByNumber(int32_t(segment))) {
        full += "." + withoutExtension(t->fileName.c_str());
        found = t->VariableAtCell(int32_t(cell), v);
      }
      break;
    default: break;
  }
  if (!found) {
    // With flag 1 a cell without a variable fails silently, with no status bit and no message.
    if (flags & 1) return false;
    status |= 0x20;
    withLn.push_back({"@addr", decimalText(int32_t(cell))});
    ReportMessage(8, withLn, flags);
    return false;
  }
  type = v.type;
  // For a paged variable the short form is "Pages(2).Temp" and the long one
  // "Boiler1.Setp.Pages(2).Temp".
  name = shortForm ? prefix + v.name : full + "." + prefix + v.name;
  return true;
}

}  // namespace vek::nam
