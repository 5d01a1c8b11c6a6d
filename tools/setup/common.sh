# Shared by build.sh and test.sh: installs what is missing and sets up the compiler cache.
# Sourced, not run.

# What building the modules needs (build.sh).
ZORVEK_BUILD_PACKAGES=(
    cmake g++ ninja-build ccache pkg-config
    juce-modules-source nlohmann-json3-dev libeigen3-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxcomposite-dev libxext-dev libgl-dev libcurl4-openssl-dev
    libexpat1-dev
    libpng-dev libjpeg-dev libflac-dev libvorbis-dev
)

# What only the tests, benches and fuzzers need on top (test.sh): GoogleTest and Google Benchmark,
# XTest and a virtual X server for the editor tests, Python for the pedal art check, clang's
# libFuzzer and sanitizers, clang-format, openssl and localedef for the update check's and the
# number format's tests, and Ardour as a real host.
ZORVEK_TEST_PACKAGES=(
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    libxtst-dev python3 python3-numpy python3-pil
    clang libclang-rt-14-dev clang-format xvfb xauth
    openssl locales
    ardour
)

# Installs those of the given packages that are missing.
zorvek_install_missing_packages()
{
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Cache hits must survive a fresh clone in another folder: hash paths relative to the checkout.
zorvek_setup_ccache()
{
    export CCACHE_BASEDIR="$ZORVEK_ROOT"
    export CCACHE_NOHASHDIR=true
    export CCACHE_COMPILERCHECK=content
    # A full run of the tests adds about 0.2 GB; 2 GB keeps several generations of sources warm
    # without the cache growing into the room the build trees need.
    export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-2G}"
}

# Free megabytes on the file system that holds the given path (or its nearest existing parent).
zorvek_free_mb()
{
    local path="$1"
    while [ ! -e "$path" ]; do
        path="$(dirname "$path")"
    done
    df -Pm "$path" | awk 'NR == 2 { print $4 }'
}

# Reports the room left for the build trees and, when it is short of needed_mb, trims the compiler
# cache (the only thing here that is ours to delete): first to CCACHE_MAXSIZE, then whatever is
# older than a day. A disk that is still too full is reported before the first build, not as a link
# that fails half-way through one.
zorvek_make_disk_room()
{
    local needed_mb="$1"
    local cache_dir=""
    command -v ccache >/dev/null && cache_dir="$(ccache --get-config cache_dir)"
    local free_mb
    free_mb="$(zorvek_free_mb "$ZORVEK_ROOT")"
    echo "Disk: ${free_mb} MB free for the build trees; a full run needs about ${needed_mb} MB"
    if [ "$free_mb" -lt "$needed_mb" ] && [ -d "$cache_dir" ]; then
        echo "Trimming the compiler cache in $cache_dir ($(du -sm "$cache_dir" | cut -f1) MB)"
        ccache --cleanup >/dev/null
        free_mb="$(zorvek_free_mb "$ZORVEK_ROOT")"
        if [ "$free_mb" -lt "$needed_mb" ]; then
            ccache --evict-older-than 1d >/dev/null
            free_mb="$(zorvek_free_mb "$ZORVEK_ROOT")"
        fi
        echo "Disk: ${free_mb} MB free after trimming the cache to $(du -sm "$cache_dir" | cut -f1) MB"
    fi
    [ "$free_mb" -ge "$needed_mb" ] || echo "warning: the disk is short of room for this run"
}

# Parallel jobs of builds and tests: ZORVEK_JOBS when set, else one per processor.
zorvek_jobs()
{
    echo "${ZORVEK_JOBS:-$(nproc 2>/dev/null || echo 2)}"
}

# Configures (once) and builds the given targets in build/<name> with extra CMake options.
zorvek_build()
{
    local name="$1"
    shift
    local options=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        options+=("$1")
        shift
    done
    [ "${1:-}" = "--" ] && shift
    local dir="$ZORVEK_ROOT/build/$name"
    cmake -S "$ZORVEK_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}"
    if [ $# -gt 0 ]; then
        cmake --build "$dir" --parallel "$(zorvek_jobs)" --target "$@"
    else
        cmake --build "$dir" --parallel "$(zorvek_jobs)"
    fi
}

if [ -n "${ZORVEK_JOBS:-}" ] && ! [[ "$ZORVEK_JOBS" =~ ^[1-9][0-9]*$ ]]; then
    echo "ZORVEK_JOBS must be a whole number of at least 1, not '$ZORVEK_JOBS'" >&2
    return 1
fi
