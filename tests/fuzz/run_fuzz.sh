#!/bin/sh
# Builds each fuzz target with clang's libFuzzer, ASan and UBSan, then runs it.
#
#   tests/fuzz/run_fuzz.sh [target...]
#       What CI runs: replays the committed corpus (tests/fuzz/corpus/<target>/) and the generated
#       seeds, then explores for a fixed number of inputs from a fixed random seed, so a commit
#       passes or fails the same way every time. Where address randomisation cannot be turned off,
#       it replays only.
#   tests/fuzz/run_fuzz.sh --explore <seconds> [target...]
#       Open-ended fuzzing for that long per target, from a random seed. What it finds grows in
#       <build>/explored/<target>/ and is reused by the next exploration.
#   tests/fuzz/run_fuzz.sh --merge [target...]
#       Adds to the committed corpus the explored inputs that reach code it does not.
#
# A crash, leak, sanitizer report, allocation past the memory limits or input that runs past the
# time limit fails the run and leaves the input in <build>/findings/<target>/; once fixed, it joins
# the committed corpus. The model targets build from a generated makefile; the outside-input targets
# (host state blocks, calibration and preset files, the update check's answer) link JUCE and build
# with CMake (tests/fuzz/outside_input).
# Environment: FUZZ_BUILD_DIR (default <repo>/build-fuzz), FUZZ_JOBS (build jobs, default 4),
# CXX_FUZZ (default clang++-14).
set -eu

mode=replay
seconds=0
case "${1:-}" in
--explore)
    mode=explore
    seconds="${2:?--explore needs the seconds per target}"
    shift 2
    ;;
--merge)
    mode=merge
    shift
    ;;
-*)
    echo "unknown option $1" >&2
    exit 2
    ;;
esac

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${FUZZ_BUILD_DIR:-$repo/build-fuzz}"
jobs="${FUZZ_JOBS:-4}"
cxx="${CXX_FUZZ:-clang++-14}"

# The targets, one line each: name, the inputs CI explores after the replay (half a minute or less
# each on a busy machine), the longest input, the time one input may take, and its dictionary.
target_table="
model_document_fuzzer 8000 65536 30 model_document.dict
host_state_fuzzer 20000 131072 10 outside_input/host_state.dict
user_file_fuzzer 8000 70000 10 outside_input/user_file.dict
update_answer_fuzzer 100000 70000 10 outside_input/update_answer.dict
"
# The model targets built from the makefile: name, entry source in tests/fuzz and the folders
# (relative to the repository) whose sources it links.
model_table="
model_document_fuzzer ModelDocumentFuzzer.cpp model_engine:model_architectures:tests/fuzz/model
"

object_of() { echo "objects/$(echo "${1#"$repo"/}" | tr '/' '_').o"; }
sources_in() { echo "$1" | tr ':' '\n' | while read -r folder; do find "$repo/$folder" -name '*.cpp'; done | sort; }
field() { echo "$target_table" | awk -v name="$1" -v n="$2" '$1 == name { print $n }'; }

requested="$*"
[ -n "$requested" ] || requested="$(echo "$target_table" | awk 'NF { printf "%s ", $1 }')"
for target in $requested; do
    if [ -z "$(field "$target" 1)" ]; then
        echo "unknown target $target" >&2
        exit 2
    fi
done
wanted() { echo " $requested " | grep -q " $1 "; }

mkdir -p "$build"
# A generated makefile gives incremental, parallel builds with header dependencies; targets that
# share sources share their objects.
{
    echo "CXX := $cxx"
    echo "FLAGS := -std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined \\"
    echo "  -fno-sanitize-recover=undefined -I$repo \\"
    echo "  -isystem /usr/include/eigen3 -MMD -MP"
    echo "$model_table" | while read -r name entry folders; do
        [ -n "$name" ] || continue
        printf '%s:' "$name"
        for source in "$here/$entry" $(sources_in "$folders"); do
            printf ' %s' "$(object_of "$source")"
        done
        echo
        echo "	\$(CXX) -fsanitize=fuzzer,address,undefined \$^ -o \$@"
    done
    echo "$model_table" | while read -r name entry folders; do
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

model_targets=""
for target in $requested; do
    echo "$model_table" | awk -v name="$target" '$1 == name { found = 1 } END { exit !found }' \
        && model_targets="$model_targets $target"
done
# shellcheck disable=SC2086
[ -z "$model_targets" ] || make -s -C "$build" -j "$jobs" $model_targets

# Seeds are made afresh for every run, so that what a run starts from is the same every time.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/model_document_fuzzer"
for folder in tests/fuzz/seeds tests/data; do
    find "$repo/$folder" -name '*.json' -size -64k -exec cp {} "$seeds/model_document_fuzzer/" \;
done

outside="$build/outside_input"
if wanted host_state_fuzzer || wanted user_file_fuzzer || wanted update_answer_fuzzer; then
    compiler="${cxx##* }"
    launcher=""
    [ "$compiler" = "$cxx" ] || launcher="${cxx% *}"
    cmake -S "$here/outside_input" -B "$outside" -G Ninja \
        -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_C_COMPILER="$(echo "$compiler" | sed 's/clang++/clang/')" \
        -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" -DCMAKE_C_COMPILER_LAUNCHER="$launcher" >/dev/null
    cmake --build "$outside" --parallel "$jobs"
    for target in host_state_fuzzer user_file_fuzzer update_answer_fuzzer; do
        ln -sf "outside_input/$target" "$build/$target"
    done
    (cd "$build" && "$outside/make_outside_input_seeds" \
        seeds/host_state_fuzzer seeds/user_file_fuzzer seeds/update_answer_fuzzer)
    cp "$here"/outside_input/update_answer_seeds/*.json "$seeds/update_answer_fuzzer/"
fi

# Where the system allows it, a replay runs without address randomisation: what a run covers
# depends a little on where code and stack lie (UBSan keeps a cache of checked types keyed by vtable
# addresses, libFuzzer counts the stack's depth as a feature), and a seeded exploration would
# wander off differently. Where it cannot be turned off, CI's stage replays only.
fixed_addresses=""
if setarch "$(uname -m)" -R true 2>/dev/null; then
    fixed_addresses="setarch $(uname -m) -R"
fi

status=0
for target in $requested; do
    runs="$(field "$target" 2)"
    max_len="$(field "$target" 3)"
    timeout="$(field "$target" 4)"
    dictionary="$here/$(field "$target" 5)"
    committed="$here/corpus/$target"
    findings="$build/findings/$target"
    mkdir -p "$committed" "$findings"

    # -rss_limit_mb and -malloc_limit_mb turn a runaway allocation into a failure (a model's state
    # may use 256 MiB), -timeout a hang or an input that computes for too long. The target's own
    # standard error is closed (-close_fd_mask=2): the model library's partial-support warnings
    # would flood the log; libFuzzer and the sanitizers report on a copy of it.
    set -- -timeout="$timeout" -rss_limit_mb=2048 -malloc_limit_mb=1024 -max_len="$max_len" \
        -dict="$dictionary" -artifact_prefix="$findings/" -close_fd_mask=2 -print_final_stats=1
    launch=""
    case "$mode" in
    replay)
        launch="$fixed_addresses"
        # New inputs go to a folder of this run alone: the next run starts from the same corpus.
        fresh="$build/run/$target"
        rm -rf "$fresh"
        mkdir -p "$fresh"
        if [ -n "$fixed_addresses" ]; then
            echo "== $target: replay, then up to $runs inputs in all from seed 1"
        else
            echo "== $target: replay only (address randomisation cannot be turned off here)"
            runs=0
        fi
        # Only the inputs may steer the exploration. libFuzzer would re-read its output folder every
        # second (-reload) and purge the allocator on the clock (-purge_allocator_interval): either
        # moves where later allocations land. And it would mutate with the operands of the
        # comparisons it saw (-use_cmp), many of them heap and stack addresses (the standard library
        # compares pointers as integers), which move with those allocations and with the size of
        # the environment.
        set -- "$@" -seed=1 -runs="$runs" -reload=0 -purge_allocator_interval=-1 -use_cmp=0 \
            "$fresh" "$committed" "$seeds/$target"
        ;;
    explore)
        mkdir -p "$build/explored/$target"
        echo "== $target: exploring for $seconds s"
        set -- "$@" -max_total_time="$seconds" "$build/explored/$target" "$committed" "$seeds/$target"
        ;;
    merge)
        # The seeds join the comparison but not the corpus: only inputs new to both are kept. An
        # input counts as new for the code it reaches, not for running a loop more often
        # (-use_counters=0): those would add long inputs by the megabyte and no new code.
        known="$build/merge/$target"
        rm -rf "$known"
        mkdir -p "$known" "$build/explored/$target"
        find "$committed" "$seeds/$target" -type f -exec cp {} "$known/" \;
        ls "$known" | sort > "$build/merge/$target.before"
        echo "== $target: merging $build/explored/$target into $committed"
        set -- "$@" -merge=1 -use_counters=0 "$known" "$build/explored/$target"
        ;;
    esac

    # shellcheck disable=SC2086
    if ! (cd "$build" \
        && ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}" \
           UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}" \
           $launch "./$target" "$@"); then
        status=1
        echo "$target failed; the input is in $findings/ (add it to tests/fuzz/corpus/$target/ once fixed)"
        continue
    fi
    if [ "$mode" = merge ]; then
        ls "$known" | sort | comm -13 "$build/merge/$target.before" - | while read -r name; do
            cp "$known/$name" "$committed/"
        done
        echo "$target: $(ls "$committed" | wc -l) inputs in the committed corpus"
    fi
done
exit "$status"
