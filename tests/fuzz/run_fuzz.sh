#!/bin/sh
# Builds the model document fuzzer with clang's libFuzzer, ASan and UBSan from every engine and
# architecture source, then runs it for a bounded time. Exits non-zero on any crash, leak or
# sanitizer report. The outside-input targets (outside_input/) follow, each run for the same time.
#   tests/fuzz/run_fuzz.sh [seconds]          (default 60)
# Environment: FUZZ_BUILD_DIR (default <repo>/build-fuzz), FUZZ_JOBS (default 4), CXX_FUZZ (default clang++-14).
set -eu

seconds="${1:-60}"
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${FUZZ_BUILD_DIR:-$repo/build-fuzz}"
jobs="${FUZZ_JOBS:-4}"
cxx="${CXX_FUZZ:-clang++-14}"

mkdir -p "$build/corpus"

# A generated makefile gives incremental, parallel builds with header dependencies.
{
    echo "CXX := $cxx"
    echo "FLAGS := -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined \\"
    echo "  -fno-sanitize-recover=undefined -I$repo/model_engine -I$repo/model_architectures \\"
    echo "  -isystem /usr/include/eigen3 -MMD -MP"
    printf 'OBJECTS :='
    find "$repo/model_engine" "$repo/model_architectures" "$here" -name '*.cpp' | sort | while read -r source; do
        printf ' \\\n  objects/%s.o' "$(echo "${source#"$repo"/}" | tr '/' '_')"
    done
    echo
    echo "model_document_fuzzer: \$(OBJECTS)"
    echo "	\$(CXX) -fsanitize=fuzzer,address,undefined \$^ -o \$@"
    find "$repo/model_engine" "$repo/model_architectures" "$here" -name '*.cpp' | sort | while read -r source; do
        object="objects/$(echo "${source#"$repo"/}" | tr '/' '_').o"
        echo "$object: $source"
        echo "	@mkdir -p objects"
        echo "	\$(CXX) \$(FLAGS) -c \$< -o \$@"
    done
    echo "-include \$(OBJECTS:.o=.d)"
} > "$build/Makefile"
make -s -C "$build" -j "$jobs" model_document_fuzzer

# Seeds: our own plus every model document among the test fixtures.
cp "$here"/seeds/*.json "$build/corpus/" 2>/dev/null || true
find "$repo/tests/data" -name '*.json' -size -64k -exec cp {} "$build/corpus/" \; 2>/dev/null || true

cd "$build"
ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
    ./model_document_fuzzer -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=65536 -dict="$here/model_document.dict" -print_final_stats=1 corpus

# The outside-input targets (host state blocks, calibration and preset files) link product code that
# needs JUCE, so they build with CMake (tests/fuzz/outside_input), each for the same time. Each entry:
# target name and the longest input it gets.
compiler="${cxx##* }"
launcher=""
if [ "$compiler" != "$cxx" ]; then
    launcher="${cxx% *}"
fi
outside="$build/outside_input"
cmake -S "$here/outside_input" -B "$outside" -G Ninja \
    -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_C_COMPILER="$(echo "$compiler" | sed 's/clang++/clang/')" \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" -DCMAKE_C_COMPILER_LAUNCHER="$launcher" >/dev/null
cmake --build "$outside" --parallel "$jobs"
(cd "$outside" && ./make_outside_input_seeds corpus/host_state corpus/user_file)
for entry in "host_state 131072" "user_file 70000"; do
    set -- $entry
    (cd "$outside" \
        && ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
           UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
           "./$1_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$2" \
               -dict="$here/outside_input/$1.dict" -print_final_stats=1 "corpus/$1")
done
