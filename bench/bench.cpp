// Benchmarks of the conversion, from a loaded image to the finished bytes
// in midbuf, and of the key table alone. Run: build/bench/ymbench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "synth.h"
#include "ymscore.h"

namespace {

options classic(bool drums) {
  options opt = classicoptions();
  opt.program[0] = opt.program[1] = opt.program[2] = 0;
  if (drums) opt.drums = drumrule::classic;
  return opt;
}

// Converts the image in ymbuf over and over; reports input bytes, frames
// and output bytes per second.
void converting(benchmark::State &state, bool drums) {
  int32_t bytes = 0, frames = 0;
  for (auto _ : state) {
    runstate rs;
    readdump(rs);
    fault why;
    bytes = convert(rs, classic(drums), &why);
    frames = rs.n;
    benchmark::DoNotOptimize(midbuf);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * len);
  state.counters["frames"] = frames;
  state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["output/s"] = benchmark::Counter(double(bytes), benchmark::Counter::kIsIterationInvariantRate,
                                                  benchmark::Counter::kIs1024);
}

void largest(benchmark::State &state) {
  len = largestdump(ymbuf);
  converting(state, true);
}

void typical(benchmark::State &state) {
  len = typicaldump(ymbuf, 10000);
  converting(state, true);
}

void empty(benchmark::State &state) {
  len = 0;
  converting(state, true);
}

// A real dump of 10,986 frames, when the corpus is beside the repository.
void real(benchmark::State &state) {
  std::string path = std::string(YMSCORE_CORPUS) + "/unpacked/ym3/492804b4ff9d.ym";
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    state.SkipWithError(("no corpus file " + path).c_str());
    return;
  }
  len = int32_t(std::fread(ymbuf, 1, ymcap, f));
  std::fclose(f);
  converting(state, true);
}

// The tables are kept from one file to the next of the same clock, so each
// iteration asks for another clock: the 2 MHz table (placed from its key
// borders) and the 1 MHz one (a logarithm a period) in turn.
void table(benchmark::State &state) {
  uint32_t k = 0;
  for (auto _ : state) {
    buildtable(++k & 1 ? 1000000 : 2000000);
    benchmark::DoNotOptimize(t);
    benchmark::ClobberMemory();
  }
  state.counters["entries/s"] = benchmark::Counter(4096, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(largest)->Name("convert/largest");
BENCHMARK(typical)->Name("convert/typical");
BENCHMARK(real)->Name("convert/real");
BENCHMARK(empty)->Name("convert/empty");
BENCHMARK(table)->Name("buildtable");

BENCHMARK_MAIN();
