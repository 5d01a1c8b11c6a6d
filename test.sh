#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with ctest, then the
# AddressSanitizer + UndefinedBehaviorSanitizer build of the tests, then a bounded fuzzing run.
set -euo pipefail
ZORVEK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ZORVEK_ROOT/tools/setup/common.sh"

zorvek_install_missing_packages
zorvek_setup_ccache

# Tests that open windows run under a virtual X server of their own. It runs no window manager, so
# the atoms JUCE expects from one are created first; -noreset keeps them when the last client
# leaves (the parallel tests come and go).
run_headless()
{
    if [ -n "${DISPLAY:-}" ]; then
        "$@"
        return
    fi
    local display_number=$((90 + RANDOM % 100))
    Xvfb ":$display_number" -noreset -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    local xvfb_pid=$!
    local status=0
    export DISPLAY=":$display_number"
    for _ in $(seq 50); do
        [ -e "/tmp/.X11-unix/X$display_number" ] && break
        sleep 0.1
    done
    gcc -O1 -o "$ZORVEK_ROOT/build/x11_atoms" "$ZORVEK_ROOT/tools/setup/x11_atoms.c" -lX11
    "$ZORVEK_ROOT/build/x11_atoms"
    "$@" || status=$?
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    unset DISPLAY
    return $status
}

echo "== Release build and tests"
zorvek_build release -DZORVEK_BUILD_TESTS=ON -DZORVEK_BUILD_BENCH=ON
(cd "$ZORVEK_ROOT/build/release" && run_headless ctest --output-on-failure --parallel "$(zorvek_jobs)" --timeout 600)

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
       run_headless ctest --output-on-failure --parallel "$(zorvek_jobs)" --timeout 900 -LE sanitizer-skip)

echo "== ThreadSanitizer: the slimmable WaveNet's model hand-over under threads"
cmake -S "$ZORVEK_ROOT/tools/wavenet_reference/tsan" -B "$ZORVEK_ROOT/build/tsan" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build "$ZORVEK_ROOT/build/tsan" --parallel "$(zorvek_jobs)"
TSAN_OPTIONS=halt_on_error=1 "$ZORVEK_ROOT/build/tsan/slimmable_tsan_tests"

if [ -x "$ZORVEK_ROOT/tests/fuzz/run_fuzz.sh" ]; then
    echo "== Fuzzing the model document parser"
    FUZZ_BUILD_DIR="$ZORVEK_ROOT/build/fuzz" FUZZ_JOBS="$(zorvek_jobs)" CXX_FUZZ="ccache clang++-14" \
        "$ZORVEK_ROOT/tests/fuzz/run_fuzz.sh" "${ZORVEK_FUZZ_SECONDS:-60}"
fi
