// The procedure library a task imports: its cells and zero area, its exported functions and
// statements, its initial values and the checksum that ties the task to the library's code.
#include <gtest/gtest.h>

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include <cstdio>

#include "task_fixture.h"
#include "vekl/builtins.h"

using namespace vek;
using namespace vek::load;
using namespace vek::load::testing;

namespace {

// The false switches off the encoder's line breaks, because the values have to stay on one line of
// the library file. The source pumps everything in its constructor and owns the encoder and sink
// passed to it, so nothing is left to flush or delete.
std::string base64(const std::string& bytes) {
  std::string out;
  CryptoPP::StringSource(bytes, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), false));
  return out;
}

std::string hexBytes(const uint8_t* p, size_t n) {
  std::string out;
  // Room for a space, two hex digits and the closing zero, which is the longest text one byte
  // gives.
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", p[i]);
    out += b;
  }
  return out;
}

class LibraryImport : public TaskSession {
 protected:
  // The extra sections go between the head and the code, in the order given. Each section must
  // bring its own line ends.
  static std::string source(const std::string& sections, const std::string& taskHead = head(),
                            const std::string& code = "") {
    return "{ TASK\r\n" + taskHead + "}\r\n" + sections + "{ CODE\r\n" + code + "}\r\n";
  }
  static std::string proc(const std::string& names) { return "{ Proc\r\n  " + names + "\r\n}\r\n"; }
  /// A ".lib" of the module.
  void library(const std::string& name, const std::string& first, const std::string& exports = "",
               const std::string& values = "", const std::string& parameters = "") {
    // The layout is the first line, the export lines, a closing brace, one line of base64 values,
    // then the parameters. exports and parameters must end in CR LF themselves, while first and
    // values must not.
    writeFile(inModule(name + ".lib"), first + "\r\n" + exports + "}\r\n" + values + "\r\n[Parameters]\r\n" +
                                           parameters + "Generator=VEKload\r\n");
  }
  static std::string checksum(const std::string& value, const std::string& offset) {
    return "Checksum=" + value + "\r\nChecksumOffset=" + offset + "\r\n";
  }
  // Reports outside these five codes do not show up here, so an empty result speaks for the import
  // and not for the whole compile.
  std::vector<uint32_t> importErrors() const { return errors({10071, 10072, 10073, 10501, 10527}); }
  // Reads the record of the latest compile, so it has to be called after compile() or run().
  std::string table(size_t from, size_t n) const { return hexBytes(lastCompiled().image.localTable.data() + from, n); }
};

TEST_F(LibraryImport, TheFirstLineGivesTheCellsAndTheZeroArea) {
  // The first line holds one digit per variable type, the number of cells and the zero area. Types
  // 0 to 3 take 1, 1, 2 and 3 cells, 7 in all, and at two bytes a cell that makes the 14 bytes
  // expected below.
  library("Lib", "0123 7  100");
  const Compiled& kept = compile(source(proc("Lib")));
  EXPECT_TRUE(importErrors().empty());
  EXPECT_EQ(kept.image.localTableLength, 14u);
  EXPECT_EQ(kept.image.zeroAreaSize, 100);
  EXPECT_EQ(table(0, 14), "C4 00 A4 00 8C 00 00 00 94 00 00 00 00 00");
}

TEST_F(LibraryImport, TheTasksOwnBufferKeepsItsZeroArea) {
  // Both sizes are valid here, and the 20 from the task's head wins over the library's 100.
  library("Lib", "0123 7  100");
  EXPECT_EQ(compile(source(proc("Lib"), head() + "$Buf = 20\r\n")).image.zeroAreaSize, 20);
}

TEST_F(LibraryImport, ACellCountThatDoesNotMatchTheTypesRefusesTheLibrary) {
  // The types 0123 need 7 cells but the line says 6. The export line itself is well formed, so its
  // absence afterwards shows that the whole library was dropped.
  library("Lib", "0123 6  100", "P STAT 4 1 c 0 0\r\n");
  // Starts as true so that the test also fails when the hook is not called at all.
  bool declared = true;
  KeptTaskConv::afterDeclarations() = [&](CTaskConv& converter) {
    declared = converter.TaskTables().declarations.Find("STAT") != nullptr;
  };
  compile(source(proc("Lib")));
  EXPECT_EQ(importErrors(), std::vector<uint32_t>{10071});
  EXPECT_FALSE(declared);
}

TEST_F(LibraryImport, ALineThatWouldPassTheTableIsRefused) {
  // 61 cells, and a type string longer than a line may hold.
  library("Lib", std::string(61, '0') + " 61  0");
  const Compiled& kept = compile(source(proc("Lib")));
  EXPECT_EQ(importErrors(), std::vector<uint32_t>{10071});
  // Nothing of the line is taken over, not even the cells that would have fitted.
  EXPECT_EQ(kept.image.localTableLength, 0u);
}

TEST_F(LibraryImport, TheExportsBecomeStatementsAndFunctionsAtTheirAddresses) {
  // The two numbers before the "1 c" or "12c" part are the low and high byte of the entry: 4 and 1
  // give 0x0104. A function line has one more number in front of them, here 2. The bracket in
  // "FN(" is not part of the name that is looked up, and the third line is passed over without a
  // report.
  library("Lib", "0 1  0", "P STAT 4 1 c 0 0\r\nF FN( 2 4 1 12c 0 0\r\n; another line\r\n");
  int32_t statement = -1, function = -1;
  KeptTaskConv::afterDeclarations() = [&](CTaskConv& converter) {
    // The cast gives null both for a missing name and for a symbol of another kind, so in either
    // case the -1 stays and the check below fails.
    if (auto* s = dynamic_cast<vekl::CUserStatSymbol*>(converter.TaskTables().declarations.Find("STAT")))
      statement = s->entry;
    if (auto* f = dynamic_cast<vekl::CUserFuncSymbol*>(converter.TaskTables().declarations.Find("FN")))
      function = f->entry;
  };
  compile(source(proc("Lib")));
  EXPECT_TRUE(importErrors().empty());
  EXPECT_EQ(statement, 0x0104);
  EXPECT_EQ(function, 0x0104);
}

TEST_F(LibraryImport, TheLibrarysInitialValuesReplaceTheZeroValues) {
  // The length 4 is needed because the bytes contain a zero, at which a plain literal would end.
  // Without these values the table would hold C4 00 A4 00.
  library("Lib", "01 2  0", "", base64(std::string("\xC5\x00\xA4\x09", 4)));
  compile(source(proc("Lib")));
  EXPECT_EQ(table(0, 4), "C5 00 A4 09");
}

TEST_F(LibraryImport, InitialValuesLongerThanTheTableAreLeftOut) {
  // 121 bytes of 0x55 are refused as a whole. A copy cut to length would show 55 in the first four
  // bytes instead of the zero values.
  library("Lib", "01 2  0", "", base64(std::string(121, '\x55')));
  compile(source(proc("Lib")));
  EXPECT_EQ(table(0, 4), "C4 00 A4 00");
}

// The texts go into the library file as they stand, and the two numbers are what the task's record
// should hold after the import.
struct ChecksumCase {
  const char* checksum;
  const char* offset;
  uint32_t value, position;
};

class LibraryChecksums : public LibraryImport, public ::testing::WithParamInterface<ChecksumCase> {};

TEST_P(LibraryChecksums, ReachTheTaskRecord) {
  const ChecksumCase& c = GetParam();
  library("Lib", "0 1  0", "", "", checksum(c.checksum, c.offset));
  const Compiled& kept = compile(source(proc("Lib")));
  EXPECT_EQ(kept.image.libraryChecksum, c.value) << c.checksum << " " << c.offset;
  EXPECT_EQ(kept.image.libraryChecksumOffset, c.position) << c.checksum << " " << c.offset;
}

// Hex, decimal and octal are all read: 0x1F, 31 and 037 are the same value, and so are 0x0107 and
// 263. An offset must lie in the usable part of a 128 byte block: 0x0107 is position 7 of block 2,
// while 0x0100 is position 0 and 0x017C is position 124. 0x8007 has position 7 again but falls in
// block 256. A refused offset clears the checksum as well.
INSTANTIATE_TEST_SUITE_P(Parameters, LibraryChecksums,
                         ::testing::Values(ChecksumCase{"0x1F", "0x0107", 31, 0x107},
                                           ChecksumCase{"31", "0x0107", 31, 0x107},
                                           ChecksumCase{"037", "263", 31, 0x107}, ChecksumCase{"0x1F", "0x0100", 0, 0},
                                           ChecksumCase{"0x1F", "0x017C", 0, 0}, ChecksumCase{"0x1F", "0x8007", 0, 0}),
                         [](const auto& param) { return "case" + std::to_string(param.index); });

TEST_F(LibraryImport, OneLibraryNamedTwiceIsReadOnce) {
  library("Lib", "0 1  0", "P STAT 4 1 c 0 0\r\n");
  // A second reading would count as a second library and give 10527, as the next test shows for
  // two different names.
  compile(source(proc("Lib Lib")));
  EXPECT_TRUE(importErrors().empty());
}

TEST_F(LibraryImport, ASecondLibraryIsRefused) {
  library("Lib", "0 1  0", "P STAT 4 1 c 0 0\r\n");
  library("Other", "0 1  0", "P OTHER 4 1 c 0 0\r\n");
  compile(source(proc("Lib Other")));
  EXPECT_EQ(importErrors(), std::vector<uint32_t>{10527});
}

TEST_F(LibraryImport, AProcSectionAfterTheLocalsIsReportedAndStillImports) {
  library("Lib", "0 1  0", "P STAT 4 1 c 0 0\r\n");
  // Starts as false, the opposite of the refusal test, because here the export must be found
  // although 10072 is reported.
  bool declared = false;
  KeptTaskConv::afterDeclarations() = [&](CTaskConv& converter) {
    declared = converter.TaskTables().declarations.Find("STAT") != nullptr;
  };
  compile(source("{ Locals\r\n  L a\r\n}\r\n" + proc("Lib")));
  EXPECT_EQ(importErrors(), std::vector<uint32_t>{10072});
  EXPECT_TRUE(declared);
}

TEST_F(LibraryImport, ALibraryCannotImportAnother) {
  library("Lib", "0 1  0", "P STAT 4 1 c 0 0\r\n");
  compile(source(proc("Lib"), "Ln = Proc\r\n"));
  EXPECT_EQ(importErrors(), std::vector<uint32_t>{10073});
}

}  // namespace

namespace {

/// A procedure library compiled by the converter and a task that imports it, in one run.
class LibraryRoundTrip : public LibraryImport {
 protected:
  // The switch text is set before the profile is added with its file. The reference from
  // CreateJobProfile belongs to this method and is given back at the end.
  void addJob(const std::string& file, const std::string& switches) {
    IJob* prototype = nullptr;
    EXPECT_EQ(session->CreateJobProfile(&prototype), VEK_S_OK);
    EXPECT_EQ(static_cast<CJobProfile*>(prototype)->SetSwitchText(switches), VEK_S_OK);
    session.add(file, prototype);
    prototype->Release();
  }
  // The library's job has to come first, because the task's import reads the Lib.lib which that
  // job writes. The switches apply to the task alone, so the library is compiled but not loaded.
  // The result is the record of the last compile, the task's.
  Compiled& run(const std::string& taskSwitches) {
    writeFile(inModule("Lib.tse"), source("{ Locals\r\n  L a = 1\r\n  I n = 5\r\n}\r\n", "Ln = Proc\r\n",
                                          "DefStat Pump\r\nn = n + 1\r\nEndStat\r\n"));
    writeFile(inModule("Demo.tse"), source(proc("Lib"), head(), "Pump\r\n"));
    addJob("Mod:Lib.tse", "/C");
    addJob("Mod:Demo.tse", taskSwitches);
    session->DoJobs();
    return lastCompiled();
  }
  /// The value of a parameter line of the library file.
  std::string libraryParameter(const std::string& key) const {
    const std::string text = readFile(inModule("Lib.lib"));
    // The equals sign belongs to the search, so "Checksum" does not stop at the "ChecksumOffset"
    // line. A missing key gives an empty text, on which std::stoul in the callers throws and so
    // fails the test.
    const size_t at = text.find(key + "=");
    if (at == std::string::npos) return "";
    return text.substr(at + key.size() + 1, text.find("\r\n", at) - at - key.size() - 1);
  }
};

TEST_F(LibraryRoundTrip, ALibraryTheConverterWroteImportsBackWithItsCellsAndChecksum) {
  int32_t entry = -1;
  KeptTaskConv::afterDeclarations() = [&](CTaskConv& converter) {
    // The hook runs for both jobs, and the library knows Pump as its own statement. Leaving the
    // library out makes sure that the entry comes from the import.
    if (!converter.image().library)
      if (auto* s = dynamic_cast<vekl::CUserStatSymbol*>(converter.TaskTables().declarations.Find("Pump")))
        entry = s->entry;
  };
  const Compiled& kept = run("/C");
  EXPECT_TRUE(importErrors().empty());
  EXPECT_FALSE(kept.image.error);
  EXPECT_EQ(kept.image.localTableLength, 6u);
  // The first two bytes are a with its value 1, the other four are n with 5 in its low byte. Both
  // are the library's initial values, brought over through its file.
  EXPECT_EQ(table(0, 6), "C5 00 8C 05 00 00");
  EXPECT_GE(entry, 0);
  EXPECT_EQ(kept.image.libraryChecksum, uint32_t(std::stoul(libraryParameter("Checksum"), nullptr, 0)));
  EXPECT_EQ(kept.image.libraryChecksumOffset, uint32_t(std::stoul(libraryParameter("ChecksumOffset"), nullptr, 0)));
  // An import without a usable checksum leaves 0 here, so equality alone would not prove that one
  // was taken over.
  EXPECT_NE(kept.image.libraryChecksumOffset, 0u);
}

TEST_F(LibraryRoundTrip, AControllerWithoutTheLibraryRefusesTheTask) {
  // The status answer lacks bit 0x80 for whichever task is asked, so library 255 counts as absent.
  // The refusal names the importing task, 3, and not the library.
  handlers[22] = [](const auto&) { return Answer{0, 0, {0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0}}; };
  run("/C /L");
  const std::vector<std::string> requests = sent();
  EXPECT_NE(std::find(requests.begin(), requests.end(), "[1,2,22,255]"), requests.end());
  EXPECT_TRUE(reportedText(ReplaceText(GetCatalogueMessage(19012), "@TLn", "3")));
}

TEST_F(LibraryRoundTrip, AControllerWithAnotherLibraryRefusesTheTask) {
  // Bit 0x80 is set for task 255 alone, so the library is found and the check goes on to its
  // checksum. The size is tested first because r[3] is the task number in the request.
  handlers[22] = [](const auto& r) {
    return Answer{0, 0, {uint8_t(r.size() > 3 && r[3] == 255 ? 0xC0 : 0x40), 0, 0, 0, 0, 0, 0, 0, 0, 0}};
  };
  // Each block read back is filled with 0xEE, so the four bytes at the checksum's place do not
  // match the sum in the task's record.
  handlers[13] = [](const auto&) { return Answer{0, 0, std::vector<uint8_t>(120, 0xEE)}; };
  const Compiled& kept = run("/C /L");
  // The offset counts in blocks of 128 bytes, so offset 0x107, for example, would be looked up in
  // block 2.
  const std::string block = "[1,2,13,255," + std::to_string(kept.image.libraryChecksumOffset / 128) + "]";
  const std::vector<std::string> requests = sent();
  EXPECT_NE(std::find(requests.begin(), requests.end(), block), requests.end()) << block;
  EXPECT_TRUE(reportedText(ReplaceText(GetCatalogueMessage(19014), "@TLn", "3")));
}

}  // namespace
