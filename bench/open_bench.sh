#!/usr/bin/env bash
# Times what a user waits for when opening a file: from the start of the
# program until it goes idle (its CPU time, all threads, stops growing for
# 0.5 s with its window mapped, and stays under 5 % of a core for 5 s more),
# for Tessarin, gnome-text-editor and gedit on the same files, alternating
# runs, under a virtual display. Also reports the resident memory at that
# moment, the frames Tessarin drew (its own log lines; the peers cannot be
# counted, "–") and the time of Tessarin's first drawn frame.
#
# Each run is a new user: fresh home and XDG folders, its own session bus,
# and the cursor blink off (it would redraw for ten seconds after the window
# appears). GTK reads the blink setting on X11 from XSETTINGS or from
# gtk-{3,4}.0/settings.ini, not from GSettings, so the fresh configuration
# folder gets a settings.ini for both toolkits.
#
# Every round runs each file with each program, the programs' order turning
# from round to round; the ratios are Tessarin's time over each peer's in the
# same round, so the load of a shared machine weighs on both alike. The
# summary gives the medians over the rounds.
#
# Usage: bench/open_bench.sh BUILD_DIR
# Environment: OPEN_BENCH_ROUNDS (3), OPEN_BENCH_CAP seconds per run (300),
# OPEN_BENCH_FILES, a subset of "none c1 c10 w1252 log100 line5" (all),
# OPEN_BENCH_CONFIRM seconds that confirm a quiet (5), OPEN_BENCH_TRACE, a
# folder that keeps each run's CPU samples and standard error.
set -euo pipefail

build=${1:?usage: bench/open_bench.sh BUILD_DIR}
rounds=${OPEN_BENCH_ROUNDS:-3}
cap=${OPEN_BENCH_CAP:-300}
confirm=${OPEN_BENCH_CONFIRM:-5}
trace=${OPEN_BENCH_TRACE:-}
files=${OPEN_BENCH_FILES:-none c1 c10 w1252 log100 line5}
program="$(cd "$build" && pwd)/tessarin"
[ -x "$program" ] || { echo "open_bench: no $program" >&2; exit 1; }
for tool in xvfb-run dbus-daemon xdotool iconv awk gnome-text-editor gedit; do
    command -v "$tool" >/dev/null || {
        echo "open_bench: $tool is not installed (scripts/install-deps --bench)" >&2
        exit 1
    }
done

# Everything below runs inside one virtual display.
if [ -z "${OPEN_BENCH_INSIDE:-}" ]; then
    exec env OPEN_BENCH_INSIDE=1 xvfb-run -a -s "-screen 0 1600x1200x24" "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/open-bench.XXXXXX")
bus_pid=""
app_pid=""
# The session bus leads a process group that holds the services it started
# (gvfsd and its FUSE mount in the run's runtime folder): ending the group
# ends them all.
end_bus() {
    [ -n "$bus_pid" ] || return 0
    kill -- "-$bus_pid" 2>/dev/null || true
    for _ in $(seq 40); do kill -0 -- "-$bus_pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL -- "-$bus_pid" 2>/dev/null || true
    bus_pid=""
}
cleanup() {
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null
    end_bus
    rm -rf "$work"
}
trap cleanup EXIT

ticks_per_second=$(getconf CLK_TCK)

# --- Fixtures ---------------------------------------------------------------

# The generators cut their own output: a reader that stops early (head -c)
# would end them with SIGPIPE, a failure under pipefail.

# A C source of about $1 bytes (whole lines) with some accented letters, so
# the windows-1252 copy is not plain ASCII.
make_c_source() {
    LC_ALL=C awk -v size="$1" 'BEGIN {
        while (total < size) {
            i++
            block = sprintf("/* Fonction num\303\251ro %d: calcule la r\303\251ponse. */\n" \
                            "static int compute_%d(int value) {\n" \
                            "    if (value > %d) {\n        return value - %d;\n    }\n" \
                            "    return value * 2 + %d;\n}\n\n", i, i, i, i, i)
            printf "%s", block
            total += length(block)
        }
    }'
}

# A server log of about $1 bytes.
make_log() {
    LC_ALL=C awk -v size="$1" 'BEGIN {
        split("INFO INFO INFO DEBUG WARN ERROR", levels, " ")
        while (total < size) {
            i++
            line = sprintf("2024-03-%02d %02d:%02d:%02d.%03d %-5s [worker-%02d] request %08d GET /api/v1/items/%d served in %d ms\n",
                           1 + int(i / 3600000) % 28, int(i / 150000) % 24, int(i / 2500) % 60,
                           int(i / 42) % 60, i % 1000, levels[1 + i % 6], i % 16, i, i % 9973, 1 + i % 487)
            printf "%s", line
            total += length(line)
        }
    }'
}

# Minified script: one line of about $1 bytes and its final newline.
make_long_line() {
    LC_ALL=C awk -v size="$1" 'BEGIN {
        printf "var items=["
        total = 11
        while (total < size - 3) {
            i++
            item = sprintf("{\"id\":%d,\"name\":\"item %d\",\"tags\":[\"a%d\",\"b%d\"]},", i, i, i % 97, i % 89)
            printf "%s", item
            total += length(item)
        }
        printf "];\n"
    }'
}

declare -A label path
label[none]="no file"
label[c1]="1 MiB C"
label[c10]="10 MiB C"
label[w1252]="10 MiB windows-1252"
label[log100]="100 MB log"
label[line5]="one 5 MB line"
for f in $files; do
    case "$f" in
        none) path[none]="" ;;
        c1) path[c1]="$work/source-1mib.c"; make_c_source $((1 << 20)) >"${path[c1]}" ;;
        c10) path[c10]="$work/source-10mib.c"; make_c_source $((10 << 20)) >"${path[c10]}" ;;
        w1252)
            path[w1252]="$work/source-10mib-1252.c"
            make_c_source $((10 << 20)) | iconv -f UTF-8 -t WINDOWS-1252 >"${path[w1252]}"
            ;;
        log100) path[log100]="$work/server.log"; make_log 100000000 >"${path[log100]}" ;;
        line5) path[line5]="$work/minified.js"; make_long_line 5000000 >"${path[line5]}" ;;
        *) echo "open_bench: unknown file $f (none c1 c10 w1252 log100 line5)" >&2; exit 2 ;;
    esac
done

# --- One run ----------------------------------------------------------------

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# utime + stime of the whole process (all its threads), in clock ticks;
# empty once it has ended.
cpu_ticks() {
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
    stat=${stat##*) }
    # After the name come the state (field 3), then utime and stime (14, 15).
    local -a f
    read -r -a f <<<"$stat"
    [ "${f[0]}" = Z ] || [ "${f[0]}" = X ] && return 0
    echo $((f[11] + f[12]))
}

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status" 2>/dev/null || true; }

mapped() { xdotool search --onlyvisible --pid "$1" >/dev/null 2>&1; }

# Runs one program on one file (or none) and sets: run_idle_ms (or "cap",
# "exit"), run_rss_mib, run_frames, run_first_ms.
run_one() {
    local who=$1 file=$2
    local home
    home=$(mktemp -d "$work/home.XXXXXX")
    mkdir -p "$home/config/gtk-3.0" "$home/config/gtk-4.0" "$home/cache" "$home/data" "$home/state" \
        "$home/runtime"
    chmod 700 "$home/runtime"
    printf '[Settings]\ngtk-cursor-blink=false\n' >"$home/config/gtk-3.0/settings.ini"
    cp "$home/config/gtk-3.0/settings.ini" "$home/config/gtk-4.0/settings.ini"
    local -a env=(HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
        XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime"
        GTK_A11Y=none NO_AT_BRIDGE=1)
    local bus
    bus=$(env "${env[@]}" dbus-daemon --session --fork --print-address=1 --print-pid=1)
    bus_pid=$(sed -n 2p <<<"$bus")
    local -a cmd
    case "$who" in
        tessarin) cmd=("$program") ;;
        gte) cmd=(gnome-text-editor) ;;
        gedit) cmd=(gedit) ;;
    esac
    [ -n "$file" ] && cmd+=("$file")
    local log="$home/stderr" start
    start=$(now_ms)
    env "${env[@]}" DBUS_SESSION_BUS_ADDRESS="$(head -1 <<<"$bus")" \
        TESSARIN_LOG=tessarin::app::application=debug TESSARIN_LOG_STYLE=never \
        "${cmd[@]}" >/dev/null 2>"$log" &
    app_pid=$!

    # Idle: no CPU time for 0.5 s with the window mapped. A pause while the
    # program waits on another process looks the same, and so does the lull
    # before work a program puts off for a few seconds (reading a large
    # document's words for completion, say): so the quiet must last, using
    # under 5 % of a core over the next $confirm s; otherwise a later quiet
    # counts. A blip of that work is no wait for the user and does not count.
    local seen_map="" last_ticks=-1 last_change now ticks quiet_ticks="" quiet_since=0
    last_change=$start
    run_idle_ms=cap
    : >"$home/cpu"
    while :; do
        sleep 0.05
        now=$(now_ms)
        ticks=$(cpu_ticks "$app_pid")
        if [ -z "$ticks" ]; then
            run_idle_ms=exit
            [ -z "$seen_map" ] && run_idle_ms=unmapped
            break
        fi
        [ -n "$trace" ] && echo "$((now - start)) $ticks" >>"$home/cpu"
        if [ "$ticks" != "$last_ticks" ]; then
            last_ticks=$ticks
            last_change=$now
        fi
        if [ -z "$seen_map" ] && mapped "$app_pid"; then
            seen_map=1
            [ -n "$trace" ] && echo "$((now - start)) mapped" >>"$home/cpu"
        fi
        if [ -z "$quiet_ticks" ]; then
            if [ -n "$seen_map" ] && [ $((now - last_change)) -ge 500 ]; then
                quiet_ticks=$ticks
                quiet_since=$last_change
            fi
        elif [ $((ticks - quiet_ticks)) -ge $((confirm * ticks_per_second / 20)) ]; then
            quiet_ticks=""
        elif [ $((now - quiet_since)) -ge $((500 + confirm * 1000)) ]; then
            run_idle_ms=$((quiet_since - start))
            break
        fi
        [ $((now - start)) -ge $((cap * 1000)) ] && break
    done
    local rss
    rss=$(rss_kib "$app_pid")
    run_rss_mib=$([ -n "$rss" ] && echo $((rss / 1024)) || echo "–")
    run_frames="–"
    run_first_ms="–"
    if [ "$who" = tessarin ]; then
        run_frames=$(grep -c ' Frame [0-9]* drawn' "$log" || true)
        local stamp
        stamp=$(sed -n 's/^\[\([^ ]*\)Z info .*First frame drawn.*/\1/p' "$log" | head -1)
        [ -n "$stamp" ] && run_first_ms=$(($(date -u -d "$stamp" +%s%3N) - start))
    fi
    kill "$app_pid" 2>/dev/null || true
    for _ in $(seq 40); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    end_bus
    if [ -n "$trace" ]; then
        mkdir -p "$trace"
        local name
        name="$trace/$who-$(basename "${file:-none}")-$(date +%H%M%S)"
        cp "$home/cpu" "$name.cpu"
        cp "$log" "$name.stderr"
    fi
    rm -rf "$home"
}

# --- Rounds -----------------------------------------------------------------

seconds() { [[ $1 =~ ^[0-9]+$ ]] && awk -v ms="$1" 'BEGIN { printf "%.2f", ms / 1000 }' || echo "$1"; }
# Tessarin's time over a peer's; against a capped run, the bound the cap gives.
ratio() {
    local a=$1 b=$2 bound=""
    [ "$a" = cap ] && a=$((cap * 1000)) bound=">"
    [ "$b" = cap ] && b=$((cap * 1000)) bound="<"
    [ "$1" = cap ] && [ "$2" = cap ] && { echo "–"; return; }
    [[ $a =~ ^[0-9]+$ && $b =~ ^[0-9]+$ ]] && [ "$b" -gt 0 ] &&
        awk -v a="$a" -v b="$b" -v p="$bound" 'BEGIN { printf "%s%.2f", p, a / b }' || echo "–"
}
load() { cut -d' ' -f1 /proc/loadavg; }

results="$work/results"
: >"$results"
programs=(tessarin gte gedit)
echo "open_bench: $rounds rounds, at most ${cap} s a run, $(nproc) cores, load $(load)"
printf '%-5s %-20s %9s %9s %9s %6s %6s %14s %6s %8s %5s\n' round file tessarin gte gedit "÷gte" "÷gedit" \
    "MiB T/gte/ged" frames "1st frm" load
for round in $(seq "$rounds"); do
    for f in $files; do
        declare -A idle=() rss=()
        frames="–" first="–"
        for k in 0 1 2; do
            who=${programs[$(((k + round - 1) % 3))]}
            run_one "$who" "${path[$f]}"
            # A program that ended before showing a window (the display
            # refused it, say) gets one more try; a later end is a result.
            if [ "$run_idle_ms" = unmapped ]; then
                echo "open_bench: $who ended before showing a window; once more" >&2
                run_one "$who" "${path[$f]}"
                [ "$run_idle_ms" = unmapped ] && run_idle_ms=exit
            fi
            idle[$who]=$run_idle_ms
            rss[$who]=$run_rss_mib
            if [ "$who" = tessarin ]; then frames=$run_frames first=$run_first_ms; fi
        done
        r_gte=$(ratio "${idle[tessarin]}" "${idle[gte]}")
        r_gedit=$(ratio "${idle[tessarin]}" "${idle[gedit]}")
        printf '%-5s %-20s %9s %9s %9s %6s %6s %14s %6s %8s %5s\n' "$round" "${label[$f]}" \
            "$(seconds "${idle[tessarin]}")" "$(seconds "${idle[gte]}")" "$(seconds "${idle[gedit]}")" \
            "$r_gte" "$r_gedit" "${rss[tessarin]}/${rss[gte]}/${rss[gedit]}" "$frames" "$(seconds "$first")" \
            "$(load)"
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$f" "${idle[tessarin]}" "${idle[gte]}" \
            "${idle[gedit]}" "$r_gte" "$r_gedit" "${rss[tessarin]}" "${rss[gte]}" "${rss[gedit]}" "$frames" \
            "$first" >>"$results"
    done
done

# Medians over the rounds; a capped or failed run counts as slower than any
# finished one, and a ratio that could not be taken is left out.
echo
echo "Medians over $rounds rounds (open to idle in seconds; ratios are medians of the per-round ratios):"
printf '%-20s %9s %9s %9s %6s %6s %14s %6s %8s\n' file tessarin gte gedit "÷gte" "÷gedit" "MiB T/gte/ged" \
    frames "1st frm"
for f in $files; do
    awk -F'\t' -v f="$f" -v name="${label[$f]}" '
        # A ratio may be a bound (">7.10" against a capped run); the median
        # keeps the mark of the value it lands on.
        function median(col,   n, i, j, t, v, m, p) {
            n = 0
            for (i = 1; i <= rows; i++) {
                v = cell[i, col]
                p = ""
                if (v ~ /^[<>][0-9.]+$/) { p = substr(v, 1, 1); v = substr(v, 2) }
                if (v ~ /^[0-9.]+$/) { n++; a[n] = v + 0; mark[n] = p }
                else if (v == "cap" || v == "exit") { n++; a[n] = 1e18; mark[n] = "" }
            }
            if (n == 0) return "–"
            for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) {
                t = a[j]; a[j] = a[j - 1]; a[j - 1] = t
                t = mark[j]; mark[j] = mark[j - 1]; mark[j - 1] = t
            }
            if (n % 2) { m = a[(n + 1) / 2]; p = mark[(n + 1) / 2] }
            else { m = (a[n / 2] + a[n / 2 + 1]) / 2; p = mark[n / 2] mark[n / 2 + 1]; p = substr(p, 1, 1) }
            if (m >= 1e17) return "cap"
            return p m
        }
        function secs(v) { return v ~ /^[0-9.]+$/ ? sprintf("%.2f", v / 1000) : v }
        function fixed(v) {
            if (v ~ /^[<>][0-9.]+$/) return substr(v, 1, 1) sprintf("%.2f", substr(v, 2))
            return v ~ /^[0-9.]+$/ ? sprintf("%.2f", v) : v
        }
        function whole(v) { return v ~ /^[0-9.]+$/ ? sprintf("%d", v) : v }
        $1 == f { rows++; for (c = 2; c <= NF; c++) cell[rows, c] = $c }
        END {
            printf "%-20s %9s %9s %9s %6s %6s %14s %6s %8s\n", name, secs(median(2)), secs(median(3)),
                secs(median(4)), fixed(median(5)), fixed(median(6)),
                whole(median(7)) "/" whole(median(8)) "/" whole(median(9)), whole(median(10)),
                secs(median(11))
        }' "$results"
done
echo "load at the end: $(load)"
