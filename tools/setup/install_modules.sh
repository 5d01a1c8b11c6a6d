#!/usr/bin/env bash
# Copies the built modules into dist/<variant>/ and installs the variant this CPU can run. Fails
# before copying anything when a module of either variant was not built.
set -euo pipefail
build_dir="$1"
dist_dir="$2"
notices="$(dirname "$0")/../../THIRD_PARTY_NOTICES.txt"

declare -A vst3 clap
for variant in avx2 baseline; do
    vst3[$variant]=$(find "$build_dir/plugin" -maxdepth 5 -type d \
        -path "*Zorvek_${variant}_artefacts/*/VST3/Zorvek.vst3" -print -quit)
    clap[$variant]=$(find "$build_dir/plugin" -path "*${variant}*" -name "Zorvek.clap" -print -quit)
    for module in "Zorvek.vst3:${vst3[$variant]}" "Zorvek.clap:${clap[$variant]}"; do
        if [ -z "${module#*:}" ]; then
            echo "No $variant ${module%%:*} in $build_dir/plugin: build it first." >&2
            exit 1
        fi
    done
done

for variant in avx2 baseline; do
    mkdir -p "$dist_dir/$variant"
    rm -rf "$dist_dir/$variant/Zorvek.vst3"
    cp -r "${vst3[$variant]}" "$dist_dir/$variant/"
    mkdir -p "$dist_dir/$variant/Zorvek.vst3/Contents/Resources"
    cp "$notices" "$dist_dir/$variant/Zorvek.vst3/Contents/Resources/"
    cp "$notices" "$dist_dir/$variant/"
    cp "${clap[$variant]}" "$dist_dir/$variant/Zorvek.clap"
done

variant=baseline
if grep -q " avx2" /proc/cpuinfo && grep -q " fma" /proc/cpuinfo; then
    variant=avx2
fi

mkdir -p "$HOME/.vst3" "$HOME/.clap"
rm -rf "$HOME/.vst3/Zorvek.vst3"
cp -r "$dist_dir/$variant/Zorvek.vst3" "$HOME/.vst3/"
echo "Installed the $variant Zorvek.vst3 into $HOME/.vst3"
cp "$dist_dir/$variant/Zorvek.clap" "$HOME/.clap/Zorvek.clap"
cp "$dist_dir/$variant/THIRD_PARTY_NOTICES.txt" "$HOME/.clap/Zorvek-THIRD_PARTY_NOTICES.txt"
echo "Installed the $variant Zorvek.clap into $HOME/.clap"
