#!/usr/bin/env bash
# Times what a user waits for when opening a file: from the start of the
# program until it goes idle (its CPU time, all threads, stops growing for
# 1 s with its window mapped, and grows by under 0.05 s over the next 3 s),
# and until its first drawn text (screen grabs, bench/first_text.c), for
# Tessarin and the peers (gnome-text-editor, gedit, Kate, Geany; those
# installed) on the same files, alternating runs, under one virtual display
# that is not reset between runs (-noreset), so no program reloads its GL
# driver for each run. Also reports the resident memory at idle, the time
# of Tessarin's first drawn frame (its own log line), and the CPU time a
# typed key costs in each file, with the ratio of a large file's to a small
# one's.
#
# Each run is a new user: fresh home and XDG folders, its own session bus,
# and the cursor blink off (it would redraw for ten seconds after the window
# appears). GTK reads the blink setting on X11 from XSETTINGS or from
# gtk-{3,4}.0/settings.ini, not from GSettings, so the fresh configuration
# folder gets a settings.ini for both toolkits.
#
# Every round runs each file with each program, the programs' order turning
# from round to round; a ratio is Tessarin's time over a peer's in the same
# round, so the load of a shared machine weighs on both alike. The summary
# gives the median of the per-round ratios with their spread (lowest to
# highest) and the load average.
#
# Usage: bench/open_bench.sh BUILD_DIR
# Environment: OPEN_BENCH_ROUNDS (3), OPEN_BENCH_CAP seconds per run (300),
# OPEN_BENCH_FILES, a subset of "none c10k c1 c10 c100 w1252 log100 line5"
# (all but c100), OPEN_BENCH_KEYS keys typed after idle to time a key (20;
# 0 for none), OPEN_BENCH_PROGRAMS, a subset of "tessarin tessarin-gl
# tessarin-cairo tessarin-before gte gedit kate geany" (tessarin and the
# installed peers; tessarin-gl and tessarin-cairo are Tessarin with
# GSK_RENDERER set),
# OPEN_BENCH_CONFIRM seconds that confirm a quiet (3), OPEN_BENCH_TRACE, a
# folder that keeps each run's CPU samples and standard error,
# OPEN_BENCH_BEFORE, the build folder of an earlier Tessarin, run as the
# program tessarin-before (named in OPEN_BENCH_PROGRAMS), so a change is
# measured against the program it changed in the same rounds;
# OPEN_BENCH_RESULTS, a file that receives every run's figures (tab-separated:
# file, round, program, idle, first text, MiB, first frame, key ms).
set -euo pipefail

build=${1:?usage: bench/open_bench.sh BUILD_DIR}
rounds=${OPEN_BENCH_ROUNDS:-3}
cap=${OPEN_BENCH_CAP:-300}
confirm=${OPEN_BENCH_CONFIRM:-3}
trace=${OPEN_BENCH_TRACE:-}
files=${OPEN_BENCH_FILES:-none c10k c1 c10 w1252 log100 line5}
keys=${OPEN_BENCH_KEYS:-20}
program="$(cd "$build" && pwd)/tessarin"
[ -x "$program" ] || { echo "open_bench: no $program" >&2; exit 1; }
before_program=""
if [ -n "${OPEN_BENCH_BEFORE:-}" ]; then
    before_program="$(cd "$OPEN_BENCH_BEFORE" && pwd)/tessarin"
    [ -x "$before_program" ] || { echo "open_bench: no $before_program" >&2; exit 1; }
fi
for tool in xvfb-run dbus-daemon xdotool iconv awk cc; do
    command -v "$tool" >/dev/null || {
        echo "open_bench: $tool is not installed (scripts/install-deps --bench)" >&2
        exit 1
    }
done
declare -A command_of=([gte]=gnome-text-editor [gedit]=gedit [kate]=kate [geany]=geany)
if [ -z "${OPEN_BENCH_PROGRAMS:-}" ]; then
    OPEN_BENCH_PROGRAMS=tessarin
    for peer in gte gedit kate geany; do
        if command -v "${command_of[$peer]}" >/dev/null; then
            OPEN_BENCH_PROGRAMS+=" $peer"
        else
            echo "open_bench: ${command_of[$peer]} is not installed (scripts/install-deps --bench); left out" >&2
        fi
    done
fi
read -r -a programs <<<"$OPEN_BENCH_PROGRAMS"

# Everything below runs inside one virtual display, kept as it is between
# runs (-noreset) and with a white root window (-wr), so that only what the
# programs draw is dark.
if [ -z "${OPEN_BENCH_INSIDE:-}" ]; then
    export OPEN_BENCH_PROGRAMS
    exec env OPEN_BENCH_INSIDE=1 xvfb-run -a -s "-screen 0 1600x1200x24 -noreset -wr" "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/open-bench.XXXXXX")
bus_pid=""
app_pid=""
grab_pid=""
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
    [ -n "$grab_pid" ] && kill "$grab_pid" 2>/dev/null
    end_bus
    rm -rf "$work"
}
trap cleanup EXIT

ticks_per_second=$(getconf CLK_TCK)
here=$(cd "$(dirname "$0")" && pwd)
first_text="$work/first_text"
cc -O2 -o "$first_text" "$here/first_text.c" -lX11

# --- Fixtures ---------------------------------------------------------------

# The generators cut their own output: a reader that stops early (head -c)
# would end them with SIGPIPE, a failure under pipefail.

# Six lines of 24 full blocks: the text first_text looks for.
marker_lines() {
    local row="████████████████████████"
    printf '%s\n' "$row" "$row" "$row" "$row" "$row" "$row"
}

# A C source of about $1 bytes (whole lines) with some accented letters, so
# the windows-1252 copy is not plain ASCII; "█" has no windows-1252 form, so
# that copy begins with lines of "#" (found with a lower threshold).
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

# Minified script: one line of about $1 bytes, led by 60 full blocks, and
# its final newline.
make_long_line() {
    LC_ALL=C awk -v size="$1" 'BEGIN {
        lead = ""
        for (k = 0; k < 60; k++) lead = lead "\342\226\210"
        printf "%svar items=[", lead
        total = 11 + 180
        while (total < size - 3) {
            i++
            item = sprintf("{\"id\":%d,\"name\":\"item %d\",\"tags\":[\"a%d\",\"b%d\"]},", i, i, i % 97, i % 89)
            printf "%s", item
            total += length(item)
        }
        printf "];\n"
    }'
}

declare -A label path dark
label[none]="no file"
label[c10k]="10 KiB C"
label[c1]="1 MiB C"
label[c10]="10 MiB C"
label[c100]="100 MiB C"
label[w1252]="10 MiB windows-1252"
label[log100]="100 MB log"
label[line5]="one 5 MB line"
for f in $files; do
    dark[$f]=3000
    case "$f" in
        none) path[none]="" ;;
        c10k) path[c10k]="$work/source-10kib.c"; { marker_lines; make_c_source $((10 << 10)); } >"${path[c10k]}" ;;
        c1) path[c1]="$work/source-1mib.c"; { marker_lines; make_c_source $((1 << 20)); } >"${path[c1]}" ;;
        c10) path[c10]="$work/source-10mib.c"; { marker_lines; make_c_source $((10 << 20)); } >"${path[c10]}" ;;
        c100) path[c100]="$work/source-100mib.c"; { marker_lines; make_c_source $((100 << 20)); } >"${path[c100]}" ;;
        w1252)
            path[w1252]="$work/source-10mib-1252.c"
            { marker_lines | tr '█' '#'; make_c_source $((10 << 20)); } | iconv -f UTF-8 -t WINDOWS-1252 \
                >"${path[w1252]}"
            dark[w1252]=600
            ;;
        log100) path[log100]="$work/server.log"; { marker_lines; make_log 100000000; } >"${path[log100]}" ;;
        line5) path[line5]="$work/minified.js"; make_long_line 5000000 >"${path[line5]}"; dark[line5]=1200 ;;
        *) echo "open_bench: unknown file $f (none c10k c1 c10 c100 w1252 log100 line5)" >&2; exit 2 ;;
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

# Waits until the process has used no CPU for 1 s and then under 0.05 s
# over $confirm s more; sets quiet_at_ticks to its CPU ticks at the start
# of that quiet. False when it ends or $2 seconds pass first.
wait_quiet() {
    local pid=$1 limit_ms=$(($2 * 1000)) begin now ticks last_ticks=-1 last_change quiet_ticks="" quiet_since=0
    begin=$(now_ms)
    last_change=$begin
    while :; do
        sleep 0.05
        now=$(now_ms)
        ticks=$(cpu_ticks "$pid")
        [ -n "$ticks" ] || return 1
        if [ "$ticks" != "$last_ticks" ]; then
            last_ticks=$ticks
            last_change=$now
        fi
        if [ -z "$quiet_ticks" ]; then
            if [ $((now - last_change)) -ge 1000 ]; then
                quiet_ticks=$ticks
                quiet_since=$last_change
            fi
        elif [ $((ticks - quiet_ticks)) -ge $(((ticks_per_second + 19) / 20)) ]; then
            quiet_ticks=""
        elif [ $((now - quiet_since)) -ge $((1000 + confirm * 1000)) ]; then
            quiet_at_ticks=$quiet_ticks
            return 0
        fi
        [ $((now - begin)) -ge "$limit_ms" ] && return 1
    done
}

# Runs one program on one file (or none) and sets: run_idle_ms (or "cap",
# "exit"), run_rss_mib, run_text_ms (first drawn text; "–" without a file),
# run_first_ms (Tessarin's first frame).
run_one() {
    local who=$1 file=$2 dark_samples=$3
    local home
    home=$(mktemp -d "$work/home.XXXXXX")
    mkdir -p "$home/config/gtk-3.0" "$home/config/gtk-4.0" "$home/cache" "$home/data" "$home/state" \
        "$home/runtime"
    chmod 700 "$home/runtime"
    printf '[Settings]\ngtk-cursor-blink=false\n' >"$home/config/gtk-3.0/settings.ini"
    cp "$home/config/gtk-3.0/settings.ini" "$home/config/gtk-4.0/settings.ini"
    # Kate asks in a modal window whether to start the C language server,
    # and that window takes the typed keys: the keys' cost measured was
    # that of a program not typed in. The server's command line, declined
    # beforehand, asks nothing.
    if [ "$who" = kate ] && command -v clangd >/dev/null; then
        printf '[lspclient]\nBlockedServerCommandLines=%s -log=error --background-index --limit-results=500 --completion-style=bundled\n' \
            "$(command -v clangd)" >"$home/config/katerc"
    fi
    local -a env=(HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
        XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime"
        GTK_A11Y=none NO_AT_BRIDGE=1)
    local bus
    bus=$(env "${env[@]}" dbus-daemon --session --fork --print-address=1 --print-pid=1)
    bus_pid=$(sed -n 2p <<<"$bus")
    local -a cmd
    case "$who" in
        tessarin) cmd=("$program") ;;
        tessarin-gl) cmd=(env GSK_RENDERER=gl "$program") ;;
        tessarin-cairo) cmd=(env GSK_RENDERER=cairo "$program") ;;
        tessarin-before)
            [ -n "$before_program" ] || { echo "open_bench: tessarin-before needs OPEN_BENCH_BEFORE" >&2; exit 2; }
            cmd=("$before_program")
            ;;
        kate) cmd=(kate -n) ;;
        geany) cmd=(geany -i) ;;
        *) cmd=("${command_of[$who]}") ;;
    esac
    # Keys are typed into a copy of the file, saved, and looked for in it.
    local original=$file
    if [ -n "$file" ] && [ "$keys" -gt 0 ]; then
        file="$home/$(basename "$original")"
        cp "$original" "$file"
    fi
    [ -n "$file" ] && cmd+=("$file")
    local log="$home/stderr" start
    run_text_ms="–"
    if [ -n "$file" ]; then
        "$first_text" "$cap" "$dark_samples" >"$home/text" &
        grab_pid=$!
    fi
    start=$(now_ms)
    env "${env[@]}" DBUS_SESSION_BUS_ADDRESS="$(head -1 <<<"$bus")" \
        TESSARIN_LOG=tessarin::app=debug TESSARIN_LOG_STYLE=never \
        "${cmd[@]}" >/dev/null 2>"$log" &
    app_pid=$!

    # Idle: no CPU time for 1 s with the window mapped. A pause while the
    # program waits on another process looks the same, and so does the lull
    # before work a program puts off for a few seconds (reading a large
    # document's words for completion, say): so the quiet must last, using
    # under 0.05 s of CPU over the next $confirm s; otherwise a later quiet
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
            if [ -n "$seen_map" ] && [ $((now - last_change)) -ge 1000 ]; then
                quiet_ticks=$ticks
                quiet_since=$last_change
            fi
        elif [ $((ticks - quiet_ticks)) -ge $(((ticks_per_second + 19) / 20)) ]; then
            quiet_ticks=""
        elif [ $((now - quiet_since)) -ge $((1000 + confirm * 1000)) ]; then
            run_idle_ms=$((quiet_since - start))
            break
        fi
        [ $((now - start)) -ge $((cap * 1000)) ] && break
    done
    local rss
    rss=$(rss_kib "$app_pid")
    run_rss_mib=$([ -n "$rss" ] && echo $((rss / 1024)) || echo "–")
    if [ -n "$grab_pid" ]; then
        # Text that never showed by idle will not show later.
        kill "$grab_pid" 2>/dev/null || true
        wait "$grab_pid" 2>/dev/null || true
        grab_pid=""
        run_text_ms=$(head -1 "$home/text")
        [ -n "$run_text_ms" ] || run_text_ms=none
    fi
    # The cost of a key: CPU time from the first of $keys typed keys (one
    # every 0.3 s, at the start of the text, as a person types: `xdotool
    # type` sends them faster than the delay it is given, and a program that
    # batches keys typed that fast does less work for each) until the
    # program is idle again, whatever it does for them later (counts,
    # drafts), per key. The keys count only when the text got them all: the
    # copy, saved, holds that many more "x" than the file.
    run_key_ms="–"
    local wid before
    if [ -n "$file" ] && [ "$keys" -gt 0 ] && [[ $run_idle_ms =~ ^[0-9]+$ ]] &&
        wid=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | head -1) && [ -n "$wid" ]; then
        xdotool windowfocus "$wid" 2>/dev/null || true
        before=$(cpu_ticks "$app_pid")
        for _ in $(seq "$keys"); do
            xdotool key x
            sleep 0.3
        done
        if wait_quiet "$app_pid" 120; then
            run_key_ms=$(awk -v t=$((quiet_at_ticks - before)) -v hz="$ticks_per_second" -v k="$keys" \
                'BEGIN { printf "%.2f", t * 1000 / hz / k }')
            xdotool key ctrl+s
            local typed=-1
            for _ in $(seq 100); do
                typed=$(($(tr -cd x <"$file" | wc -c) - $(tr -cd x <"$original" | wc -c)))
                [ "$typed" -eq "$keys" ] && break
                sleep 0.1
            done
            if [ "$typed" -ne "$keys" ]; then
                echo "open_bench: $who: $typed of the $keys keys reached the text of $(basename "$original")" >&2
                run_key_ms="lost"
            fi
        fi
    fi
    run_first_ms="–"
    if [[ $who == tessarin* ]]; then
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
load() { cut -d' ' -f1-3 /proc/loadavg; }

results="$work/results"
: >"$results"
n=${#programs[@]}
echo "open_bench: $rounds rounds, at most ${cap} s a run, $(nproc) cores, load $(load)"
echo "programs: ${programs[*]}"
printf '%-5s %-20s %-14s %9s %9s %7s %8s %9s  %s\n' round file program idle "1st text" MiB "1st frm" "key ms" load
for round in $(seq "$rounds"); do
    for f in $files; do
        for k in $(seq 0 $((n - 1))); do
            who=${programs[$(((k + round - 1) % n))]}
            run_one "$who" "${path[$f]}" "${dark[$f]}"
            # A program that ended before showing a window (the display
            # refused it, say) gets one more try; a later end is a result.
            if [ "$run_idle_ms" = unmapped ]; then
                echo "open_bench: $who ended before showing a window; once more" >&2
                run_one "$who" "${path[$f]}" "${dark[$f]}"
                [ "$run_idle_ms" = unmapped ] && run_idle_ms=exit
            fi
            printf '%-5s %-20s %-14s %9s %9s %7s %8s %9s  %s\n' "$round" "${label[$f]}" "$who" \
                "$(seconds "$run_idle_ms")" "$(seconds "$run_text_ms")" "$run_rss_mib" \
                "$(seconds "$run_first_ms")" "$run_key_ms" "$(load)"
            printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$f" "$round" "$who" "$run_idle_ms" "$run_text_ms" \
                "$run_rss_mib" "$run_first_ms" "$run_key_ms" >>"$results"
        done
    done
done

# Medians over the rounds; a capped or failed run counts as slower than any
# finished one. Ratios are the first program's over each other's in the same
# round: their median, then [lowest–highest].
echo
echo "Medians over $rounds rounds (seconds; ratios ${programs[0]} ÷ peer, median [spread] of the per-round ratios):"
for f in $files; do
    awk -F'\t' -v f="$f" -v name="${label[$f]}" -v order="${programs[*]}" '
        function num(v) { return v ~ /^[0-9]+$/ ? v + 0 : (v == "cap" || v == "exit" || v == "none" ? 1e12 : -1) }
        function median(list, n,   i, j, t, a) {
            split(list, a, " ")
            for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) {
                t = a[j]; a[j] = a[j - 1]; a[j - 1] = t
            }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        function lowest(list, n,   i, a, m) { split(list, a, " "); m = a[1]; for (i = 2; i <= n; i++) if (a[i] + 0 < m + 0) m = a[i]; return m }
        function highest(list, n,   i, a, m) { split(list, a, " "); m = a[1]; for (i = 2; i <= n; i++) if (a[i] + 0 > m + 0) m = a[i]; return m }
        function secs(v) { return v < 0 ? "–" : v >= 1e11 ? "cap" : sprintf("%.2f", v / 1000) }
        $1 == f {
            idle[$2, $3] = num($4); text[$2, $3] = num($5); rss[$2, $3] = $6 ~ /^[0-9]+$/ ? $6 : -1
            key[$2, $3] = $8 ~ /^[0-9.]+$/ ? $8 : -1
            rounds[$2] = 1
        }
        END {
            p = split(order, prog, " ")
            printf "%s\n", name
            printf "  %-14s %9s %9s %7s %8s %22s %22s\n", "program", "idle", "1st text", "MiB", "key ms", "idle ratio", "1st text ratio"
            for (k = 1; k <= p; k++) {
                who = prog[k]
                li = lt = lr = ri = rt = lk = ""; ni = nt = nr = nri = nrt = nk = 0
                for (r in rounds) {
                    if (idle[r, who] != "") { li = li " " idle[r, who]; ni++ }
                    if (text[r, who] >= 0 && text[r, who] != "") { lt = lt " " text[r, who]; nt++ }
                    if (rss[r, who] >= 0 && rss[r, who] != "") { lr = lr " " rss[r, who]; nr++ }
                    if (key[r, who] >= 0 && key[r, who] != "") { lk = lk " " key[r, who]; nk++ }
                    if (k > 1 && idle[r, prog[1]] > 0 && idle[r, prog[1]] < 1e11 && idle[r, who] > 0 && idle[r, who] < 1e11) {
                        ri = ri " " idle[r, prog[1]] / idle[r, who]; nri++
                    }
                    if (k > 1 && text[r, prog[1]] > 0 && text[r, prog[1]] < 1e11 && text[r, who] > 0 && text[r, who] < 1e11) {
                        rt = rt " " text[r, prog[1]] / text[r, who]; nrt++
                    }
                }
                ratio_i = nri ? sprintf("%.2f [%.2f–%.2f]", median(ri, nri), lowest(ri, nri), highest(ri, nri)) : "–"
                ratio_t = nrt ? sprintf("%.2f [%.2f–%.2f]", median(rt, nrt), lowest(rt, nrt), highest(rt, nrt)) : "–"
                if (k == 1) { ratio_i = ""; ratio_t = "" }
                printf "  %-14s %9s %9s %7s %8s %22s %22s\n", who, ni ? secs(median(li, ni)) : "–",
                    nt ? secs(median(lt, nt)) : "–", nr ? sprintf("%d", median(lr, nr)) : "–",
                    nk ? sprintf("%.2f", median(lk, nk)) : "–", ratio_i, ratio_t
            }
        }' "$results"
done
# The cost of a key in a large file over that in a small one, each
# program's own, from the per-round key costs.
if [[ " $files " == *" c10k "* ]]; then
    for big in c1 c10; do
        [[ " $files " == *" $big "* ]] || continue
        echo "key CPU, ${label[$big]} ÷ ${label[c10k]} (median [spread] of the per-round ratios):"
        awk -F'\t' -v big="$big" -v order="${programs[*]}" '
            $8 ~ /^[0-9.]+$/ { key[$1, $2, $3] = $8; rounds[$2] = 1 }
            END {
                p = split(order, prog, " ")
                for (k = 1; k <= p; k++) {
                    n = 0; delete a
                    for (r in rounds)
                        if (key["c10k", r, prog[k]] > 0 && key[big, r, prog[k]] != "") a[++n] = key[big, r, prog[k]] / key["c10k", r, prog[k]]
                    if (!n) { printf "  %-14s –\n", prog[k]; continue }
                    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
                    printf "  %-14s %.2f [%.2f–%.2f]\n", prog[k], n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2, a[1], a[n]
                }
            }' "$results"
    done
fi
echo "load average at the end: $(load)"
# For a script that reads the runs itself (bench/key_cost.sh).
[ -n "${OPEN_BENCH_RESULTS:-}" ] && cp "$results" "$OPEN_BENCH_RESULTS"
exit 0
