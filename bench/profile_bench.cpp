// Profiles of a few megabytes: reading a file and a text into a profile, writing it to a text and
// to a file, beside inih reading the same file (its callback parser and its reader that builds a
// map; the ratios are printed) and the floor of reading the file line by line (with the standard
// library and with the file layer's block reads that the reader itself uses). Run with:
//   build/default/bin/vek-isolate build/default/bin/profile_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <INIReader.h>
#include <ini.h>

#include "files/text_files.h"
#include "interp/profiles/profile_intp.h"
#include "platform/process.h"
#include "ratio_reporter.h"
#include "vekglib/vekfile.h"

namespace {

// About 4 MB: 2000 sections of 40 parameters with comments, escapes and multi-line values.
std::string makeProfileText() {
  std::string text;
  text.reserve(5 << 20);
  for (int s = 0; s < 2000; ++s) {
    text += "[Controller" + std::to_string(s) + "] ; plant controller " + std::to_string(s) + "\r\n";
    for (int p = 0; p < 40; ++p) {
      text += "Parameter" + std::to_string(p) + " = ";
      switch (p % 8) {
        case 0: text += "\"COM" + std::to_string(p) + "\" ; serial port\r\n"; break;
        case 1: text += "\"a\xB6;b\xB6[" + std::to_string(s) + "\xB6]\"\r\n"; break;
        case 2: text += "[\r\nfirst line of a text\r\nsecond line of a text\r\n]\r\n"; break;
        default: text += "\"value of parameter " + std::to_string(p) + " in the section\"\r\n"; break;
      }
    }
    text += "\r\n";
  }
  return text;
}

const std::string& profileText() {
  static const std::string text = makeProfileText();
  return text;
}

std::string folder() {
  const char* root = std::getenv("VEK_TEST_ROOT");
  return root && *root ? root : std::filesystem::temp_directory_path().string();
}

const std::string& profilePath() {
  static const std::string path = [] {
    const std::string p = folder() + "/profile_bench." + std::to_string(vek::platform::currentProcessId()) + ".ini";
    std::ofstream(p, std::ios::binary) << profileText();
    return p;
  }();
  return path;
}

void bytesProcessed(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(profileText().size()));
}

void ReadProfileFile(benchmark::State& state) {
  for (auto _ : state) {
    vek::CProfileIntpHandle* profile = nullptr;
    if (!vek::intp::readProfileFile(profilePath().c_str(), &profile, nullptr, 0, nullptr, nullptr, nullptr)) {
      state.SkipWithError("the profile did not read");
      break;
    }
    benchmark::DoNotOptimize(profile->GetCount());
    delete profile;
  }
  bytesProcessed(state);
}

void ReadProfileText(benchmark::State& state) {
  for (auto _ : state) {
    vek::CProfileIntpHandle* profile = nullptr;
    vek::intp::readProfileString(profileText().c_str(), &profile, nullptr, 0, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(profile->GetCount());
    delete profile;
  }
  bytesProcessed(state);
}

std::unique_ptr<vek::CProfileIntpHandle> readOnce() {
  vek::CProfileIntpHandle* profile = nullptr;
  vek::intp::readProfileString(profileText().c_str(), &profile, nullptr, 0, nullptr, nullptr, nullptr);
  return std::unique_ptr<vek::CProfileIntpHandle>(profile);
}

void WriteProfileText(benchmark::State& state) {
  auto profile = readOnce();
  for (auto _ : state) {
    std::string text = profile->WriteToString(0);
    benchmark::DoNotOptimize(text.data());
  }
  bytesProcessed(state);
}

void WriteProfileFile(benchmark::State& state) {
  auto profile = readOnce();
  const std::string out = profilePath() + ".out";
  for (auto _ : state) {
    if (!profile->WriteToFile(out.c_str(), 0, nullptr, nullptr, 0)) {
      state.SkipWithError("the profile was not written");
      break;
    }
  }
  bytesProcessed(state);
  std::filesystem::remove(out);
}

// What a user would pick instead: inih's parser, calling back for every name and value, and its
// reader, which keeps them in a map.
void InihParse(benchmark::State& state) {
  for (auto _ : state) {
    size_t values = 0;
    const int error = ini_parse(
        profilePath().c_str(),
        [](void* user, const char*, const char*, const char*) {
          ++*static_cast<size_t*>(user);
          return 1;
        },
        &values);
    if (error < 0) {
      state.SkipWithError("inih did not read the file");
      break;
    }
    benchmark::DoNotOptimize(values);
  }
  bytesProcessed(state);
}

void InihReader(benchmark::State& state) {
  for (auto _ : state) {
    INIReader reader(profilePath());
    if (reader.ParseError() < 0) {
      state.SkipWithError("inih did not read the file");
      break;
    }
    benchmark::DoNotOptimize(reader.HasSection("Controller1999"));
  }
  bytesProcessed(state);
}

// The floors: the same file split into lines and nothing else.
void LinesWithStandardLibrary(benchmark::State& state) {
  for (auto _ : state) {
    std::ifstream in(profilePath(), std::ios::binary);
    std::string line;
    size_t lines = 0;
    while (std::getline(in, line)) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  bytesProcessed(state);
}

void BlocksWithFileLayer(benchmark::State& state) {
  std::vector<char> block(4097 + 16);
  for (auto _ : state) {
    int32_t codePage = 0;
    bool utf16 = false;
    uint32_t error = 0;
    std::unique_ptr<vek::files::CVEKfileBase> file(vek::files::OpenTextFileAutoCode(
        vek::files::kFileReadOnly, profilePath().c_str(), &codePage, &utf16, &error, nullptr));
    size_t lines = 0;
    for (int32_t got; (got = vek::files::CVEKfileNarrow::ReadLineExpandTabs(file.get(), block.data(), 0)) > 0;)
      for (int32_t i = 0; i < got; ++i) lines += block[size_t(i)] == '\n';
    file->Close();
    benchmark::DoNotOptimize(lines);
  }
  bytesProcessed(state);
}

}  // namespace

BENCHMARK(ReadProfileFile)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadProfileText)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteProfileText)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteProfileFile)->Unit(benchmark::kMillisecond);
BENCHMARK(InihParse)->Unit(benchmark::kMillisecond);
BENCHMARK(InihReader)->Unit(benchmark::kMillisecond);
BENCHMARK(LinesWithStandardLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BlocksWithFileLayer)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vek::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Time ratios: above 1 the library's reader is slower than inih by that factor.
  reporter.printRatio("ReadProfileFile", "InihParse");
  reporter.printRatio("ReadProfileFile", "InihReader");
  benchmark::Shutdown();
  std::filesystem::remove(profilePath());
  return 0;
}
