# Shared by ./run and ./test: install what is missing on a Debian machine, then configure and build.
# shellcheck shell=bash

korvax_packages="cmake g++ make pkg-config libgtest-dev libbenchmark-dev libsdl2-dev libgif-dev zlib1g-dev"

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
    "${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
        "${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
        { echo "korvax: apt-get could not install ${missing[*]}" >&2; exit 1; }
}

korvax_build() { # build dir, extra cmake arguments...
    local dir=$1
    shift
    cmake -S "$KORVAX_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null &&
        cmake --build "$dir" -j"$(nproc)"
}
