#!/usr/bin/env bash
# Runs the engine benchmarks of both instruction-set variants one after the other, so that one run
# prints every figure; extra arguments go to Google Benchmark (e.g. --benchmark_filter=LSTM).
set -euo pipefail
build_dir="${ZORVEK_BENCH_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/release}"
uptime
for variant in avx2 baseline; do
    echo "== engine_bench_$variant"
    "$build_dir/bench/engine_bench_$variant" --benchmark_counters_tabular=true "$@"
done
