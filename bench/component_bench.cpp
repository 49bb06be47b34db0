// The component layer's costs: creating and releasing a VEKload Job by ProgID (the classes hive
// read, the loaded library's factory, the object) beside new and delete of a plain object, and an
// event fired to four sinks beside one virtual call; prints the ratios. Run through vek-isolate,
// which gives the registration a classes hive of its own:
//   build/default/bin/vek-isolate build/default/bin/component_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "ratio_reporter.h"
#include "vekglib/com_server.h"

using namespace vek::component;

namespace {

constexpr GUID kIID_IJob = {0x1106C9C0, 0xDF54, 0x4A6B, {0x91, 0xE2, 0x39, 0x76, 0x9B, 0x8F, 0xFD, 0x17}};
// The first field is all that separates this id from kIID_Source (2C4F7A10 against 2C4F7A11).
// CountingSink and the EventSource inside Source are both built with kIID_Events, so sink and
// source agree on the interface being fired.
constexpr GUID kIID_Events = {0x2C4F7A10, 0x51B3, 0x4D8E, {0x9A, 0x21, 0x6E, 0x3D, 0x0C, 0x88, 0x47, 0x5B}};
constexpr GUID kIID_Source = {0x2C4F7A11, 0x51B3, 0x4D8E, {0x9A, 0x21, 0x6E, 0x3D, 0x0C, 0x88, 0x47, 0x5B}};

void CreateJobByProgId(benchmark::State& state) {
  for (auto _ : state) {
    IUnknown* job = nullptr;
    if (CreateInstance("VEKload.Job", nullptr, kIID_IJob, reinterpret_cast<void**>(&job)) != VEK_S_OK) {
      // Once the run is marked as skipped, the return also keeps Release from being called on a
      // pointer that was never filled.
      state.SkipWithError("VEKload.Job cannot be created");
      return;
    }
    job->Release();
  }
}

struct Plain {
  virtual ~Plain() = default;
  virtual int call(int n) { return n + value; }
  int value = 1;
};
// The override gives VirtualCall a derived class to dispatch to, and the virtual destructor of the
// base is what makes deleting through a Plain pointer valid.
struct PlainMore : Plain {
  int call(int n) override { return n * value; }
};

void NewDelete(benchmark::State& state) {
  for (auto _ : state) {
    Plain* object = new PlainMore();
    // Lets the pointer escape; without it the compiler may drop the new and delete pair and the
    // loop would time nothing.
    benchmark::DoNotOptimize(object);
    delete object;
  }
}

struct IEvents : IUnknown {
  virtual HRESULT Tick(int32_t n) = 0;

 protected:
  // Protected and not virtual, so nobody can delete a sink through an IEvents pointer; its
  // lifetime stays with the concrete class.
  ~IEvents() = default;
};

class CountingSink : public ComObject<Held, IEvents> {
 public:
  CountingSink() : ComObject(kIID_Events) {}
  HRESULT Tick(int32_t n) override {
    count += n;
    return VEK_S_OK;
  }
  int64_t count = 0;
};

class Source : public ComObject<Held, IConnectionPointContainer> {
 public:
  Source() : ComObject(kIID_Source), events(*this, kIID_Events) {}
  HRESULT EnumConnectionPoints(void**) override { return kENotImpl; }
  HRESULT FindConnectionPoint(const GUID& iid, IConnectionPoint** point) override {
    return findConnectionPoint({&events}, iid, point);
  }
  EventSource<IEvents> events;
};

// Each iteration fires one event that adds 1 to the count of each connected sink. The variable
// `cookie` keeps only the last value, so the closing loop relies on Advise having handed out 1 to
// 4. Disconnecting has to happen before the end of the function, because the sinks are declared
// after the source and are destroyed first.
void FireToFourSinks(benchmark::State& state) {
  Source source;
  CountingSink sinks[4];
  uint32_t cookie = 0;
  for (CountingSink& sink : sinks) source.events.Advise(&sink, &cookie);
  for (auto _ : state) source.events.fire([](IEvents& sink) { sink.Tick(1); });
  benchmark::DoNotOptimize(sinks[3].count);
  for (uint32_t c = 1; c <= 4; ++c) source.events.Unadvise(c);
}

void VirtualCall(benchmark::State& state) {
  Plain* object = new PlainMore();
  int n = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(object);
    // The value stays 1 however long the loop runs, as PlainMore multiplies by 1. Passing the
    // pointer through DoNotOptimize each time keeps the compiler from resolving the call in
    // advance.
    n = object->call(n);
    benchmark::DoNotOptimize(n);
  }
  delete object;
}

}  // namespace

BENCHMARK(CreateJobByProgId)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(NewDelete)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(FireToFourSinks)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(VirtualCall)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  const std::string self = argv[0];
  // Takes the directory of the program: "bin/component_bench" gives "bin/libVEKload.so". Without a
  // slash rfind returns npos, adding 1 wraps to 0, and the bare library name remains.
  const std::string library = self.substr(0, self.rfind('/') + 1) + "libVEKload.so";
  std::string message;
  if (registerLibrary(library, false, message) != VEK_S_OK) {
    std::fprintf(stderr, "component_bench: %s cannot be registered: %s\n", library.c_str(), message.c_str());
    return 1;
  }
  vek::bench::interleaveRepetitions(argc, argv);
  // The names carry "/repeats:5" because Repetitions(5) becomes part of a benchmark's name. The
  // result is kept so that the second registerLibrary call cannot change the exit code.
  const int result = vek::bench::runWithRatios(
      argc, argv,
      {{"CreateJobByProgId/repeats:5", "NewDelete/repeats:5"}, {"FireToFourSinks/repeats:5", "VirtualCall/repeats:5"}});
  registerLibrary(library, true, message);
  return result;
}
