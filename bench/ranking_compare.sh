#!/usr/bin/env bash
# Ranks the same 100,000 paths (a listing of /usr) for five queries with
# rank_paths and with `fzf --filter`, and prints rank_paths' time per query as
# a ratio of fzf's. Then times one command-palette keystroke with the whole
# menu in a real window (under a virtual display when there is none).
# Usage: bench/ranking_compare.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: bench/ranking_compare.sh BUILD_DIR}
bench="$build/tessarin_bench"
[ -x "$bench" ] || { echo "ranking_compare: no $bench" >&2; exit 1; }
command -v fzf >/dev/null || { echo "ranking_compare: skipped, fzf is not installed (scripts/install-deps --bench)"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
list="$work/usr.txt"
(cd /usr && find . -type f -printf '%P\n' 2>/dev/null || true) | LC_ALL=C sort >"$work/all.txt"
head -n 100000 "$work/all.txt" >"$list"
runs=5
# The same queries as bench/ranking_bench.cpp, in its order.
queries=(gtk libgtk4so shareiconsadwaita pythonsite zzqx)

# Best wall time of $runs runs of fzf over the list, in milliseconds.
time_fzf() {
    local query=$1 best=""
    for _ in $(seq "$runs"); do
        local start end ms
        start=$(date +%s%N)
        fzf --filter="$query" <"$list" >/dev/null || true
        end=$(date +%s%N)
        ms=$(( (end - start) / 1000000 ))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    echo "$best"
}

ours=$(TESSARIN_RANKING_LIST="$list" "$bench" --benchmark_filter='^rank_usr_listing/' --benchmark_format=csv \
    --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true 2>/dev/null |
    awk -F, '$1 ~ /_min"?$/ || $1 ~ /_mean"?$/ { print $3 }')
echo "Ranking $(wc -l <"$list") paths under /usr (rank_paths keeps the best 200; fzf sorts all matches)"
i=0
for ms in $ours; do
    query=${queries[$i]}
    theirs=$(time_fzf "$query")
    awk -v q="$query" -v ours="$ms" -v theirs="$theirs" 'BEGIN {
        if (theirs < 1) theirs = 1
        printf "%-18s rank_paths %.1f ms, fzf %d ms, ratio rank_paths/fzf %.2f\n", q, ours, theirs, ours / theirs
    }'
    i=$((i + 1))
done

# Go to File as a user types: rank_paths' prepared ranker per keystroke
# against fzf over the same list for the same prefix (its process start
# included).
typed=shareicons
ours=$(TESSARIN_RANKING_LIST="$list" "$bench" --benchmark_filter='^rank_per_keystroke/' --benchmark_format=csv \
    --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true 2>/dev/null |
    awk -F, '$1 ~ /_min"?$/ || $1 ~ /_mean"?$/ { print $3 }')
echo "Typing \"$typed\" one character at a time over the same paths (the goal is under 20 ms a keystroke)"
status=0
[ -n "$ours" ] || { echo "MISSED: no figure for the ranking per keystroke"; status=1; }
i=1
for ms in $ours; do
    awk -v ms="$ms" 'BEGIN { exit !(ms > 20) }' && { echo "MISSED the goal of 20 ms a keystroke: \"${typed:0:$i}\""; status=1; }
    query=${typed:0:$i}
    theirs=$(time_fzf "$query")
    awk -v q="$query" -v ours="$ms" -v theirs="$theirs" 'BEGIN {
        if (theirs < 1) theirs = 1
        printf "%-12s per keystroke %.1f ms, fzf %d ms, ratio ours/fzf %.2f\n", q, ours, theirs, ours / theirs
    }'
    i=$((i + 1))
done

echo "One command-palette keystroke with the whole menu, until the main loop is idle"
palette=("$bench" --benchmark_filter='^palette_keystroke/')
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    palette=(xvfb-run -a dbus-run-session -- "${palette[@]}")
fi
GTK_A11Y=none GSETTINGS_BACKEND=memory "${palette[@]}" 2>/dev/null | grep palette_keystroke || true

echo "Go to File in a real window over the same paths: one keystroke until the main loop is idle (goal 20 ms)"
goto=("$bench" --benchmark_filter='^go_to_file_keystroke/')
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    goto=(xvfb-run -a dbus-run-session -- "${goto[@]}")
fi
line=$(TESSARIN_RANKING_LIST="$list" GTK_A11Y=none GSETTINGS_BACKEND=memory "${goto[@]}" 2>/dev/null |
    grep go_to_file_keystroke || true)
echo "$line"
# The goal: 20 ms (the benchmark's real time, in its unit); no figure misses it too.
awk '/go_to_file_keystroke/ { seen = 1; ms = $3 == "ms" ? $2 : $3 == "us" ? $2 / 1000 : $3 == "ns" ? $2 / 1e6 : $2 * 1000; if (ms > 20) missed = 1 }
     END { exit !(seen && !missed) }' <<<"$line" || { echo "MISSED the goal of 20 ms for a Go to File keystroke (or no figure)"; status=1; }
exit "$status"
