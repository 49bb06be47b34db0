// Address keywords and compound variables of the session context, looked up in the project's
// name database through the session's name-service client.
#include <cctype>
#include <string_view>

#include "client_context.h"
#include "vekglib/messages.h"
#include "vekglib/paths.h"
#include "veknam/veknam.h"

namespace vek::load {
namespace {

// Turns names from a source into numbers by asking the name service. An address keyword such as
// "VarPage(a)" is split into family, rest and argument; the family picks the name and the lookup,
// and the rest picks the part of the answer. Compound variables are looked up once for their base
// address and once more for each index to measure its step. All lookups run while a LookupMessages
// object is alive, and its Report must come after the last of them, since it hands their errors to
// the session and helps decide the result.
bool sameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The length is tested first, so the comparison always has a full prefix to work on: "VarAddr"
// starts with "var", while "Va" does not.
bool startsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && sameNoCase(text.substr(0, prefix.size()), prefix);
}

// The lookups' messages go to a thread of their own: a copy of the caller's current thread that
// collects and routes instead of showing boxes. Its messages are handed to the session as errors
// that name the subject of the lookup.
class LookupMessages {
 public:
  // If no thread can be cloned, thread_ stays 0: the lookups' messages then stay with the caller's
  // thread, and Report answers true without looking at them.
  LookupMessages() {
    thread_ = VEKmsgCloneThread(VEKmsgGetCurThread(0, 0));
    if (!thread_) return;
    VEKmsgSetThreadAttrs(thread_, (VEKmsgGetThreadAttrs(thread_) & ~MsgAttrBox) | MsgAttrRoute | MsgAttrCollect);
    VEKmsgSetCurThread(0, thread_, 0, 0);
  }
  // A copy would hold the same thread handle and release it a second time.
  LookupMessages(const LookupMessages&) = delete;
  LookupMessages& operator=(const LookupMessages&) = delete;
  ~LookupMessages() { detach(); }

  /// Detaches the thread; when it holds an error, every message is reported with the subject and
  /// the answer is false.
  bool Report(CClientContext& context, const std::string& subject) {
    const uint32_t thread = thread_;
    if (!thread) return true;
    // Takes the private thread off before the walk, so it is no longer the current one while
    // PutError runs.
    VEKmsgRemoveCurThread(0, 0);
    bool clean = true;
    // Messages without an error among them are dropped and count as clean. Once there is an error,
    // all of them are passed on, not just the failing one.
    if (VEKmsgThreadGetCount(thread) > 0 && VEKmsgThreadGetFirstError(thread) != 0) {
      clean = false;
      uint32_t position = VEKmsgThreadGetStartPos(thread);
      while (position) {
        const uint32_t message = VEKmsgThreadGetNext(0, &position);
        if (!message) break;
        const char* text = VEKmsgGetMsgText(message);
        context.PutError(std::string(text ? text : "") + " " + subject, 0);
      }
    }
    VEKmsgReleaseThread(thread);
    // Cleared so that the destructor does not detach and release the thread again.
    thread_ = 0;
    return clean;
  }

 private:
  void detach() {
    if (!thread_) return;
    VEKmsgRemoveCurThread(0, 0);
    VEKmsgReleaseThread(thread_);
    thread_ = 0;
  }
  uint32_t thread_ = 0;
};

// The name of the current file without folder and extension.
std::string fileTitle(const std::string& path) {
  const char* part = VEKlibGetFilePart(path.c_str());
  std::string title = part ? part : "";
  // Only the last extension goes: "Heat.V1.dpe" becomes "Heat.V1".
  const size_t dot = title.rfind('.');
  if (dot != std::string::npos) title.erase(dot);
  return title;
}

// The value of a variable keyword of one family ("Var", "ModVar", "ProjVar"): `rest` is the
// keyword after the family's prefix. False when it names none of the family.
bool variableValue(std::string_view rest, bool withSegment, bool withAddress, int16_t cell, int16_t segment,
                   int16_t pla, int16_t ela, int16_t& value) {
  // Cells above 32767 arrive as negative numbers, so the arithmetic runs on the unsigned value.
  // Cell 60000 comes in as -5536 and gives AddrL 96, AddrH 234, Page 1000 and PageAddr 0; signed
  // division would give a negative page.
  const auto c = uint16_t(cell);
  if (sameNoCase(rest, "AddrL")) return value = int16_t(c & 0xFF), true;
  if (sameNoCase(rest, "AddrH")) return value = int16_t((c >> 8) & 0xFF), true;
  if (sameNoCase(rest, "Page")) return value = int16_t(c / 60), true;
  if (sameNoCase(rest, "PageAddr")) return value = int16_t(c % 60), true;
  if (sameNoCase(rest, "Addr")) return value = cell, true;
  // The families differ in what they offer: Var knows neither Ln nor PLA or ELA, ModVar adds Ln,
  // and ProjVar has all three.
  if (withSegment && sameNoCase(rest, "Ln")) return value = segment, true;
  if (withAddress && sameNoCase(rest, "PLA")) return value = pla, true;
  if (withAddress && sameNoCase(rest, "ELA")) return value = ela, true;
  return false;
}

// Which lookup a keyword takes.
enum class Lookup { kVariable, kPackage, kTask, kModule };

}  // namespace

// Returns false without any message when there is no name client, no opening parenthesis or no
// known family. `value` is written as soon as the name is found and the keyword's rest is known,
// so it may have changed even though a reported error makes the answer false.
bool CClientContext::ResolveAddressKeyword(const std::string& expression, int16_t& value) {
  if (!NameClient) return false;
  const size_t open = expression.find('(');
  if (open == std::string::npos) return false;
  const std::string keyword = expression.substr(0, open);
  // Searching from the end keeps parentheses inside the argument: "VarAddr(a(1))" yields "a(1)".
  // Without a closing one the argument runs to the end of the expression.
  const size_t close = expression.rfind(')');
  const std::string argument =
      expression.substr(open + 1, close != std::string::npos && close > open ? close - open - 1 : std::string::npos);

  // The family decides the name looked up; the keyword's rest is matched after the lookup.
  Lookup lookup = Lookup::kVariable;
  std::string name;
  size_t prefix = 0;
  int family = 0;  // 0 Var, 1 ModVar, 2 ProjVar, 3 DPacLn, 4 ProjDPac, 5 TaskLn, 6 ProjTask, 7 Module
  if (startsNoCase(keyword, "Var")) {
    // With Heat.dpe as the current file, "VarAddr(a)" looks up ".Heat.a" and leaves "Addr" as the
    // rest. ModVar keeps the leading dot but leaves out the file, and ProjVar passes its argument
    // as it is.
    name = "." + fileTitle(CurrentFile) + "." + argument, prefix = 3, family = 0;
  } else if (startsNoCase(keyword, "ModVar")) {
    name = "." + argument, prefix = 6, family = 1;
  } else if (startsNoCase(keyword, "ProjVar")) {
    name = argument, prefix = 7, family = 2;
  } else if (sameNoCase(keyword, "DPacLn")) {
    name = "." + argument, lookup = Lookup::kPackage, family = 3;
  } else if (startsNoCase(keyword, "ProjDPac")) {
    name = argument, prefix = 8, lookup = Lookup::kPackage, family = 4;
  } else if (sameNoCase(keyword, "TaskLn")) {
    name = "." + argument, lookup = Lookup::kTask, family = 5;
  } else if (startsNoCase(keyword, "ProjTask")) {
    name = argument, prefix = 8, lookup = Lookup::kTask, family = 6;
  } else if (startsNoCase(keyword, "Module")) {
    name = argument, prefix = 6, lookup = Lookup::kModule, family = 7;
  } else {
    return false;
  }
  // A view into `keyword`, which must therefore stay unchanged until the rest has been matched.
  // DPacLn and TaskLn match as a whole, keep prefix 0 and never use it.
  const std::string_view rest = std::string_view(keyword).substr(prefix);

  LookupMessages messages;
  int16_t pla = 0, ela = 0, segment = 0, cell = 0;
  uint16_t number = 0;
  int32_t type = 0, size = 0;
  bool found = false;
  switch (lookup) {
    case Lookup::kVariable:
      found = VEKnameObjNameToVarAddr(NameClient, name.c_str(), &pla, &ela, &segment, &cell, &type, &size, 0,
                                      nullptr) == VEK_TRUE;
      break;
    case Lookup::kPackage:
      found = VEKnameObjNameToDPacAddr(NameClient, name.c_str(), &pla, &ela, &number, 0, nullptr) == VEK_TRUE;
      break;
    case Lookup::kTask:
      found = VEKnameObjNameToTaskAddr(NameClient, name.c_str(), &pla, &ela, &number, 0, nullptr) == VEK_TRUE;
      break;
    case Lookup::kModule: found = VEKnameModNameToModAddr(NameClient, name.c_str(), &pla, &ela, 0, nullptr) == VEK_TRUE;
  }

  // A rest the family does not offer, such as the PLA in "VarPLA(a)", makes the answer false but
  // adds no message of its own.
  bool known = true;
  if (found) {
    int16_t result = 0;
    switch (family) {
      case 0:
      case 1:
      case 2: known = variableValue(rest, family > 0, family == 2, cell, segment, pla, ela, result); break;
      case 3:
      case 5: result = int16_t(number); break;
      case 4:
      case 6:
        if (sameNoCase(rest, "Ln"))
          result = int16_t(number);
        else if (sameNoCase(rest, "PLA"))
          result = pla;
        else if (sameNoCase(rest, "ELA"))
          result = ela;
        else
          known = false;
        break;
      default:
        if (sameNoCase(rest, "PLA"))
          result = pla;
        else if (sameNoCase(rest, "ELA"))
          result = ela;
        else
          known = false;
    }
    if (known) value = result;
  }
  // A failed lookup names its argument; otherwise the whole expression is the subject.
  const bool clean = messages.Report(*this, found ? expression : argument);
  return found && known && clean;
}

// Each index in `name` must be written as '0', and `indexPositions` gives its offset in `name`,
// ending at a 0 or at the end of the list. `name` is a copy because the loop rewrites it. Old
// steps are cleared even when the lookup fails; the other fields of `out` then keep their values.
bool CClientContext::ResolveCompoundVariable(std::string name, const std::vector<int32_t>& indexPositions,
                                             CompoundVariableAddress& out) {
  static constexpr int32_t kSizeOfIndex[] = {0, 2, 2, 3, 4, 1, 0};
  LookupMessages messages;
  int16_t pla = 0, ela = 0, segment = 0, cell = 0;
  int32_t type = 0, size = 0;
  const bool found = NameClient && VEKnameObjNameToVarAddr(NameClient, name.c_str(), &pla, &ela, &segment, &cell, &type,
                                                           &size, 0, nullptr) == VEK_TRUE;
  out.plaSteps.clear(), out.elaSteps.clear(), out.segmentSteps.clear(), out.cellSteps.clear();
  if (found) {
    out.pla = pla, out.ela = ela, out.segment = segment, out.cell = cell;
    out.type = type;
    // A size code outside the table counts as 0, as do its first and last entries; code 5 gives 1
    // and code 4 gives 4.
    out.size = size >= 0 && size < int32_t(std::size(kSizeOfIndex)) ? kSizeOfIndex[size] : 0;
    for (int32_t position : indexPositions) {
      if (position == 0) break;  // the list's end
      // Starting from the base address gives a position outside the name a step of 0, so the step
      // lists stay in line with the positions.
      int16_t p = pla, e = ela, s = segment, c = cell;
      int32_t t = 0, k = 0;
      if (position > 0 && size_t(position) < name.size()) {
        // Sets this one index to 1 and takes the distance from the base as its step: if "a(0,0)"
        // lies at cell 10 and "a(1,0)" at 16, position 2 has the cell step 6. The '0' must come
        // back before the next index is measured, and Report later names the base variable.
        name[size_t(position)] = '1';
        VEKnameObjNameToVarAddr(NameClient, name.c_str(), &p, &e, &s, &c, &t, &k, 0, nullptr);
        name[size_t(position)] = '0';
      }
      out.plaSteps.push_back(int16_t(p - pla));
      out.elaSteps.push_back(int16_t(e - ela));
      out.segmentSteps.push_back(int16_t(s - segment));
      out.cellSteps.push_back(int16_t(c - cell));
    }
  }
  const bool clean = messages.Report(*this, name);
  return found && clean;
}

bool CClientContext::ResolveDottedName(const std::string& name, const std::vector<int32_t>& indexPositions,
                                       CompoundVariableAddress& out) {
  std::vector<int32_t> shifted;
  shifted.reserve(indexPositions.size());
  for (int32_t position : indexPositions) {
    // The end mark has to be caught before the shift, because 0 + 1 would pass for a real
    // position. The shift makes room for the dot put in front: the index at 2 in "a(0)" is at 3 in
    // ".a(0)".
    if (position == 0) break;
    shifted.push_back(position + 1);
  }
  const bool resolved = ResolveCompoundVariable("." + name, shifted, out);
  // The caller gets segment and cell only. PLA and ELA become 0 even after a failed lookup, and
  // their step lists keep their length so that they still match the other two.
  out.pla = out.ela = 0;
  out.plaSteps.assign(out.plaSteps.size(), 0);
  out.elaSteps.assign(out.elaSteps.size(), 0);
  return resolved;
}

}  // namespace vek::load
