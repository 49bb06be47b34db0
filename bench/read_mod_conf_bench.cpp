// Read Module Configuration's read pass over 713 entries (each name resolved through the name
// service in the module project, read with the typed request, compared with the document)
// through VEKcom32 to the simulated Halda controller on a pty, beside 713 bare requests of the
// same variables at addresses resolved beforehand, as a tool that knows its addresses would send
// them:
//   VEK_TEST_PRODUCT_DIR=$PWD/build/default/product build/default/bin/vek-isolate
//       build/default/bin/read_mod_conf_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "haldacomm/com_sub.h"
#include "haldacomm/mod_proj.h"
#include "haldacomm/read_mod_conf.h"
#include "haldacomm/vekapt_sub.h"
#include "ratio_reporter.h"
#include "testkit/line_simulator.h"
#include "toolcommon/vekcom.h"
#include "toolcommon/wrappers.h"
#include "vekglib/loops.h"

namespace {

using namespace vek::halda;
namespace V = vek::toolcommon::VEKCOM;

std::string translated(const char16_t* path) {
  return vek::toolcommon::toAnsi(vek::toolcommon::VEKlibDLL::TransVirtDrive(path, 0));
}

/// The shipped program library under "ALib:\Halda", the model folder "Rc1".
class LibraryCore : public ModProjCore {
 public:
  std::string GetLibRootPath() override { return translated(u"ALib:\\Halda"); }
  std::string GetProgramLibFolder() override { return translated(u"ALib:\\Halda\\Rc1"); }
  bool IsVekMode() override { return false; }
  // Parameter defaults are discarded, so nothing outside the reads themselves is written by this
  // core.
  void SetParamDefault(int, int16_t) override {}
};

/// A tool that agrees and shows nothing.
class QuietHost : public ReadModConfHost {
 public:
  std::string GetText(int number) override { return std::to_string(number); }
  bool Callback(int16_t, const std::string&) override { return true; }
  bool EditorReadOnly() override { return true; }
  void SetEditEnabled(bool) override {}
  void SetModified() override {}
  std::string GetSetting(const std::string&, const std::string&, const std::string& def) override { return def; }
  void SetSetting(const std::string&, const std::string&, const std::string&) override {}
  void ShowMessage(const std::string& text) override { errors.push_back(text); }
  void WaitPointer(bool) override {}
  // Filled by ShowMessage and not cleared between passes: after one message every later passOnce()
  // returns false.
  std::vector<std::string> errors;
};

/// The variables of the controller's segment 20 below its 256 cells, with their types.
struct Variable {
  std::string name;
  char type;
};

// Reads the tab-separated table and keeps the VPac rows of segment 20 whose cell number is under
// 250, so 249 stays and 250 goes. A table that cannot be opened gives an empty list, which the
// constructor of Setup takes as a reason to stop.
std::vector<Variable> variables() {
  std::vector<Variable> out;
  std::ifstream table(VEK_HALDA_LIBRARY_TABLE);
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      f.push_back(line.substr(start, tab - start));
    // The loop pushes only fields that end in a tab; the piece after the last tab is added here.
    // Four tabs thus give five fields, the least that the next check accepts.
    f.push_back(line.substr(start));
    // The size check has to come first, since the code below indexes up to f[4]. Names with a
    // parenthesis are passed over.
    if (f.size() < 5 || f[0].find('(') != std::string::npos || f[0] == "HaldaRoomTemp") continue;
    // std::stoi throws on text that is no number, but the tests before it shield the fourth column
    // of other kinds of row.
    if (f[1] == "VPac" && f[2] == "20" && std::stoi(f[3]) < 250) out.push_back({f[0], f[4][0]});
  }
  return out;
}

// Starts the simulator, writes the settings that lead to it, and prepares the same variables for
// both passes. Each early return in the constructor leaves ok_ false, and the benchmarks then skip
// with an error instead of measuring.
class Setup {
 public:
  Setup() {
    if (!vek::testkit::LineSimulator::available()) return;
    const char* machine = std::getenv("VEK_MACHINE_FOLDER");
    if (!machine) return;
    ::setenv("VEK_COMSERVER_IDLE", "5", 1);
    // The simulator starts before the routing file is written because that file needs its pty
    // path. Its address 12:7 is the one the project is opened with below.
    sim_ = std::make_unique<vek::testkit::LineSimulator>(
        std::vector<std::string>{"serial", "--model", "halda", "--halda-table", VEK_HALDA_LIBRARY_TABLE, "--address",
                                 "12:7", "--log", "/dev/null", "--time-limit", "900"});
    // Both streams are temporaries, closed at the end of their statements, so the settings are
    // complete on disk before the first request goes out.
    std::ofstream(std::string(machine) + "/VEKcom.ini") << "[Device]\nName=Lines\nPort=COM1\n";
    std::ofstream(std::string(machine) + "/VEKcomRouting.ini")
        << "[Routing Entry]\nDevice=Lines\nMinPLA=1\nMaxPLA=255\nAddress=" << sim_->ptyPath() << "\n";
    ModProj::SetCore(&core_);
    VEKaptSub::InitWorkFolder("HaldaProgram");
    if (!ModProj::Open("Bench.rtc", 12, 7)) return;
    const std::vector<Variable> vars = variables();
    // The loop below takes the index modulo the size of this list, so an empty one must not get
    // there.
    if (vars.empty()) return;
    sub_.Port = ComSub::VEKcomPort;
    for (int i = 0; i < ReadModConfSub::kMaxEntries; ++i) {
      // The list is repeated until all entries are filled: with 200 variables, entry 200 would
      // take variable 0 again and entry 712 variable 112.
      const Variable& v = vars[size_t(i) % vars.size()];
      sub_.AddParam(int16_t(i), 3, v.name, "0", "0", {}, ModProj::QualifiedName(v.name), 0);
      int32_t pla = 0, ela = 0, ln = 0, addr = 0, type = 0, kind = 0;
      // Names are resolved here, outside the timed loops, so the bare pass carries no lookup cost.
      // One name that does not resolve ends the setup.
      if (!ModProj::NameToAddr(v.name, pla, ela, ln, addr, type, kind)) return;
      bare_.push_back({int16_t(pla), int16_t(ela), int16_t(ln), addr, int16_t(type), int16_t(kind)});
    }
    // One untimed run of each pass proves that the whole path works and keeps first-request costs
    // out of the figures. The name-based pass is not tried when the bare one fails.
    ok_ = bareOnce() && passOnce();
  }
  // The body runs before the members are destroyed, so core_ still exists while the project
  // closes, and its pointer is withdrawn before it goes.
  ~Setup() {
    ModProj::Close();
    ModProj::SetCore(nullptr);
  }
  bool ok() const { return ok_; }

  bool passOnce() {
    sub_.ShowDlg(ModProj::ProjectDir, nullptr);
    // Taken before CloseDlg(), while the state still belongs to this pass.
    const bool done = sub_.GetState() != ReadModConfSub::State::Refused && host_.errors.empty();
    // Only rows with a positive Entry are looked up; a negative number would turn into a huge
    // index in the cast.
    for (const auto& row : sub_.Rows())
      if (row.Entry > 0 && !sub_.Entries[size_t(row.Entry)].ReadOk) return false;
    sub_.CloseDlg();
    return done;
  }
  // Sends one typed read per stored address, in the order of the entries, and gives up at the
  // first that fails. The values read are dropped.
  bool bareOnce() {
    for (const VarAddress& a : bare_) {
      int32_t error = 0;
      // The request wants a page of 60 cells and the place in it: cell 249 becomes page 4, cell 9,
      // as 4 * 60 + 9 = 249.
      const auto page = int16_t(a.cell / 60), cell = int16_t(a.cell % 60);
      bool ok = false;
      // The data type picks the call, because each writes into a variable of its own type.
      // Whatever is not 1, 2 or 3 is read as a real.
      if (a.dataType == 1) {
        bool l = false;
        ok = V::ReadCellL(sub_.Port, a.pla, a.ela, a.segment, page, cell, l, 0x80000000u, error, u"");
      } else if (a.dataType == 2) {
        uint8_t x = 0;
        ok = V::ReadCellX(sub_.Port, a.pla, a.ela, a.segment, page, cell, x, 0x80000000u, error, u"");
      } else if (a.dataType == 3) {
        int16_t n = 0;
        ok = V::ReadCellI(sub_.Port, a.pla, a.ela, a.segment, page, cell, n, 0x80000000u, error, u"");
      } else {
        float r = 0;
        ok = V::ReadCellR(sub_.Port, a.pla, a.ela, a.segment, page, cell, r, 0x80000000u, error, u"");
      }
      if (!ok) return false;
      VEKlibDoMsgQueue();
    }
    return true;
  }

 private:
  // Declared first and so destroyed last: the simulator outlives sub_.
  std::unique_ptr<vek::testkit::LineSimulator> sim_;
  LibraryCore core_;
  QuietHost host_;
  // Built with a reference to host_, which therefore has to be declared before it.
  ReadModConfSub sub_{host_, LibraryReadModConfLine()};
  std::vector<VarAddress> bare_;
  bool ok_ = false;
};

// Points to the Setup in main(), set before the benchmarks run.
Setup* g_setup = nullptr;

void ReadPassOf713Entries(benchmark::State& state) {
  if (!g_setup->ok()) return state.SkipWithError("no simulator, server or library (VEK_TEST_PRODUCT_DIR?)");
  for (auto _ : state)
    if (!g_setup->passOnce()) state.SkipWithError("a read failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * ReadModConfSub::kMaxEntries);
}

void BareRequestsOfTheSameVariables(benchmark::State& state) {
  if (!g_setup->ok()) return state.SkipWithError("no simulator, server or library (VEK_TEST_PRODUCT_DIR?)");
  for (auto _ : state)
    if (!g_setup->bareOnce()) state.SkipWithError("a request failed");
  state.SetItemsProcessed(int64_t(state.iterations()) * ReadModConfSub::kMaxEntries);
}

// Wall time is measured because the work is done largely in other processes, whose CPU time would
// not be counted here. The fixed count and the real time both become part of the benchmark's name.
BENCHMARK(ReadPassOf713Entries)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BareRequestsOfTheSameVariables)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Created only after the arguments are accepted, so a mistyped option starts no simulator.
  Setup setup;
  g_setup = &setup;
  vek::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // These names must match the registered ones with their suffixes; a changed Iterations() has to
  // be changed here too.
  reporter.printRatio("ReadPassOf713Entries/iterations:2/real_time",
                      "BareRequestsOfTheSameVariables/iterations:2/real_time");
  benchmark::Shutdown();
  return 0;
}
