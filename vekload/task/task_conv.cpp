// The task-source converter: the compile step, the declaration sections and the task head,
// the outputs and the load phases of its image.
#include "task_conv.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "catalogue.h"
#include "client_context.h"
#include "controller_facts.h"
#include "job.h"
#include "load_site.h"
#include "platform/module_file.h"
#include "replace_file.h"
#include "session.h"
#include "vekglib/automation.h"
#include "vekglib/file_api.h"
#include "vekglib/intp_api.h"
#include "vekglib/intp_vekl.h"
#include "vekglib/locale.h"
#include "vekglib/network_names.h"
#include "vekglib/paths.h"
#include "vekglib/tsa.h"
#include "vekglib/vekfile.h"
#include "vekglib/virtual_drives.h"
#include "vekl/codegen.h"
#include "vekl/identifiers.h"
#include "vekl/listing.h"
#include "vekl/parse_tree.h"
#include "vekl/parser.h"
#include "vekl/scanner.h"
#include "vekload/image_steps.h"
#include "vekload/source_converters.h"

namespace vek::load {

// Compiles one task source into an image and takes that image through the numbered load phases.
// Phase 1 reads the declarations, parses the code into sequence_, gives it addresses, emits it
// into image_, writes the output files and builds the image header. Phase 2 holds the image
// against the controller's version, and the later phases work on the header until phase 18 drops
// it. The steps share image_.error: every reported error sets it, and once it is set no header is
// made, so nothing is loaded.
const char kScrambledError[] = "Error in a scramble block.";
const char kScrambledWarning[] = "Warning in a scramble block.";

namespace {

constexpr uint32_t kTaskFileFlags = 0x40000;
constexpr uint32_t kStatusFailed = 0x8000;

/// The controller system that brings each feature kind.
constexpr const char* kKindSystems[] = {"2.8-1-06", "2.8-1-11", "2.8-1-14", "2.8-1-21"};

bool sameNoCase(const char* a, const char* b) { return locale::equal(a, b); }

// An empty prefix fits every text, and a text shorter than the prefix never fits.
bool beginsNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n && locale::equal(text.substr(0, n).c_str(), prefix);
}

/// A number of the TASK section: "0x" hexadecimal or decimal, the whole text, within [low, high].
bool headNumber(const std::string& text, long low, long high, long& value, bool* hexadecimal = nullptr) {
  if (text.empty()) return false;
  // A leading "0" alone does not mean octal here: "010" is 10 and "0x10" is 16.
  const bool hex = text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (!hex && !(text[0] >= '0' && text[0] <= '9')) return false;
  const char* first = text.data() + (hex ? 2 : 0);
  const char* last = text.data() + text.size();
  long v = 0;
  const auto result = std::from_chars(first, last, v, hex ? 16 : 10);
  // On a refusal `value` keeps what it had, so callers can leave their defaults in place.
  if (result.ec != std::errc() || result.ptr != last || v < low || v > high) return false;
  value = v;
  if (hexadecimal) *hexadecimal = hex;
  return true;
}

/// The leading decimal number of a cycle text (0 without one) and where the unit begins.
double leadingNumber(const std::string& text, size_t& unit) {
  size_t p = 0;
  bool negative = false;
  // The sign is taken by hand because std::from_chars does not accept a "+".
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  double v = 0;
  const auto result = std::from_chars(text.data() + p, text.data() + text.size(), v, std::chars_format::general);
  if (result.ec != std::errc()) {
    unit = 0;
    return 0;
  }
  // For "1.5s" the number is 1.5 and the unit begins at index 3.
  unit = size_t(result.ptr - text.data());
  return negative ? -v : v;
}

std::string lineContext(int32_t line, const std::string& text) {
  // The longest int32_t has 11 characters, so with ": " and the end mark it fits in 16.
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%d: ", line);
  return prefix + text;
}

}  // namespace

CTaskConv::CTaskConv(std::string path) : CConv(std::move(path)) {}

// The compile context is set up again because the sequence and the tables are emptied under the
// same arena and reporter that Compile used.
CTaskConv::~CTaskConv() {
  vekl::CCompileContext context{arenaInUse_, this};
  const vekl::CCompileContextScope scope(context);
  sequence_.DeleteAll();
  taskTables_.RemoveAll();
  packageTables_.RemoveAll();
}

// Without a profile every switch counts as off, so nothing is loaded and no optional output is
// written.
bool CTaskConv::flag(int which) const { return profile_ && profile_->flag(CJobProfile::Flag(which)); }

// Read from the profile anew at each call and not kept, so the answer follows switches that the
// task head sets during the compile.
CodeFileJob CTaskConv::LoadJob() const {
  CodeFileJob job;
  job.load = flag(CJobProfile::Load);
  job.run = flag(CJobProfile::Run);
  job.ignore = flag(CJobProfile::Ignore);
  return job;
}

bool CTaskConv::WillLoad() const { return LoadJob().Loads(); }

// ---- reports

void CTaskConv::ReportSourceLine(int32_t line) {
  if (!context_) return;
  // Inside a scramble block no line of the source is shown: its text is not the code.
  if (line != 0 && source_ && !Scrambled(line))
    context_->SetLine(lineContext(line, source_->SourceLineText(line)));
  else
    context_->SetLine("");
}

bool CTaskConv::Scrambled(int32_t line) const {
  return line != 0 && source_ && (source_->Depth() > 0 || source_->IsScrambledLine(line));
}

// The line context goes out before the message it belongs to. Attribute 1 marks a warning and 0 an
// error. An error sets image_.error even when there is no context to show it.
void CTaskConv::Put(bool warning, int32_t, const std::string& text, int32_t line) {
  ReportSourceLine(line);
  if (context_) context_->PutError(text, warning ? 1 : 0);
  if (!warning) image_.error = true;
}

// Outside a block the arguments are filled in; inside one each placeholder becomes "...", so the
// reader still learns which rule was broken but not by which name or text.
std::string CTaskConv::Shown(int32_t number, int32_t line, std::initializer_list<vekl::CatalogueArg> args) {
  if (!Scrambled(line)) return vekl::FormatCatalogueMessage(*this, number, args);
  // A report about the text of a scramble block names none of it.
  std::string text = GetCatalogueMessage(number);
  for (const vekl::CatalogueArg& a : args) text = ReplaceText(text, std::string(a.placeholder), "...");
  return text;
}

void CTaskConv::ReportError(const std::string& text, int32_t line) {
  // A ready-made text may quote the source anywhere, so inside a block it is replaced as a whole.
  Put(false, 0, Scrambled(line) ? std::string(kScrambledError) : text, line);
}

void CTaskConv::ReportWarning(const std::string& text, int32_t line) {
  Put(true, 0, Scrambled(line) ? std::string(kScrambledWarning) : text, line);
}

void CTaskConv::ReportErrorNumber(int32_t number, int32_t line, std::initializer_list<vekl::CatalogueArg> args) {
  Put(false, number, Shown(number, line, args), line);
}

void CTaskConv::ReportWarningNumber(int32_t number, int32_t line, std::initializer_list<vekl::CatalogueArg> args) {
  Put(true, number, Shown(number, line, args), line);
}

std::string CTaskConv::GetCatalogueMessage(int32_t number) { return load::GetCatalogueMessage(uint32_t(number)); }

void CTaskConv::SetDataPackageContext(const std::string& text) {
  if (!context_) return;
  std::string shown = ReplaceText(load::GetCatalogueMessage(10523), "@task", DisplayName());
  shown = ReplaceText(shown, "@dpactext", text);
  context_->SetDisplayFile(shown, profile_);
}

// ---- what the compiler hands over

void CTaskConv::RecordLinePosition(int32_t line, vekl::VcNode* position) {
  // A position that is already known keeps its first line, since emplace does not overwrite. It
  // still becomes the current one, which SetCurrentLineInfo changes.
  const auto it = linePositions_.emplace(position, line).first;
  currentLine_ = it->first;
}

void CTaskConv::SetCurrentLineInfo(int32_t value) {
  const auto it = linePositions_.find(currentLine_);
  if (it != linePositions_.end()) it->second = value;
}

void CTaskConv::SetLineInfoAt(int32_t value, vekl::VcNode* position) {
  // Only a recorded position is changed; an unknown one is not added.
  const auto it = linePositions_.find(position);
  if (it != linePositions_.end()) it->second = value;
}

void CTaskConv::AddCodeExportEntry(const std::string& name, vekl::VcNode* entry, int32_t resultType,
                                   std::string& signature, int32_t line) {
  // The caller's own string gets the "c", even when the export is then refused because the task is
  // not a library.
  signature += 'c';
  if (!image_.library) {
    ReportErrorNumber(10068, line);
    return;
  }
  // The address stays 0 until CompileCode has emitted the code and fills it in from the entry
  // node.
  exports_.push_back({name, entry, 0, signature, resultType, true});
}

void CTaskConv::AddDataExportEntry(const std::string& name, vekl::VcNode* entry, const std::string& signature,
                                   int32_t line) {
  if (!image_.library) {
    ReportErrorNumber(10068, line);
    return;
  }
  exports_.push_back({name, entry, 0, signature, 0, false});
}

void CTaskConv::CodeSectionParsed(vekl::CPcodesection& section) { vekl::GenerateSection(section.parser, section); }

void CTaskConv::AddStringConstant(const std::string& text, uint16_t* addressField, int) {
  // Equal texts share one entry: a text used twice has one key with two address fields. The fields
  // are kept as pointers, so they must stay valid until LayOutData has been given the map.
  strings_[text].push_back(addressField);
}

// ---- the compile step

std::string CTaskConv::ModuleFileBeside(const char* extension) const {
  // Only the file part of the source name is kept, put into "Mod:\" and translated in the client's
  // virtual context. If the translation gives nothing, the untranslated name is used.
  std::string name = VEKlibGetFilePart(fileName_.c_str());
  name = VEKlibAttachDefaultDir(name.c_str(), "Mod:\\");
  int32_t error = 0;
  const char* translated =
      VEKTransContextVirtDrive(context_ ? context_->VirtualContext : nullptr, name.c_str(), 0, &error);
  name = translated ? translated : name;
  return VEKlibSetExtension(name.c_str(), extension);
}

// Runs once as phase 1. The thread's atom tables, the allocator and the arena are set up and given
// back here, on the error path too, so a failed step must fall through to the end and not return
// early.
void CTaskConv::Compile() {
  if (!context_) return;
  context_->PutInfo(ReplaceText(load::GetCatalogueMessage(10503), "@name", fileName_));
  vekl::CCompileContext compileContext{arenaInUse_, this};
  const vekl::CCompileContextScope scope(compileContext);
  context_->Allocator = arenaInUse_;
  {
    // The old debug file goes before anything is compiled, so a failed compile or one without
    // debug output does not leave positions of earlier code.
    const std::string old = ModuleFileBeside("TsD");
    uint32_t error = 0;
    if (VEKfileFileExists(old.c_str())) VEKfileRemove(old.c_str(), files::kFileQuiet, &error, nullptr);
  }
  // Defaults from the client; PLA and ELA in the task head may replace them.
  image_.pla = context_->ModulePla;
  image_.ela = context_->ModuleEla;
  // Must exist before the declarations are read: the CONST text and the line shown with a report
  // both come from it.
  source_ = std::make_unique<CTaskSource>(fileName_, *this);
  vekl::CreateUserAtomTable();
  vekl::CreateReservedWordsTable();
  if (source_->HasCode()) {
    ReadDeclarations();
    if (!image_.error) CompileCode();
  } else {
    context_->SetLine("");
    ReportErrorNumber(10002, 0, {{"@filename", fileName_}});
  }
  // The tables are emptied and the context's allocator is taken back before the arena is released
  // below.
  taskTables_.RemoveAll();
  packageTables_.RemoveAll();
  context_->Allocator = nullptr;
  vekl::DestroyThreadAtomTables();
  arena_.ReleaseAll();
  if (!image_.error) {
    context_->SetLine("");
    std::string done = ReplaceText(load::GetCatalogueMessage(10521), "@name", DisplayName());
    context_->PutError(ReplaceInt(done, "@segments", image_.blockCount), 2);
  }
  const bool ok = !image_.error;
  // Called for a failed task as well, with both flags false. The values are those after the head
  // was read, so they include its PLA, ELA and task number.
  context_->loadSite().RegisterCompiledTask(ok, ok && WillLoad(), image_.blockCount, image_.pla, image_.ela,
                                            image_.taskNumber);
  source_.reset();
}

void CTaskConv::CompileCode() {
  // Read after the declarations, because a SWITCHES entry of the head is passed to the profile
  // there.
  debug_ = flag(CJobProfile::Debug);
  const uint8_t cycleCount = image_.fastCycle ? 1 : image_.cycle;
  taskTables_.InitBuiltIns(image_.taskNumber, cycleCount, image_.CycleSeconds());
  vekl::SetThreadXAtom(taskTables_);
  {
    // The scanner and parser live in a block of their own and are gone before the sequence is
    // numbered and emitted.
    vekl::CTaskCodeScanner scanner(*source_, *this);
    vekl::yy_parse parser(vekl::yy_parse::kStackSize, this);
    parser.Parse(&scanner);
  }
  if (!image_.error) {
    vekl::APacTable apac = image_.apac;
    // A library is numbered over all slots, and the result stays in the local copy. Only a task
    // takes the table and count into its image.
    int count = image_.library ? vekl::kAPacSlots : image_.apacCount;
    sequence_.NumberByFrequency(apac, count);
    if (!image_.library) {
      image_.apac = apac;
      image_.apacCount = count;
    }
    int32_t zero = image_.zeroAreaSize;
    // A "$Buf" without a usable number was stored as -100, which becomes 99 here. A size of 0
    // turns into 100 when some code needs a fixup; 50 stays 50.
    if (zero < 0) zero = ~zero;
    if (zero == 0 && sequence_.AnyNeedsFixup()) zero = 100;
    image_.zeroAreaSize = zero;
    image_.codeSize = uint32_t(sequence_.AssignAddresses());
    // Checked before any code is emitted into the image. The message gives the size in blocks of
    // 128 bytes, rounded down.
    if (image_.codeSize > uint32_t(kMostTaskCodeBytes)) {
      context_->SetLine("");
      ReportErrorNumber(10525, 0, {{"@filename", fileName_}, {"@seg", std::to_string(image_.codeSize / 128)}});
    } else {
      std::fill(image_.image.begin(), image_.image.end(), 0);
      // Texts gathered earlier are dropped; only those added during the next call reach
      // LayOutData.
      strings_.clear();
      sequence_.ForEachSlot23(*this);
      if (image_.LayOutData(strings_, sequence_.AnyMarked())) {
        // Kept in the image because the sequence is deleted at the end of this method, while
        // CheckRequirements needs the values in phase 2.
        const vekl::VersionRequirement required = sequence_.FirstSourcePos();
        image_.requiredVersion = required.version;
        image_.requiredKind = uint16_t(required.subVersion);
        image_.causeMessage = uint16_t(required.messageNumber);
        sequence_.Emit(std::span<uint8_t>(image_.image.data(), image_.image.size()));
        // Addresses are final only now, and WriteLibrary below puts them into the library text. An
        // entry without data gets 0.
        for (ExportEntry& e : exports_) e.address = e.entry && e.entry->data ? uint32_t(e.entry->data->address) : 0;
        if (debug_ && (flag(CJobProfile::EXML) || WillLoad())) WriteDebugFile();
        // A library or code file that cannot be written sets image_.error, and CreateImageHeader
        // then makes no header, so the task is not loaded either.
        WriteLibrary();
        if (flag(CJobProfile::EXML))
          vekl::WriteExmlListing(fileName_.c_str(), std::span<const uint8_t>(image_.image.data(), image_.image.size()),
                                 image_.blockCount);
        if (flag(CJobProfile::CodeFile)) WriteCodeFile();
        CreateImageHeader();
      } else {
        context_->SetLine("");
        // Too many blocks is reported with their number; any other layout failure gets the general
        // message.
        if (image_.blockCount > kMostTaskBlocks)
          ReportErrorNumber(10525, 0, {{"@filename", fileName_}, {"@seg", std::to_string(image_.blockCount)}});
        else
          ReportErrorNumber(10002, 0, {{"@filename", fileName_}});
      }
    }
  }
  vekl::ClearThreadXAtom();
  // Last, since the export addresses and the debug positions are read from nodes of the compiled
  // code.
  sequence_.DeleteAll();
}

// ---- declarations and the task head

void CTaskConv::ReadDeclarations() {
  VEKINTPHANDLE task = nullptr;
  uint32_t status = 0;
  const int32_t ok = VEKintpOpenReadVEKLTaskFileEx(fileName_.c_str(), &task, context_->VirtualContext, kTaskFileFlags,
                                                   &status, nullptr, context_->intpErrorHandler());
  // Shows what the reader reported before its result is judged. A failed read therefore only sets
  // image_.error and adds no message of its own.
  context_->FlushMessages();
  if (!ok || (status & kStatusFailed)) {
    image_.error = true;
    VEKintpDeleteIntpHandle(&task);
    return;
  }
  // Sections are handled in the order the reader returns them, and names not listed here are
  // passed over.
  for (;;) {
    const char* name = nullptr;
    VEKINTPHANDLE section = VEKintpGetNextVEKLSection(task, &name, nullptr);
    if (!section) break;
    if (!name) continue;
    if (sameNoCase(name, "TASK")) {
      ReadTaskHead(section);
    } else if (sameNoCase(name, "APac")) {
      ReadPackageRefs(section, 0);
    } else if (sameNoCase(name, "VPac")) {
      ReadPackageRefs(section, 1);
    } else if (sameNoCase(name, "QPac")) {
      ReadPackageRefs(section, 2);
    } else if (sameNoCase(name, "Text")) {
      ReadTextRefs(section);
    } else if (sameNoCase(name, "Proc")) {
      ImportProcLibrary(section);
    } else if (sameNoCase(name, "Locals") || sameNoCase(name, "Local")) {
      ReadLocals(section);
    } else if (sameNoCase(name, "Const")) {
      // The constants are not read from this section handle but from the text the source object
      // holds, which is opened as a small task text of its own.
      const std::string text = source_->ConstSectionText();
      if (!text.empty()) {
        VEKINTPHANDLE consts = nullptr;
        uint32_t constStatus = 0;
        VEKintpReadVEKLTaskString(text.c_str(), &consts, context_->VirtualContext, 0x44000, &constStatus,
                                  "CONST section");
        if (!(constStatus & kStatusFailed)) {
          VEKINTPHANDLE constSection = VEKintpGetVEKLSectionByName(consts, "Const", nullptr, 0x80000000);
          if (constSection) ReadConstants(constSection);
        }
        VEKintpDeleteIntpHandle(&consts);
      }
    }
  }
  VEKintpDeleteIntpHandle(&task);
}

void CTaskConv::ReadTaskHead(VEKINTPHANDLE section) {
  const std::string undefined = VEKintpGetUndefinedAttr();
  for (;;) {
    const char* n = nullptr;
    const char* v = nullptr;
    if (!VEKintpGetNextVEKLHeadParam(section, &n, &v, nullptr) || !n) break;
    const std::string name = n;
    if (name == undefined) break;
    // The undefined mark counts as an empty value, which headNumber refuses, so a number parameter
    // without a value leaves the default.
    const std::string value = v && undefined != v ? v : "";
    long number = 0;
    bool hexadecimal = false;
    if (sameNoCase(name.c_str(), "Ln") || sameNoCase(name.c_str(), "TLn")) {
      if (sameNoCase(value.c_str(), "Proc")) {
        image_.library = true;
        image_.taskNumber = 255;
        image_.declaredTaskNumber = 255;
      } else if (headNumber(value, 0, 255, number, &hexadecimal)) {
        // Above 15 a number must be written in hexadecimal: "20" is refused with 10077, "0x20"
        // gives task 32.
        if (!hexadecimal && number > 15) {
          context_->SetLine("");
          ReportErrorNumber(10077, 0);
        } else {
          image_.taskNumber = uint8_t(number);
          image_.declaredTaskNumber = uint16_t(number);
        }
      }
    } else if (sameNoCase(name.c_str(), "RCLn")) {
      if (headNumber(value, 0, 255, number)) image_.rcln = uint16_t(number);
    } else if (beginsNoCase(name, "Pri")) {
      // Any name that begins with "Pri" sets the priority.
      if (headNumber(value, 0, 127, number)) image_.priority = uint8_t(number);
    } else if (sameNoCase(name.c_str(), "Cycle")) {
      // Only kept here. Its check depends on the priority, which may come later in the head.
      cycleText_ = value;
    } else if (sameNoCase(name.c_str(), "$Buf")) {
      // The negative mark stays when the value is no number from 0 to 111; CompileCode resolves
      // it.
      image_.zeroAreaSize = -100;
      if (headNumber(value, 0, 111, number)) image_.zeroAreaSize = int32_t(number);
    } else if (sameNoCase(name.c_str(), "PLA")) {
      if (headNumber(value, 0, 255, number)) image_.pla = image_.declaredPla = uint8_t(number);
    } else if (sameNoCase(name.c_str(), "ELA")) {
      if (headNumber(value, 0, 255, number)) image_.ela = image_.declaredEla = uint8_t(number);
    } else if (sameNoCase(name.c_str(), "SWITCHES")) {
      if (profile_) profile_->SetSwitchText(value);
    }
  }
  // Priority 0 means a fast cycle. ReadCycle compares the unit with this, so it must be set first.
  image_.fastCycle = image_.priority == 0;
  if (!cycleText_.empty()) {
    ReadCycle(cycleText_);
  } else if (image_.library) {
    // A library may leave out the cycle and gets these values; a task without one is an error.
    image_.fastCycle = false;
    image_.cycle = 1;
    image_.priority = 1;
  } else {
    context_->SetLine("");
    ReportErrorNumber(10082, 0);
  }
  int registered = 0;
  // A number already registered for this file wins over the head's. declaredTaskNumber keeps what
  // the head said.
  if (context_->GetRegisteredLn(fileName_, registered)) image_.taskNumber = uint8_t(registered);

  // The list file's header.
  context_->WriteListLine(ReplaceText(load::GetCatalogueMessage(18001), "@task", fileName_));
  // The name is copied at once: the library hands it out in a result slot that the date's
  // conversion takes over.
  const char* name = VEKlibGetComputerName();
  const std::string computer = name ? name : "";
  // The line is left out when the computer name is missing or has 16 characters or more.
  if (!computer.empty() && computer.size() < 16) {
    std::string line = ReplaceText(load::GetCatalogueMessage(18004), "@comp", computer);
    context_->WriteListLine(ReplaceText(line, "@dt", ListDateText()));
  }
  if (image_.library) {
    context_->WriteListLine(load::GetCatalogueMessage(18003));
  } else {
    char cycle[32];
    std::snprintf(cycle, sizeof cycle, "%g", double(image_.CycleSeconds()));
    std::string line = ReplaceInt(load::GetCatalogueMessage(18002), "@ln", image_.taskNumber);
    line = ReplaceInt(line, "@prio", image_.priority);
    context_->WriteListLine(ReplaceText(line, "@cycle", cycle));
  }
}

// Stores seconds and milliseconds as tenths of a second and "te" as a plain count. A value out of
// range is reported and replaced by a valid one, so the conversion to a byte stays in range and
// the remaining checks still run.
void CTaskConv::ReadCycle(const std::string& text) {
  size_t unitAt = 0;
  double v = leadingNumber(text, unitAt);
  const std::string unit = text.substr(unitAt);
  auto refuse = [&](int32_t number) {
    context_->SetLine("");
    ReportErrorNumber(number, 0);
  };
  if (beginsNoCase(unit, "s")) {
    if (v > 25.5 || v < 0.099) {
      refuse(10078);
      v = 10;
    }
    // 1.5 s gives 15.49 and so 15; the upper limit of 25.5 s gives 255, the most a byte holds. A
    // half tenth is rounded down: 0.25 s gives 2.
    image_.cycle = uint8_t(int(v * 10 + 0.49));
    if (image_.fastCycle) refuse(10079);
    image_.fastCycle = false;
  } else if (beginsNoCase(unit, "ms")) {
    if (v > 25500 || v < 100) {
      refuse(10078);
      v = 10000;
    }
    // Rounds like the seconds: 150 ms gives 1.99 and so 1, 151 ms gives 2.
    image_.cycle = uint8_t(int((v + 49) * 0.01));
    if (image_.priority == 0) refuse(10079);
    image_.fastCycle = false;
  } else if (beginsNoCase(unit, "te")) {
    if (v > 3 || v < 1) {
      refuse(10078);
      v = 1;
    }
    image_.cycle = uint8_t(int(v));
    // The reverse of the two cases above: this unit needs priority 0, the others refuse it.
    if (!image_.fastCycle) refuse(10080);
    image_.fastCycle = true;
  } else {
    // Also reached by a number without a unit, such as "10".
    refuse(10081);
  }
}

// ---- outputs

std::string CTaskConv::LinePositionText() const {
  std::vector<std::pair<int, int32_t>> pairs;
  for (const auto& [node, line] : linePositions_)
    pairs.emplace_back(node && node->data ? node->data->address : 0, line);
  // Sorted by address, then by line, as the map is ordered by node pointers. Nodes without data
  // count as address 0 and come first.
  std::sort(pairs.begin(), pairs.end());
  std::string text;
  char row[40];
  for (const auto& [address, line] : pairs) {
    std::snprintf(row, sizeof row, "%d,%x\r\n", line, unsigned(address));
    text += row;
  }
  return text;
}

// A failure here is not reported and does not stop the compile, unlike one of the library or code
// file.
void CTaskConv::WriteDebugFile() {
  const std::string path = ModuleFileBeside("TsD");
  const std::string title = ReplaceText("Debug output of task @task", "@task", DisplayName());
  VEKINTPHANDLE document = VEKintpNewProfileIntpHandle(path.c_str(), 0, 0, title.c_str());
  if (!document) return;
  VEKINTPHANDLE section = VEKintpNewProfileSectionHandle("Task Debug Info", "", 0, 0, title.c_str());
  if (section) {
    VEKINTPOBJECT param = VEKintpNewProfileParam("LinePosInfo", LinePositionText().c_str(), "");
    if (param) VEKintpInsertIntpObjectLast(section, param);
    VEKintpInsertIntpHandleLast(document, section);
    // Written beside the target and renamed over it: a failed write leaves the old file.
    const std::string temporary = path + ".new";
    uint32_t status = 0;
    if (VEKintpWriteToFile(document, temporary.c_str(), 0, &status, title.c_str()))
      CommitReplacement(temporary, path);
    else
      DiscardReplacement(temporary);
  }
  VEKintpDeleteIntpHandle(&document);
}

void CTaskConv::WriteLibrary() {
  if (!image_.library) return;
  // Comes first because the library text carries the checksum.
  const uint32_t checksum = image_.StoreLibraryChecksum();
  const std::string path = ModuleFileBeside("lib");
  const std::string version =
      CVEKload::VersionOf(platform::moduleFileOf(reinterpret_cast<const void*>(&CVEKload::VersionOf)));
  const std::string text = image_.LibraryText(exports_, checksum, version);
  if (!ReplaceFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
    context_->SetLine("");
    ReportErrorNumber(10075, 0, {{"@file", path}});
  }
}

void CTaskConv::WriteCodeFile() {
  if (image_.error) return;
  // The code file goes beside the source, not into the module directory like the debug file and
  // the library.
  const std::string path = VEKlibSetExtension(fileName_.c_str(), "TSC");
  const std::vector<uint8_t> bytes = image_.CodeFileBytes();
  if (!ReplaceFile(path, bytes.data(), bytes.size())) {
    context_->SetLine("");
    ReportErrorNumber(10519, 0, {{"@file", path}});
  }
}

void CTaskConv::CreateImageHeader() {
  if (image_.error || !WillLoad()) return;
  image_.header = std::make_unique<CTaskImageHeader>();
  // The header points back to this converter, which owns it through image_.
  image_.header->owner = this;
  vekl::PackageBitmap used{};
  sequence_.ForEachSlot19(used);
  TaskLoadValues v;
  v.pla = image_.pla;
  v.ela = image_.ela;
  v.task = image_.taskNumber;
  v.priority = image_.priority;
  v.cycle = image_.cycle;
  v.callsLibrary = image_.flags & 1;
  // Slots past the task's own count are passed as 0.
  for (int i = 0; i < 4; ++i) v.apac[size_t(i)] = i < image_.apacCount ? image_.apac[size_t(i)] : 0;
  // One bit for each package, 32 to a word: package 40 is bit 8 of word 1.
  for (int n = 0; n < 256; ++n)
    if (used[size_t(n / 32)] & (1u << (n % 32))) v.packages.set(size_t(n));
  // The packages of the APac slots are added even when the bitmap does not name them.
  for (int i = 0; i < image_.apacCount && i < 4; ++i) v.packages.set(image_.apac[size_t(i)]);
  v.libraryChecksum = image_.libraryChecksum;
  v.checksumOffset = image_.libraryChecksumOffset;
  image_.header->Init(v);
  for (int i = 0; i < image_.blockCount; ++i) image_.header->SetSegment(i, image_.Page(i), int(kCodePageSize));
}

void CTaskConv::CheckRequirements() {
  if (image_.error || !WillLoad() || !context_) return;
  ControllerFacts& facts = context_->facts();
  const VersionValue is = facts.QueryVersion(image_.pla, image_.ela);
  // A version of all zeros gives nothing to compare with, so the image is not refused.
  if (is.major == 0 && is.minor == 0 && is.release == 0 && is.build == 0) return;
  const int kind = facts.KindByte(image_.pla, image_.ela);
  // The high byte is the major and the low byte the minor version: 0x0403 asks for 4.3.
  const int reqMajor = image_.requiredVersion >> 8, reqMinor = image_.requiredVersion & 0xFF;
  const std::string cause = image_.causeMessage ? load::GetCatalogueMessage(image_.causeMessage) : std::string();
  auto fill = [&](uint32_t n) {
    std::string text = load::GetCatalogueMessage(n);
    text = ReplaceInt(text, "@ismaj", is.major);
    text = ReplaceInt(text, "@ismin", is.minor);
    text = ReplaceInt(text, "@reqmaj", reqMajor);
    text = ReplaceInt(text, "@reqmin", reqMinor);
    text = ReplaceInt(text, "@reqfeat", image_.requiredKind);
    if (image_.requiredKind < 4) text = ReplaceText(text, "@VEKreal", kKindSystems[image_.requiredKind]);
    return ReplaceText(text, "@cause", cause);
  };
  bool refused = false;
  context_->SetLine("");
  // The kind is tested first, and only one of the two reasons is reported. With 4.3 required, 4.2
  // is refused and 5.0 passes.
  if (image_.requiredKind != kNoRequiredKind && kind < int(image_.requiredKind)) {
    Put(false, 10548, fill(10548), 0);
    Put(false, image_.requiredKind < 4 ? 10549 : 10550, fill(image_.requiredKind < 4 ? 10549 : 10550), 0);
    refused = true;
  } else if (is.major < reqMajor || (is.major == reqMajor && is.minor < reqMinor)) {
    Put(false, 10505, fill(10505), 0);
    Put(false, 10506, fill(10506), 0);
    refused = true;
  }
  if (refused) {
    image_.error = true;
    // Put has already set image_.error, but the later phases look at the header, so it must be
    // marked as well.
    if (image_.header) image_.header->MarkFailed();
  }
}

// ---- the converter's phases

bool CTaskConv::RunPhase(int n) {
  if (n == 1) {
    Compile();
    return false;
  }
  if (n == 2) {
    if (image_.header) CheckRequirements();
    return false;
  }
  if (!image_.header || !context_) return false;
  if (!ImageTakesPhase(n, image_.library, LoadJob())) return false;
  CLoadSite& site = context_->loadSite();
  LoadContext ctx{site, site.client(), DisplayName()};
  TaskImagePhase(ctx, *image_.header, n);
  // The header is dropped only after its last phase has run; any later call finds none and returns
  // at once.
  if (n == 18) image_.header.reset();
  return false;
}

void CTaskConv::Cancel() {
  // Before the header exists there is nothing to mark, so a cancel during the compile has no
  // effect here.
  if (image_.header) image_.header->MarkFailed();
}

void CTaskConv::AddProgress(int n, float share) {
  if (!context_) return;
  // A task that failed or is not to be loaded is passed on as such, so its share can be counted
  // differently from that of a loading task.
  AddImageShare(context_->loadSite(), true, !image_.error && WillLoad(), image_.taskNumber, n, share);
}

std::unique_ptr<CConv> CreateTaskSourceConverter(const std::string&, const std::string& path, CClientContext*) {
  return std::make_unique<CTaskConv>(path);
}

}  // namespace vek::load
