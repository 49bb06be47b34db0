// Fuzzing the XML reader: any bytes as a document. Whatever reads without error is written in
// both encodings and read again: the second reading must succeed and write the same bytes.
#include "quiet_reporting.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "interp/xml/xml_document.h"

using namespace vek;

namespace {

// Counts what a read reports.
struct CountingSink : IIntpError {
  int reports = 0;
  int Report(const char*, uint32_t) override { return ++reports, 0; }
  void ReportPosition(const char*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QuietBoxes::install();
  CountingSink sink;
  CIntpXMLDocument document(u"fuzz", &sink, 0, nullptr, u"");
  const bool ok = xml::parse(document, std::string_view(reinterpret_cast<const char*>(data), size));
  if (!ok || sink.reports || document.State() != 2) return 0;
  for (uint32_t flags : {0x2000u, 0x0u}) {
    const std::string written = xml::write(document, flags);
    CountingSink again;
    CIntpXMLDocument reread(u"fuzz", &again, 0, nullptr, u"");
    if (!xml::parse(reread, written) || again.reports) std::abort();
    if (xml::write(reread, flags) != written) std::abort();
  }
  return 0;
}
