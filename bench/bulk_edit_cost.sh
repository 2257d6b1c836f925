#!/usr/bin/env bash
# What a bulk edit costs the window, for this build and an earlier build of
# Tessarin, in alternating runs on the same machine: in a Go source of
# 1.06 million characters whose 24,692 lines each hold "handler" once, Find
# and Replace with "server" and Replace All (24,692 matches), then Undo,
# then Redo, each a real key or click. For each step: the main thread's
# processor time from the step until the next one (so a draft or anything
# else the step brings about later counts too), and the time until the
# window answers (the main thread has used no processor time for 1 s; the
# time is counted to the start of that second). The steps count only when
# the saved text holds the replacement at all 24,692 places.
#
# Each ratio is this build's figure over the earlier build's in the same
# round, so the load of a shared machine weighs on both alike; a build
# whose median ratio of a step's processor time is above BULK_EDIT_SLACK
# shows as such and makes the script fail, as does a run of this build that
# gives no figure.
#
# Usage: bench/bulk_edit_cost.sh BUILD_DIR [EARLIER_BUILD_DIR]
# Environment: BULK_EDIT_BEFORE, the earlier build's folder when not given as
# an argument (none: there is nothing to compare with, so the script says so
# and runs nothing, as `make bench` calls it); BULK_EDIT_ROUNDS (3), BULK_EDIT_SLACK (1.10), BULK_EDIT_CAP
# seconds a step may take (120), BULK_EDIT_AFTER seconds of a step's
# aftermath counted with it (6: a draft of this size falls due within it in
# either build), BULK_EDIT_TRACE, a folder that keeps each run's standard
# error and screen shots.
set -euo pipefail

build=${1:?usage: bench/bulk_edit_cost.sh BUILD_DIR [EARLIER_BUILD_DIR]}
before=${2:-${BULK_EDIT_BEFORE:-}}
if [ -z "$before" ]; then
    echo "bulk_edit_cost: no earlier build given (BULK_EDIT_BEFORE); nothing to compare, so not run" >&2
    exit 0
fi
rounds=${BULK_EDIT_ROUNDS:-3}
slack=${BULK_EDIT_SLACK:-1.10}
cap=${BULK_EDIT_CAP:-120}
after=${BULK_EDIT_AFTER:-6}
trace=${BULK_EDIT_TRACE:-}

declare -A program_of
program_of[tessarin]="$(cd "$build" && pwd)/tessarin"
program_of[tessarin-before]="$(cd "$before" && pwd)/tessarin"
for who in tessarin tessarin-before; do
    [ -x "${program_of[$who]}" ] || { echo "bulk_edit_cost: no ${program_of[$who]}" >&2; exit 1; }
done
for tool in xvfb-run dbus-daemon xdotool openbox awk; do
    command -v "$tool" >/dev/null || { echo "bulk_edit_cost: $tool is not installed" >&2; exit 1; }
done

# Everything below runs inside one virtual display with a window manager,
# so that the window takes the focus and the keys as a user's would.
if [ -z "${BULK_EDIT_INSIDE:-}" ]; then
    exec env BULK_EDIT_INSIDE=1 xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/bulk-edit.XXXXXX")
bus_pid=""
app_pid=""
wm_pid=""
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
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
openbox >/dev/null 2>&1 &
wm_pid=$!

ticks_per_second=$(getconf CLK_TCK)
matches=24692

# One "handler" a line; every fiftieth line holds two accented letters, as
# source text does now and then (24,692 lines of 43 or 44 characters make
# 1,061,262).
original="$work/handlers.go"
LC_ALL=C awk -v n=$matches 'BEGIN {
    for (i = 0; i < n; i++)
        if (i % 50) printf "\tresult, err := handler.Serve(ctx, request)\n"
        else printf "\tresult, err := handler.Serve(ctx, \"d\303\251j\303\240\")\n"
}' >"$original"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# utime + stime of one thread (the main thread: its id is the process's),
# or of the whole process with "all", in clock ticks; empty once it ended.
cpu_ticks() {
    local stat file=/proc/$1/task/$1/stat
    [ "${2:-}" = all ] && file=/proc/$1/stat
    read -r stat 2>/dev/null <"$file" || return 0
    stat=${stat##*) }
    local -a f
    read -r -a f <<<"$stat"
    [ "${f[0]}" = Z ] || [ "${f[0]}" = X ] && return 0
    echo $((f[11] + f[12]))
}

# Waits until the main thread has used no processor time for 1 s; sets
# answered_ms to the start of that second. False when the program ends or
# $2 ms pass first.
wait_answer() {
    local pid=$1 limit=$2 begin now ticks last=-1 changed
    begin=$(now_ms)
    changed=$begin
    while :; do
        sleep 0.05
        now=$(now_ms)
        ticks=$(cpu_ticks "$pid")
        [ -n "$ticks" ] || return 1
        if [ "$ticks" != "$last" ]; then
            last=$ticks
            changed=$now
        fi
        if [ $((now - changed)) -ge 1000 ]; then
            answered_ms=$changed
            return 0
        fi
        [ $((now - begin)) -ge "$limit" ] && return 1
    done
}

window_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | head -1; }

# One step: the keys given, then the time until the window answers and the
# main thread's processor time until $after s later.
step() {
    local start ticks0 all0
    ticks0=$(cpu_ticks "$app_pid")
    all0=$(cpu_ticks "$app_pid" all)
    start=$(now_ms)
    "$@"
    wait_answer "$app_pid" $((cap * 1000)) || return 1
    step_wall_ms=$((answered_ms - start))
    local rest=$((start + after * 1000 - $(now_ms)))
    [ "$rest" -gt 0 ] && sleep "$(awk -v ms="$rest" 'BEGIN { printf "%.3f", ms / 1000 }')"
    step_cpu_ms=$((($(cpu_ticks "$app_pid") - ticks0) * 1000 / ticks_per_second))
    step_all_ms=$((($(cpu_ticks "$app_pid" all) - all0) * 1000 / ticks_per_second))
}

snap() { [ -n "$trace" ] && import -window root "$trace/$1.png" 2>/dev/null || true; }

replace_all() {
    xdotool key ctrl+h
    sleep 0.5
    xdotool type --delay 60 handler
    sleep 0.5
    # From the Find entry to the Replace entry: the find row's six buttons.
    xdotool key Tab Tab Tab Tab Tab Tab Tab
    xdotool type --delay 60 server
    sleep 0.5
    snap "$run_name-bar"
    # Replace, then Replace All.
    xdotool key Tab Tab
    # The counted step is the key that presses Replace All.
    step xdotool key space
}

# One run: sets run_figures to "replace_cpu replace_wall undo_cpu undo_wall
# redo_cpu redo_wall replace_all undo_all redo_all", or "–" when the steps
# did not all take effect.
run_one() {
    local who=$1
    local home
    home=$(mktemp -d "$work/home.XXXXXX")
    mkdir -p "$home/config/gtk-4.0" "$home/cache" "$home/data" "$home/state" "$home/runtime"
    chmod 700 "$home/runtime"
    printf '[Settings]\ngtk-cursor-blink=false\n' >"$home/config/gtk-4.0/settings.ini"
    local -a env=(HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
        XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime"
        GTK_A11Y=none NO_AT_BRIDGE=1)
    local bus
    bus=$(env "${env[@]}" dbus-daemon --session --fork --print-address=1 --print-pid=1)
    bus_pid=$(sed -n 2p <<<"$bus")
    local file="$home/handlers.go"
    cp "$original" "$file"
    env "${env[@]}" DBUS_SESSION_BUS_ADDRESS="$(head -1 <<<"$bus")" \
        "${program_of[$who]}" "$file" >/dev/null 2>"$home/stderr" &
    app_pid=$!
    run_figures="–"
    local wid="" ok=1
    for _ in $(seq 600); do
        wid=$(window_of "$app_pid") && [ -n "$wid" ] && break
        sleep 0.1
    done
    if [ -n "$wid" ] && wait_answer "$app_pid" $((cap * 1000)); then
        # Whatever the program puts off after opening (word lists, counts)
        # is done before the first step.
        sleep 4
        wait_answer "$app_pid" $((cap * 1000)) || ok=0
        xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid" || true
        local figures=""
        if [ $ok = 1 ] && replace_all; then
            figures="$step_cpu_ms $step_wall_ms"
            local replace_all_ms=$step_all_ms
            snap "$run_name-replaced"
            # The bar gives the focus back to the text when it closes.
            xdotool key Escape
            sleep 0.5
            if step xdotool key ctrl+z; then
                figures+=" $step_cpu_ms $step_wall_ms"
                local undo_all_ms=$step_all_ms
                snap "$run_name-undone"
                if step xdotool key ctrl+shift+z; then
                    figures+=" $step_cpu_ms $step_wall_ms $replace_all_ms $undo_all_ms $step_all_ms"
                    snap "$run_name-redone"
                    xdotool key ctrl+s
                    local replaced=-1
                    for _ in $(seq 100); do
                        replaced=$(grep -c 'server\.Serve' "$file" || true)
                        [ "$replaced" -eq $matches ] && ! grep -q handler "$file" && break
                        sleep 0.1
                    done
                    if [ "$replaced" -eq $matches ] && ! grep -q handler "$file"; then
                        run_figures=$figures
                    else
                        echo "bulk_edit_cost: $who: $replaced of the $matches places replaced in the saved text" >&2
                    fi
                fi
            fi
        fi
    else
        echo "bulk_edit_cost: $who: no window that answers" >&2
    fi
    [ -n "$trace" ] && cp "$home/stderr" "$trace/$run_name.stderr"
    kill -KILL "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    end_bus
    rm -rf "$home"
}

results="$work/results"
: >"$results"
printf '%-5s %-16s %12s %12s %12s %12s %12s %12s  %s\n' round program "replace cpu" "replace wait" \
    "undo cpu" "undo wait" "redo cpu" "redo wait" "(ms; all threads' cpu: replace undo redo)" >&2
for round in $(seq "$rounds"); do
    order="tessarin-before tessarin"
    [ $((round % 2)) = 0 ] && order="tessarin tessarin-before"
    for who in $order; do
        run_name="round$round-$who"
        run_one "$who"
        # shellcheck disable=SC2086
        set -- $run_figures
        printf '%-5s %-16s %12s %12s %12s %12s %12s %12s  %s\n' "$round" "$who" "$1" "${2:-}" "${3:-}" \
            "${4:-}" "${5:-}" "${6:-}" "${7:-} ${8:-} ${9:-}" >&2
        printf '%s\t%s\t%s\n' "$round" "$who" "$run_figures" >>"$results"
    done
done

awk -F'\t' -v slack="$slack" '
    function sort(a, n,   i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t } }
    function median(a, n) { return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    $3 != "–" { split($3, f, " "); for (i = 1; i <= 6; i++) fig[$1, $2, i] = f[i]; seen[$1, $2] = 1; rounds[$1] = 1 }
    END {
        split("Replace All,Undo,Redo", name, ",")
        print "Replace All of 24,692 matches in 1.06 million characters, then Undo, then Redo:"
        print "this build ÷ the earlier build, median [spread] of the per-round ratios"
        status = 0
        n = 0
        for (r in rounds) if (seen[r, "tessarin"]) n++
        if (!n) { print "  this build gave no figure"; exit 1 }
        for (s = 1; s <= 3; s++) {
            for (kind = 0; kind <= 1; kind++) {
                m = 0; delete q; k = 0; delete mine; b = 0; delete theirs
                for (r in rounds) {
                    c = 2 * (s - 1) + 1 + kind
                    if (seen[r, "tessarin"]) mine[++k] = fig[r, "tessarin", c]
                    if (seen[r, "tessarin-before"]) theirs[++b] = fig[r, "tessarin-before", c]
                    if (seen[r, "tessarin"] && seen[r, "tessarin-before"] && fig[r, "tessarin-before", c] > 0)
                        q[++m] = fig[r, "tessarin", c] / fig[r, "tessarin-before", c]
                }
                sort(mine, k); sort(theirs, b); sort(q, m)
                printf "  %-11s %-18s this %6d ms  earlier %6s ms", name[s], kind ? "until it answers" : "main-thread CPU",
                    median(mine, k), b ? sprintf("%d", median(theirs, b)) : "–"
                if (m) {
                    printf "   ratio %.2f [%.2f–%.2f]", median(q, m), q[1], q[m]
                    if (!kind && median(q, m) > slack) { printf "   COSTS MORE than the earlier build"; status = 1 }
                } else {
                    printf "   no ratio"
                    status = 1
                }
                printf "\n"
            }
        }
        exit status
    }' "$results"
