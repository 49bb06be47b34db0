// Reading a 4 MB XML document into element handles, beside expat alone parsing the same bytes
// with handlers that do nothing.
#include <benchmark/benchmark.h>

#include <expat.h>

#include <string>

#include "interp/xml/xml_document.h"
#include "ratio_reporter.h"

namespace {

// Both methods discard what they are given, so no time goes into handling reports. A document that
// fails to read still shows in the result of parse, which the loop checks.
struct NoSink : vek::IIntpError {
  int Report(const char*, uint32_t) override { return 0; }
  void ReportPosition(const char*) override {}
};

// About 4 MB: a list of records with attributes and texts, as settings exports look.
const std::string& document() {
  // The text is built once, at the first call, and kept, so both benchmarks parse the very same
  // bytes.
  static const std::string text = [] {
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plant>\n";
    // The size is tested before each record is added, so the text ends at most one record and the
    // closing tag past 4 194 304 bytes.
    for (int i = 0; t.size() < (4u << 20); ++i) {
      const std::string n = std::to_string(i);
      t += "  <point id=\"P" + n + "\" unit=\"degC\" kind=\"analog\">\n    <name>Supply air temperature " + n +
           "</name>\n    <value>21.5</value>\n    <limits low=\"-30\" high=\"80\"/>\n  </point>\n";
    }
    return t + "</plant>\n";
  }();
  return text;
}

void ReadIntoHandles(benchmark::State& state) {
  NoSink sink;
  for (auto _ : state) {
    // A fresh document for each pass keeps handles from piling up; building and destroying it is
    // part of the measured time.
    vek::CIntpXMLDocument d(u"bench", &sink, 0, nullptr, u"id");
    if (!vek::xml::parse(d, document())) state.SkipWithError("the document did not read");
    benchmark::DoNotOptimize(d.Content().size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().size()));
}
BENCHMARK(ReadIntoHandles)->Unit(benchmark::kMillisecond);

void XMLCALL noStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL noEnd(void*, const XML_Char*) {}
void XMLCALL noText(void*, const XML_Char*, int) {}

void ExpatAlone(benchmark::State& state) {
  for (auto _ : state) {
    // Expat needs a new or reset parser after a final parse, so each pass creates one. The NS
    // variant also resolves namespaces, joining URI and local name with the separator.
    XML_Parser p = XML_ParserCreateNS(nullptr, '\x01');
    XML_SetElementHandler(p, noStart, noEnd);
    XML_SetCharacterDataHandler(p, noText);
    if (XML_Parse(p, document().data(), int(document().size()), 1) != XML_STATUS_OK)
      state.SkipWithError("expat refused the document");
    XML_ParserFree(p);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document().size()));
}
BENCHMARK(ExpatAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return vek::bench::runWithRatios(argc, argv, {{"ReadIntoHandles", "ExpatAlone"}}); }
