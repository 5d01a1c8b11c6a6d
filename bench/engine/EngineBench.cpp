// The entry point of the engine benchmarks; each *Bench.cpp beside it registers its own cases.

#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
