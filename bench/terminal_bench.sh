#!/usr/bin/env bash
# Runs New Terminal until its prompt beside `script -qc` with the same shell,
# under a virtual display, and prints the ratio of their mean times.
# Usage: bench/terminal_bench.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: bench/terminal_bench.sh BUILD_DIR}
here=$(cd "$(dirname "$0")/.." && pwd)
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$here/tests/support/run-under-display" "$build/tessarin_bench" \
    --benchmark_filter='new_terminal_until_prompt|script_shell_until_prompt' --benchmark_format=csv >"$out"
cat "$out"
awk -F, '/new_terminal_until_prompt/ { t = $3 } /script_shell_until_prompt/ { s = $3 }
    END { if (s > 0) printf "New Terminal / script -qc: %.2f\n", t / s }' "$out"
