// The name service's exports: each saves and sets the thread's client and no-prompt bit, checks
// its arguments with the assertion texts callers know, locks the project and does its work; and
// the clients' registration, default controller and change notifications.
#include <cstring>
#include <string>
#include <vector>

#include "name_resolve.h"
#include "platform/thread_local_key.h"
#include "vekglib/codepages.h"
#include "vekglib/file_watch.h"
#include "vekglib/locale.h"
#include "vekglib/loops.h"
#include "vekglib/messages.h"
#include "vekglib/network_names.h"
#include "vekglib/paths.h"
#include "vekglib/shared_heap.h"
#include "vekglib/tls.h"
#include "vekglib/undefined_marker.h"
#include "vekglib/virtual_drives.h"
#include "veknam/veknam.h"

using namespace vek;
using namespace vek::nam;

namespace {

// Texts handed out by the exports live here, per thread. A returned pointer holds until a later
// call on the same thread writes the same slot, so a caller that needs the text longer must copy
// it.
thread_local std::string t_slots[3];

const char* setSlot(int slot, const std::string& text) {
  // Slots are numbered from 1 to 3, the array from 0.
  t_slots[slot - 1] = text;
  return t_slots[slot - 1].c_str();
}

std::string copyText(const char* text) { return text ? text : ""; }

std::string decimalText(int32_t v) { return std::to_string(v); }

uint32_t vekNameMessage() {
  // Registered on first use and kept for the process. VEKnameRegClient tells the number to the
  // client, and Notify posts with the same one.
  static const uint32_t number = VEKlibRegisterWindowMessage("VEKname");
  return number;
}

// The thread's client and no-prompt bit for the time of one call.
class EntryScope {
 public:
  // The former values are read in the initialisers, before the body replaces them, so nested calls
  // restore the outer call's client. In the exports the scope is declared before the project lock
  // and therefore ends after the lock is released.
  EntryScope(VEKnameClient* client, uint32_t flags) : client_(CurrentClient()), noPrompt_(CurrentNoPrompt()) {
    VEKSyncThread();
    SetCurrentClient(client);
    SetCurrentNoPrompt((flags & kNoPrompt) != 0);
  }
  ~EntryScope() {
    SetCurrentClient(client_);
    SetCurrentNoPrompt(noPrompt_);
  }
  EntryScope(const EntryScope&) = delete;
  EntryScope& operator=(const EntryScope&) = delete;

 private:
  VEKnameClient* client_;
  bool noPrompt_;
};

// Only the no-prompt bit is passed on; the other flags mean something to the exports alone.
void assertText(const std::string& text, uint32_t flags) { VEKmsgAssert(text.c_str(), flags & kNoPrompt); }

bool clientChecked(VEKnameClient* client, const char* exportName, uint32_t flags) {
  if (client) return true;
  assertText(std::string("NULL-pekare som klient handle i ") + exportName + "!!", flags);
  return false;
}

// Reports but does not stop the call: PLA 300 raises the assertion, and the look-up still goes
// ahead with 300.
void addressChecked(uint32_t pla, uint32_t ela, const char* exportName, uint32_t flags) {
  if (pla > 255) assertText(std::string("Felaktigt värde på PLA vid anrop av ") + exportName, flags);
  if (ela > 255) assertText(std::string("Felaktigt värde på ELA vid anrop av ") + exportName, flags);
}

void numberChecked(uint32_t number, uint32_t limit, const char* exportName, uint32_t flags) {
  // The limit itself is allowed: with limit 15, number 15 passes and 16 is reported.
  if (number > limit) assertText(std::string("Felaktigt värde på Ln vid anrop av ") + exportName, flags);
}

bool nameChecked(const char* name, const char* what, const char* exportName, uint32_t flags) {
  if (name) return true;
  assertText(std::string("NULL-pekare som ") + what + " i " + exportName + "!!", flags);
  return false;
}

CNameProject* projectChecked(VEKnameClient* client, uint32_t flags) {
  // A null client gives null without a text of its own, since clientChecked reports that case
  // where an export calls it.
  CNameProject* p = client ? client->Project() : nullptr;
  if (client && !p) assertText("Klienten ej registrerad i ett projekt!!", flags);
  return p;
}

// Exports clear the status only after their argument checks, so a call refused for a bad argument
// leaves the caller's value as it was.
void clearStatus(int32_t* status) {
  if (status) *status = 0;
}

void addStatus(int32_t* status, int32_t bits) {
  // Bits are added to those already set, which lets a look-up and its caller both contribute.
  if (status) *status |= bits;
}

using Values = std::vector<std::pair<const char*, std::string>>;

// The values a message needs, each under the key by which the message names it.
Values address(uint32_t pla, uint32_t ela) {
  return {{"@pla", decimalText(int32_t(pla))}, {"@ela", decimalText(int32_t(ela))}};
}

Values addressLn(uint32_t pla, uint32_t ela, uint32_t ln) {
  Values v = address(pla, ela);
  v.push_back({"@ln", decimalText(int32_t(ln))});
  return v;
}

void fail(int32_t* status, int32_t bits, int32_t message, const Values& values, uint32_t flags) {
  addStatus(status, bits);
  ReportMessage(message, values, flags);
}

// Holds the project's lock for the call.
struct ProjectLock {
  // The project stays locked until the object goes out of scope, on early returns as well.
  explicit ProjectLock(CNameProject& p) : guard(p.header) {}
  SharedObjGuard guard;
};

std::string removeAllBlanks(const char* name) {
  std::string out;
  for (const char* p = name; *p; ++p)
    if (*p != ' ' && *p != '\t') out += *p;
  return out;
}

std::string narrow(const char16_t* text) {
  if (!text) return std::string();
  // The ANSI page's bytes in UTF-16, turned round once per process.
  static const std::u16string table = [] {
    // Byte 0 is left out, so a byte stands at its value less one: 'A', 65, is at index 64. This
    // needs one UTF-16 unit for each byte from toWide.
    std::string bytes(255, '\0');
    for (int i = 1; i < 256; ++i) bytes[size_t(i - 1)] = char(i);
    return cp::toWide(bytes, cp::ansiCodePage());
  }();
  std::string out;
  for (const char16_t* p = text; *p; ++p) {
    const size_t at = table.find(*p);
    // A character the page does not have becomes a question mark, so different wide names can end
    // up as the same narrow one.
    out += at == std::u16string::npos ? '?' : char(at + 1);
  }
  return out;
}

bool hasExtension(const std::string& name) {
  const size_t slash = name.find_last_of("\\/");
  // Only a dot after the last slash counts: "a.b\c" has no extension, "a\c.dpe" has one.
  return name.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
}

// The controller part of a name. `rest` holds what follows it; the all-numeric form gives its
// components instead.
struct ControllerPart {
  // Null in a name that is not numeric means not found; numeric names leave it null as well, so
  // numeric must be tested first.
  CNameController* controller = nullptr;
  bool numeric = false;
  std::vector<NameComponent> numbers;  // the all-numeric form's components
  std::string rest;
  bool dotName = false;
  std::string first;  // the first component, for messages
};

// WholeName looks up the full text as a controller's name. FirstComponent looks up only what
// stands before the first separator and leaves the remainder for the object.
enum class Lookup { WholeName, FirstComponent };

// Splits off the controller; 0 when the name is composed incorrectly.
bool controllerPart(VEKnameClient& client, const std::string& name, Lookup lookup, uint32_t flags,
                    ControllerPart& out) {
  // The callers have already made sure that the client has a project and hold its lock.
  CNameProject& project = *client.Project();
  // A leading dot means the default controller. Without a default, or when it is no longer found,
  // the controller stays null and the call still succeeds; the caller then reports through
  // controllerNotFound.
  if (!name.empty() && name[0] == '.') {
    out.dotName = true;
    out.rest = name.substr(1);
    if (!client.DefaultController().empty())
      out.controller = project.FindControllerByName(client.DefaultController().c_str());
    return true;
  }
  NameSplitter sp(name, flags);
  NameComponent first;
  // Next also returns false at the plain end of a name, so only Failed tells a badly composed one.
  if (!sp.Next(first) && sp.Failed()) return false;
  out.first = first.text;
  // The first character decides: "1.2.7" gives three components and no controller is looked up.
  // "1abc" counts as numeric too, and numericValue reads it as 1.
  if (!first.text.empty() && first.text[0] >= '0' && first.text[0] <= '9') {
    out.numeric = true;
    out.numbers.push_back(first);
    NameComponent c;
    while (sp.Next(c)) out.numbers.push_back(c);
    return true;
  }
  // The remainder is set even for an unknown controller; callers test the controller before they
  // use it.
  out.controller = project.FindControllerByName(lookup == Lookup::WholeName ? name.c_str() : first.text.c_str());
  out.rest = sp.Rest();
  return true;
}

int32_t numericValue(const std::vector<NameComponent>& c, size_t i) {
  // A missing or empty component reads as 0, and digits are read up to the first other character:
  // "12a" gives 12.
  return i < c.size() && !c[i].text.empty() ? int32_t(std::strtol(c[i].text.c_str(), nullptr, 10)) : 0;
}

bool isDigitStart(const std::string& text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

void controllerNotFound(const ControllerPart& part, const std::string& object, int32_t bits, int32_t* status,
                        uint32_t flags) {
  addStatus(status, bits);
  // With a leading dot the name holds no controller to show, so message 20 goes without values;
  // otherwise message 1 names the object.
  if (part.dotName)
    ReportMessage(20, {}, flags);
  else
    ReportMessage(1, {{"@Object", object}}, flags);
}

// Controller by address with the partner and not-found cases the caller names.
CNameController* byAddress(CNameProject& p, uint32_t pla, uint32_t ela) { return p.FindControllerByAddress(pla, ela); }

// A failure a look-up reports: its status bits and message number.
struct Failure {
  // Bits for the caller's status word, added to what is there.
  int32_t bits;
  int32_t message;
};

// The one controller at PLA:ELA. Null when there is none (`missing`, with the address) or when
// several share the address (`shared`, with the address, and the line `ln` where given).
CNameController* soleController(CNameProject& p, uint32_t pla, uint32_t ela, Failure missing, Failure shared,
                                int32_t* status, uint32_t flags, const uint32_t* ln = nullptr) {
  CNameController* c = byAddress(p, pla, ela);
  if (!c) {
    fail(status, missing.bits, missing.message, address(pla, ela), flags);
    return nullptr;
  }
  // The look-up gives the first of a chain. A further link means the address does not identify one
  // controller, so the call fails rather than pick one.
  if (c->nextSameAddress) {
    fail(status, shared.bits, shared.message, ln ? addressLn(pla, ela, *ln) : address(pla, ela), flags);
    return nullptr;
  }
  return c;
}

void giveName(const char** out, int slot, const std::string& text) {
  // Where the caller wants no text the slot is left alone too, so an earlier text in it survives.
  if (out) *out = setSlot(slot, text);
}

// What the DPac and task forms of an object name share: the controller part (the all-numeric
// form ends the call found), PLA and ELA, and the next component. False ends the call with
// `result`.
struct ObjectKind {
  int32_t notFoundBits;  // controller not found
  int32_t emptyBits;     // nothing names the object
  int32_t emptyMessage;
  const char* word;  // "DPac" or "Task": the number in its parentheses names the object
};

bool numberedObject(VEKnameClient& client, const std::string& name, const ObjectKind& kind, int16_t* pla, int16_t* ela,
                    uint16_t* number, uint32_t flags, int32_t* status, CNameController*& controller,
                    NameComponent& next, int32_t& n, int32_t& result) {
  // There are three outcomes. True leaves the caller to find `next` by name in `controller`. False
  // with -1 is a finished call whose outputs are set, and false with 0 is a failure already
  // reported.
  result = 0;
  ControllerPart part;
  if (!controllerPart(client, name, Lookup::FirstComponent, flags, part)) {
    ReportSyntax(name, flags);
    return false;
  }
  // Taken as written, without a look-up: "1.2.7" gives PLA 1, ELA 2 and number 7. With "1.2" the
  // number keeps the value the caller preset.
  if (part.numeric) {
    if (pla) *pla = int16_t(numericValue(part.numbers, 0));
    if (ela) *ela = int16_t(numericValue(part.numbers, 1));
    if (part.numbers.size() > 2 && isDigitStart(part.numbers[2].text) && number)
      *number = uint16_t(numericValue(part.numbers, 2));
    result = -1;
    return false;
  }
  if (!part.controller) {
    controllerNotFound(part, part.first, kind.notFoundBits, status, flags);
    return false;
  }
  controller = part.controller;
  // Set before the object is examined, so a call that fails later still tells the controller's
  // address.
  if (pla) *pla = int16_t(controller->pla);
  if (ela) *ela = int16_t(controller->ela);
  NameSplitter sp(part.rest, flags);
  if (!sp.Next(next) && sp.Failed()) {
    ReportSyntax(name, flags);
    return false;
  }
  // The number in parentheses; without one it is 0. It is handed to the caller too, which uses it
  // to choose the message for an unknown name.
  n = next.index.empty() ? 0 : NumberOf(next.index);
  if (next.text.empty()) {
    fail(status, kind.emptyBits, kind.emptyMessage, {}, flags);
    return false;
  }
  result = -1;
  // Digits after the controller are the number itself: "M1.7" gives 7, whether or not such an
  // object exists.
  if (isDigitStart(next.text)) {
    if (number) *number = uint16_t(std::strtol(next.text.c_str(), nullptr, 10));
    return false;
  }
  // "M1.DPac(7)" gives 7 in the same way, and "M1.DPac" without parentheses gives 0.
  if (MatchesWord(next.text, kind.word)) {
    if (number) *number = uint16_t(n);
    return false;
  }
  result = 0;
  return true;
}

// ---- DPac properties ----

int32_t dpacProps(VEKnameClient& client, CNameController& c, const std::string& dpac, uint16_t* number, int16_t* p1,
                  int16_t* p2, int16_t* p3, uint32_t flags, int32_t* status, bool byNameOnly) {
  (void)byNameOnly;
  CNameDPac* d = c.FindDPac(dpac.c_str());
  if (!d) {
    // The message names the file that was expected; ".dpe" is added only where the name brings no
    // extension of its own.
    const std::string file = clientFolder() + dpac + (hasExtension(dpac) ? "" : ".dpe");
    fail(status, 0x04, 4, {{"@Object", dpac}, {"@File", file}}, flags);
    return 0;
  }
  // This bit asks for the number alone, so the properties are not fetched. The Addr exports set it
  // before they call in here.
  if (flags & 0x10000) {
    if (number) *number = d->Number();
    return -1;
  }
  const DPacProps props = d->Props();
  if (number) *number = props.number;
  if (p1) *p1 = props.p1;
  if (p2) *p2 = props.p2;
  if (p3) *p3 = props.p3;
  (void)client;
  return -1;
}

int32_t objNameToDPacProps(VEKnameClient* client, const char* name, int16_t* pla, int16_t* ela, uint16_t* number,
                           int16_t* p1, int16_t* p2, int16_t* p3, uint32_t flags, int32_t* status) {
  EntryScope scope(client, flags);
  const char* const self = "VEKnameObjNameToDPacAddr";
  const bool clientOk = clientChecked(client, self, flags);  // both are reported
  // nameChecked stands on the left so that it runs even when the client check has failed.
  const bool ok = nameChecked(name, "DPacnamn", self, flags) && clientOk;
  CNameProject* project = projectChecked(client, flags);
  // Outputs are preset before the first return, so a failed call leaves -1 or 0xFFFF and no old
  // values.
  if (pla) *pla = -1;
  if (ela) *ela = -1;
  if (number) *number = 0xFFFF;
  for (int16_t* p : {p1, p2, p3})
    if (p) *p = -1;
  if (!ok || !project) return 0;
  clearStatus(status);
  ProjectLock lock(*project);
  CNameController* controller = nullptr;
  NameComponent d;
  int32_t result = 0, n = 0;
  if (!numberedObject(*client, name, {0x06, 0x04, 18, "DPac"}, pla, ela, number, flags, status, controller, d, n,
                      result))
    return result;
  CNameController& c = *controller;
  // Tested here first because the failure messages below depend on the index, which dpacProps does
  // not see. It looks the name up once more for the values.
  if (c.FindDPac(d.text.c_str())) return dpacProps(*client, c, d.text, number, p1, p2, p3, flags, status, false);
  const std::string file = clientFolder() + d.text + (hasExtension(d.text) ? "" : ".dpe");
  addStatus(status, 0x04);
  // Without a usable index the text is taken for a file name and message 4 gives the file. With
  // one, as in "M1.X(3)", message 14 gives number 3 and the controller.
  if (n == 0xFFFF || d.index.empty())
    ReportMessage(4, {{"@Object", d.text}, {"@File", file}}, flags);
  else
    ReportMessage(14, {{"@Ln", decimalText(n)}, {"@Module", c.name.c_str()}}, flags);
  return 0;
}

int32_t dpacNameToProps(VEKnameClient* client, uint32_t pla, uint32_t ela, const char* dpac, uint16_t* number,
                        int16_t* p1, int16_t* p2, int16_t* p3, uint32_t flags, int32_t* status) {
  EntryScope scope(client, flags);
  const char* const self = "VEKnameDPacNameToDPacAddr";
  bool ok = clientChecked(client, self, flags);
  addressChecked(pla, ela, self, flags);
  // The check comes first in the expression, so a missing name is reported along with a missing
  // client.
  ok = nameChecked(dpac, "DPacnamn", self, flags) && ok;
  CNameProject* project = projectChecked(client, flags);
  if (number) *number = 0xFFFF;
  for (int16_t* p : {p1, p2, p3})
    if (p) *p = -1;
  if (!ok || !project) return 0;
  clearStatus(status);
  ProjectLock lock(*project);
  // An address cannot tell two controllers apart, so a shared one fails with its own message
  // before the DPac is looked for.
  CNameController* c = soleController(*project, pla, ela, {0x06, 3}, {0x04, 16}, status, flags);
  if (!c) return 0;
  return dpacProps(*client, *c, dpac, number, p1, p2, p3, flags, status, true);
}

// GetNextTask and GetNextDPac.
template <bool Task>
int32_t nextNumbered(VEKnameClient* client, uint32_t pla, uint32_t ela, uint16_t* number, const char** name,
                     uint32_t flags, int32_t* status, const char* self) {
  // The caller's number is the cursor: it holds the last number given and comes back raised to the
  // next one in use. No position is kept here, so the caller passes the same variable again.
  EntryScope scope(client, flags);
  const bool ok = clientChecked(client, self, flags);
  addressChecked(pla, ela, self, flags);
  CNameProject* project = projectChecked(client, flags);
  giveName(name, 1, "");
  if (!ok || !project || !number) return 0;
  clearStatus(status);
  ProjectLock lock(*project);
  CNameController* c =
      soleController(*project, pla, ela, {Task ? 0x0A : 0x06, 3}, {Task ? 0x08 : 0x04, Task ? 10 : 9}, status, flags);
  if (!c) return 0;
  const int32_t slots = Task ? c->TaskCount() : c->DPacCount();
  for (;;) {
    *number = uint16_t(*number + 1);
    // The walk is over; the number stays at or above the slot count and the name stays empty.
    // Starting from 0xFFFF the first increment wraps to 0, so number 0 is visited as well.
    if (*number >= slots) return 0;
    if constexpr (Task) {
      // Numbers without an object are passed over, so the numbers given may have gaps.
      if (CNameTask* t = c->TaskByNumber(*number)) {
        giveName(name, 1, t->fileName.c_str());
        return -1;
      }
    } else {
      if (CNameDPac* d = c->DPacByNumber(*number)) {
        giveName(name, 1, d->name.c_str());
        return -1;
      }
    }
  }
}

// AddrToName of DPacs and tasks.
template <bool Task>
int32_t numberToName(VEKnameClient* client, uint32_t pla, uint32_t ela, uint32_t number, const char** name,
                     uint32_t flags, int32_t* status, const char* self) {
  EntryScope scope(client, flags);
  const bool ok = clientChecked(client, self, flags);
  addressChecked(pla, ela, self, flags);
  // Numbers go up to 15 for tasks and to 255 for DPacs; a higher one is reported, and the call
  // continues.
  numberChecked(number, Task ? 15 : 255, self, flags);
  CNameProject* project = projectChecked(client, flags);
  giveName(name, 1, "");
  if (!ok || !project) return 0;
  clearStatus(status);
  ProjectLock lock(*project);
  const std::string numeric =
      decimalText(int32_t(pla)) + "." + decimalText(int32_t(ela)) + "." + decimalText(int32_t(number));
  // Flag 1 asks for the numeric form where no name is known, such as "1.2.7". An unknown
  // controller must be caught before soleController, which would report it. A shared address still
  // fails.
  if ((flags & 1) && !byAddress(*project, pla, ela)) {
    giveName(name, 1, numeric);
    return -1;
  }
  CNameController* c = soleController(*project, pla, ela, {Task ? 0x0A : 0x06, 3}, {Task ? 0x08 : 0x04, Task ? 10 : 9},
                                      status, flags, &number);
  if (!c) return 0;
  const char* found = nullptr;
  if constexpr (Task) {
    if (CNameTask* t = c->TaskByNumber(int32_t(number))) found = t->fileName.c_str();
  } else {
    if (CNameDPac* d = c->DPacByNumber(int32_t(number))) found = d->name.c_str();
  }
  if (found) {
    // The text is copied into the thread's slot while the project is still locked, since the found
    // pointer leads into the project's own data.
    giveName(name, 1, found);
    return -1;
  }
  // The controller is known but the number has no object: the numeric form again counts as
  // success.
  if (flags & 1) {
    giveName(name, 1, numeric);
    return -1;
  }
  fail(status, Task ? 0x08 : 0x04, Task ? 7 : 6, addressLn(pla, ela, number), flags);
  return 0;
}

int32_t ctrlAddrToName(VEKnameClient* client, uint32_t pla, uint32_t ela, const char** name, const char** title,
                       const char** model, uint32_t flags, int32_t* status) {
  EntryScope scope(client, flags);
  const char* const self = "VEKnameModAddrToModName";
  const bool ok = clientChecked(client, self, flags);
  addressChecked(pla, ela, self, flags);
  CNameProject* project = projectChecked(client, flags);
  giveName(name, 1, "");
  // Title and model read as undefined until a controller is found, also when the numeric form is
  // given below.
  giveName(title, 2, VEKintp_UndefinedAttr);
  giveName(model, 3, VEKintp_UndefinedAttr);
  if (!ok || !project) return 0;
  clearStatus(status);
  ProjectLock lock(*project);
  CNameController* c = byAddress(*project, pla, ela);
  // Only a controller alone at its address is named. A shared address fails with bit 0x01 even
  // when flag 1 is set, as that flag covers unknown addresses only.
  if (c && !c->nextSameAddress) {
    giveName(name, 1, c->name.c_str());
    giveName(title, 2, c->title.c_str());
    giveName(model, 3, c->model.c_str());
    return -1;
  }
  if (c) {
    fail(status, 0x01, 2, address(pla, ela), flags);
    return 0;
  }
  if (flags & 1) {
    // PLA 1 and ELA 2 give "1.2".
    giveName(name, 1, decimalText(int32_t(pla)) + "." + decimalText(int32_t(ela)));
    return -1;
  }
  fail(status, 0x02, 3, address(pla, ela), flags);
  return 0;
}

int32_t nextController(VEKnameClient* client, uint16_t* pla, uint16_t* ela, const char** name, const char** title,
                       const char** model, uint32_t flags) {
  EntryScope scope(client, flags);
  const bool ok = clientChecked(client, "VEKnameGetNextModule", flags);
  CNameProject* project = projectChecked(client, flags);
  // Without both cursor halves there is no place to continue from, so the call ends before the
  // project is locked.
  if (!ok || !project || !pla || !ela) return 0;
  ProjectLock lock(*project);
  // The three texts are set together here, for both ways a controller is found. The result is -1,
  // the exports' value for success.
  const auto give = [&](CNameController& c) {
    giveName(name, 1, c.name.c_str());
    giveName(title, 2, c.title.c_str());
    giveName(model, 3, c.model.c_str());
    return -1;
  };
  // Further controllers of the current address first.
  if (project->sameAddressPosition && *pla <= 255 && *ela <= 255) {
    CNameController* c = project->FindControllerByAddress(*pla, *ela);
    // The position says how many links to follow. With three controllers at 1.2 the walk below
    // gives the first and sets it to 1. The next calls give the second and the third, raising it
    // to 3, and the call after that finds no link and moves on.
    for (uint16_t i = 0; c && i < project->sameAddressPosition; ++i)
      c = c->nextSameAddress ? vek::sharedAddress<CNameController>(c->nextSameAddress) : nullptr;
    if (c) {
      ++project->sameAddressPosition;
      return give(*c);
    }
    // The chain is used up; the address walk below goes on from the same PLA and ELA.
    project->sameAddressPosition = 0;
  }
  uint32_t p = *pla, e = *ela;
  for (;;) {
    e = uint16_t(e + 1);  // from 0xFFFF the walk starts at ELA 0
    // ELA runs through 0 to 255 before PLA advances: after 1.255 comes 2.0. A walk therefore
    // begins with PLA 0 and ELA 0xFFFF.
    if (e > 255) {
      e = 0;
      ++p;
    }
    if (p > 255) {
      *pla = 256;
      *ela = 0;
      // The cursor is left at 256.0, past the last address, so calling again ends at once as well.
      return 0;
    }
    if (CNameController* c = project->FindControllerByAddress(p, e)) {
      *pla = uint16_t(p);
      *ela = uint16_t(e);
      // Set anew at each found address, so a position left over from another address does not
      // carry on.
      project->sameAddressPosition = c->nextSameAddress ? 1 : 0;
      return give(*c);
    }
  }
}

int32_t objNameToVarAddr(VEKnameClient* client, const char* name, int16_t* pla, int16_t* ela, int16_t* segment,
                         int16_t* cell, int32_t* type, int32_t* kind, uint32_t flags, int32_t* status) {
  EntryScope scope(client, flags);
  const char* const self = "VEKnameObjNameToVarAddr";
  const bool clientOk = clientChecked(client, self, flags);  // both are reported
  const bool ok = nameChecked(name, "Objektnamn", self, flags) && clientOk;
  CNameProject* project = projectChecked(client, flags);
  // Numbers are preset to -1, type and kind to 0, so that a call refused below leaves no old
  // values.
  for (int16_t* p : {pla, ela, segment, cell})
    if (p) *p = -1;
  if (type) *type = 0;
  if (kind) *kind = 0;
  if (!ok || !project) return 0;
  clearStatus(status);
  ProjectLock lock(*project);
  // Blanks have no meaning in object names. The cleaned copy is used from here on, in messages
  // too.
  const std::string copy = removeAllBlanks(name);
  ControllerPart part;
  if (!controllerPart(*client, copy, Lookup::FirstComponent, flags, part)) {
    ReportSyntax(copy, flags);
    return 0;
  }
  if (part.numeric) {
    const auto& n = part.numbers;
    if (pla) *pla = int16_t(numericValue(n, 0));
    if (ela) *ela = int16_t(numericValue(n, 1));
    if (n.size() > 2 && isDigitStart(n[2].text) && segment) *segment = int16_t(numericValue(n, 2));
    if (n.size() > 3 && cell) *cell = int16_t(numericValue(n, 3));
    // The fifth component is a letter that gives the type; without it the type stays 0.
    if (n.size() > 4 && type) *type = TypeOfLetter(n[4].text.c_str());
    return -1;
  }
  if (!part.controller) {
    controllerNotFound(part, part.first, 0x22, status, flags);
    return 0;
  }
  CNameController& c = *part.controller;
  if (pla) *pla = int16_t(c.pla);
  if (ela) *ela = int16_t(c.ela);
  // A name that stops at the controller has no variable in it. PLA and ELA are already set, so the
  // caller still gets those.
  if (part.rest.empty()) {
    fail(status, 0x20, 22, {{"@Object", copy}}, flags);
    return 0;
  }
  int32_t s = 0;
  VarAddress a;
  // The full name goes along with the remainder. Status bits and address are copied out whether or
  // not the name was resolved, so a result of 0 can come with values in the outputs.
  const bool resolved = ResolveObjectName(c, copy, part.rest, flags, s, a);
  addStatus(status, s);
  if (segment) *segment = a.segment;
  if (cell) *cell = a.cell;
  if (type) *type = a.type;
  if (kind) *kind = a.kind;
  return resolved ? -1 : 0;
}

int32_t varAddrToName(VEKnameClient* client, uint32_t pla, uint32_t ela, uint32_t segment, uint32_t cell, int32_t kind,
                      int32_t* type, const char** name, uint32_t flags, int32_t* status, const char* self,
                      bool shortForm) {
  EntryScope scope(client, flags);
  // These asserts are put with prompts.
  const bool ok = clientChecked(client, self, 0);
  addressChecked(pla, ela, self, 0);
  numberChecked(segment, 255, self, 0);
  CNameProject* project = projectChecked(client, 0);
  if (type) *type = 0;
  giveName(name, 1, "");
  if (!ok || !project) return 0;
  clearStatus(status);
  int32_t s = 0, t = 0;
  std::string text;
  // shortForm is the only thing besides the export's name in which the two callers of this
  // function differ.
  const bool named = NameVarAddress(*project, pla, ela, segment, cell, kind, flags, shortForm, s, t, text);
  addStatus(status, s);
  if (type) *type = t;
  // Text, type and status are handed out on failure as well; the return value alone tells whether
  // the address was named.
  giveName(name, 1, text);
  return named ? -1 : 0;
}

}  // namespace

// ---- the client ----

namespace vek::nam {

int32_t VEKnameClient::SetDefaultController(const char* nameOrFolder) {
  CNameProject* p = Project();
  if (!p || !nameOrFolder) return 0;
  SharedObjGuard g(p->header);
  std::string name = nameOrFolder;
  // A name that is not relative is taken for a folder and must lie under the project's own folder;
  // what follows that folder becomes the controller's name.
  if (!VEKlibIsPathRelativeOnCurDrive(nameOrFolder)) {
    int32_t error = 0;
    // Each result is copied into a string before the next call of the same function.
    const std::string canonical = copyText(VEKlibGetCanonicalName(nameOrFolder, 0, &error));
    const std::string folder = copyText(VEKlibGetCanonicalName(Folder().c_str(), 0, &error));
    // The name must be longer than the folder, so the project folder itself is refused. The former
    // default stays in force on this return.
    if (folder.empty() || canonical.size() <= folder.size() ||
        !locale::equalN(canonical.c_str(), folder.c_str(), folder.size()))
      return 0;
    // With folder "C:\P" the name "C:\P\M1" leaves "\M1", and without the leading slashes "M1".
    name = canonical.substr(folder.size());
    while (!name.empty() && (name[0] == '\\' || name[0] == '/')) name.erase(name.begin());
  }
  if (p->FindControllerByName(name.c_str())) {
    defaultController_ = name;
    return -1;
  }
  // Unlike a folder outside the project, an unknown controller clears the former default.
  defaultController_.clear();
  return 0;
}

void VEKnameClient::Notify(int32_t kind, CNameChangeItem* item) {
  // A notification without details still gets an item, so that the receiver has one to fetch.
  if (!item) item = new CNameChangeItem;
  pending_.push_front(item);
  // Kinds other than 1 are delivered only to clients with flag 0x4. For the rest the item is taken
  // off the list again before it is deleted, so that no dead pointer stays pending.
  if (kind != 1 && !(flags_ & 0x4)) {
    TakeItem(item);
    delete item;
    return;
  }
  // With flag 0x2 the target is a routine, called at once and only on the client's own thread.
  // Without it the target is a window that gets the posted message.
  if (flags_ & 0x2) {
    if (platform::currentThreadId() == threadId_ && target_)
      reinterpret_cast<VEKnameNotifyRoutine>(target_)(kind, item);
    return;
  }
  // The kind travels as the first parameter and the item's address as the second. The item stays
  // pending until the receiver passes it to one of the Info exports, which delete it.
  VEKlibPostMessage(uint32_t(target_), vekNameMessage(), uintptr_t(kind), intptr_t(reinterpret_cast<uintptr_t>(item)));
}

}  // namespace vek::nam

// ---- exports ----

VEK_API int32_t VEKnameDLLIDRequest(char* name, int16_t* version) {
  // Eight bytes with the closing zero, so the caller's buffer must hold at least that many.
  if (name) std::memcpy(name, "VEKname", 8);
  static const int16_t kVersion[7] = {14, 1, 0, 0, 6, 1, 1033};
  // Seven 16-bit values, 14 bytes in all; the version pointer must lead to an array of that size.
  if (version) std::memcpy(version, kVersion, sizeof kVersion);
  return -1;
}

VEK_API int32_t VEKnameRegClient(const char* folder, VEKnameClient** handle, uintptr_t target, int32_t* message,
                                 uint32_t flags) {
  VEKSyncThread();
  // Reported only: the registration goes on with an empty folder, and its outcome depends on
  // whether that gives a project.
  if (!folder || !*folder) assertText("Tom sträng som projektkatalog i VEKnameRegClient!!", flags);
  auto* client = new VEKnameClient(flags, target);
  {
    // The inner block ends this scope before the client may be deleted below, so the thread's
    // current client is the former one again by then.
    EntryScope scope(client, flags);
    RegisterFileWatchClient(*client, copyText(folder));
    client->SetProject(folder ? folder : "");
    if (client->Project()) EnsureWatches(*client->Project());
  }
  // Given even when the registration fails.
  if (message) *message = int32_t(vekNameMessage());
  // A client without a project is not kept: it is deleted and the handle set to null, so there is
  // nothing for the caller to unregister.
  if (!client->Project()) {
    delete client;
    if (handle) *handle = nullptr;
    return 0;
  }
  if (handle) *handle = client;
  return -1;
}

VEK_API void VEKnameUnRegClient(VEKnameClient** handle) {
  // A handle that is already null is accepted quietly, which makes a second call with the same
  // variable harmless.
  if (!handle || !*handle) return;
  VEKnameClient* client = *handle;
  EntryScope scope(client, 0);
  // The wrong thread is reported, but the client is deleted all the same.
  if (platform::currentThreadId() != client->ThreadId())
    VEKmsgAssert("Unregistring in VEKname from another thread than created the client", 0);
  delete client;
  *handle = nullptr;  // the caller's handle no longer names a client
}

VEK_API int32_t VEKnameSetProject(VEKnameClient* client, const char* folder, uint32_t flags) {
  EntryScope scope(client, flags);
  if (!clientChecked(client, "VEKnameSetProject", flags)) return 0;
  // The former project is given up before the new folder is tried, and this call does not bring it
  // back when the change fails.
  client->ReleaseProject();
  const int32_t r = client->SetProject(folder);
  if (client->Project()) EnsureWatches(*client->Project());
  return r;
}

VEK_API int32_t VEKnameSetDefModule(VEKnameClient* client, const char* controller, uint32_t flags) {
  EntryScope scope(client, flags);
  const bool ok = clientChecked(client, "VEKnameSetDefModule", flags);
  // An empty name is reported and still passed on, with null turned into an empty text.
  if (!controller || !*controller) assertText("Tom sträng som modulnamn i VEKnameSetDefModule!!", flags);
  if (!ok || !projectChecked(client, flags)) return 0;
  return client->SetDefaultController(controller ? controller : "");
}

VEK_API int32_t VEKnameModAddrToModName(VEKnameClient* client, uint32_t pla, uint32_t ela, const char** name,
                                        uint32_t flags, int32_t* status) {
  // These stand in for outputs the caller did not ask for. Because they are not null, slots 2 and
  // 3 are overwritten all the same.
  const char *title = nullptr, *model = nullptr;
  return ctrlAddrToName(client, pla, ela, name, &title, &model, flags, status);
}

VEK_API int32_t VEKnameCtrlAddrToCtrlName(VEKnameClient* client, uint32_t pla, uint32_t ela, const char** name,
                                          const char** title, const char** model, uint32_t flags, int32_t* status) {
  return ctrlAddrToName(client, pla, ela, name, title, model, flags, status);
}

VEK_API int32_t VEKnameGetNextModule(VEKnameClient* client, uint16_t* pla, uint16_t* ela, const char** name,
                                     uint32_t flags) {
  // As above, title and model still go through slots 2 and 3 of the thread.
  const char *title = nullptr, *model = nullptr;
  return nextController(client, pla, ela, name, &title, &model, flags);
}

VEK_API int32_t VEKnameGetNextController(VEKnameClient* client, uint16_t* pla, uint16_t* ela, const char** name,
                                         const char** title, const char** model, uint32_t flags) {
  return nextController(client, pla, ela, name, title, model, flags);
}

VEK_API int32_t VEKnameModNameToModAddr(VEKnameClient* client, const char* name, int16_t* pla, int16_t* ela,
                                        uint32_t flags, int32_t* status) {
  EntryScope scope(client, flags);
  const bool ok = nameChecked(name, "modulnamn", "VEKnameModNameToModAddr", flags);
  // A null client is not reported here; the call just returns 0, with both outputs at -1 and the
  // status untouched.
  CNameProject* project = client ? projectChecked(client, flags) : nullptr;
  if (pla) *pla = -1;
  if (ela) *ela = -1;
  if (!ok || !project) return 0;
  clearStatus(status);
  ProjectLock lock(*project);
  ControllerPart part;
  // A badly composed name ends the call without a status bit or a message from this function.
  if (!controllerPart(*client, name, Lookup::WholeName, flags, part)) return 0;
  // "1.2" is turned into its numbers without asking whether a controller has that address.
  if (part.numeric) {
    if (pla) *pla = int16_t(numericValue(part.numbers, 0));
    if (ela) *ela = int16_t(numericValue(part.numbers, 1));
    return -1;
  }
  if (!part.controller) {
    controllerNotFound(part, name, 0x02, status, flags);
    return 0;
  }
  if (pla) *pla = int16_t(part.controller->pla);
  if (ela) *ela = int16_t(part.controller->ela);
  return -1;
}

// The controller of a whole name for 130 and 133: null, without status or message, when a
// numeric name names no controller.
static CNameController* wholeNameController(VEKnameClient& client, CNameProject& project, const char* name,
                                            uint32_t flags, int32_t* status) {
  ControllerPart part;
  if (!controllerPart(client, name, Lookup::WholeName, flags, part)) return nullptr;
  // Here the address is looked up, as the callers need the controller itself. When several share
  // it, the first one found is used.
  if (part.numeric)
    return project.FindControllerByAddress(uint32_t(numericValue(part.numbers, 0)),
                                           uint32_t(numericValue(part.numbers, 1)));
  if (!part.controller) controllerNotFound(part, name, 0x02, status, flags);
  return part.controller;
}

VEK_API int32_t VEKnameGetModNoOfIO(VEKnameClient* client, const char* name, int32_t* count, uint32_t flags,
                                    int32_t* status) {
  EntryScope scope(client, flags);
  const bool ok = nameChecked(name, "modulnamn", "VEKnameGetModNoOfIO", flags);
  CNameProject* project = client ? projectChecked(client, flags) : nullptr;
  if (!ok || !project) return 0;
  clearStatus(status);
  ProjectLock lock(*project);
  CNameController* c = wholeNameController(*client, *project, name, flags, status);
  // The count is left as it was on failure, so the caller must test the result before reading it.
  if (!c) return 0;
  if (count) *count = c->NoOfIO();
  return -1;
}

VEK_API int32_t VEKnameGetCtrlUserAreaTitle(VEKnameClient* client, const char* name, const char** title, uint32_t flags,
                                            int32_t* status) {
  EntryScope scope(client, flags);
  const bool ok = nameChecked(name, "modulnamn", "VEKnameGetCtrlUserAreaTitle", flags);
  CNameProject* project = client ? projectChecked(client, flags) : nullptr;
  // The title goes into slot 3, which the controller exports use for the model, so an earlier
  // model text on this thread is replaced.
  giveName(title, 3, VEKintp_UndefinedAttr);
  if (!ok || !project) return 0;
  clearStatus(status);
  ProjectLock lock(*project);
  CNameController* c = wholeNameController(*client, *project, name, flags, status);
  if (!c) return 0;
  giveName(title, 3, c->UserAreaTitle());
  return -1;
}

VEK_API int32_t VEKnameGetNextTask(VEKnameClient* client, uint32_t pla, uint32_t ela, uint16_t* number,
                                   const char** name, uint32_t flags, int32_t* status) {
  // The template flag picks tasks over DPacs, and with it the slot count, the status bits and the
  // messages.
  return nextNumbered<true>(client, pla, ela, number, name, flags, status, "VEKnameGetNextTask");
}

VEK_API int32_t VEKnameGetNextDPac(VEKnameClient* client, uint32_t pla, uint32_t ela, uint16_t* number,
                                   const char** name, uint32_t flags, int32_t* status) {
  return nextNumbered<false>(client, pla, ela, number, name, flags, status, "VEKnameGetNextDPac");
}

VEK_API int32_t VEKnameDPacAddrToDPacName(VEKnameClient* client, uint32_t pla, uint32_t ela, uint32_t number,
                                          const char** name, uint32_t flags, int32_t* status) {
  return numberToName<false>(client, pla, ela, number, name, flags, status, "VEKnameDPacAddrToDPacName");
}

VEK_API int32_t VEKnameTaskAddrToTaskName(VEKnameClient* client, uint32_t pla, uint32_t ela, uint32_t number,
                                          const char** name, uint32_t flags, int32_t* status) {
  return numberToName<true>(client, pla, ela, number, name, flags, status, "VEKnameTaskAddrToTaskName");
}

VEK_API int32_t VEKnameDPacNameToDPacAddr(VEKnameClient* client, uint32_t pla, uint32_t ela, const char* dpac,
                                          uint16_t* number, uint32_t flags, int32_t* status) {
  // The added bit limits the work to the number, so the three properties need no place to go.
  return dpacNameToProps(client, pla, ela, dpac, number, nullptr, nullptr, nullptr, flags | 0x10000, status);
}

VEK_API int32_t VEKnameDPacNameToDPacAddrW(VEKnameClient* client, uint32_t pla, uint32_t ela, const char16_t* dpac,
                                           uint16_t* number, uint32_t flags, int32_t* status) {
  const std::string n = narrow(dpac);
  // Null is passed on as null rather than as an empty text, so that the narrow export reports it.
  // The converted copy lives until that call is over.
  return VEKnameDPacNameToDPacAddr(client, pla, ela, dpac ? n.c_str() : nullptr, number, flags, status);
}

VEK_API int32_t VEKnameDPacNameToDPacProps(VEKnameClient* client, uint32_t pla, uint32_t ela, const char* dpac,
                                           uint16_t* number, int16_t* p1, int16_t* p2, int16_t* p3, uint32_t flags,
                                           int32_t* status) {
  return dpacNameToProps(client, pla, ela, dpac, number, p1, p2, p3, flags, status);
}

VEK_API int32_t VEKnameDPacNameToDPacPropsW(VEKnameClient* client, uint32_t pla, uint32_t ela, const char16_t* dpac,
                                            uint16_t* number, int16_t* p1, int16_t* p2, int16_t* p3, uint32_t flags,
                                            int32_t* status) {
  const std::string n = narrow(dpac);
  // The inner function asserts with the name of the plain Addr export, whichever of its exports
  // was called.
  return dpacNameToProps(client, pla, ela, dpac ? n.c_str() : nullptr, number, p1, p2, p3, flags, status);
}

VEK_API int32_t VEKnameObjNameToDPacAddr(VEKnameClient* client, const char* name, int16_t* pla, int16_t* ela,
                                         uint16_t* number, uint32_t flags, int32_t* status) {
  return objNameToDPacProps(client, name, pla, ela, number, nullptr, nullptr, nullptr, flags | 0x10000, status);
}

VEK_API int32_t VEKnameObjNameToDPacAddrW(VEKnameClient* client, const char16_t* name, int16_t* pla, int16_t* ela,
                                          uint16_t* number, uint32_t flags, int32_t* status) {
  const std::string n = narrow(name);
  return VEKnameObjNameToDPacAddr(client, name ? n.c_str() : nullptr, pla, ela, number, flags, status);
}

VEK_API int32_t VEKnameObjNameToDPacProps(VEKnameClient* client, const char* name, int16_t* pla, int16_t* ela,
                                          uint16_t* number, int16_t* p1, int16_t* p2, int16_t* p3, uint32_t flags,
                                          int32_t* status) {
  return objNameToDPacProps(client, name, pla, ela, number, p1, p2, p3, flags, status);
}

VEK_API int32_t VEKnameObjNameToDPacPropsW(VEKnameClient* client, const char16_t* name, int16_t* pla, int16_t* ela,
                                           uint16_t* number, int16_t* p1, int16_t* p2, int16_t* p3, uint32_t flags,
                                           int32_t* status) {
  const std::string n = narrow(name);
  return objNameToDPacProps(client, name ? n.c_str() : nullptr, pla, ela, number, p1, p2, p3, flags, status);
}

VEK_API int32_t VEKnameObjNameToTaskAddr(VEKnameClient* client, const char* name, int16_t* pla, int16_t* ela,
                                         uint16_t* number, uint32_t flags, int32_t* status) {
  EntryScope scope(client, flags);
  const char* const self = "VEKnameObjNameToTaskAddr";
  const bool clientOk = clientChecked(client, self, flags);  // both are reported
  // The name check runs first so that both faults are reported, as for DPacs.
  const bool ok = nameChecked(name, "Tasknamn", self, flags) && clientOk;
  CNameProject* project = projectChecked(client, flags);
  if (pla) *pla = -1;
  if (ela) *ela = -1;
  if (number) *number = 0xFFFF;
  if (!ok || !project) return 0;
  clearStatus(status);
  ProjectLock lock(*project);
  CNameController* controller = nullptr;
  NameComponent t;
  int32_t result = 0, n = 0;
  if (!numberedObject(*client, name, {0x0A, 0x08, 19, "Task"}, pla, ela, number, flags, status, controller, t, n,
                      result))
    return result;
  CNameController& c = *controller;
  if (CNameTask* task = c.FindTask(t.text.c_str())) {
    if (number) *number = uint16_t(task->Number());
    return -1;
  }
  addStatus(status, 0x08);
  // The same choice as for DPacs: message 5 names the expected ".tse" file, message 15 the number
  // and the controller.
  if (t.index.empty() || n == 0xFFFF) {
    const std::string file = clientFolder() + t.text + (hasExtension(t.text) ? "" : ".tse");
    ReportMessage(5, {{"@Object", t.text}, {"@File", file}}, flags);
  } else {
    ReportMessage(15, {{"@Ln", decimalText(n)}, {"@Module", c.name.c_str()}}, flags);
  }
  return 0;
}

VEK_API int32_t VEKnameTaskNameToTaskAddr(VEKnameClient* client, uint32_t pla, uint32_t ela, const char* task,
                                          int16_t* number, uint32_t flags, int32_t* status) {
  EntryScope scope(client, flags);
  const char* const self = "VEKnameTaskNameToTaskAddr";
  bool ok = clientChecked(client, self, flags);
  addressChecked(pla, ela, self, flags);
  ok = nameChecked(task, "Tasknamn", self, flags) && ok;
  CNameProject* project = projectChecked(client, flags);
  // The number is signed in this export, so a failure shows as -1 and not as 0xFFFF.
  if (number) *number = -1;
  if (!ok || !project) return 0;
  clearStatus(status);
  ProjectLock lock(*project);
  // Sharing is reported with message 17 here, where the walk through tasks uses 10.
  CNameController* c = soleController(*project, pla, ela, {0x0A, 3}, {0x08, 17}, status, flags);
  if (!c) return 0;
  if (CNameTask* t = c->FindTask(task)) {
    if (number) *number = int16_t(t->Number());
    return -1;
  }
  const std::string file = clientFolder() + task + (hasExtension(task) ? "" : ".tse");
  fail(status, 0x08, 5, {{"@Object", task}, {"@File", file}}, flags);
  return 0;
}

VEK_API int32_t VEKnameGetVEKLFilePath(VEKnameClient* client, uint32_t pla, uint32_t ela, const char* file,
                                       const char** path, uint32_t flags, int32_t* status) {
  EntryScope scope(client, flags);
  const char* const self = "VEKnameGetVEKLFilePath";
  bool ok = clientChecked(client, self, flags);
  addressChecked(pla, ela, self, flags);
  if (!file) assertText("NULL-pekare som filnamn i VEKnameGetVEKLFilePath!!", flags);
  // Both conditions are joined after the checks, so a missing client does not hide the text about
  // a missing file name.
  ok = ok && file;
  CNameProject* project = projectChecked(client, flags);
  giveName(path, 1, "");
  if (!ok || !project) return 0;
  clearStatus(status);
  ProjectLock lock(*project);
  // A shared address is accepted here: the first controller at it is asked for the path.
  CNameController* c = byAddress(*project, pla, ela);
  if (!c) {
    fail(status, 0x02, 3, address(pla, ela), flags);
    return 0;
  }
  const char* found = c->FilePath(file);
  // A file the controller does not know gives 0 with a cleared status and no message, unlike an
  // unknown address.
  if (!found) return 0;
  giveName(path, 1, found);
  return -1;
}

VEK_API int32_t VEKnameGetNextVariable(VEKnameClient* client, uint32_t pla, uint32_t ela, uint32_t segment,
                                       uint16_t* cell, int32_t kind, int32_t* type, const char** name, uint32_t flags,
                                       int32_t* status) {
  EntryScope scope(client, flags);
  const char* const self = "VEKnameGetNextVariable";
  const bool ok = clientChecked(client, self, flags);
  addressChecked(pla, ela, self, flags);
  numberChecked(segment, 255, self, flags);
  CNameProject* project = projectChecked(client, flags);
  if (type) *type = 0;
  giveName(name, 1, "");
  // The cell is the cursor of the walk, so without it nothing can be found.
  if (!ok || !project || !cell) return 0;
  clearStatus(status);
  ProjectLock lock(*project);
  CNameController* c = soleController(*project, pla, ela, {0x22, 3}, {0x01, 12}, status, flags, &segment);
  if (!c) return 0;
  // The kind chooses the table: 0 to 3 a DPac and 5 a task, both numbered by the segment, and 4
  // the text table, where the segment is not used. Other kinds find none and end with 0.
  CNameDPac* d = kind >= 0 && kind <= 3 ? c->DPacByNumber(int32_t(segment)) : nullptr;
  CNameText* text = kind == 4 ? c->FindText(nullptr) : nullptr;
  CNameTask* task = kind == 5 ? c->TaskByNumber(int32_t(segment)) : nullptr;
  if (!d && !text && !task) return 0;
  const int32_t slots = d ? d->CellSlotCount() : text ? text->CellSlotCount() : task->CellSlotCount();
  VarInfo v;
  for (;;) {
    *cell = uint16_t(*cell + 1);
    // The cell is left at or above the slot count. From 0xFFFF the increment gives 0, so that is
    // the value to start a walk with.
    if (*cell >= slots) return 0;
    // By slot: a table's own cells, whatever its pages or records.
    const bool found = d      ? d->VariableAtCell(*cell, v)
                       : text ? text->VariableAtCell(*cell, v)
                              : task->VariableAtCell(*cell, v);
    // Cells without a variable are passed over; the cell then holds the number of the one whose
    // type and name are given.
    if (found) {
      if (type) *type = v.type;
      giveName(name, 1, v.name);
      return -1;
    }
  }
}

VEK_API int32_t VEKnameObjNameToVarAddr(VEKnameClient* client, const char* name, int16_t* pla, int16_t* ela,
                                        int16_t* segment, int16_t* cell, int32_t* type, int32_t* kind, uint32_t flags,
                                        int32_t* status) {
  return objNameToVarAddr(client, name, pla, ela, segment, cell, type, kind, flags, status);
}

VEK_API int32_t VEKnameModObjNameToVarAddr(VEKnameClient* client, uint32_t pla, uint32_t ela, const char* object,
                                           int16_t* segment, int16_t* cell, int32_t* type, int32_t* kind,
                                           uint32_t flags, int32_t* status) {
  EntryScope scope(client, flags);
  const char* const self = "VEKnameModObjNameToVarAddr";
  bool ok = clientChecked(client, self, flags);
  addressChecked(pla, ela, self, flags);
  // Evaluated before the earlier result is considered, so a missing name is reported together with
  // a missing client.
  ok = nameChecked(object, "Objektnamn", self, flags) && ok;
  CNameProject* project = projectChecked(client, flags);
  for (int16_t* p : {segment, cell})
    if (p) *p = -1;
  if (type) *type = 0;
  if (kind) *kind = 0;
  if (!ok || !project) return 0;
  clearStatus(status);
  ProjectLock lock(*project);
  CNameController* c = soleController(*project, pla, ela, {0x22, 3}, {0x01, 21}, status, flags);
  if (!c) return 0;
  const std::string copy = removeAllBlanks(object);
  int32_t s = 0;
  VarAddress a;
  // The object comes without a controller part, so the whole name and the remainder are the same
  // text.
  const bool resolved = ResolveObjectName(*c, copy, copy, flags, s, a);
  // Copied out before the result is looked at, so the status tells why a name was not resolved.
  addStatus(status, s);
  if (segment) *segment = a.segment;
  if (cell) *cell = a.cell;
  if (type) *type = a.type;
  if (kind) *kind = a.kind;
  return resolved ? -1 : 0;
}

VEK_API int32_t VEKnameVarAddrToObjName(VEKnameClient* client, uint32_t pla, uint32_t ela, uint32_t segment,
                                        uint32_t cell, int32_t kind, int32_t* type, const char** name, uint32_t flags,
                                        int32_t* status) {
  // The short form of the name; VEKnameModVarAddrToObjName asks for the other form of the same
  // address.
  return varAddrToName(client, pla, ela, segment, cell, kind, type, name, flags, status, "VEKnameVarAddrToObjName",
                       true);
}

VEK_API int32_t VEKnameModVarAddrToObjName(VEKnameClient* client, uint32_t pla, uint32_t ela, uint32_t segment,
                                           uint32_t cell, int32_t kind, int32_t* type, const char** name,
                                           uint32_t flags, int32_t* status) {
  return varAddrToName(client, pla, ela, segment, cell, kind, type, name, flags, status, "VEKnameModVarAddrToObjName",
                       false);
}

VEK_API int32_t VEKnameCellNoToVarName(VEKnameClient* client, uint32_t pla, uint32_t ela, const char* dpac,
                                       uint32_t cell, int32_t kind, int32_t* type, const char** name, uint32_t flags,
                                       int32_t* status) {
  EntryScope scope(client, flags);
  const char* const self = "VEKnameCellNoToVarName";
  // These checks leave out the no-prompt bit, while soleController below is given the caller's
  // flags.
  const bool ok = clientChecked(client, self, 0);
  addressChecked(pla, ela, self, 0);
  CNameProject* project = projectChecked(client, 0);
  if (type) *type = 0;
  giveName(name, 1, "");
  if (!ok || !project) return 0;
  clearStatus(status);
  ProjectLock lock(*project);
  CNameController* c = soleController(*project, pla, ela, {0x22, 3}, {0x01, 2}, status, flags);
  if (!c) return 0;
  // A kind outside 0 to 3 or a null name leaves this null, and the call ends with 0 and neither a
  // status bit nor a message.
  CNameDPac* d = kind >= 0 && kind <= 3 && dpac ? c->FindDPac(dpac) : nullptr;
  VarInfo v;
  if (!d || !d->VariableAtCell(int32_t(cell), v)) return 0;
  if (type) *type = v.type;
  giveName(name, 1, v.name);
  return -1;
}

// ---- delivered items ----

static CNameChangeItem* takeItem(VEKnameClient* client, void* item) {
  auto* i = static_cast<CNameChangeItem*>(item);
  // The item comes from outside as a bare pointer. It is used only if the client's TakeItem
  // accepts it, after which it belongs to the export, which must delete it.
  return client && i && client->TakeItem(i) ? i : nullptr;
}

VEK_API void VEKnameGetModuleInfo(VEKnameClient* client, void* item, const char** controller, int16_t* pla,
                                  int16_t* ela) {
  CNameChangeItem* i = takeItem(client, item);
  // A refused item leaves the caller's outputs as they were.
  if (!i) return;
  giveName(controller, 1, i->controller);
  if (pla) *pla = int16_t(i->pla);
  if (ela) *ela = int16_t(i->ela);
  // The text has been copied into the slot by now, so the returned pointer outlives the item. An
  // item can be fetched only once.
  delete i;
}

VEK_API void VEKnameGetDPacInfo(VEKnameClient* client, void* item, const char** dpac, const char** controller,
                                int16_t* pla, int16_t* ela, int16_t* number) {
  CNameChangeItem* i = takeItem(client, item);
  if (!i) return;
  // Two slots, so that the object's and the controller's names stay readable side by side.
  giveName(dpac, 1, i->object);
  giveName(controller, 2, i->controller);
  if (pla) *pla = int16_t(i->pla);
  if (ela) *ela = int16_t(i->ela);
  if (number) *number = int16_t(i->number);
  delete i;
}

VEK_API void VEKnameGetTaskInfo(VEKnameClient* client, void* item, const char** task, const char** controller,
                                int16_t* pla, int16_t* ela, int16_t* number) {
  // Items have the same fields for tasks and DPacs, so the task's name is read from the object
  // field.
  VEKnameGetDPacInfo(client, item, task, controller, pla, ela, number);
}

VEK_API void VEKnameGetTextInfo(VEKnameClient* client, void* item, const char** text, const char** controller,
                                int16_t* pla, int16_t* ela) {
  // Takes up the number, which this export does not hand to its caller.
  int16_t number = 0;
  VEKnameGetDPacInfo(client, item, text, controller, pla, ela, &number);
}

// ---- invalidation ----

VEK_API void VEKnameInvalidateAll(VEKnameClient* client, uint32_t flags, int32_t* status) {
  EntryScope scope(client, flags);
  clearStatus(status);
  if (client) {
    // A client without a project invalidates nothing; it must not fall through to the call below,
    // which covers all projects.
    if (CNameProject* p = client->Project()) InvalidateProject(*p);
    return;
  }
  // A null client is no error here: it asks for the projects of all clients.
  InvalidateAllProjects();
}
