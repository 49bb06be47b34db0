// A document over a grid in memory with the current controller 254:30 and a name service of the
// test's making, and the evaluation of one line of it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "vektest/app_context.h"
#include "vektest/document.h"
#include "vektest/module1.h"

namespace vek::vektest::testing {

/// Names the test gives; a missing one answers with `missingStatus`.
struct FakeNames : NameService {
  // Keyed by the bare controller name; the pair holds the PLA first and the ELA second.
  std::map<std::u16string, std::pair<int16_t, int16_t>> controllers;
  std::map<std::u16string, int16_t> tasks;
  std::map<std::u16string, uint16_t> dpacs;
  std::map<std::u16string, VarAddress> objects;  ///< "<pla>:<ela>:<object>"
  std::map<std::u16string, VarAddress> names;    ///< whole names
  // Used only by the two object lookups. A missing controller, task or DPac answers with its fixed
  // status 2, 8 or 4.
  int32_t missingStatus = 0x20;
  int lookups = 0;

  // Builds the key for a name inside one controller, so in(5, 1, u"Setp.Temp") gives
  // "5:1:Setp.Temp". Tests must fill tasks, dpacs and objects through the same form or the lookups
  // miss.
  static std::u16string in(int32_t pla, int32_t ela, const std::u16string& name) {
    return Utf16(std::to_string(pla) + ":" + std::to_string(ela) + ":") + name;
  }
  bool ModNameToModAddr(const std::u16string& name, int16_t& pla, int16_t& ela, int32_t& status) override {
    ++lookups;
    const auto it = controllers.find(name);
    // Both outputs are reset before the status is checked, so a miss leaves -1:-1 and not the
    // caller's old address.
    pla = ela = -1;
    status = it == controllers.end() ? 2 : 0;
    if (status) return false;
    pla = it->second.first;
    ela = it->second.second;
    return true;
  }
  bool TaskNameToTaskAddr(int32_t pla, int32_t ela, const std::u16string& task, int16_t& number,
                          int32_t& status) override {
    ++lookups;
    const auto it = tasks.find(in(pla, ela, task));
    status = it == tasks.end() ? 8 : 0;
    if (status) return false;
    number = it->second;
    return true;
  }
  bool DPacNameToDPacAddr(int32_t pla, int32_t ela, const std::u16string& dpac, uint16_t& number,
                          int32_t& status) override {
    ++lookups;
    const auto it = dpacs.find(in(pla, ela, dpac));
    status = it == dpacs.end() ? 4 : 0;
    if (status) return false;
    number = it->second;
    return true;
  }
  bool ModObjNameToVarAddr(int32_t pla, int32_t ela, const std::u16string& object, VarAddress& address,
                           int32_t& status) override {
    ++lookups;
    const auto it = objects.find(in(pla, ela, object));
    status = it == objects.end() ? missingStatus : 0;
    if (status) return false;
    address = it->second;
    return true;
  }
  bool ObjNameToVarAddr(const std::u16string& name, VarAddress& address, int32_t& status) override {
    ++lookups;
    const auto it = names.find(name);
    status = it == names.end() ? missingStatus : 0;
    if (status) return false;
    address = it->second;
    return true;
  }
};

/// The cells of one line.
struct LineCells {
  std::u16string command;
  std::u16string module;
  std::u16string file;
  std::u16string variable;
  std::u16string value;
  std::u16string runOnce;
};

class EvaluationTest : public ::testing::Test {
 protected:
  // Starts from a fresh context, because App() is shared by the tests of the process. The current
  // controller becomes 254:30, which shows up as FE 1E at the head of the requests.
  void SetUp() override {
    App() = AppContext{};
    App().PLA = 254;
    App().ELA = 30;
    App().moduleFolder = u"C:\\Plant\\Boiler1";
    App().nameService = &names;
    doc.Lines().Add(doc.vaSpread1().MaxRows());
  }
  // Drops the pointer to `names` from the shared context before the fixture and its name service
  // are destroyed.
  void TearDown() override { App() = AppContext{}; }

  /// Writes the cells into `row` and evaluates it.
  const cLine& evaluate(const LineCells& cells, int32_t row = 1) {
    // All six cells are written, also the empty ones, so nothing from an earlier call on the same
    // row leaks into this line.
    Grid& g = doc.vaSpread1();
    g.SetText(ColCommand, row, cells.command);
    g.SetText(ColModule, row, cells.module);
    g.SetText(ColFile, row, cells.file);
    g.SetText(ColVariable, row, cells.variable);
    g.SetText(ColValue, row, cells.value);
    g.SetText(ColRunOnce, row, cells.runOnce);
    // An evaluated line is passed over until it is dirty; without this a second call on the row
    // would leave the old result standing.
    doc.Lines().SetDirty(row, row);
    doc.Executer().Evaluate(row, row);
    return *doc.Lines().Item(row);
  }
  std::u16string cell(int32_t col, int32_t row = 1) { return doc.vaSpread1().Text(col, row); }
  std::string send(int32_t row = 1) { return Ascii(cell(ColSend, row)); }
  std::string result(int32_t row = 1) { return Ascii(cell(ColResult, row)); }

  // Declared before the document, so it is destroyed after it.
  FakeNames names;
  frmDocument doc;
};

/// Bytes as "FE 1E ...".
inline std::string hex(const std::string& bytes) {
  return Ascii(cExecute::StringToHexString(bytes, int32_t(bytes.size())));
}

}  // namespace vek::vektest::testing
