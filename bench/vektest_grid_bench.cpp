// Opening a 5000-row VEKtest document into a document grid on a Qt table (reading the file,
// filling the cells, evaluating every line), beside filling a plain QTableWidget with the same
// cells.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "toolcommon/wrappers.h"
#include "vektest/document.h"
#include "vektest/ui/spread.h"
#include "vektest/vte_file.h"

namespace {

constexpr int kRows = 5000;

// Widgets need the application object, so both benchmarks call this first. argc and argv are
// static because QApplication keeps referring to them, and a platform already set in the
// environment is respected.
QApplication& app() {
  static int argc = 1;
  static char name[] = "vektest_grid_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

struct Row {
  std::string command, pla, ela, file, variable, value, description;
};

std::vector<Row> rows() {
  std::vector<Row> out;
  // Counting from 0, row 7 is an RXV with file 5, variable 7 and no value; even rows are SIV with
  // the row number as value.
  for (int i = 0; i < kRows; ++i)
    out.push_back({i % 2 ? "RXV" : "SIV", "1", "2", std::to_string(3 + i % 5), std::to_string(i % 200),
                   i % 2 ? "" : std::to_string(i), "line " + std::to_string(i)});
  return out;
}

std::string documentFile() {
  static const std::string path = [] {
    const std::string p = (std::filesystem::temp_directory_path() / "vektest_grid_bench.Vte").string();
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    // Eight tab-separated fields per line, with the command fourth. The stream closes when the
    // lambda returns, so the file is complete before it is read.
    for (const Row& r : rows())
      out << "0\t" << r.pla << '\t' << r.ela << '\t' << r.command << '\t' << r.file << '\t' << r.variable << '\t'
          << r.value << '\t' << r.description << "\r\n";
    return p;
  }();
  return path;
}

void OpenDocumentIntoGrid(benchmark::State& state) {
  app();
  // Writes the file on first use, before the timing starts.
  const std::u16string path = vek::toolcommon::fromAnsi(documentFile());
  for (auto _ : state) {
    auto* table = new QTableWidget;
    vek::vektest::frmDocument document(std::make_unique<vek::vektest::SpreadGrid>(table));
    if (!vek::vektest::ReadVteFile(document, path)) state.SkipWithError("the document did not open");
    // The column comes first, and rows count from 1, so this is the last row.
    benchmark::DoNotOptimize(document.vaSpread1().Text(4, kRows));
    vek::vektest::CloseVteFile(document);
    delete table;
  }
}
BENCHMARK(OpenDocumentIntoGrid)->Unit(benchmark::kMillisecond);

void PlainTableFill(benchmark::State& state) {
  app();
  const std::vector<Row> cells = rows();
  for (auto _ : state) {
    QTableWidget table(kRows, 10);
    // Keeps the table from repainting while the 30000 items go in.
    table.setUpdatesEnabled(false);
    int row = 0;
    for (const Row& r : cells) {
      // pla and ela are separate fields in the file and one cell in the table, here 1:2.
      const std::string module = r.pla + ":" + r.ela;
      for (const auto& [col, text] :
           {std::pair{1, &r.command}, {2, &module}, {3, &r.file}, {4, &r.variable}, {5, &r.value}, {6, &r.description}})
        table.setItem(row, col, new QTableWidgetItem(QString::fromStdString(*text)));
      ++row;
    }
    table.setUpdatesEnabled(true);
    // Rows count from 0 here, unlike in the document grid.
    benchmark::DoNotOptimize(table.item(kRows - 1, 3));
  }
}
BENCHMARK(PlainTableFill)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return vek::bench::runWithRatios(argc, argv, {{"OpenDocumentIntoGrid", "PlainTableFill"}});
}
