// Reading controller-language files of about 1 MB: a task source (its head, data packages,
// locals and constants, and a code section that is skipped) and a BPac table of 20 000 rows,
// beside the profile reader on a profile of the same size and the floor of splitting the same
// file into lines with the file layer's block reads. The speed of each reader in MB/s and its
// ratio to the profile reader are printed after the table. Run with:
//   build/default/bin/vek-isolate build/default/bin/project_files_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "files/text_files.h"
#include "interp/profiles/profile_intp.h"
#include "platform/process.h"
#include "ratio_reporter.h"
#include "vekglib/intp_vekl.h"
#include "vekglib/vekfile.h"

namespace {

// Bytes each generated text must reach. The builders test the size before adding a piece and
// append any closing brace afterwards, so a file ends slightly above 1,048,576 bytes.
constexpr size_t kTarget = 1 << 20;

std::string makeTask() {
  std::string text =
      "; Ventilation control\r\n{ Task\r\n  Cycle = 500 ms\r\n  TLn = 12\r\n  /Debug\r\n}\r\n"
      "{ VPac\r\n  Values Table Alarms ; data packages\r\n}\r\n";
  // The size is tested only between sections, so each one is complete with its 500 constants. A
  // section takes about 15 KB, so some 35 of them fill the first half of the file. The block
  // number in the name keeps constants distinct across sections: Limit3_7 and Limit4_7.
  for (int block = 0; text.size() < kTarget / 2; ++block) {
    text += "{ Const\r\n";
    for (int i = 0; i < 500; ++i)
      text +=
          "  I Limit" + std::to_string(block) + "_" + std::to_string(i) + " = " + std::to_string(i) + " ; limit\r\n";
    text += "}\r\n";
  }
  // The code section fills the other half, so the task reader's MB/s covers both parsed constants
  // and skipped text.
  text += "{ Code\r\n";
  while (text.size() < kTarget) text += "  IF Temp > Limit THEN Fan = 1 ; \"start the fan\"\r\n";
  return text + "}\r\n";
}

std::string makeTable() {
  std::string text =
      "{ BPac\r\n  Ln = 21\r\n}\r\n{ Values\r\n( No     :I Temp  :X Mode:R Setpoint  :L On)  ; plan\r\n\r\n";
  for (int row = 1; text.size() < kTarget; ++row) {
    char line[96];
    // The field widths make each row 45 bytes, well inside the buffer, which gives about 23,300
    // rows. Row 301, for example, holds 1 (301 % 300), 0 (301 % 7), 150.5 and 1.
    std::snprintf(line, sizeof line, "  #%-5d%7d%7d%11.1f%3d  ; row\r\n", row, row % 300, row % 7, row * 0.5, row % 2);
    text += line;
  }
  return text + "}\r\n";
}

std::string makeProfile() {
  std::string text;
  for (int s = 0; text.size() < kTarget; ++s) {
    text += "[Controller" + std::to_string(s) + "] ; plant controller\r\n";
    for (int p = 0; p < 20; ++p) text += "Parameter" + std::to_string(p) + " = \"value " + std::to_string(p) + "\"\r\n";
  }
  return text;
}

std::string folder() {
  const char* root = std::getenv("VEK_TEST_ROOT");
  // Testing for null comes first because a std::string must not be built from a null pointer; a
  // variable that is set but empty also falls back to the temporary directory.
  return root && *root ? root : std::filesystem::temp_directory_path().string();
}

struct File {
  std::string path;
  size_t size;
};

// Builds and writes the file on the first request for a name, and later calls return the stored
// entry. The name is also the file's extension. Returning a reference is sound because std::map
// does not move its elements when others are inserted.
const File& file(const char* name, std::string (*make)()) {
  static std::map<std::string, File> files;
  auto it = files.find(name);
  if (it == files.end()) {
    const std::string text = make();
    const std::string path =
        folder() + "/project_files_bench." + std::to_string(vek::platform::currentProcessId()) + "." + name;
    // Binary mode keeps each \r\n as written, so the stored size equals the bytes on disk. The
    // temporary stream closes at the end of this statement, before a reader opens the path.
    std::ofstream(path, std::ios::binary) << text;
    it = files.emplace(name, File{path, text.size()}).first;
  }
  return it->second;
}

const File& taskFile() { return file("Tse", makeTask); }
const File& tableFile() { return file("Dpe", makeTable); }
const File& profileFile() { return file("ini", makeProfile); }

void ReadTaskFile(benchmark::State& state) {
  for (auto _ : state) {
    VEKINTPHANDLE task = nullptr;
    if (!VEKintpOpenReadVEKLTaskFile(taskFile().path.c_str(), &task, nullptr, 0, nullptr, nullptr)) {
      state.SkipWithError("the task did not read");
      // The range-based loop does not end by itself after SkipWithError, hence the break; the
      // handle is deleted on this path as well as on the normal one.
      VEKintpDeleteIntpHandle(&task);
      break;
    }
    benchmark::DoNotOptimize(VEKintpGetIntpHandleSize(task));
    VEKintpDeleteIntpHandle(&task);
  }
  // This makes the library report bytes_per_second, the counter SpeedReporter collects; without it
  // the reader would be missing from the comparison lines.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(taskFile().size));
}

void ReadBPacFile(benchmark::State& state) {
  for (auto _ : state) {
    VEKINTPHANDLE table = nullptr;
    if (!VEKintpOpenReadBPacFile(tableFile().path.c_str(), &table, 0, nullptr, nullptr)) {
      state.SkipWithError("the table did not read");
      VEKintpDeleteIntpHandle(&table);
      break;
    }
    benchmark::DoNotOptimize(VEKintpGetIntpHandleSize(table));
    VEKintpDeleteIntpHandle(&table);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(tableFile().size));
}

void ReadProfileFile(benchmark::State& state) {
  for (auto _ : state) {
    vek::CProfileIntpHandle* profile = nullptr;
    if (!vek::intp::readProfileFile(profileFile().path.c_str(), &profile, nullptr, 0, nullptr, nullptr, nullptr)) {
      state.SkipWithError("the profile did not read");
      delete profile;
      break;
    }
    benchmark::DoNotOptimize(profile->GetCount());
    delete profile;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(profileFile().size));
}

// The floor: the task file split into lines and nothing else.
void LinesWithFileLayer(benchmark::State& state) {
  // Allocated once outside the loop, so the allocation is not timed.
  std::vector<char> block(4097 + 16);
  for (auto _ : state) {
    int32_t codePage = 0;
    bool utf16 = false;
    uint32_t error = 0;
    std::unique_ptr<vek::files::CVEKfileBase> f(vek::files::OpenTextFileAutoCode(
        vek::files::kFileReadOnly | vek::files::kFileOem, taskFile().path.c_str(), &codePage, &utf16, &error, nullptr));
    size_t lines = 0;
    // One call may return several lines, so newlines are counted in the returned bytes rather than
    // by calls. A result of zero or less ends the loop.
    for (int32_t got; (got = vek::files::CVEKfileNarrow::ReadLineExpandTabs(f.get(), block.data(), 0)) > 0;)
      for (int32_t i = 0; i < got; ++i) lines += block[size_t(i)] == '\n';
    f->Close();
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(taskFile().size));
}

// Keeps each run's speed so that the readers can be set beside the profile reader.
class SpeedReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto bytes = run.counters.find("bytes_per_second");
      // Decimal megabytes: 1,048,576 bytes in 10 ms are stored as about 104.9. A later run of the
      // same name replaces the earlier value.
      if (!run.error_occurred && bytes != run.counters.end()) speeds_[run.benchmark_name()] = bytes->second / 1e6;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Prints nothing if either benchmark has no stored speed, for instance when a filter left it
  // out. The ratio is of speeds, not times, so above 1 the reader is faster: 50 MB/s beside 100
  // MB/s prints 0.50.
  void printBeside(const char* reader, const char* reference) const {
    const auto a = speeds_.find(reader), b = speeds_.find(reference);
    if (a == speeds_.end() || b == speeds_.end() || b->second <= 0) return;
    std::printf("%-20s %8.1f MB/s, %-20s %8.1f MB/s, ratio %s\n", reader, a->second, reference, b->second,
                vek::bench::ratioText(a->second / b->second).c_str());
  }

 private:
  std::map<std::string, double> speeds_;
};

}  // namespace

// The function names registered here are the keys that main passes to printBeside, so a renamed
// function must be changed there too.
BENCHMARK(ReadTaskFile)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadBPacFile)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadProfileFile)->Unit(benchmark::kMillisecond);
BENCHMARK(LinesWithFileLayer)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SpeedReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printBeside("ReadTaskFile", "ReadProfileFile");
  reporter.printBeside("ReadBPacFile", "ReadProfileFile");
  reporter.printBeside("ReadTaskFile", "LinesWithFileLayer");
  // The floor reads the task file, not the table; the comparison holds because both are speeds per
  // byte and the files are nearly equal in size.
  reporter.printBeside("ReadBPacFile", "LinesWithFileLayer");
  benchmark::Shutdown();
  // The accessors supply the paths, so a file that no benchmark asked for is first created here
  // and then removed with the others.
  for (const File* f : {&taskFile(), &tableFile(), &profileFile()}) std::filesystem::remove(f->path);
  return 0;
}
