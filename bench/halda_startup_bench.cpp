// HaldaTool's start-up on the demo document up to the shown window (the tool's settings, the
// catalogue and the model, the eight views, the document through the shared editor), beside
// reading the same document with the profile reader alone.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "haldaprogram/form_main.h"
#include "haldaprogram/halda_program.h"
#include "haldaprogram/program_dialogs.h"
#include "ratio_reporter.h"
#include "vekglib/intp_api.h"
#include "vekglib/message_box.h"
#include "vekglib/vekfile.h"

namespace {

/// Answers every box without showing it.
struct SilentBoxes : vek::MessageBoxProvider {
  int show(const vek::MessageBoxRequest& request) override { return vek::defaultAnswer(request.type); }
};

QApplication& app() {
  static int argc = 1;
  static char name[] = "halda_startup_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

/// The demo document copied into the run's own folder.
const std::string& document() {
  static const std::string path = [] {
    const char* root = std::getenv("VEK_TEST_ROOT");
    const std::string p = std::string(root ? root : "/tmp") + "/Office.rtc";
    std::ifstream in(VEK_HALDA_DEMO_DOCUMENT, std::ios::binary);
    std::ofstream(p, std::ios::binary) << in.rdbuf();
    return p;
  }();
  return path;
}

void HaldaStartupToShownWindow(benchmark::State& state) {
  app();
  SilentBoxes boxes;
  vek::MessageBoxProvider* previous = vek::setMessageBoxProvider(&boxes);
  for (auto _ : state) {
    vek::halda::HaldaProgram program("\"" + document() + "\"");
    if (!program.Window().Load()) {
      state.SkipWithError("the start-up ended the program");
      break;
    }
    program.Window().ShowLoaded();
    QApplication::processEvents();
    benchmark::DoNotOptimize(program.Window().isVisible());
    state.PauseTiming();
    program.Window().hide();
    state.ResumeTiming();
  }
  vek::setMessageBoxProvider(previous);
}
BENCHMARK(HaldaStartupToShownWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

void ProfileReaderAlone(benchmark::State& state) {
  for (auto _ : state) {
    VEKFILE file = nullptr;
    uint32_t error = 0;
    if (VEKfileOpenReadOnly(document().c_str(), &file, 0x2000000u, &error, nullptr) != VEK_TRUE) {
      state.SkipWithError("the document cannot be opened");
      break;
    }
    VEKINTPHANDLE profile = nullptr;
    uint32_t status = 0;
    VEKintpReadProfileFile(file, &profile, nullptr, 0, &status, document().c_str());
    benchmark::DoNotOptimize(profile);
    VEKintpDeleteIntpHandle(&profile);
    VEKfileClose(&file);
  }
}
BENCHMARK(ProfileReaderAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vek::bench::runWithRatios(argc, argv, {{"HaldaStartupToShownWindow/iterations:3", "ProfileReaderAlone"}});
}
