// What the source converters share: the phase table, list lines, the list file's header block,
// the data-package progress and the choice of the .dpe converter.
#include <cstring>

#include "source_text.h"
#include "vekglib/automation.h"
#include "vekglib/intp_vekl.h"
#include "vekglib/paths.h"
#include "vekglib/tsa.h"
#include "vekload/source_converters.h"

namespace vek::load {

using namespace source;

// CodeFile() is asked only after Convert has returned true, so switches that the source itself
// sets during conversion already count. A failed conversion leaves no code file.
void CSourceConvBase::RunPhase(int n, const HeaderPhase& headerPhase) {
  if (n == 1) {
    if (Convert() && job_.CodeFile()) WriteCode();
  } else if (n == 18) {
    if (header_ && headerPhase) headerPhase(*header_, 18);
    // Outside the test above, so the header goes even when no step was given; a later phase then
    // finds none and does nothing.
    header_.reset();
  } else if (header_ && headerPhase) {
    headerPhase(*header_, n);
  }
}

void CSourceConvBase::ListAndSet(const std::string& line) {
  site_.WriteListLine(line);
  site_.SetLine(line);
}

std::string CSourceConvBase::WithExtension(const char* extension) const {
  return text(VEKlibSetExtension(fileName_.c_str(), extension));
}

std::string CSourceConvBase::FilePart() const { return text(VEKlibGetFilePart(fileName_.c_str())); }

void CDPacConv::AddProgress(int n, float share) {
  if (!site_.ForeignTargets()) {
    if (n == 12) {
      // The number is cut to 0 to 255 for the lookup, and a package without an entry gets one of 0
      // and adds nothing.
      if (job_.Loads()) site_.AddProgress(site_.DPacLoadWeights()[loadNumber & 0xFF]);
      return;
    }
    if (n == 11 || n == 13) return;
  }
  site_.AddProgress(share);
}

std::string ListDateText() {
  const uint32_t seconds = VEKTIMENOW(0);
  // Automation dates count days from 30 December 1899, so 0 seconds gives 29221.0, which is 1
  // January 1980, and 43200 seconds gives 29221.5, noon that day.
  const double date = double(seconds) / 86400.0 + 29221.0;
  void* variant = OleVariantNew();
  if (!variant) return std::string();
  OleVariantSetDate(variant, date);
  const char* shown = OleVariantGetString(variant);
  // Copied before the variant is deleted, as the pointer may lead into it.
  std::string result = shown ? shown : "";
  OleVariantDelete(variant);
  return result;
}

namespace {

std::string replaced(std::string text, const std::string& placeholder, const std::string& value) {
  // The search goes on behind the inserted value, so a value that holds its own placeholder cannot
  // loop forever.
  for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
  return text;
}

}  // namespace

void WriteListHeader(SourceSite& site, const std::string& fileName, const std::string& section) {
  site.WriteListLine(replaced(replaced(site.Message(25001), "@dpac", fileName), "@type", section));
  const std::string computer = site.ComputerName();
  // A name of 16 characters drops the whole line, the date with it.
  if (!computer.empty() && computer.size() <= 15)
    site.WriteListLine(
        replaced(replaced(replaced(site.Message(25000), "@comp", computer), "@dt", ListDateText()), "@type", section));
  site.WriteListLine("");
}

std::unique_ptr<CDPacConv> CreateDPacConverter(const std::string& path, SourceSite& site, SourceJob& job) {
  // Only the first section's name is needed: the head is read, not the whole package.
  VEKINTPHANDLE head = nullptr;
  const char* first = nullptr;
  uint32_t status = 0;
  VEKintpOpenReadVEKLHeadFileEx(path.c_str(), &head, &first, 0x80000000u, &status, nullptr, nullptr);
  // Decided before the handle is deleted, since the name may belong to it. A failed open leaves
  // the name null, which counts as undefined and is never compared.
  const bool block = !undefined(first) && sameNoCase(first, "BPac");
  VEKintpDeleteIntpHandle(&head);
  if (block) return std::make_unique<CBPacConv>(path, site, job);
  return std::make_unique<CVPacConv>(path, site, job);
}

std::unique_ptr<CTextConv> CreateTextConverter(const std::string& path, SourceSite& site, SourceJob& job) {
  return std::make_unique<CTextConv>(path, site, job);
}

}  // namespace vek::load
