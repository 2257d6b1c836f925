#!/usr/bin/env bash
# Find and Replace All in one document of about 100 MB with about a million
# matches, in a real window under a virtual display: the time until the
# match count is known and the time of Replace All until the program is idle,
# each for a literal text and a regular expression, with the longest stall of
# the main loop meanwhile (the lateness of a 10 ms timer). Set beside grep
# (`grep -c`, `grep -o … | wc -l`) for finding and sed for replacing on the
# same file, as ratios. The window draws with GTK's cairo renderer: under
# Xvfb the GL one runs in software and would time the emulator, not us.
# Usage: bench/find_bench.sh BUILD_DIR [LINES]
set -euo pipefail

build=${1:?usage: bench/find_bench.sh BUILD_DIR [LINES]}
lines=${2:-1080000}
program="$(cd "$build" && pwd)/tessarin_bench"
[ -x "$program" ] || { echo "find_bench: no $program" >&2; exit 1; }
for tool in xvfb-run dbus-run-session grep sed awk python3; do
    command -v "$tool" >/dev/null || { echo "find_bench: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tessarin-find-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

literal=needle
regex='needle_[0-9]+'
document="$work/document.c"
# One match of each pattern per line, about 93 bytes a line.
awk -v n="$lines" 'BEGIN {
    for (i = 0; i < n; i++)
        printf "static int function_%07d(int value) { return value * needle_%07d + %d; } /* keep it */\n", i, i, i % 97
}' >"$document"

source "$(dirname "${BASH_SOURCE[0]}")/best_ms.sh"

f=$(printf '%q' "$document")
grep_c_literal=$(best_ms "LC_ALL=C.UTF-8 grep -c -- $literal $f")
grep_o_literal=$(best_ms "LC_ALL=C.UTF-8 grep -o -- $literal $f | wc -l")
sed_literal=$(best_ms "LC_ALL=C.UTF-8 sed 's/$literal/pin/g' $f")
grep_c_regex=$(best_ms "LC_ALL=C.UTF-8 grep -E -c -- '$regex' $f")
grep_o_regex=$(best_ms "LC_ALL=C.UTF-8 grep -E -o -- '$regex' $f | wc -l")
sed_regex=$(best_ms "LC_ALL=C.UTF-8 sed -E 's/$regex/pin/g' $f")

home="$work/home"
mkdir -p "$home/config" "$home/cache" "$home/data"
HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache" XDG_DATA_HOME="$home/data" \
    GTK_A11Y=none NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory GSK_RENDERER=cairo \
    TESSARIN_FIND_BENCH_FILE="$document" TESSARIN_FIND_BENCH_LITERAL="$literal" \
    TESSARIN_FIND_BENCH_REGEX="$regex" \
    xvfb-run -a -s "-screen 0 1600x1200x24" dbus-run-session -- \
    "$program" --benchmark_filter='^(find_count|replace_all)/' --benchmark_format=json \
    >"$work/ours.json" 2>"$work/ours.log" || { cat "$work/ours.log" >&2; exit 1; }

python3 - "$work/ours.json" "$(stat -c %s "$document")" <<EOF
import json, sys
runs = {b["name"].split("/iterations")[0]: b for b in json.load(open(sys.argv[1]))["benchmarks"]}
size_mb = int(sys.argv[2]) / 1e6
peers = {
    "find_count/regex:0": [("grep -c", $grep_c_literal), ("grep -o | wc -l", $grep_o_literal)],
    "find_count/regex:1": [("grep -E -c", $grep_c_regex), ("grep -E -o | wc -l", $grep_o_regex)],
    "replace_all/regex:0": [("sed", $sed_literal)],
    "replace_all/regex:1": [("sed -E", $sed_regex)],
}
print(f"document: {size_mb:.0f} MB, {$lines} lines")
print("ours: until the count is known, or Replace All until idle again (its call, then the recount);")
print("stall: the longest the main loop was held meanwhile")
print(f"{'what':<22} {'matches':>9} {'ours ms':>9} {'stall ms':>9}  {'peer':<20} {'peer ms':>8} {'ratio':>7}")
for name, against in peers.items():
    run = runs.get(name)
    if run is None or run.get("error_occurred"):
        print(f"{name:<22} {'skipped: ' + (run or {}).get('error_message', 'did not run')}")
        continue
    ours = run["real_time"]
    for i, (peer, ms) in enumerate(against):
        ratio = f"{ours / ms:.1f}" if ms > 0 else "n/a"
        head = (f"{name:<22} {int(run['matches']):>9} {ours:>9.0f} {run['stall_ms']:>9.0f}" if i == 0
                else " " * 52)
        print(f"{head}  {peer:<20} {ms:>8} {ratio:>7}")
    if "call_ms" in run:
        print(f"{'':<22} {'':>9} call {run['call_ms']:.0f} ms, recount {run['recount_ms']:.0f} ms")
EOF
