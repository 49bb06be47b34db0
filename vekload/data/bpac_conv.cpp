// The block data-package converter: the head parameters, the ruler's columns, the rows with
// their labels and the blocks they leave out, the listing and the image header.
#include <algorithm>

#include "source_text.h"
#include "vekglib/intp_vekl.h"
#include "vekload/source_converters.h"

namespace vek::load {

using namespace source;

CBPacConv::CBPacConv(std::string fileName, SourceSite& site, SourceJob& job)
    : CDPacConv(std::move(fileName), site, job), image_(site) {
  // WriteCode passes this on, and it ends up in word 20 of the code file's header.
  kind = kKindBPac;
}

// Names are compared without regard to case, and unknown ones are passed over in silence. The two
// given flags let Convert tell a parameter that was left out from one whose value is 0.
void CBPacConv::SetHeadParam(const std::string& name, const std::string& value) {
  if (sameNoCase(name, "LN")) {
    loadNumber = leadingNumber(value);
    lnGiven = true;
  } else if (sameNoCase(name, "BlkSize")) {
    blkSize = leadingNumber(value);
    blkSizeGiven = true;
  } else if (sameNoCase(name, "Def_L")) {
    defL = value;
  } else if (sameNoCase(name, "Def_X")) {
    defX = value;
  } else if (sameNoCase(name, "Def_I")) {
    defI = value;
  } else if (sameNoCase(name, "Def_R")) {
    defR = value;
  } else if (sameNoCase(name, "PLA")) {
    pla = leadingNumber(value);
  } else if (sameNoCase(name, "ELA")) {
    ela = leadingNumber(value);
  } else if (sameNoCase(name, "Switches")) {
    job_.SetSwitches(value);
  }
}

void CBPacConv::AddColumn(const std::string& name, const std::string& type) {
  BPacColumn column;
  column.name = name;
  column.type = type;
  // The starting width is that of the column's own heading, name and type with a blank between;
  // Convert widens it when a value is longer.
  column.width = int(name.size() + type.size() + 1);
  columns_.push_back(column);
  // The first letter decides how many bytes the column adds to a row: columns I, R and L give 2 +
  // 4 + 1 = 7.
  switch (type.empty() ? '\0' : type[0]) {
    case 'I':
    case 'i': rowSize += 2; break;
    case 'L':
    case 'l':
    case 'X':
    case 'x': rowSize += 1; break;
    case 'R':
    case 'r': rowSize += 4; break;
    // The column stays in the list so that the ruler line can still be shown; Convert reports the
    // bad type after the whole ruler is read.
    default: badType = true;
  }
}

std::string CBPacConv::RulerLine() {
  std::string line = "( NO     ";
  for (BPacColumn& column : columns_) {
    const int spaces = 1 + std::max(0, column.width - int(column.name.size()) - int(column.type.size()) - 1);
    line += ":" + column.type + std::string(size_t(spaces), ' ') + column.name;
    column.end = int(line.size());
  }
  return line + ")";
}

const std::string& CBPacConv::DefaultOf(const std::string& type) const {
  // Static, because the method returns a reference that must outlive the call.
  static const std::string zero = "0";
  switch (type.empty() ? '\0' : type[0]) {
    case 'L':
    case 'l': return defL;
    case 'X':
    case 'x': return defX;
    case 'I':
    case 'i': return defI;
    case 'R':
    case 'r': return defR;
    default: return zero;
  }
}

void CBPacConv::MakeImageHeader(int number) {
  // Set before the early return, since WriteCode needs the number in the image even when nothing
  // is loaded.
  image_.loadNumber = uint16_t(number & 0xFF);
  if (!job_.Loads()) return;
  auto header = std::make_unique<CBPacImageHeader>();
  header->owner = this;
  // The load address is that of the module; the PLA and ELA head parameters go to the code file
  // instead.
  header->SetAddress(site_.ModulePla(), site_.ModuleEla(), uint8_t(number & 0xFF));
  for (int i = 0; i < image_.pageCount(); ++i) header->SetSegment(i, image_.page(i), int(kCodePageSize));
  header_ = std::move(header);
}

// Most errors just clear ok and let the reading go on, so that one run reports as many of them as
// it can. The closing steps, from the result line to the release of the handle, run for good and
// bad files alike.
bool CBPacConv::Convert() {
  Report(20500, {{"@name", fileName_}}, 2);
  VEKINTPHANDLE file = nullptr;
  uint32_t status = 0;
  const int32_t opened =
      VEKintpOpenReadVEKLDataFileEx(fileName_.c_str(), &file, 0, &status, nullptr, site_.IntpErrorHandler());
  // A successful return is not enough: the handle must be set and status bit 0x8000 clear.
  bool ok = opened == VEK_TRUE && file && !(status & 0x8000);
  VEKINTPPOS sections = nullptr;
  const char* sectionName = nullptr;
  VEKINTPHANDLE head = ok ? VEKintpGetNextVEKLSection(file, &sectionName, &sections) : nullptr;
  if (ok && !head) {
    Report(20001);
    ok = false;
  }
  if (ok && head) {
    const std::string name = text(sectionName);
    WriteListHeader(site_, fileName_, name);
    ListAndSet("{ " + name);
    if (!sameNoCase(name, "BPac")) {
      Report(20012, {{"@filename", fileName_}});
      ok = false;
    }
    VEKINTPPOS at = nullptr;
    const char *param = nullptr, *value = nullptr;
    while (VEKintpGetNextVEKLHeadParam(head, &param, &value, &at)) {
      const std::string p = text(param), v = text(value);
      SetHeadParam(p, v);
      ListAndSet(sameNoCase(p, "Switches") ? "  " + v : "  " + p + " = " + v);
    }
    // A registered number wins over the file's LN, which may then be missing. Otherwise LN is
    // required and must not exceed 255, because the low byte alone is kept: 256 would become 0.
    if (const std::optional<int> registered = site_.GetRegisteredLn(fileName_)) {
      loadNumber = *registered;
    } else if (!lnGiven) {
      Report(20003, {{"@parameter", "Load number"}});
      ok = false;
    } else if (loadNumber > 255) {
      Report(20020);
      ok = false;
    }
    ListAndSet("}");

    const char* rulerName = nullptr;
    const char* valuesName = nullptr;
    // The sections are walked in file order with one shared position, so the ruler has to follow
    // the head and Values has to follow the ruler.
    VEKINTPHANDLE ruler = VEKintpGetNextVEKLSection(file, &rulerName, &sections);
    VEKINTPHANDLE values = ruler ? VEKintpGetNextVEKLSection(file, &valuesName, &sections) : nullptr;
    const std::string valuesText = text(valuesName);
    // A section with another name is reported, yet its rows are still read below, as that step
    // asks just for a handle.
    if (!values || !sameNoCase(valuesText, "Values")) {
      Report(20004, {{"@sec", "Values"}});
      ok = false;
    } else {
      ListAndSet("{ Values");
    }
    if (!ruler) {
      Report(20011, {{"@filename", fileName_}});
      ok = false;
    } else {
      VEKINTPPOS element = nullptr;
      const char *columnName = nullptr, *columnType = nullptr;
      while (VEKintpGetNextBPacElement(ruler, &columnName, &columnType, &element))
        AddColumn(text(columnName), text(columnType));
      // Made the current line before the type check, so that it is in place when the message is
      // reported.
      site_.SetLine(RulerLine());
      if (badType) {
        Report(20012, {{"@filename", fileName_}});
        ok = false;
      }
    }
    if (blkSizeGiven && blkSize != rowSize) {
      Report(20015);
      ok = false;
    }
    if (!blkSizeGiven) blkSize = rowSize;
    // A ruler without usable columns leaves rowSize at 0 and is refused here too.
    if (rowSize < 1 || rowSize > 120) {
      Report(20014);
      ok = false;
    }

    if (values) {
      int counter = 0;
      VEKINTPPOS rowAt = nullptr;
      int index = 0;
      while (VEKINTPOBJECT row = VEKintpGetNextIntpObject(values, &rowAt)) {
        if (index++ < 2) continue;  // the ruler's names and types
        // The attributes are copied at once: each text comes back in the same result slot.
        const int size = VEKintpGetIntpObjectSize(row);
        std::vector<std::string> attributes;
        std::vector<bool> given;
        for (int i = 0; i < size; ++i) {
          const char* a = VEKintpGetAttributeByNum(row, uint16_t(i));
          // Kept beside the text, because an undefined cell takes the column's default while a
          // defined but empty one is passed on as it is.
          given.push_back(!undefined(a));
          attributes.push_back(text(a));
        }
        // Attribute 0 is the label, k + 1 the value of column k and the last one the comment: two
        // columns make four attributes. The range check lets short rows count as undefined cells.
        auto defined = [&](int i) { return i >= 0 && i < size && given[size_t(i)]; };
        auto attribute = [&](int i) { return defined(i) ? attributes[size_t(i)] : std::string(); };
        const bool labelled = defined(0);
        const std::string label = attribute(0);
        const bool commented = size > 0 && defined(size - 1);
        const std::string comment = commented ? attribute(size - 1) : std::string();
        // The row as it stands in the source, for the messages of its values.
        std::string current = labelled ? label : "#" + std::to_string(counter + 1);
        current += " ";
        for (size_t k = 0; k < columns_.size(); ++k)
          current += defined(int(k) + 1) ? attribute(int(k) + 1) + " " : std::string(7, ' ');
        if (commented) current += ";" + comment;
        // Has to precede the AddValue calls, whose messages refer to the current row.
        site_.SetLine(current);

        BPacRow listed;
        listed.comment = comment;
        if (!labelled) {
          ++counter;
          listed.block = std::to_string(counter);
        } else {
          listed.block = label;
          const int target = leadingNumber(label);
          // Fills the blocks a label jumps over with defaults, so that the labelled row lands at
          // its place. With the counter at 2 and a label that reads as 5, blocks 3 and 4 are added
          // first; messages about them name block 5.
          for (int block = counter + 1; block < target; ++block)
            for (const BPacColumn& column : columns_)
              if (!image_.AddValue({column.name}, column.type, DefaultOf(column.type), "block", std::to_string(target)))
                ok = false;
          // Unlabelled rows that follow count on from the label.
          counter = target;
        }
        for (size_t k = 0; k < columns_.size(); ++k) {
          BPacColumn& column = columns_[k];
          const std::string cell = attribute(int(k) + 1);
          // An asterisk asks for the default just as a missing cell does.
          const std::string taken = !defined(int(k) + 1) || cell == "*" ? DefaultOf(column.type) : cell;
          column.width = std::max(column.width, int(taken.size()));
          listed.values.push_back(taken);
          if (!image_.AddValue({column.name}, column.type, taken, "block", std::to_string(counter))) ok = false;
        }
        // Rows are kept and not listed at once, because the column widths are final only after the
        // last row.
        rows_.push_back(std::move(listed));
      }
    }

    // Built a second time, now with the widths that the values have reached.
    site_.WriteListLine(RulerLine());
    for (const BPacRow& row : rows_) {
      std::string line = row.block.empty() ? std::string(9, ' ') : rightmost("       #" + row.block, 9);
      for (size_t k = 0; k < row.values.size() && k < columns_.size(); ++k)
        line += " " + rightmost(row.values[k], size_t(std::max(columns_[k].width, int(row.values[k].size()))));
      if (!row.comment.empty()) line += " ;" + row.comment;
      site_.WriteListLine(line);
    }
    ListAndSet("}");
  }
  if (ok) {
    site_.WriteListLine(site_.Message(9201));
    // Comes before the registration and the release of the file, and just for a file without
    // errors; it copies the finished pages into the load header.
    MakeImageHeader(loadNumber);
  } else {
    site_.WriteListLine(site_.Message(9200));
  }
  site_.SetLine("");
  Report(20501, {{"@name", FilePart()}, {"@segments", std::to_string(image_.pageCount())}}, 2);
  // A failed file is registered as well, with ok false.
  site_.RegisterCompiledDPac(ok, job_.Loads(), image_.pageCount(), site_.ModulePla(), site_.ModuleEla(),
                             uint8_t(loadNumber & 0xFF));
  // Texts of the rows were copied into strings, so nothing below depends on the handle any more.
  VEKintpDeleteIntpHandle(&file);
  rows_.clear();
  return ok;
}

// Convert must have run: it fills the image's pages and sets its load number. The address written
// here comes from the head parameters.
void CBPacConv::WriteCode() { image_.WriteCodeFile(WithExtension(".dpc"), kind, pla, ela, copies); }

}  // namespace vek::load
