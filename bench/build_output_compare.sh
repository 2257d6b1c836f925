#!/usr/bin/env bash
# Reads a million generated build-output lines as problems, beside grep -E
# (the location patterns in their ERE form) and grep -P (as written) over
# the same file, and prints the ratios; then the Build page runs.
# Usage: bench/build_output_compare.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: bench/build_output_compare.sh BUILD_DIR}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input="$work/output.txt"
awk 'BEGIN { for (i = 0; i < 1000000; i++) { k = i % 6
    if (k == 0) printf "src/module%d.c:%d:7: warning: unused variable '\''x%d'\'' [-Wunused-variable]\n", i % 97, i % 5000 + 1, i
    else if (k == 1) printf "Makefile:%d: recipe for target '\''all'\'' failed\n", i % 300 + 1
    else if (k == 2) printf "  --> src/lib.rs:%d:5\n", i % 900 + 1
    else if (k == 3) printf "  File \"/srv/app/main.py\", line %d, in handler\n", i % 400 + 1
    else if (k == 4) printf "2026-12-15 06:00:%d INFO request %d done\n", i % 60, i
    else printf "x.cpp(%d,3): error C2143: syntax error\n", i % 70 + 1 } }' >"$input"

seconds() { local start end; start=$(date +%s.%N); "$@" >/dev/null || true; end=$(date +%s.%N); echo "$end - $start" | bc -l; }
ere='^[[:space:]]*--> (.+):([0-9]+):([0-9]+)[[:space:]]*$|^([^[:space:](][^(]*)\(([0-9]+),([0-9]+)\): (error|warning)( [A-Z]+[0-9]+)?: (.*)$|^[[:space:]]*File "([^"]+)", line ([0-9]+)(, (.*))?$|^([^[:space:]:][^:]*):([0-9]+)(:([0-9]+))?(:[[:space:]]*(.*))?$'
pcre='^\s*--> (.+):(\d+):(\d+)\s*$|^([^\s(][^(]*)\((\d+),(\d+)\): (error|warning)(?: [A-Z]+\d+)?: (.*)$|^\s*File "([^"]+)", line (\d+)(?:, (.*))?$|^([^\s:][^:]*):(\d+)(?::(\d+))?(?::\s*(.*))?$'
grep_e=$(seconds grep -cE "$ere" "$input")
grep_p=$(seconds grep -cP "$pcre" "$input")
ours=$(BUILD_OUTPUT_FILE="$input" "$build/tessarin_bench" --benchmark_filter='^parse_build_lines$' \
    --benchmark_format=csv 2>/dev/null | awk -F, '/parse_build_lines/ { print $3 / 1000 }')
printf 'parse_build_line: %.2f s, grep -E: %.2f s, grep -P: %.2f s\n' "$ours" "$grep_e" "$grep_p"
printf 'parse_build_line / grep -E: %.2f, / grep -P: %.2f\n' "$(echo "$ours / $grep_e" | bc -l)" \
    "$(echo "$ours / $grep_p" | bc -l)"
"$here/tests/support/run-under-display" "$build/tessarin_bench" --benchmark_filter='build_page_'
