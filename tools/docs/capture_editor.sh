#!/usr/bin/env bash
# Retakes docs/editor.png, the picture of the editor in the README: the CLAP module's editor at its
# default settings, embedded in a host window of tools/docs/capture_editor.cpp on a virtual X
# server, with HOME at a fresh temporary folder (welcomed already, so no welcome card covers the
# face) and the update check off.
#
# Usage: tools/docs/capture_editor.sh [build folder, default build/release] [picture, default
#        docs/editor.png]      (build the modules first, e.g. with ./build.sh)
set -euo pipefail
ZORVEK_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$ZORVEK_ROOT/tools/setup/common.sh"
source "$ZORVEK_ROOT/tools/setup/virtual_display.sh"

build="$(cd "${1:-$ZORVEK_ROOT/build/release}" && pwd)"
picture="${2:-$ZORVEK_ROOT/docs/editor.png}"
# The baseline module runs on every x86-64 CPU and draws the same editor as the AVX2 one.
module="$build/plugin/clap/baseline/Zorvek.clap"
[ -f "$module" ] || { echo "no $module: build the modules first (./build.sh)" >&2; exit 1; }

# A compiler, Xlib and libpng come with the build's packages; the virtual X server is a test tool.
zorvek_install_missing_packages "${ZORVEK_BUILD_PACKAGES[@]}" xvfb

work="$(mktemp -d)"
cleanup()
{
    zorvek_stop_virtual_display
    rm -rf "$work"
}
trap cleanup EXIT

g++ -std=c++20 -O1 -Wall -Wextra -Werror -I"$ZORVEK_ROOT" \
    -o "$work/capture_editor" "$ZORVEK_ROOT/tools/docs/capture_editor.cpp" -lX11 -lpng -ldl
zorvek_start_virtual_display "$work"

export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"
export ZORVEK_UPDATE_CHECK_URL=off
mkdir -p "$XDG_CONFIG_HOME/Zorvek" "$(dirname "$picture")"
printf '{"autoCalibrateAsked": true}' >"$XDG_CONFIG_HOME/Zorvek/first_run.json"
"$work/capture_editor" "$module" "$picture"
