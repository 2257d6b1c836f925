#!/usr/bin/env bash
# A line that cannot be wrapped at a space, with a line before and a line
# after it, opened in the program as a user opens it (`tessarin FILE`) and
# compared with the same characters with a space every 60 (the control), in
# alternating runs of one session. Each file is "first line", the long line,
# "last line", at 200,000 and 1,000,000 characters:
#   word:   random letters and digits (A-Z, a-z, 0-9), no place to wrap;
#   nbsp:   the same with a no-break space (U+00A0) every 60 characters,
#           words that must not be wrapped apart either;
#   spaced: the same with a space every 60 characters, the control.
# For each run it prints the time from the command until the program is idle
# (no CPU for a second) with its window shown, and the CPU time per key of
# keys typed as key events at the end of the long line, one every 300 ms,
# from the first key until idle again; the keys are saved and must be found
# at the end of the long line in the file. The goal: each of the two within
# twice the control's (medians over the rounds). The script exits non-zero
# when a run misses the goal, gives no figure or loses the keys.
# Usage: bench/long_word.sh BUILD_DIR [CHARS...]
# Environment: LONG_WORD_ROUNDS (1), LONG_WORD_KEYS (10), LONG_WORD_GOAL (2).
set -euo pipefail

build=${1:?usage: bench/long_word.sh BUILD_DIR [CHARS...]}
shift
lengths=("$@")
[ ${#lengths[@]} -gt 0 ] || lengths=(200000 1000000)
rounds=${LONG_WORD_ROUNDS:-1}
keys=${LONG_WORD_KEYS:-10}
goal=${LONG_WORD_GOAL:-2}
program="$(cd "$build" && pwd)/tessarin"
[ -x "$program" ] || { echo "long_word: no $program" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
display="$here/../tests/support/private-display"
for tool in python3 dbus-run-session Xvfb xdotool openbox awk; do
    command -v "$tool" >/dev/null || { echo "long_word: $tool is not installed" >&2; exit 1; }
done

# The rest runs on a display of its own with a window manager, which gives
# the window the keyboard as a desktop does.
if [ -z "${LONG_WORD_INNER:-}" ]; then
    exec env LONG_WORD_INNER=1 "$display" dbus-run-session -- "$0" "$build" "${lengths[@]}"
fi

work=$(mktemp -d)
openbox_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null || true
    [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
openbox >/dev/null 2>&1 &
openbox_pid=$!

python3 - "$work" "${lengths[@]}" <<'PY'
import random, string, sys
work = sys.argv[1]
random.seed(1)
alphabet = string.ascii_letters + string.digits
for chars in map(int, sys.argv[2:]):
    word = "".join(random.choices(alphabet, k=chars))
    for name, gap in (("word", None), ("nbsp", "\u00a0"), ("spaced", " ")):
        text = word if gap is None else "".join(gap if i % 60 == 59 else c for i, c in enumerate(word))
        with open(f"{work}/{name}-{chars}.txt", "w", encoding="utf-8") as f:
            f.write("first line\n" + text + "\nlast line\n")
PY

now_ms() { date +%s%3N; }
hz=$(getconf CLK_TCK)
cpu_ticks() {
    local stat
    read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
    stat=${stat##*) }
    local -a f
    read -r -a f <<<"$stat"
    [ "${f[0]}" = Z ] || [ "${f[0]}" = X ] && return 0
    echo $((f[11] + f[12]))
}
# Waits until the process has used no CPU for a second; sets quiet_since (ms)
# and quiet_ticks. False when it ends or $2 seconds pass first.
wait_quiet() {
    local pid=$1 limit=$(($2 * 1000)) begin now ticks last=-1 changed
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
        elif [ $((now - changed)) -ge 1000 ]; then
            quiet_since=$changed
            quiet_ticks=$ticks
            return 0
        fi
        [ $((now - begin)) -ge "$limit" ] && return 1
    done
}

# Prints "ANSWER_MS KEY_MS" for one open of a copy of the file, or "- -".
run() {
    local file=$1 home="$work/home" copy="$work/open.txt" start wid before answer=- key=-
    rm -rf "$home"
    mkdir -p "$home"
    cp "$work/$file" "$copy"
    start=$(now_ms)
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
        XDG_DATA_HOME="$home/.local/share" GSETTINGS_BACKEND=memory "$program" "$copy" >/dev/null 2>&1 &
    app_pid=$!
    if wait_quiet "$app_pid" 600 &&
        wid=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | head -1) && [ -n "$wid" ]; then
        answer=$((quiet_since - start))
        xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus "$wid" 2>/dev/null || true
        # To the end of the long line: the end of the text, up past the
        # last line into the long line's last row, and to that row's end.
        xdotool key --delay 300 ctrl+End Up Up End
        wait_quiet "$app_pid" 120 || true
        before=$(cpu_ticks "$app_pid")
        for _ in $(seq "$keys"); do
            xdotool key x
            sleep 0.3
        done
        if wait_quiet "$app_pid" 600; then
            key=$(awk -v t=$((quiet_ticks - before)) -v hz="$hz" -v k="$keys" 'BEGIN { printf "%.1f", t * 1000 / hz / k }')
        fi
        xdotool key ctrl+s
        wait_quiet "$app_pid" 60 || true
        # The keys count only when they reached the end of the long line.
        local typed
        typed=$(printf 'x%.0s' $(seq "$keys"))
        if [ "$(sed -n 2p "$copy" | tail -c $((keys + 1)))" != "$typed" ]; then
            echo "long_word: $file: the $keys keys are not at the end of the long line" >&2
            key=-
        fi
    fi
    kill "$app_pid" 2>/dev/null || true
    for _ in $(seq 40); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=
    echo "$answer $key"
}

results="$work/results"
: >"$results"
for round in $(seq "$rounds"); do
    for chars in "${lengths[@]}"; do
        for kind in spaced word nbsp; do
            read -r answer key < <(run "$kind-$chars.txt")
            echo "round $round, $chars characters, $kind: answers in $answer ms, $key ms CPU a key" >&2
            echo "$chars $kind $answer $key" >>"$results"
        done
    done
done

awk -v goal="$goal" '
    function median(list,   n, a, i, j, t) {
        n = split(list, a, " ")
        for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] + 0 > a[j] + 0; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    {
        if ($3 == "-" || $4 == "-") missing[$1 " " $2] = 1
        answer[$1, $2] = answer[$1, $2] " " $3
        key[$1, $2] = key[$1, $2] " " $4
        if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 }
    }
    END {
        status = 0
        for (i = 1; i <= n; i++) {
            c = order[i]
            if (missing[c " spaced"]) { printf "%8d characters: the spaced line gave no figure\n", c; status = 1; continue }
            sa = median(answer[c, "spaced"]); sk = median(key[c, "spaced"])
            for (k = 1; k <= 2; k++) {
                kind = k == 1 ? "word" : "nbsp"
                if (missing[c " " kind]) { printf "%8d characters, %-4s: no figure (see above)   MISSED\n", c, kind; status = 1; continue }
                a = median(answer[c, kind]); y = median(key[c, kind])
                ra = sa > 0 ? a / sa : 0; rk = sk > 0 ? y / sk : (y > 0 ? 99 : 1)
                verdict = ra <= goal && rk <= goal ? "ok" : "MISSED"
                if (verdict != "ok") status = 1
                printf "%8d characters, %-4s: answers in %d ms (spaced %d ms), ratio %.2f; %.1f ms CPU a key (spaced %.1f), ratio %.2f; goal %s   %s\n", c, kind, a, sa, ra, y, sk, rk, goal, verdict
            }
        }
        exit status
    }' "$results"
