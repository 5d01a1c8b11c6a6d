#!/usr/bin/env bash
# Installs what is missing (what building needs and the tests' own tools), builds everything and
# runs every test with ctest, then the Ardour host check, the AddressSanitizer +
# UndefinedBehaviorSanitizer build of the tests, the ThreadSanitizer programs and a deterministic
# fuzzing run.
# ZORVEK_JOBS sets the number of parallel jobs (default: one per processor).
set -euo pipefail
ZORVEK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ZORVEK_ROOT/tools/setup/common.sh"

zorvek_install_missing_packages "${ZORVEK_BUILD_PACKAGES[@]}" "${ZORVEK_TEST_PACKAGES[@]}"
zorvek_setup_ccache
# Build trees of every stage (the sanitizer build the largest) and what the run adds to the cache.
zorvek_make_disk_room 3000

echo "== Formatting (clang-format 14)"
"$ZORVEK_ROOT/tools/setup/check_format.sh"

# Tests that open windows run under a virtual X server of this run, never the caller's display.
# It is stopped whenever this script ends, a failed stage included.
source "$ZORVEK_ROOT/tools/setup/virtual_display.sh"
trap zorvek_stop_virtual_display EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

echo "== Release build and tests"
zorvek_build release -DZORVEK_BUILD_TESTS=ON -DZORVEK_BUILD_BENCH=ON
zorvek_start_virtual_display "$ZORVEK_ROOT/build"
(cd "$ZORVEK_ROOT/build/release" && ctest --output-on-failure --parallel "$(zorvek_jobs)" --timeout 600)

echo "== Ardour: the VST3 modules in a real host"
"$ZORVEK_ROOT/tests/host/ardour/run.sh" "$ZORVEK_ROOT/build/release"

echo "== The baseline modules hold no AVX instructions"
checked_modules=0
while IFS= read -r module; do
    checked_modules=$((checked_modules + 1))
    # grep reads the whole listing: with pipefail, grep -q would leave objdump to die of SIGPIPE on
    # the first match, and the failed pipeline would read as a clean module.
    if objdump -d "$module" | grep '%ymm' >/dev/null; then
        echo "AVX instructions in the baseline module $module"
        exit 1
    fi
    echo "baseline clean: ${module#"$ZORVEK_ROOT"/}"
done < <(find "$ZORVEK_ROOT/build/release/plugin" -path "*baseline*" \( -name "Zorvek.so" -o -name "Zorvek.clap" \))
if [ "$checked_modules" -ne 2 ]; then
    echo "expected the baseline Zorvek.so and Zorvek.clap, found $checked_modules modules"
    exit 1
fi

echo "== Sanitizer build (ASan + UBSan) and tests"
zorvek_build asan -DZORVEK_SANITIZE=ON -DZORVEK_VARIANTS=baseline -DZORVEK_BUILD_TESTS=ON -DZORVEK_BUILD_BENCH=OFF
(cd "$ZORVEK_ROOT/build/asan" \
    && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       ctest --output-on-failure --parallel "$(zorvek_jobs)" --timeout 900 -LE sanitizer-skip)

echo "== ThreadSanitizer: the slimmable WaveNet's model hand-over under threads"
cmake -S "$ZORVEK_ROOT/tests/tsan/slimmable" -B "$ZORVEK_ROOT/build/tsan/slimmable" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build "$ZORVEK_ROOT/build/tsan/slimmable" --parallel "$(zorvek_jobs)"
TSAN_OPTIONS=halt_on_error=1 "$ZORVEK_ROOT/build/tsan/slimmable/slimmable_tsan_tests"

echo "== ThreadSanitizer: the diagnostics' capture while the host prepares on another thread"
cmake -S "$ZORVEK_ROOT/tests/tsan/diagnostics" -B "$ZORVEK_ROOT/build/tsan/diagnostics" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build "$ZORVEK_ROOT/build/tsan/diagnostics" --parallel "$(zorvek_jobs)"
TSAN_OPTIONS=halt_on_error=1 \
    "$ZORVEK_ROOT/build/tsan/diagnostics/diagnostics_tsan_tests_artefacts/RelWithDebInfo/diagnostics_tsan_tests"

if [ -x "$ZORVEK_ROOT/tests/fuzz/run_fuzz.sh" ]; then
    echo "== Fuzzing what comes from outside: model documents, host state, user files, update answers"
    # The committed corpora replayed, then a seeded exploration of fixed length: the same every run.
    FUZZ_BUILD_DIR="$ZORVEK_ROOT/build/fuzz" FUZZ_JOBS="$(zorvek_jobs)" CXX_FUZZ="ccache clang++-14" \
        "$ZORVEK_ROOT/tests/fuzz/run_fuzz.sh"
fi
