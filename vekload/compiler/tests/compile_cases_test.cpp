// The compiler's test cases in their text form (tests/cases/*.vcase): every case compiled
// through the harness, its tree, diagnostics, result and, where given, code compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/harness/case_file.h"

using namespace vek::vekl::test;

namespace {

std::vector<CompileCase> allCases() {
  std::vector<CompileCase> cases;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(VEKL_CASES_DIR))
    if (entry.path().extension() == ".vcase") files.push_back(entry.path());
  // The directory iterator gives no fixed order, and caseName puts the index into the test name,
  // so sorting keeps names and order the same between machines.
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    auto read = ReadCaseText(text.str(), path.filename().string(), error);
    // The error text is the only sign of failure, since a file holding nothing but notes also
    // gives an empty list.
    if (!error.empty()) {
      // The source stays empty on purpose: the first assertion of CompileAsExpected then fails and
      // prints this name with the reader's message.
      CompileCase broken;
      broken.file = path.filename().string();
      broken.name = "unreadable: " + error;
      cases.push_back(broken);
      continue;
    }
    cases.insert(cases.end(), read.begin(), read.end());
  }
  return cases;
}

}  // namespace

namespace vek::vekl::test {
// Failures name the case, not its bytes.
void PrintTo(const CompileCase& c, std::ostream* out) { *out << c.file << ':' << c.line << ": " << c.name; }
}  // namespace vek::vekl::test

namespace {

class CompileCases : public testing::TestWithParam<CompileCase> {};

// A fresh harness for each case keeps declarations from leaking between cases. The environment has
// to be applied before Compile. The result and diagnostics are compared every time, the tree and
// code only when the case has those parts.
TEST_P(CompileCases, CompileAsExpected) {
  const CompileCase& c = GetParam();
  ASSERT_FALSE(c.source.empty()) << c.name;
  SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + ": " + c.name);
  CCompileHarness harness;
  std::string error;
  if (c.code) harness.EnableCodeGeneration(false);  // "code optimised" in the environment overrides
  ASSERT_TRUE(ApplyEnvironment(harness, c.environment, error)) << error;
  const int result = harness.Compile(c.source);
  EXPECT_EQ(result == 0 ? "accepted" : "abandoned", c.result);
  std::vector<std::string> diagnostics;
  for (const Diagnostic& d : harness.Diagnostics()) diagnostics.push_back(d.ToString());
  EXPECT_EQ(diagnostics, c.diagnostics);
  if (c.tree) {
    EXPECT_EQ(NormalListing(harness.SectionListing()), NormalListing(*c.tree));
  }
  if (c.code) {
    ASSERT_TRUE(harness.onSection) << "the case expects code, and no code generation is hooked in";
    EXPECT_EQ(harness.code, *c.code);
  }
}

// The index keeps names unique when one file holds several cases. Characters other than letters
// and digits become underscores, so the first case of "for-loop.vcase" is "0_for_loop".
std::string caseName(const testing::TestParamInfo<CompileCase>& info) {
  std::string name = std::to_string(info.index) + "_";
  for (char ch : info.param.file.substr(0, info.param.file.find('.')))
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, CompileCases, testing::ValuesIn(allCases()), caseName);

TEST(CaseFiles, ReadTheirPartsAndRefuseWhatTheyDoNotKnow) {
  std::string error;
  const auto cases = ReadCaseText(
      "# note\n== one\n-- environment\nsymbol X 1 I\n-- source\n{ m\n# kept\n}\n\n-- tree\n(section m\n {})\n"
      "-- diagnostics\nerror 2 \"Syntax error\"\n-- result\nabandoned\n== two\n-- source\n{ m }\n",
      "f.vcase", error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(cases.size(), 2u);
  EXPECT_EQ(cases[0].name, "one");
  EXPECT_EQ(cases[0].line, 2);
  EXPECT_EQ(cases[0].environment, std::vector<std::string>{"symbol X 1 I"});
  EXPECT_EQ(cases[0].source, "{ m\n# kept\n}");
  EXPECT_EQ(NormalListing(*cases[0].tree), "(section m{})");
  EXPECT_EQ(cases[0].diagnostics, std::vector<std::string>{"error 2 \"Syntax error\""});
  EXPECT_EQ(cases[0].result, "abandoned");
  EXPECT_EQ(cases[1].result, "accepted");
  EXPECT_FALSE(cases[1].tree.has_value());

  // Each text breaks one rule. The number in the message is the offending line, except for a
  // missing source, which is reported at the case's heading.
  const struct {
    const char* text;
    const char* error;
  } broken[] = {
      {"-- source\n{ m }\n", "f.vcase:1: a part before the first case"},
      {"== a\n-- listing\n", "f.vcase:2: unknown part \"listing\""},
      {"== a\n-- source\n{ m }\n-- result\nmaybe\n", "f.vcase:5: a result is accepted or abandoned"},
      {"== a\n-- tree\n(x)\n", "f.vcase:1: the case \"a\" has no source"},
      {"== a\nstray\n", "f.vcase:2: text outside a part"},
  };
  for (const auto& b : broken) {
    std::string why;
    EXPECT_TRUE(ReadCaseText(b.text, "f.vcase", why).empty()) << b.text;
    EXPECT_EQ(why, b.error);
  }

  // The second symbol line has a valid flag but an unknown type letter, so both checks of that
  // keyword are exercised.
  CCompileHarness harness;
  for (const char* line : {"symbol A 2 I", "symbol A 0 Q", "colour red", "lineinfo maybe"})
    EXPECT_FALSE(ApplyEnvironment(harness, {line}, error)) << line;
  EXPECT_TRUE(ApplyEnvironment(harness, {"symbol Show 0 101", "lineinfo on", "library off"}, error)) << error;
  EXPECT_TRUE(harness.LineInformation());
}

}  // namespace
