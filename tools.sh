# Shared by ./run and ./test: install what is missing on a Debian machine, then configure and build.
# shellcheck shell=bash

# What building and running the program needs; the tests and benchmarks add their libraries.
# FFmpeg's libraries are for the headless host's MP4 and WebM clips; a build without them still works.
korvax_run_packages="cmake g++ make pkg-config libsdl2-dev libgif-dev zlib1g-dev libx11-dev libxext-dev libxrandr-dev libwayland-dev libwayland-bin wayland-protocols
    libavcodec-dev libavformat-dev libswscale-dev libavutil-dev"
korvax_packages="$korvax_run_packages libgtest-dev libbenchmark-dev"
# The Windows build and its tests: Debian's cross compiler for 64-bit Windows, and Wine to run it.
korvax_windows_packages="g++-mingw-w64-x86-64-posix wine64 wine"
# The fuzz targets: clang with libFuzzer and the sanitizers' runtimes.
korvax_fuzz_packages="clang libclang-rt-14-dev"

# apt-get with its arguments, waiting while another package manager holds the lock (as one often
# does on a machine that has just booted): up to KORVAX_LOCK_WAIT seconds, five minutes unless set,
# saying so once. Any other failure, or a lock held longer, is apt-get's own message and status.
korvax_apt() {
    local waited=0 limit=${KORVAX_LOCK_WAIT:-300} out status
    while :; do
        out=$("$@" 2>&1) && status=0 || status=$?
        if [ $status -eq 0 ] || [ "$waited" -ge "$limit" ] ||
            ! grep -qE 'Could not get lock|Unable to acquire|is another process using it' <<<"$out"; then
            [ -z "$out" ] || printf '%s\n' "$out" >&2
            return $status
        fi
        [ "$waited" -gt 0 ] ||
            echo "korvax: another program is installing packages; waiting for it (up to $limit seconds)" >&2
        sleep 1
        waited=$((waited + 1))
    done
}

korvax_install() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "korvax: installing ${missing[*]}"
    local run=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then
            run=(sudo)
        else
            echo "korvax: these Debian packages are missing: ${missing[*]}" >&2
            echo "korvax: install them as root (apt-get install ${missing[*]}) or install sudo" >&2
            exit 1
        fi
    fi
    korvax_apt "${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
        korvax_apt "${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
        { echo "korvax: apt-get could not install ${missing[*]}" >&2; exit 1; }
}

korvax_build() { # build dir, extra cmake arguments...
    local dir=$1
    shift
    cmake -S "$KORVAX_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null &&
        cmake --build "$dir" -j"$(nproc)"
}

# Debian packages for commands that may come from elsewhere too (a node of its own, say): each is
# installed only when its command is missing. Arguments: command:package ...
korvax_install_for_commands() {
    local wanted=() pair
    for pair in "$@"; do
        command -v "${pair%%:*}" >/dev/null 2>&1 || wanted+=("${pair#*:}")
    done
    [ ${#wanted[@]} -eq 0 ] || korvax_install "${wanted[@]}"
}

# The browser build: the page and its files in DIR/site. Debian's em++ runs its JavaScript tools
# under node, and a node that is not Debian's does not look in Debian's module folder by itself.
korvax_build_web() { # build dir
    local dir=$1
    korvax_install emscripten
    export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
    local toolchain
    toolchain="$(em-config EMSCRIPTEN_ROOT)/cmake/Modules/Platform/Emscripten.cmake" &&
        cmake -S "$KORVAX_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
            -DCMAKE_TOOLCHAIN_FILE="$toolchain" >/dev/null &&
        cmake --build "$dir" -j"$(nproc)"
}
