// Fuzzing command lines: any bytes as the cells of one line of a VEKtest document (RunOnce,
// Command, Controller, File, Variable, Value, split at TAB, ANSI text as a document holds it)
// evaluated against a small plant project. A built request is what the line stores, goes to a
// controller address of two bytes, and holds no more than a request block carries, except the
// text of an "S$V" line, which the run refuses when it is sent.
#include "quiet_reporting.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "../veknam/tests/plant_project.h"
#include "toolcommon/wrappers.h"
#include "veknam/veknam.h"
#include "vektest/app_context.h"
#include "vektest/document.h"
#include "vektest/module1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vek::vektest;
  QuietBoxes::install();
  static VEKnameService* names = [] {
    const std::string folder = vek::nam::fixture::writePlantProject(vek::nam::fixture::testRoot() + "/FuzzPlant");
    VEKnameClient* c = nullptr;
    VEKnameRegClient(folder.c_str(), &c, 0, nullptr, VEKNAME_NO_PROMPT);
    if (c) VEKnameSetDefModule(c, "Boiler1", VEKNAME_NO_PROMPT);
    return c ? new VEKnameService(c) : nullptr;
  }();
  if (!names) std::abort();
  App().nameService = names;
  App().PLA = 5;
  App().ELA = 1;

  static frmDocument doc(std::make_unique<MemoryGrid>(1, 10));
  if (doc.Lines().Count() == 0) doc.Lines().Add(1);
  const int32_t columns[] = {ColRunOnce, ColCommand, ColModule, ColFile, ColVariable, ColValue};
  std::string rest(reinterpret_cast<const char*>(data), size);
  for (int32_t col : columns) {
    const size_t tab = rest.find('\t');
    doc.vaSpread1().SetText(col, 1, vek::toolcommon::fromAnsi(rest.substr(0, tab)));
    rest = tab == std::string::npos ? std::string() : rest.substr(tab + 1);
  }
  doc.Lines().SetDirty(1, 1);
  doc.Executer().Evaluate(1, 1);

  const cLine& line = *doc.Lines().Item(1);
  if (!line.IsEvaluated || line.HasRunOnce) std::abort();
  if (line.CommandLen < 0 || size_t(line.CommandLen) > line.Command.size()) std::abort();
  const std::u16string word = UpperCase(TrimBlanks(doc.vaSpread1().Text(ColCommand, 1)));
  if (line.CommandLen > 125 && word != u"S$V") std::abort();
  if (line.CommandLen && line.BasicCommand) std::abort();
  if (line.TypeOfAnswer < 0 || line.TypeOfAnswer > 15) std::abort();
  return 0;
}
