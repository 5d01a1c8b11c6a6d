#!/bin/sh
# Builds each fuzz target with clang's libFuzzer, ASan and UBSan, then runs it for a bounded time.
# Exits non-zero on any crash, leak, sanitizer report, allocation past the memory limits or input
# that runs past the time limit. The model targets build from a generated makefile; the
# outside-input targets (host state blocks, calibration and preset files, the update check's answer)
# link JUCE and build with CMake (tests/fuzz/outside_input).
#   tests/fuzz/run_fuzz.sh [seconds per target] [target...]     (default 60, every target)
# Environment: FUZZ_BUILD_DIR (default <repo>/build-fuzz), FUZZ_JOBS (build jobs, default 4),
# CXX_FUZZ (default clang++-14).
set -eu

seconds="${1:-60}"
[ "$#" -gt 0 ] && shift
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${FUZZ_BUILD_DIR:-$repo/build-fuzz}"
jobs="${FUZZ_JOBS:-4}"
cxx="${CXX_FUZZ:-clang++-14}"

# The targets, one line each: name, entry source in tests/fuzz, the folders (relative to the
# repository) whose sources it links, its dictionary in tests/fuzz ("-" for none) and the folders
# whose *.json files seed its corpus.
target_table="
model_document_fuzzer ModelDocumentFuzzer.cpp model_engine:model_architectures:tests/fuzz/model model_document.dict tests/fuzz/seeds:tests/data
"

object_of() { echo "objects/$(echo "${1#"$repo"/}" | tr '/' '_').o"; }
sources_in() { echo "$1" | tr ':' '\n' | while read -r folder; do find "$repo/$folder" -name '*.cpp'; done | sort; }

mkdir -p "$build"
# A generated makefile gives incremental, parallel builds with header dependencies; targets that
# share sources share their objects.
{
    echo "CXX := $cxx"
    echo "FLAGS := -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined \\"
    echo "  -fno-sanitize-recover=undefined -I$repo \\"
    echo "  -isystem /usr/include/eigen3 -MMD -MP"
    echo "$target_table" | while read -r name entry folders _; do
        [ -n "$name" ] || continue
        printf '%s:' "$name"
        for source in "$here/$entry" $(sources_in "$folders"); do
            printf ' %s' "$(object_of "$source")"
        done
        echo
        echo "	\$(CXX) -fsanitize=fuzzer,address,undefined \$^ -o \$@"
    done
    echo "$target_table" | while read -r name entry folders _; do
        [ -n "$name" ] || continue
        echo "$here/$entry"
        sources_in "$folders"
    done | sort -u | while read -r source; do
        echo "$(object_of "$source"): $source"
        echo "	@mkdir -p objects"
        echo "	\$(CXX) \$(FLAGS) -c \$< -o \$@"
    done
    echo "-include \$(wildcard objects/*.d)"
} > "$build/Makefile"

outside_targets="host_state_fuzzer user_file_fuzzer update_answer_fuzzer"
requested="$*"
[ -n "$requested" ] || requested="$(echo "$target_table" | awk 'NF { print $1 }') $outside_targets"
wanted() { echo " $requested " | grep -q " $1 "; }
chosen=""
for target in $requested; do
    echo "$target_table" | awk -v name="$target" '$1 == name { found = 1 } END { exit !found }' \
        && chosen="$chosen $target"
done
# shellcheck disable=SC2086
[ -z "$chosen" ] || make -s -C "$build" -j "$jobs" $chosen

status=0
for target in $chosen; do
    line="$(echo "$target_table" | awk -v name="$target" '$1 == name')"
    dictionary="$(echo "$line" | awk '{ print $4 }')"
    seeds="$(echo "$line" | awk '{ print $5 }')"
    corpus="$build/corpus/$target"
    mkdir -p "$corpus"
    echo "$seeds" | tr ':' '\n' | while read -r folder; do
        find "$repo/$folder" -name '*.json' -size -64k -exec cp {} "$corpus/" \; 2>/dev/null || true
    done
    dictionary_option=""
    [ "$dictionary" = "-" ] || dictionary_option="-dict=$here/$dictionary"

    echo "== $target for $seconds s"
    # -rss_limit_mb and -malloc_limit_mb turn a runaway allocation into a failure (a model's state
    # may use 256 MiB), -timeout a hang or an input that computes for too long. The target's own
    # standard error is closed (-close_fd_mask=2): the library's partial-support warnings would
    # flood the log; libFuzzer and the sanitizers report on a copy of it.
    # shellcheck disable=SC2086
    (cd "$build" \
        && ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
           UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
           "./$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
               -malloc_limit_mb=1024 -max_len=65536 -close_fd_mask=2 $dictionary_option \
               -print_final_stats=1 \
               "$corpus") || status=1
done

# The outside-input targets link product code that needs JUCE, so they build with CMake, each run for
# the same time. Each entry: target name and the longest input it gets.
if wanted host_state_fuzzer || wanted user_file_fuzzer || wanted update_answer_fuzzer; then
    compiler="${cxx##* }"
    launcher=""
    [ "$compiler" = "$cxx" ] || launcher="${cxx% *}"
    outside="$build/outside_input"
    cmake -S "$here/outside_input" -B "$outside" -G Ninja \
        -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_C_COMPILER="$(echo "$compiler" | sed 's/clang++/clang/')" \
        -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" -DCMAKE_C_COMPILER_LAUNCHER="$launcher" >/dev/null
    cmake --build "$outside" --parallel "$jobs"
    (cd "$outside" && ./make_outside_input_seeds corpus/host_state corpus/user_file)
    mkdir -p "$outside/corpus/update_answer"
    cp "$here"/outside_input/update_answer_seeds/*.json "$outside/corpus/update_answer/"
    for entry in "host_state 131072" "user_file 70000" "update_answer 70000"; do
        set -- $entry
        wanted "$1_fuzzer" || continue
        echo "== $1_fuzzer for $seconds s"
        (cd "$outside" \
            && ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
               UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
               "./$1_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
                   -malloc_limit_mb=1024 -max_len="$2" -dict="$here/outside_input/$1.dict" \
                   -print_final_stats=1 "corpus/$1") || status=1
    done
fi
exit "$status"
