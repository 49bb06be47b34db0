// RouteTool's routing file of 1000 entries: opened (with its lock and the channel file's
// channels) and saved (written whole, locked again and announced to the server) by the tool's
// model, beside reading the same file into a profile and writing it back with the profile API
// alone. Run it on a machine of its own: vek-isolate build/default/bin/routing_file_bench.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ratio_reporter.h"
#include "routetool/route_tool.h"
#include "toolcommon/wrappers.h"
#include "vekglib/host_path.h"
#include "vekglib/intp_api.h"
#include "vekglib/message_box.h"

using namespace vek;
using namespace vek::toolcommon::editor;

namespace {

constexpr int kEntries = 1000;

struct SilentBoxes : MessageBoxProvider {
  int show(const MessageBoxRequest& request) override { return defaultAnswer(request.type); }
};

std::string hostPath(const std::u16string& path) {
  return files::toHostPath(toolcommon::toAnsi(toolcommon::VEKlibDLL::TransVirtDrive(path, 0x80000000u)));
}

/// The machine's channel file and a routing file of 1000 entries, as RouteTool writes them.
struct Files {
  std::string channels = hostPath(u"AllLocalUsers:\\VEKcom.Ini");
  std::string routes = hostPath(u"AllLocalUsers:\\VEKcomRouting.Ini");
  Files() {
    std::filesystem::create_directories(std::filesystem::path(routes).parent_path());
    std::ofstream(channels, std::ios::binary)
        << "[VEKcom]\r\nDefault = \"Sim\"\r\nAutoCheck = \"5\"\r\n\r\n[Device]\r\nName = \"Sim\"\r\nType = "
           "\"*WinPort\"\r\nPort = \"COM5\"\r\n\r\n";
    std::ofstream out(routes, std::ios::binary);
    for (int i = 0; i < kEntries; ++i)
      out << "[Routing Entry]\r\nMinPLA = \"" << (i % 255) + 1 << "\"\r\nMinELA = \"" << i / 255
          << "\"\r\nDevice = \"Sim\"\r\nAddress = \"COM" << i % 12 + 1 << "\"\r\nDescription = \"Entry " << i
          << "\"\r\n\r\n";
  }
};

void RouteToolOpenAndSave1000(benchmark::State& state) {
  Files files;
  SilentBoxes boxes;
  MessageBoxProvider* previous = setMessageBoxProvider(&boxes);
  {
    HeadlessView view;
    routetool::RouteTool tool;
    Editor editor{tool, view};
    editor.FormLoad();
    for (auto _ : state) {
      bool readOnly = false;
      if (!tool.OpenRoutingFile(u"AllLocalUsers:\\", readOnly) || editor.ObjectCount != kEntries)
        state.SkipWithError("the routing file did not open whole");
      if (!tool.SaveRoutingFile(u"AllLocalUsers:\\")) state.SkipWithError("the routing file was not saved");
    }
    tool.ReleaseFile();
  }
  setMessageBoxProvider(previous);
}
BENCHMARK(RouteToolOpenAndSave1000)->Unit(benchmark::kMillisecond);

void ProfileApiReadAndWrite1000(benchmark::State& state) {
  Files files;
  for (auto _ : state) {
    VEKINTPHANDLE profile = nullptr;
    uint32_t status = 0;
    VEKintpOpenReadProfileFile(files.routes.c_str(), &profile, nullptr, 0, &status, nullptr);
    if (!profile) state.SkipWithError("the routing file did not read");
    if (!VEKintpWriteToFile(profile, files.routes.c_str(), 0, &status, nullptr)) state.SkipWithError("not written");
    VEKintpDeleteIntpHandle(&profile);
  }
}
BENCHMARK(ProfileApiReadAndWrite1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vek::bench::runWithRatios(argc, argv, {{"RouteToolOpenAndSave1000", "ProfileApiReadAndWrite1000"}});
}
