#!/usr/bin/env bash
# Times the whole program from start to its first window showing a source
# file of 1, 10 and 100 MB (UTF-8, and windows-1252), beside gnome-text-editor
# on the same files, under a virtual display, and prints Tessarin's time as a
# ratio of the peer's. Tessarin is timed to the first drawn frame of its
# window with the file loaded (its own log line); the peer, which has no such
# marker and loads in the background, to its first visible window, so the
# ratio favours the peer. Each run starts with an empty home folder.
# Usage: bench/open_bench.sh BUILD_DIR [RUNS]
set -euo pipefail

build=${1:?usage: bench/open_bench.sh BUILD_DIR [RUNS]}
runs=${2:-3}
program="$(cd "$build" && pwd)/tessarin"
[ -x "$program" ] || { echo "open_bench: no $program" >&2; exit 1; }
for tool in xdotool gnome-text-editor xvfb-run dbus-run-session iconv; do
    command -v "$tool" >/dev/null || {
        echo "open_bench: $tool is not installed (scripts/install-deps --bench)" >&2
        exit 1
    }
done

# Everything below runs once inside its own display and session bus.
if [ -z "${OPEN_BENCH_INSIDE:-}" ]; then
    exec env OPEN_BENCH_INSIDE=1 xvfb-run -a -s "-screen 0 1600x1200x24" \
        dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A C-like source file of at least $1 MiB with some Latin-1 letters, so the
# windows-1252 copy is not plain ASCII.
make_source() {
    local mib=$1 out=$2 seed="$work/seed.c"
    {
        for i in $(seq 200); do
            printf '/* Fonction num\xc3\xa9ro %d: calcule la r\xc3\xa9ponse. */\n' "$i"
            printf 'static int compute_%d(int value) {\n' "$i"
            printf '    if (value > %d) {\n        return value - %d;\n    }\n' "$i" "$i"
            printf '    return value * 2 + %d;\n}\n\n' "$i"
        done
    } >"$seed"
    while [ "$(stat -c %s "$seed")" -lt $((mib << 20)) ]; do
        cat "$seed" "$seed" >"$work/double.c"
        mv "$work/double.c" "$seed"
    done
    head -c $((mib << 20)) "$seed" | sed '$d' >"$out"
    rm -f "$seed"
}

# Milliseconds from the start of "$@" until it shows a visible window; the
# best of $runs runs.
# Milliseconds from process start until `ready` succeeds (best of the runs).
# `ready PID LOG` is polled every 10 ms.
time_until() {
    local ready=$1
    shift
    local best="" home pid start end ms log
    for _ in $(seq "$runs"); do
        home=$(mktemp -d "$work/home.XXXXXX")
        log="$home/stderr"
        start=$(date +%s%N)
        HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" \
            XDG_DATA_HOME="$home/data" GTK_A11Y=none GSETTINGS_BACKEND=memory \
            TESSARIN_LOG=tessarin::app=info "$@" >/dev/null 2>"$log" &
        pid=$!
        local tries=0
        until "$ready" "$pid" "$log"; do
            tries=$((tries + 1))
            if [ "$tries" -gt 30000 ] || ! kill -0 "$pid" 2>/dev/null; then
                kill "$pid" 2>/dev/null || true
                wait "$pid" 2>/dev/null || true
                echo "open_bench: $1 never became ready" >&2
                return 1
            fi
            sleep 0.01
        done
        end=$(date +%s%N)
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        rm -rf "$home"
        ms=$(((end - start) / 1000000))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    echo "$best"
}

# Tessarin logs its first drawn frame, which comes after the file is loaded
# into the window.
first_frame_logged() { grep -q "First frame drawn" "$2"; }
# The peer has no such marker: its first visible window is the nearest sign.
window_visible() { xdotool search --onlyvisible --pid "$1" >/dev/null 2>&1; }

printf '%-24s %12s %12s %8s\n' "file" "tessarin ms" "peer ms" "ratio"
for mib in 1 10 100; do
    utf8="$work/source-${mib}mb.c"
    make_source "$mib" "$utf8"
    legacy="$work/source-${mib}mb-1252.c"
    iconv -f UTF-8 -t WINDOWS-1252 "$utf8" >"$legacy"
    for file in "$utf8" "$legacy"; do
        ours=$(time_until first_frame_logged "$program" "$file")
        peer=$(time_until window_visible gnome-text-editor --standalone "$file")
        ratio=$(awk -v a="$ours" -v b="$peer" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')
        printf '%-24s %12s %12s %8s\n' "$(basename "$file")" "$ours" "$peer" "$ratio"
    done
    rm -f "$utf8" "$legacy"
done
