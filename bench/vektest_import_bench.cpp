// VEKtest's import of a value table of 2500 records of two columns into a document's grid (5000
// rows of read commands), beside reading the same file with VEKintpOpenReadBPacFile and walking
// its records alone, as a program reading the table itself would. The ratio of the times
// (import / reading) is printed after the table. Run with:
//   build/default/bin/vek-isolate build/default/bin/vektest_import_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process.h"
#include "ratio_reporter.h"
#include "vekglib/intp_vekl.h"
#include "vektest/grid.h"
#include "vektest/import.h"
#include "vektest/module1.h"

namespace {

constexpr int kRecords = 2500;
constexpr int kRows = 2 * kRecords;

/// The value table in a folder of its own, which goes with it.
struct TableFile {
  std::filesystem::path folder, path;
  TableFile() {
    folder = std::filesystem::temp_directory_path() /
             ("vektest-import-" + std::to_string(vek::platform::currentProcessId()));
    std::filesystem::create_directories(folder);
    path = folder / "Table.Dpe";
    std::string text =
        "{ BPac\r\n  Ln = 21\r\n  Def_X = 5\r\n}\r\n{ Values\r\n        ( No     :I Flow     :X Mode     )\r\n";
    for (int r = 0; r < kRecords; ++r) {
      std::string line = (r % 10 ? std::string() : "Pump" + std::to_string(r));
      line.resize(10, ' ');
      line += "#" + std::to_string(r);
      line.resize(19, ' ');
      std::string flow = std::to_string(r % 1000);
      flow.resize(10, ' ');
      line += flow + (r % 3 ? "1" : "*") + " ; record " + std::to_string(r) + "\r\n";
      text += line;
    }
    std::ofstream(path, std::ios::binary) << text << "}\r\n";
  }
  ~TableFile() { std::filesystem::remove_all(folder); }
};

TableFile& table() {
  static TableFile t;
  return t;
}

void ImportValueTable(benchmark::State& state) {
  using namespace vek::vektest;
  const std::u16string path = Utf16(table().path.string());
  MemoryGrid grid;
  for (auto _ : state) {
    Import::ImportValueTable(grid, path, kRows);
    benchmark::DoNotOptimize(grid.MaxRows());
  }
  if (grid.MaxRows() != kRows || grid.Text(ColVariable, kRows) != u"Records(2499).Mode")
    state.SkipWithError("the table does not import");
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(ImportValueTable)->Unit(benchmark::kMillisecond);

// The reference: the same file read by the library and its records' attributes walked.
void ReadAndWalkRecords(benchmark::State& state) {
  const std::string path = table().path.string();
  size_t characters = 0;
  for (auto _ : state) {
    VEKINTPHANDLE file = nullptr;
    uint32_t status = 0;
    if (!VEKintpOpenReadBPacFile(path.c_str(), &file, 0x3C00, &status, "bench")) state.SkipWithError("not read");
    VEKINTPPOS position = nullptr;
    VEKINTPHANDLE values = VEKintpGetVEKLSectionByName(file, "Values", &position, 0x80000000u);
    VEKINTPPOS at = nullptr;
    while (VEKINTPOBJECT record = VEKintpGetNextIntpObject(values, &at))
      for (uint16_t a = 0; a < VEKintpGetIntpObjectSize(record); ++a)
        characters += std::char_traits<char>::length(VEKintpGetAttributeByNum(record, a));
    VEKintpDeleteIntpHandle(&file);
  }
  benchmark::DoNotOptimize(characters);
  state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
}
BENCHMARK(ReadAndWalkRecords)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  table();
  return vek::bench::runWithRatios(argc, argv, {{"ImportValueTable", "ReadAndWalkRecords"}});
}
