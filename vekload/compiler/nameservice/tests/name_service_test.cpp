// The address functions compiled against the real name service, registered on the readers'
// test project: names of project variables become their addresses, indexes their strides.
#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/compile_harness.h"
#include "vekl/name_service_lookup.h"
#include "vekl/symbols.h"
#include "veknam/veknam.h"

using namespace vek::vekl;
using namespace vek::vekl::test;

namespace {

/// The compile harness with the name service as its name resolution.
class CNameServiceHarness : public CCompileHarness {
 public:
  explicit CNameServiceHarness(VEKnameClient* client) : lookup_(client) {}
  bool ResolveAddressKeyword(const std::string& name, const std::vector<int32_t>& indexPositions,
                             CVariableResolution& out) override {
    return ResolveVariableAddress(lookup_, name, indexPositions, out);
  }

 private:
  CNameServiceLookup lookup_;
};

/// A client of a copy of the readers' test project, with Ahu1 (PLA 10, ELA 1) as the current
/// module; its VPac Values (load number 20) holds L Pumpe at cell 0 and I Temp(0..2) from cell 1.
class NameService : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* root = std::getenv("VEK_TEST_ROOT");  // the test's own folder when isolated
    folder_ = std::string(root ? root : testing::TempDir().c_str()) + "/veklnames_project";
    std::filesystem::remove_all(folder_);
    std::filesystem::copy(VEKNAM_PROJECT, folder_, std::filesystem::copy_options::recursive);
    ASSERT_EQ(VEKnameRegClient(folder_.c_str(), &client_, 0, nullptr, VEKNAME_NO_PROMPT), -1);
    ASSERT_EQ(VEKnameSetDefModule(client_, "Ahu1", VEKNAME_NO_PROMPT), -1);
  }
  void TearDown() override {
    VEKnameUnRegClient(&client_);
    std::filesystem::remove_all(folder_);
  }
  std::string folder_;
  VEKnameClient* client_ = nullptr;
};

TEST_F(NameService, ResolvesTheNamesOfTheAddressFunctions) {
  CNameServiceHarness h(client_);
  h.DeclareSymbol([] { return NewLocalVariable("a", kTypeX, false, 1); });
  h.DeclareSymbol([] { return NewLocalVariable("k", kTypeX, false, 2); });
  h.DeclareSymbol([] { return NewLocalVariable("n", kTypeI, false, 3); });
  h.EnableCodeGeneration(false);
  h.Compile(
      "{ main\n"
      "a = ProjVarPLA(Ahu1.Values.Pumpe)\n"
      "a = ProjVarELA(Ahu1.Values.Pumpe)\n"
      "a = ProjVarLn(Ahu1.Values.Pumpe)\n"
      "a = ProjVarAddrL(Ahu1.Values.Temp(2))\n"
      "n = ProjVarAddr(Ahu1.Values.Temp(k))\n"
      "n = ModVar(Values.Temp(1))\n"
      "a = ProjVarLn(Nowhere.Values.Pumpe)\n"
      "}");
  std::vector<std::string> reports;
  for (const Diagnostic& d : h.Diagnostics()) reports.push_back(d.ToString());
  EXPECT_EQ(reports, std::vector<std::string>{"error 8 10531 @func=ProjVarLn"});
  EXPECT_EQ(h.code,
            "NOOP\n"
            "PUSH 1b 0A\nXPOP 7C 01\n"  // PLA 10
            "PUSH 1b 01\nXPOP 7C 01\n"  // ELA 1
            "PUSH 1b 14\nXPOP 7C 01\n"  // load number 20
            "PUSH 1b 05\nXPOP 7C 01\n"  // Temp(2): cell 1 + 2 x 2
            // Temp(k): 1 + 2k, moved to the next page when an element would straddle one
            "XPUSH 7C 02\nICVX\nPUSH 2b 02 00\nI*\nPUSH 2b 01 00\nI+\n"
            "DUP 2b\nPUSH 2b 3B 00\nICMP >=\nJZ 00 00\nPUSH 2b 01 00\nI+\nIPOP 7C 03\n"
            // ModVar of the current module's Temp(1): an integer of VPac 20 at cell 3
            "IPUSH BC 14 03\nIPOP 7C 03\n"
            "XPOP 7C 01\n"
            "END of TSK\n");
}

}  // namespace
