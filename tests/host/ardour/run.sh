#!/usr/bin/env bash
# Zorvek.vst3 of each built variant in a real host, Ardour, run headless (ardour7-lua with its
# dummy audio backend), in a session of its own in a temporary folder, with HOME there too and no
# network: Ardour's scanner indexes the freshly built bundle, session.lua inserts Zorvek on a
# stereo track, sets parameters, renders a known signal, saves, reopens and renders again, and
# plugin_tests compares both renders with its own render of the same input and checks the latency
# Ardour compensated. Fails, never skips, when Ardour cannot run.
#
# Usage: run.sh <build folder>   (a release build with tests)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ZORVEK_ROOT="$(cd "$here/../../.." && pwd)"
build="$(cd "${1:?usage: run.sh <build folder>}" && pwd)"
source "$ZORVEK_ROOT/tools/setup/common.sh"

fail()
{
    echo "Ardour stage FAILED: $*" >&2
    exit 1
}

# Ardour comes from Debian: installed with whatever else is missing when it is not there.
command -v ardour7-lua >/dev/null || zorvek_install_missing_packages "${ZORVEK_TEST_PACKAGES[@]}"
ardour_lua="$(command -v ardour7-lua)" || fail "ardour7-lua is missing (Debian package ardour)"
ardour_libraries=/usr/lib/ardour7
scanner="$ardour_libraries/ardour-vst3-scanner"
[ -x "$scanner" ] || fail "Ardour's VST3 scanner $scanner is missing"
plugin_tests="$build/tests/plugin/plugin_tests_artefacts/Release/plugin_tests"
[ -x "$plugin_tests" ] || fail "no $plugin_tests: build the tests first"

# Nothing here needs the network, and the plug-in's update check must not reach it.
offline=(unshare --net --)
[ "$(id -u)" -eq 0 ] || offline=(unshare --net --map-root-user --)
"${offline[@]}" true || fail "cannot cut the network off (unshare --net)"

# Runs a step offline, with its output in a log that is shown only when the step fails.
step()
{
    local log="$1"
    shift
    if ! timeout 300 "${offline[@]}" "$@" >"$log" 2>&1; then
        cat "$log" >&2
        fail "$(basename "$log" .log) (log above)"
    fi
}

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
started=$SECONDS
for variant in avx2 baseline; do
    bundle="$build/plugin/Zorvek_${variant}_artefacts/Release/VST3/Zorvek.vst3"
    [ -d "$bundle" ] || fail "no $variant VST3 at $bundle"
    if [ "$variant" = avx2 ] && ! { grep -qw avx2 /proc/cpuinfo && grep -qw fma /proc/cpuinfo; }; then
        echo "Ardour: this CPU cannot run the avx2 variant (no AVX2/FMA)"
        continue
    fi

    folder="$work/$variant"
    export HOME="$folder/home"
    mkdir -p "$HOME/.vst3" "$HOME/.config/ardour7/scripts" "$folder/renders"
    ln -s "$bundle" "$HOME/.vst3/Zorvek.vst3"
    cp "$here/known_signal.lua" "$HOME/.config/ardour7/scripts/"

    step "$folder/scan.log" env LD_LIBRARY_PATH="$ardour_libraries" \
        "$scanner" --force --verbose "$HOME/.vst3/Zorvek.vst3"
    grep -q "Found Plugin: Zorvek" "$folder/scan.log" || fail "Ardour's scanner did not find Zorvek"
    for mode in create reopen; do
        step "$folder/$mode.log" "$ardour_lua" "$here/session.lua" "$mode" \
            "$folder/session" "$folder/renders"
        grep -q "ardour stage: $mode done" "$folder/$mode.log" || fail "session.lua $mode did not finish"
    done
    step "$folder/compare.log" env ZORVEK_ARDOUR_RENDERS="$folder/renders" \
        ZORVEK_ARDOUR_VARIANT="$variant" "$plugin_tests" --gtest_also_run_disabled_tests \
        --gtest_filter='ArdourRenderTest.*'
    grep -q "\[  PASSED  \] 1 test\." "$folder/compare.log" || fail "the render comparison did not run"
    echo "Ardour: $variant renders match this host's, latency $(awk '/^latency/ {print $2}' \
        "$folder/renders/create.txt") samples compensated"
done
echo "Ardour stage passed in $((SECONDS - started)) s"
