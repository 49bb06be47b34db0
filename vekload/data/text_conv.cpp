// The text converter: the Text head, the Strings declarations with their numbers and sizes,
// the listing, the .txc code file and the texts header for the module.
#include <algorithm>

#include "source_text.h"
#include "vekglib/intp_vekl.h"
#include "vekload/source_converters.h"

namespace vek::load {

using namespace source;

namespace {

// Turns a text source into numbered entries with a size each, and from them into a load header or
// a code file. Convert reads the head section, then the declarations, joins neighbouring array
// elements, checks them and fills entries_ and units_. WriteCode takes its data from entries_, so
// it must come after Convert. A fault in the source clears the result but does not stop the
// reading, so that one run lists the whole source and reports as many errors as it can.
struct TextDeclaration {
  std::string name, type;
  const char* value = nullptr;  // the reader's text, the undefined marker when none
  const char* comment = nullptr;
  // A negative size means that the source declared none, and Convert then derives it from the
  // texts.
  int number = 0, size = -1;
};

}  // namespace

// Without foreign targets the texts' whole weight is added at once in phase 11, and only if the
// job loads; phases 12 and 13 add nothing. In all other cases the share passed in counts.
void CTextConv::AddProgress(int n, float share) {
  if (!site_.ForeignTargets()) {
    if (n == 11) {
      if (job_.Loads()) site_.AddProgress(site_.TextLoadWeight());
      return;
    }
    if (n == 12 || n == 13) return;
  }
  site_.AddProgress(share);
}

void CTextConv::ListLine(const std::string& name, const std::string& type, const std::string& value,
                         const std::string& comment, int number, int size) {
  std::string line = type + " " + name;
  if (size >= 0) line += ":" + std::to_string(size);
  if (!undefined(value.c_str())) {
    // A value that holds a double quote is enclosed in single quotes, so that the listing still
    // shows where it ends.
    const char quote = value.find('"') != std::string::npos ? '\'' : '"';
    line += " = " + std::string(1, quote) + value + std::string(1, quote);
  }
  if (!undefined(comment.c_str())) line += " ; " + comment;
  // The reader gave the source's text in the ANSI code page already, and the list file writes it
  // back in the OEM code page: converting it once more would change every character above 127.
  ListAndSet(rightmost("    " + std::to_string(number), 5) + ":" + line);
}

bool CTextConv::Convert() {
  Report(30500, {{"@name", fileName_}}, 2);
  VEKINTPHANDLE file = nullptr;
  uint32_t status = 0;
  const int32_t opened =
      VEKintpOpenReadVEKLDataFileEx(fileName_.c_str(), &file, 0, &status, nullptr, site_.IntpErrorHandler());
  // Status bit 0x8000 fails the conversion even when the file opened; its sections are still read
  // and listed.
  bool ok = opened == VEK_TRUE && file && !(status & 0x8000);
  VEKINTPPOS sections = nullptr;
  const char* sectionName = nullptr;
  // The position in sections is carried on to the second call below, which is how that call gets
  // the section after the head.
  VEKINTPHANDLE head = file ? VEKintpGetNextVEKLSection(file, &sectionName, &sections) : nullptr;
  entries_.clear();
  bool tooMany = false;
  if (!head) {
    Report(30002);
    ok = false;
  } else {
    const std::string name = text(sectionName);
    WriteListHeader(site_, fileName_, name);
    ListAndSet("{ " + name);
    if (!sameNoCase(name, "Text")) {
      Report(30001, {{"@sec", "Text"}});
      ok = false;
    }
    VEKINTPPOS at = nullptr;
    const char *param = nullptr, *value = nullptr;
    while (VEKintpGetNextVEKLHeadParam(head, &param, &value, &at)) {
      const std::string p = text(param), v = text(value);
      if (sameNoCase(p, "SWITCHES")) {
        ListAndSet("  " + v);
        // The switches reach the job before Loads() is asked further down, so a switch in the
        // source can still influence that answer.
        job_.SetSwitches(v);
      } else {
        ListAndSet("  " + p + " = " + v);
      }
    }
    ListAndSet("}");

    const char* bodyName = nullptr;
    VEKINTPHANDLE body = VEKintpGetNextVEKLSection(file, &bodyName, &sections);
    const std::string bodyText = text(bodyName);
    if (body) ListAndSet("{ " + bodyText);
    if (!body || !sameNoCase(bodyText, "Strings")) {
      Report(30001, {{"@sec", "Strings"}});
      ok = false;
    } else {
      std::vector<TextDeclaration> declarations;
      VEKINTPPOS position = nullptr;
      const char *dname = nullptr, *dvalue = nullptr, *comment = nullptr, *type = nullptr;
      int32_t number = 0, length = -1;
      // All declarations are read before any is handled, because finding the end of an array means
      // looking ahead.
      while (VEKintpGetNextVEKLVarDef(body, &dname, &dvalue, &comment, &type, &number, &length, &position))
        declarations.push_back({text(dname), text(type), dvalue, comment, number, length});
      for (size_t i = 0; i < declarations.size();) {
        const TextDeclaration& first = declarations[i];
        size_t count = 1;
        const bool array = first.name.find('(') != std::string::npos;
        if (array) {
          const std::string base = arrayBase(first.name);
          // Only neighbours with the same base name are joined. Elements that return after another
          // variable start a group of their own.
          while (i + count < declarations.size() && declarations[i + count].name.find('(') != std::string::npos &&
                 sameNoCase(arrayBase(declarations[i + count].name), base))
            ++count;
        }
        // An array gathers at most the texts the controller can hold; the rest is refused below.
        const size_t kept = std::min(count, kMostTexts);
        if (kept < count) tooMany = true;
        std::vector<std::string> texts;
        for (size_t k = 0; k < kept; ++k) texts.push_back(text(declarations[i + k].value));
        const std::string shownValue = undefined(first.value) ? VEKintp_UndefinedAttr : first.value;
        const std::string shownComment = undefined(first.comment) ? VEKintp_UndefinedAttr : first.comment;
        // An array gets a single list line with its count less one in brackets: five elements of A
        // are listed as A[4].
        const std::string listedName =
            array ? arrayBase(first.name) + "[" + std::to_string(count - 1) + "]" : first.name;
        ListLine(listedName, first.type, shownValue, shownComment, first.number, first.size);
        if (first.type.empty() || first.type[0] != '$') {
          Report(30003, {{"@name", first.name}, {"@number", std::to_string(first.number)}, {"@type", first.type}});
          ok = false;
        }
        size_t longest = 0;
        for (const std::string& t : texts) longest = std::max(longest, t.size());
        int size = first.size;
        bool check = true;
        // Without a declared size the longest text sets it: texts of 3 and 7 characters give 7. If
        // all are empty the size becomes 12, which needs no check.
        if (size < 0) {
          if (longest == 0) {
            size = 12;
            check = false;
          } else {
            size = int(longest);
          }
        }
        // A declared size of 10 with a text of 12 characters fails, as does anything above 120.
        // The whole group gets one message, under its first element.
        if (check && (longest > 120 || int(longest) > size || size > 120)) {
          Report(30005, {{"@name", first.name}, {"@number", std::to_string(first.number)}});
          ok = false;
        }
        // Elements are numbered upwards from the first one's number, and all share one size.
        // Entries are added after an error too, so the limit and the segment count below cover
        // them.
        for (size_t k = 0; k < texts.size(); ++k) entries_.push_back({first.number + int(k), size, texts[k]});
        i += count;
      }
      ListAndSet("}");
    }
  }
  // A shortened array has lost elements that the entry count no longer shows; tooMany keeps that
  // fact until here.
  if (entries_.size() > 239 || tooMany) {
    Report(30007);
    ok = false;
  }
  units_ = 0;
  // Whole units per text: a size of 28 gives 63 / 32 = 1 and a size of 29 gives 64 / 32 = 2.
  for (const TextEntry& entry : entries_) units_ += (entry.size + 35) / 32;
  if (ok) {
    site_.WriteListLine(site_.Message(9201));
    if (job_.Loads()) {
      auto header = std::make_unique<CTextsHeader>();
      header->owner = this;
      header->SetAddress(site_.ModulePla(), site_.ModuleEla());
      // The size fits a byte because ok is set only if every group passed the limit of 120 or got
      // the default of 12.
      for (const TextEntry& entry : entries_) header->SetText(entry.number, entry.text, uint8_t(entry.size));
      header_ = std::move(header);
    }
  } else {
    site_.WriteListLine(site_.Message(9200));
  }
  // The declarations kept value and comment as the reader's pointers, so the handle stays open
  // until they have been copied.
  VEKintpDeleteIntpHandle(&file);
  site_.SetLine("");
  // Four units make a segment, rounded up: 5 units give 8 / 4 = 2. A failed conversion is reported
  // and registered with its count too.
  const int segments = (units_ + 3) / 4;
  Report(30501, {{"@name", FilePart()}, {"@segments", std::to_string(segments)}}, 2);
  site_.RegisterCompiledText(ok, job_.Loads(), segments, site_.ModulePla(), site_.ModuleEla());
  return ok;
}

// Each entry becomes number, size, text length and then the text itself: number 1, size 12 and
// text "AB" give the bytes 01 0C 02 41 42.
bool CTextConv::WriteCodeFile(const std::string& name) {
  std::string data;
  int largest = 0;
  for (const TextEntry& entry : entries_) {
    data += char(entry.number & 0xFF);
    data += char(entry.size & 0xFF);
    data += char(entry.text.size() & 0xFF);
    data += entry.text.substr(0, 255);
    largest = std::max(largest, entry.size);
  }
  // The three zero bytes after the last entry also keep the data from being empty, so at least one
  // page is written even without texts.
  data.append(3, '\0');
  const size_t pages = (data.size() + kCodePageSize - 1) / kCodePageSize;
  data.resize(pages * kCodePageSize, '\0');
  CodeFileHeader header = CodeFileHeader::Default(kKindTexts);
  header.SetWord(12, site_.ModulePla());
  header.SetWord(14, site_.ModuleEla());
  header.SetWord(16, 0xFFFF);
  // Counts the data pages only, not the header page put in front of them.
  header.SetWord(18, uint16_t(pages));
  header.SetWord(22, 2048);
  header.SetWord(24, 20);
  header.SetWord(26, uint16_t(entries_.size()));
  header.SetWord(28, uint16_t(largest));
  header.SetWord(30, 0xFFFF);
  return ReplaceCodeFile(name, std::string(reinterpret_cast<const char*>(header.bytes.data()), kCodePageSize) + data,
                         site_);
}

void CTextConv::WriteCode() { WriteCodeFile(WithExtension(".txc")); }

}  // namespace vek::load
