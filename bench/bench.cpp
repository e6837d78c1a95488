// Benchmarks of the conversion through the library's interface, from an
// input in memory to the finished MIDI bytes, and of the key table alone.
// Run: build/bench/ymbench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core.h"
#include "synth.h"

namespace {

std::vector<unsigned char> input;

// Converts the input over and over in one context, as a run over many
// files does; reports input bytes, frames and output bytes per second.
void converting(benchmark::State &state, bool drums) {
  ymscore_context *z = ymscore_new();
  ymscore_options opt;
  ymscore_classic(&opt);
  opt.program[0] = opt.program[1] = opt.program[2] = 0;
  if (drums) opt.drums = YMSCORE_DRUMS_CLASSIC;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const unsigned char *midi;
    ymscore_convert(z, input.data(), input.size(), &opt, &midi, &bytes);
    benchmark::DoNotOptimize(midi);
    benchmark::ClobberMemory();
  }
  ymscore_info info;
  info.size = sizeof info;
  ymscore_lastinfo(z, &info);
  ymscore_free(z);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
  state.counters["frames"] = info.played;
  state.counters["frames/s"] = benchmark::Counter(double(info.played), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["output/s"] = benchmark::Counter(double(bytes), benchmark::Counter::kIsIterationInvariantRate,
                                                  benchmark::Counter::kIs1024);
}

void largest(benchmark::State &state) {
  input.resize(1000000);
  input.resize(std::size_t(largestdump(input.data())));
  converting(state, true);
}

void typical(benchmark::State &state) {
  input.resize(4 + 14 * 10000);
  input.resize(std::size_t(typicaldump(input.data(), 10000)));
  converting(state, true);
}

void empty(benchmark::State &state) {
  input.clear();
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
  input.resize(YMSCORE_INPUT_LIMIT);
  input.resize(std::fread(input.data(), 1, input.size(), f));
  std::fclose(f);
  converting(state, true);
}

// The tables are kept from one file to the next of the same clock, so each
// iteration asks for another clock: the 2 MHz table (placed from its key
// borders) and the 1 MHz one (a logarithm a period) in turn.
void table(benchmark::State &state) {
  static ymscore::workspace ws;
  uint32_t k = 0;
  for (auto _ : state) {
    ymscore::buildtable(ws, ++k & 1 ? 1000000 : 2000000);
    benchmark::DoNotOptimize(ws.t);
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
