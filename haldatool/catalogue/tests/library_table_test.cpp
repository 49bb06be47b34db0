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
  const std::set<std::string> used = usedNames(false);
  for (const std::string& name : used) EXPECT_TRUE(table.count(name)) << name;
  // The alarm classes are the elements 1 to 9 of one array.
  EXPECT_TRUE(table.count("HaldaALarmCategory(9)"));
  EXPECT_EQ(p(712)->GetName(), "HaldaALarmCategory(9)");
  EXPECT_GT(used.size(), 240u);
}

}  // namespace
}  // namespace halda_test
