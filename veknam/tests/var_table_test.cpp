// Variable tables: slots by cell for pages and record blocks, array elements computed from
// element 0, text tables, and the pool that evicts the least recently used table.
#include <gtest/gtest.h>

#include <string>

#include "plant_project.h"
#include "veknam/name_db.h"

using namespace vek::nam;

namespace {

class VarTables : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fixture::writePlantProject(fixture::testRoot() + "/Plant");
    ASSERT_EQ(client_.SetProject(folder_.c_str()), -1);
    boiler_ = client_.Project()->FindControllerByName("Boiler1");
    ASSERT_NE(boiler_, nullptr);
  }
  CNameDPac& dpac(const char* name) {
    CNameDPac* d = boiler_->FindDPac(name);
    EXPECT_NE(d, nullptr) << name;
    return *d;
  }
  CNameTask& task(const char* name) {
    CNameTask* t = boiler_->FindTask(name);
    EXPECT_NE(t, nullptr) << name;
    return *t;
  }
  std::string folder_;
  VEKnameClient client_{0x80000000u};
  CNameController* boiler_ = nullptr;
};

}  // namespace

TEST_F(VarTables, CellsFindTheirSlots) {
  VarInfo v;
  // A VPac of 3 pages: cell 125 is slot 5 of its page.
  ASSERT_TRUE(dpac("Setp").VariableAtCell(125, v));
  EXPECT_EQ(v.name, "Five");
  EXPECT_EQ(v.type, kTypeX);
  // A BPac with block size 10: cell 23 is field slot 3.
  ASSERT_TRUE(dpac("Lookup").VariableAtCell(23, v));
  EXPECT_EQ(v.name, "Temp");
  EXPECT_EQ(v.type, kTypeR);
  EXPECT_FALSE(dpac("Lookup").VariableAtCell(21, v));  // inside Flow, no field starts there
  EXPECT_TRUE(dpac("Two").VariableAtCell(60, v));      // 2 pages: page 1's slot 0
  EXPECT_EQ(v.name, "Temp");
  // One page only: the cell itself.
  EXPECT_TRUE(dpac("Extra").VariableAtCell(0, v));
  EXPECT_FALSE(dpac("Extra").VariableAtCell(60, v));
}

TEST_F(VarTables, BPacFieldsRecordsAndProperties) {
  CNameDPac& table = dpac("Lookup");
  VarInfo v;
  const struct {
    int n;
    const char* name;
    int cell;
  } fields[] = {{0, "Flow", 0}, {1, "Mode", 2}, {2, "Temp", 3}, {3, "On", 7}};
  for (const auto& f : fields) {
    ASSERT_TRUE(table.NthField(f.n, v)) << f.n;
    EXPECT_EQ(v.name, f.name);
    EXPECT_EQ(v.cell, f.cell);
  }
  EXPECT_FALSE(table.NthField(4, v));
  EXPECT_EQ(table.RecordCell("pump2"), 40);
  EXPECT_EQ(table.RecordCell("Pump1"), 0);
  EXPECT_EQ(table.RecordCell("Pump3"), -1);
  const DPacProps p = table.Props();
  EXPECT_EQ(p.number, 14);
  EXPECT_EQ(p.p1, 5);   // records up to the last row: rows 0 and 4
  EXPECT_EQ(p.p2, 10);  // block size
  EXPECT_EQ(p.p3, 4);   // field names
  const DPacProps s = dpac("Setp").Props();
  EXPECT_EQ(s.number, 12);
  EXPECT_EQ(s.p1, 3);  // pages
  EXPECT_EQ(s.p2, -1);
  EXPECT_EQ(s.p3, 5);
}

TEST_F(VarTables, AReleasedBPacIsReadAgainWithItsFieldsAndRecords) {
  CNameDPac& table = dpac("Lookup");
  VarInfo v;
  ASSERT_TRUE(table.FindVariable("Temp", v));
  // Released (its last client went, or its file changed), the next use reads the variables
  // only: the ruler and the records again, without the head.
  table.ReleaseVariables();
  ASSERT_TRUE(table.FindVariable("Temp", v));
  EXPECT_EQ(v.cell, 3);
  EXPECT_EQ(v.type, kTypeR);
  EXPECT_EQ(table.RecordCell("pump2"), 40);
  ASSERT_TRUE(table.VariableAtCell(23, v));
  EXPECT_EQ(v.name, "Temp");
}

TEST(ElementCells, StayInsideThePageOfElementZero) {
  const struct {
    int32_t type, base, n, cell;
  } cases[] = {
      {kTypeI, 57, 1, 60},  // 59 + 1 lies in page 1: the even cell below 60 + 1
      {kTypeI, 10, 1, 12}, {kTypeI, 10, 0, 10},   {kTypeL, 58, 3, 61},
      {kTypeX, 0, 5, 5},   {kTypeR, 54, 2, 60},  // 60 + 2 leaves page 0: the multiple of 3 below 62
      {kTypeR, 3, 2, 9},   {kTypeOther, 7, 4, 7}, {kTypeString, 7, 4, 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ElementCell(c.type, c.base, c.n), c.cell) << c.type << " " << c.base << " " << c.n;
}

TEST_F(VarTables, ElementsDeclaredOrComputed) {
  VarInfo v;
  ASSERT_TRUE(task("Main").FindElement("counter", 0, v));
  const int32_t base = v.cell;
  ASSERT_TRUE(task("Main").FindElement("Counter", 2, v));
  EXPECT_EQ(v.cell, base + 4);
  EXPECT_EQ(v.type, kTypeI);
  EXPECT_FALSE(task("Main").FindElement("Level", 1, v));  // no element 0 of that name
  // A name declared twice keeps the first declaration.
  ASSERT_TRUE(task("Main").FindVariable("Run", v));
  EXPECT_EQ(v.cell, 0);
  EXPECT_EQ(v.type, kTypeL);
  ASSERT_TRUE(task("Main").FindVariable("Level", v));
  EXPECT_EQ(task("Main").CellSlotCount(), v.cell + 1);
}

TEST_F(VarTables, TextsTakeStringsOnly) {
  CNameText* text = boiler_->FindText(nullptr);
  ASSERT_NE(text, nullptr);
  VarInfo v;
  ASSERT_TRUE(text->FindVariable("Hello", v));
  EXPECT_EQ(v.type, kTypeString);
  EXPECT_TRUE(text->FindVariable("bye", v));
  EXPECT_FALSE(text->FindVariable("NotText", v));
}

TEST_F(VarTables, ModuleScopeSearchesTheScopeDPacsOnly) {
  VarInfo v;
  uint16_t segment = 0;
  uint8_t kind = 0;
  ASSERT_TRUE(boiler_->FindInModuleScope("Other", -1, v, segment, kind));
  EXPECT_EQ(segment, 17);
  EXPECT_EQ(kind, kKindVPac);
  ASSERT_TRUE(boiler_->FindInModuleScope("Temp", -1, v, segment, kind));
  EXPECT_EQ(segment, 12);  // Setp, not Two or the table
  EXPECT_FALSE(boiler_->FindInModuleScope("Flow", -1, v, segment, kind));
  ASSERT_TRUE(boiler_->FindInModuleScope("Vec", 0, v, segment, kind));
  const int32_t base = v.cell;
  ASSERT_TRUE(boiler_->FindInModuleScope("Vec", 2, v, segment, kind));
  EXPECT_EQ(segment, 17);
  EXPECT_EQ(v.cell, ElementCell(kTypeI, base, 2));
}

TEST_F(VarTables, TheOldestTableGivesItsEntriesBackAndIsReadAgain) {
  VarInfo v;
  // Room for the five variables of Setp and the one of Two, then no more.
  SetVariablePoolLimit(6);
  ASSERT_TRUE(dpac("Setp").FindVariable("Five", v));
  ASSERT_TRUE(dpac("Two").FindVariable("Temp", v));
  EXPECT_EQ(VariableTablesHeld(), 2);
  EXPECT_EQ(VariablePoolCreated(), 6);
  // Extra's two variables: Setp, the least recently used, is released.
  ASSERT_TRUE(dpac("Extra").FindVariable("Other", v));
  EXPECT_EQ(VariableTablesHeld(), 2);
  EXPECT_EQ(VariablePoolCreated(), 6);
  EXPECT_EQ(VariablePoolFree(), 3);
  // Used again, Setp is read again: Two and Extra give their entries back.
  ASSERT_TRUE(dpac("Setp").FindVariable("Five", v));
  EXPECT_EQ(v.cell, 5);
  EXPECT_EQ(VariableTablesHeld(), 1);
  ASSERT_TRUE(dpac("Two").FindVariable("Temp", v));  // Two fits beside it again
  EXPECT_EQ(VariableTablesHeld(), 2);
}

TEST_F(VarTables, AnExhaustedPoolFailsTheReadAndReportsOnce) {
  SetVariablePoolLimit(0);
  VarInfo v;
  const int32_t before = VariablePoolExhaustedReports();
  EXPECT_FALSE(dpac("Setp").FindVariable("Five", v));
  EXPECT_FALSE(dpac("Two").FindVariable("Temp", v));
  EXPECT_FALSE(dpac("Setp").VariableAtCell(5, v));
  EXPECT_EQ(VariablePoolExhaustedReports(), before + 1);
  EXPECT_EQ(VariableTablesHeld(), 0);
  // With room again the table is read at its next use.
  SetVariablePoolLimit(100);
  EXPECT_TRUE(dpac("Setp").FindVariable("Five", v));
}

namespace {

// A task file declaring `count` logic variables V0, V1, ...
std::string taskDeclaring(int count) {
  std::string text = "{ Task\r\n  Cycle = 1 s\r\n}\r\n{ Local\r\n";
  for (int i = 0; i < count; ++i) text += "  L V" + std::to_string(i) + "\r\n";
  return text + "}\r\n";
}

}  // namespace

TEST_F(VarTables, ATableLargerThanThePoolFailsAtOnceAndIsNotReadAgain) {
  fixture::writeFile(folder_ + "/Boiler1/Main.Tse", taskDeclaring(20000));
  fixture::writeFile(folder_ + "/Boiler1/Alarms.Tse", taskDeclaring(34000));
  SetVariablePoolLimit(32768);
  VarInfo v;
  ASSERT_TRUE(task("Main").FindVariable("V19999", v));
  EXPECT_EQ(VariablePoolCreated(), 20000);
  const int32_t reads = VariableTableReads();
  const int32_t evicted = VariableTablesEvicted();
  const int32_t reports = VariablePoolExhaustedReports();
  // Alarms can never fit: its file is read once, no entry is taken and no table is released.
  EXPECT_FALSE(task("Alarms").FindVariable("V1", v));
  EXPECT_EQ(VariableTableReads(), reads + 1);
  EXPECT_EQ(VariablePoolCreated(), 20000);
  EXPECT_EQ(VariableTablesEvicted(), evicted);
  EXPECT_EQ(VariableTablesHeld(), 1);
  EXPECT_EQ(task("Alarms").CellSlotCount(), 0);
  // Asked again, it stays empty without reading its file; Main is still served.
  EXPECT_FALSE(task("Alarms").FindVariable("V33999", v));
  EXPECT_FALSE(task("Alarms").VariableAtCell(5, v));
  EXPECT_EQ(VariableTableReads(), reads + 1);
  EXPECT_EQ(VariablePoolExhaustedReports(), reports + 1);
  ASSERT_TRUE(task("Main").FindVariable("V5", v));
  EXPECT_EQ(VariableTableReads(), reads + 1);
  // A pool that holds it reads it at its next use.
  SetVariablePoolLimit(60000);
  EXPECT_TRUE(task("Alarms").FindVariable("V33999", v));
  EXPECT_EQ(VariableTablesHeld(), 2);
}

TEST_F(VarTables, DuplicateDeclarationsDoNotCountAgainstThePool) {
  // Twelve declarations, of which six names are new: the pool of six serves them.
  std::string text = "{ Task\r\n}\r\n{ Local\r\n";
  for (int i = 0; i < 12; ++i) text += "  L D" + std::to_string(i % 6) + "\r\n";
  fixture::writeFile(folder_ + "/Boiler1/Main.Tse", text + "}\r\n");
  SetVariablePoolLimit(6);
  VarInfo v;
  ASSERT_TRUE(task("Main").FindVariable("D5", v));
  EXPECT_EQ(v.cell, 5);
}
