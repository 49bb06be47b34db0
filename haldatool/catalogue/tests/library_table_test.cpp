// The program library's table names every controller variable the catalogue and the tables use,
// so that each resolves in the library the product ships.
#include <fstream>
#include <set>

#include "tables_fixture.h"

namespace halda_test {
namespace {

using LibraryTable = TablesTest;

std::set<std::string> tableNames() {
  std::set<std::string> names;
  std::ifstream in(VEK_HALDA_LIBRARY_TABLE);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') names.insert(line.substr(0, line.find('\t')));
  return names;
}

TEST_F(LibraryTable, NamesEveryVariableOfTheCatalogueAndTheTables) {
  const std::set<std::string> table = tableNames();
  ASSERT_FALSE(table.empty());
  std::set<std::string> used;
  for (int n = 0; n < TesTool::kParamCount; ++n) {
    const std::string& name = p(n)->GetName();
    // Elements of arrays and records are the library's declarations of their own.
    if (!name.empty() && name.find('(') == std::string::npos) used.insert(name);
  }
  for (int n = 0; n < HalTables::kMetrics; ++n) used.insert(tables.GetMetric(n)->GetName());
  for (int n = 0; n < HalTables::kStateMetrics; ++n) used.insert(tables.GetStateMetric(n)->GetName());
  for (int n = 0; n < HalTables::kPidMetrics; ++n) used.insert(tables.GetPidMetric(n)->GetName());
  const auto io = std::dynamic_pointer_cast<FakeIoSet>(tool.GetIoSet());
  ASSERT_TRUE(io);
  for (const auto& e : io->metrics) used.insert(e.item->GetName());
  for (const auto& set : tool.GetRunObjSet()->GetChildren()) {
    const auto objects = std::dynamic_pointer_cast<TesContainer>(set.item);
    ASSERT_TRUE(objects);
    for (const auto& r : objects->GetChildren()) {
      const auto run = std::dynamic_pointer_cast<FakeRunObj>(r.item);
      ASSERT_TRUE(run);
      for (const auto& v : {run->mode, run->output, run->setpoint})
        if (v) used.insert(v->GetName());
    }
  }
  for (const char* field : {"HaldaVerMajor", "HaldaVerMinor", "HaldaVerBranch", "HaldaRevision"}) used.insert(field);
  for (const std::string& name : used) EXPECT_TRUE(table.count(name)) << name;
  // The alarm classes are the elements 1 to 9 of one array.
  EXPECT_TRUE(table.count("HaldaALarmCategory(9)"));
  EXPECT_EQ(p(712)->GetName(), "HaldaALarmCategory(9)");
  EXPECT_GT(used.size(), 240u);
}

}  // namespace
}  // namespace halda_test
