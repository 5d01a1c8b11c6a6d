#!/usr/bin/env bash
# Installs what building needs (the tests' own tools come with test.sh), builds Zorvek.vst3 and
# Zorvek.clap in both variants into dist/avx2 and dist/baseline, and installs the variant that suits
# this CPU into ~/.vst3 and ~/.clap.
set -euo pipefail
ZORVEK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$ZORVEK_ROOT/tools/setup/common.sh"

zorvek_install_missing_packages "${ZORVEK_BUILD_PACKAGES[@]}"
zorvek_setup_ccache
zorvek_make_disk_room 1000

targets=()
for variant in avx2 baseline; do
    targets+=("Zorvek_${variant}_VST3" "Zorvek_${variant}_CLAP")
done
zorvek_build release -DZORVEK_BUILD_TESTS=OFF -DZORVEK_BUILD_BENCH=OFF -- "${targets[@]}"

"$ZORVEK_ROOT/tools/setup/install_modules.sh" "$ZORVEK_ROOT/build/release" "$ZORVEK_ROOT/dist"
