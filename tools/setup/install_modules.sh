#!/usr/bin/env bash
# Copies the built modules into dist/<variant>/ and installs the variant this CPU can run.
set -euo pipefail
build_dir="$1"
dist_dir="$2"

for variant in avx2 baseline; do
    mkdir -p "$dist_dir/$variant"
    vst3=$(find "$build_dir/plugin" -path "*Zorvek_${variant}_artefacts/*/VST3/Zorvek.vst3" -maxdepth 5 -type d | head -n 1)
    if [ -n "$vst3" ]; then
        rm -rf "$dist_dir/$variant/Zorvek.vst3"
        cp -r "$vst3" "$dist_dir/$variant/"
    fi
    if [ -d "$dist_dir/$variant/Zorvek.vst3" ]; then
        mkdir -p "$dist_dir/$variant/Zorvek.vst3/Contents/Resources"
        cp "$(dirname "$0")/../../THIRD_PARTY_NOTICES.txt" "$dist_dir/$variant/Zorvek.vst3/Contents/Resources/"
    fi
    cp "$(dirname "$0")/../../THIRD_PARTY_NOTICES.txt" "$dist_dir/$variant/"
    clap=$(find "$build_dir/plugin" -path "*${variant}*" -name "Zorvek.clap" | head -n 1)
    if [ -n "$clap" ]; then
        cp "$clap" "$dist_dir/$variant/Zorvek.clap"
    fi
done

variant=baseline
if grep -q " avx2" /proc/cpuinfo && grep -q " fma" /proc/cpuinfo; then
    variant=avx2
fi

mkdir -p "$HOME/.vst3" "$HOME/.clap"
if [ -d "$dist_dir/$variant/Zorvek.vst3" ]; then
    rm -rf "$HOME/.vst3/Zorvek.vst3"
    cp -r "$dist_dir/$variant/Zorvek.vst3" "$HOME/.vst3/"
    echo "Installed the $variant Zorvek.vst3 into $HOME/.vst3"
fi
if [ -f "$dist_dir/$variant/Zorvek.clap" ]; then
    cp "$dist_dir/$variant/Zorvek.clap" "$HOME/.clap/Zorvek.clap"
    cp "$dist_dir/$variant/THIRD_PARTY_NOTICES.txt" "$HOME/.clap/Zorvek-THIRD_PARTY_NOTICES.txt"
    echo "Installed the $variant Zorvek.clap into $HOME/.clap"
fi
