#!/usr/bin/env bash
# The floors between the layers: a file includes only its own layer's headers and those of the
# layers below it, and the program's layers include nothing a host is made of (SDL, streams,
# threads), and the host's rooms keep apart: the shared rooms include no host of a screen, and no
# host includes another, and only the headless room includes FFmpeg's libraries. Prints every
# include that breaks this as FILE:LINE: TEXT and fails; with a second argument, touches that file
# when all is well (the build's stamp).
set -u
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
declare -A sees=(
    [machine]="machine"
    [pc98]="pc98 machine"
    [race]="race"
    [view]="view race pc98 machine"
    [app]="app view race pc98 machine"
    [host]="host app machine" # the program through its snapshot, the machine through its calls
)
host_only='^(SDL|iostream|fstream|sstream|thread|format)'
# The rooms of host/: what each may include of host/ (main.cpp, in host/ itself, sees them all).
declare -A room_sees=(
    [common]="common"
    [picture]="picture common"
    [realtime]="realtime common"
    [headless]="headless picture common"
    [xshm]="xshm common"
    [sdl]="sdl realtime picture common xshm"
    [x11]="x11 realtime picture common xshm"
    [web]="web realtime picture common"
    [win32]="win32 realtime picture common"
    [wayland]="wayland realtime picture common"
)
status=0
for layer in machine pc98 race view app host; do
    while IFS= read -r -d '' f; do
        rel=${f#"$root"/}
        while IFS= read -r hit; do
            number=${hit%%:*}
            text=${hit#*:}
            if [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([a-z0-9_]+)/ ]]; then
                target=${BASH_REMATCH[1]}
                if [[ $layer == host && $target == host && $rel == host/*/* ]]; then
                    room=${rel#host/}
                    room=${room%%/*}
                    if [[ -z ${room_sees[$room]+set} ]]; then
                        echo "$rel:$number: $text  <- host/$room is no room of the host layer"
                        status=1
                        continue
                    fi
                    [[ $text =~ \"host/([a-z0-9_]+)/ ]] && target_room=${BASH_REMATCH[1]} || target_room=
                    [[ " ${room_sees[$room]} " == *" $target_room "* ]] && continue
                    echo "$rel:$number: $text  <- host/$room sees only: ${room_sees[$room]}"
                    status=1
                    continue
                fi
                [[ " ${sees[$layer]} " == *" $target "* ]] && continue
                echo "$rel:$number: $text  <- $layer sees only: ${sees[$layer]}"
                status=1
            elif [[ $layer != host && $text =~ \#[[:space:]]*include[[:space:]]*\<([^>]+)\> ]]; then
                [[ ${BASH_REMATCH[1]} =~ $host_only ]] || continue
                echo "$rel:$number: $text  <- the program's layers include nothing of a host"
                status=1
            fi
        done < <(grep -nE '^[[:space:]]*#[[:space:]]*include' "$f")
    done < <(find "$root/$layer" -name '*.[ch]pp' -print0)
done
# FFmpeg's libraries are the headless room's alone: only it links them.
while IFS= read -r hit; do
    echo "${hit#"$root"/}  <- only host/headless includes FFmpeg's libraries"
    status=1
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<lib(avcodec|avformat|avutil|swscale)/' \
    --include='*.[ch]pp' "$root/machine" "$root/pc98" "$root/race" "$root/view" "$root/app" "$root/host" |
    grep -v "^$root/host/headless/")
if [ $status -ne 0 ]; then
    echo "layers: each layer includes only its own headers and those of the layers below it," \
        "and each room of host/ only the rooms it stands on" >&2
    exit 1
fi
[ $# -ge 2 ] && touch "$2"
exit 0
