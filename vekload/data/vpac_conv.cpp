// The variable and queue data-package converter: the head, the variables laid out cell after
// cell with every multi-cell value inside one page, the listing and the VPac or APac header.
#include "source_text.h"
#include "vekglib/intp_vekl.h"
#include "vekload/source_converters.h"

namespace vek::load {

using namespace source;

namespace {

// Converts a variable or queue package source into an image of two-byte cells, 60 to a page.
// Convert takes number and copy count from the head, lays the declared variables into image_ and,
// if nothing failed, lets MakeImageHeader wrap those pages for loading. WriteCode writes the same
// image_ with the head values, so it needs a preceding Convert. Errors in the source are collected
// while reading goes on, which keeps the listing complete.
constexpr int kCellsPerPage = 60;

struct Declaration {
  std::string name, value, comment, type;
  bool valueGiven = false, commentGiven = false;
  int cell = 0;
};

// Convert uses these widths to work out where an array will end before it places the first
// element. Both multi-cell widths divide 60, so a value that starts at a multiple of its width
// never crosses a page end.
int cellsOf(const std::string& type) {
  if (sameNoCase(type, "I")) return 2;
  if (sameNoCase(type, "R")) return 3;
  return 1;
}

}  // namespace

CVPacConv::CVPacConv(std::string fileName, SourceSite& site, SourceJob& job)
    : CDPacConv(std::move(fileName), site, job), image_(site) {
  kind = kKindVPac;
}

void CVPacConv::ListLine(const std::string& name, const std::string& type, const std::string& value,
                         const std::string& comment, int cell) {
  std::string line = rightmost("    " + std::to_string(cell), 5) + ":" + type + " " + name;
  if (!undefined(value.c_str())) line += " = " + value;
  if (!undefined(comment.c_str())) line += " ;" + comment;
  ListAndSet(line);
}

// Convert calls this only after a conversion without errors, so copyCount is within 1 to 255 here.
void CVPacConv::MakeImageHeader(int copyCount, int number) {
  // Set before the test for loading, so the image carries its number even when no load header is
  // made.
  image_.loadNumber = uint16_t(number & 0xFF);
  if (!job_.Loads()) return;
  const auto ln = uint8_t(number & 0xFF);
  // A queue package is reported here and gets no load header.
  if (sameNoCase(typeText, "QPAC")) {
    site_.SetLine("");
    Report(20024);
    return;
  }
  const int cursor = image_.cursor();
  if (copyCount == 1) {
    auto header = std::make_unique<CVPacImageHeader>();
    header->owner = this;
    header->SetAddress(site_.ModulePla(), site_.ModuleEla(), ln);
    const int pages = image_.pageCount();
    for (int i = 0; i + 1 < pages; ++i) header->SetSegment(i, image_.page(i), int(kCodePageSize));
    // The last page is sent only as far as it is filled: with 70 cells on two pages it has 70 * 2
    // - 120 = 20 bytes. The pages before it go out whole.
    if (pages > 0) header->SetSegment(pages - 1, image_.page(pages - 1), cursor * 2 - (pages - 1) * 120);
    header_ = std::move(header);
    return;
  }
  // With several copies each copy is one segment, so the variables must fit a single page.
  if (cursor > kCellsPerPage) {
    Report(20025);
    return;
  }
  auto header = std::make_unique<CAPacImageHeader>();
  header->owner = this;
  header->SetAddress(site_.ModulePla(), site_.ModuleEla(), ln);
  // Every copy starts from the same first page: 3 copies of 10 cells give three segments of 20
  // bytes with equal content.
  for (int i = 0; i < copyCount; ++i) header->SetSegment(i, image_.page(0), cursor * 2);
  header_ = std::move(header);
}

bool CVPacConv::Convert() {
  Report(20500, {{"@name", fileName_}}, 2);
  VEKINTPHANDLE file = nullptr;
  uint32_t status = 0;
  const int32_t opened =
      VEKintpOpenReadVEKLDataFileEx(fileName_.c_str(), &file, 0, &status, nullptr, site_.IntpErrorHandler());
  bool ok = opened == VEK_TRUE && file && !(status & 0x8000);
  VEKINTPPOS sections = nullptr;
  const char* sectionName = nullptr;
  VEKINTPHANDLE head = file ? VEKintpGetNextVEKLSection(file, &sectionName, &sections) : nullptr;
  if (!head) {
    Report(20001);
    ok = false;
  } else {
    typeText = text(sectionName);
    WriteListHeader(site_, fileName_, typeText);
    ListAndSet("{ " + typeText);
    if (!sameNoCase(typeText, "VPac") && !sameNoCase(typeText, "QPac")) {
      Report(30001, {{"@sec", "VPac/QPac"}});
      ok = false;
    }
    VEKINTPPOS at = nullptr;
    const char *param = nullptr, *value = nullptr;
    while (VEKintpGetNextVEKLHeadParam(head, &param, &value, &at)) {
      const std::string p = text(param), v = text(value);
      const bool switches = sameNoCase(p, "SWITCHES");
      // Switches are listed without a name, other parameters as "name = value", including those
      // that no branch below evaluates.
      ListAndSet(switches ? "  " + v : "  " + p + " = " + v);
      if (switches) {
        job_.SetSwitches(v);
      } else if (sameNoCase(p, "LN")) {
        loadNumber = leadingNumber(v);
        lnGiven = true;
      } else if (sameNoCase(p, "Pages")) {
        copies = leadingNumber(v);
        pagesGiven = true;
      } else if (sameNoCase(p, "PLA")) {
        pla = leadingNumber(v);
      } else if (sameNoCase(p, "ELA")) {
        ela = leadingNumber(v);
      }
    }
    // The copy count has no default: a missing parameter is an error, just as a value outside 1 to
    // 255 is.
    if (pagesGiven && (copies < 1 || copies > 255)) {
      Report(20002);
      ok = false;
    } else if (!pagesGiven) {
      Report(20003, {{"@parameter", "pages"}});
      ok = false;
    }
    // A registered number wins over the LN in the source and also makes up for a missing one. The
    // range check must therefore come after this.
    if (const std::optional<int> registered = site_.GetRegisteredLn(fileName_)) {
      loadNumber = *registered;
      lnGiven = true;
    }
    if (!lnGiven) {
      Report(20003, {{"@parameter", "Load number"}});
      ok = false;
    } else {
      const bool queue = sameNoCase(typeText, "QPAC");
      // The two kinds share one range of numbers without overlap: 1 to 191 for variables and 192
      // to 255 for queues. An unknown section name is checked as variables.
      if (queue ? (loadNumber < 192 || loadNumber > 255) : (loadNumber < 1 || loadNumber > 191)) {
        Report(20020);
        ok = false;
      }
    }
    ListAndSet("}");

    const char* bodyName = nullptr;
    VEKINTPHANDLE body = VEKintpGetNextVEKLSection(file, &bodyName, &sections);
    const std::string bodyText = text(bodyName);
    if (body) ListAndSet("{ " + bodyText);
    if (!body || !sameNoCase(bodyText, "Variables")) {
      Report(30004, {{"@sec", "Variables"}});
      ok = false;
    } else {
      std::vector<Declaration> declarations;
      VEKINTPPOS position = nullptr;
      const char *name = nullptr, *val = nullptr, *comment = nullptr, *type = nullptr;
      int32_t cell = 0, length = 0;
      while (VEKintpGetNextVEKLVarDef(body, &name, &val, &comment, &type, &cell, &length, &position)) {
        Declaration d;
        d.name = text(name);
        // The undefined marker is kept as text so that the listing can leave the value out;
        // AddValue gets an empty string in its place.
        d.value = undefined(val) ? VEKintp_UndefinedAttr : val;
        d.comment = undefined(comment) ? VEKintp_UndefinedAttr : comment;
        d.type = text(type);
        d.cell = cell;
        declarations.push_back(std::move(d));
      }
      for (size_t i = 0; i < declarations.size();) {
        // An array's elements follow each other and agree in the name before "(".
        size_t count = 1;
        if (declarations[i].name.find('(') != std::string::npos) {
          const std::string base = arrayBase(declarations[i].name);
          while (i + count < declarations.size() && declarations[i + count].name.find('(') != std::string::npos &&
                 sameNoCase(arrayBase(declarations[i + count].name), base))
            ++count;
        }
        const int cells = cellsOf(declarations[i].type);
        // Tells whether the whole group would run past the current page. From cell 50, six values
        // of type R end at 50 + 18 - 1 = 67, which is on the next page, so filler moves the start
        // to 51, a multiple of 3. Later values then end exactly at cell 59 and go on at 60. A
        // group that fits its page gets no filler, and the image's limit stops the filling in a
        // full image.
        const int lastCell = image_.cursor() + int(count) * cells - 1;
        if (lastCell / kCellsPerPage != image_.cursor() / kCellsPerPage)
          while (image_.cursor() % cells != 0 && image_.cursor() < image_.limit()) image_.PutFiller();
        for (size_t k = 0; k < count; ++k) {
          const Declaration& d = declarations[i + k];
          ListLine(d.name, d.type, d.value, d.comment, d.cell);
          // A value that is refused fails the conversion, but the remaining variables are still
          // listed and tried.
          if (!image_.AddValue({d.name}, d.type, undefined(d.value.c_str()) ? std::string() : d.value, "cell",
                               std::to_string(d.cell)))
            ok = false;
        }
        i += count;
      }
      ListAndSet("}");
    }
  }
  if (ok) {
    site_.WriteListLine(site_.Message(9201));
    MakeImageHeader(copies, loadNumber);
  } else {
    site_.WriteListLine(site_.Message(9200));
  }
  site_.SetLine("");
  // A single copy has as many segments as the image has pages; otherwise each copy is one segment.
  const int segments = copies == 1 ? image_.pageCount() : copies;
  Report(20501, {{"@name", FilePart()}, {"@segments", std::to_string(segments)}}, 2);
  site_.RegisterCompiledDPac(ok, job_.Loads(), segments, site_.ModulePla(), site_.ModuleEla(),
                             uint8_t(loadNumber & 0xFF));
  VEKintpDeleteIntpHandle(&file);
  return ok;
}

void CVPacConv::WriteCode() { image_.WriteCodeFile(WithExtension(".dpc"), kKindVPac, pla, ela, copies); }

}  // namespace vek::load
