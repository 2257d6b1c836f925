#!/usr/bin/env bash
# Go to File's listing on a generated tree of 100,000 files: the walk against
# `find -type f` outside a checkout, then the git way against the bare
# `git ls-files` once the tree is committed; printed as ratios. Then the
# built-in symbol patterns' lines per second on large generated files.
# Usage: bench/goto_compare.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: bench/goto_compare.sh BUILD_DIR}
bench="$build/tessarin_bench"
[ -x "$bench" ] || { echo "goto_compare: no $bench" >&2; exit 1; }
command -v git >/dev/null || { echo "goto_compare: skipped, git is not installed"; exit 0; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(1000):
    folder = os.path.join(root, f"src/module{d // 100}/part{d}")
    os.makedirs(folder)
    for f in range(100):
        with open(os.path.join(folder, f"file{f}.c"), "w") as out:
            out.write("x\n")
PY
runs=5

# Best wall time of $runs runs of a command, in milliseconds.
best_ms() {
    local best=""
    for _ in $(seq "$runs"); do
        local start end ms
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || true
        end=$(date +%s%N)
        ms=$(( (end - start) / 1000000 ))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    echo "$best"
}

ours_ms() {
    TESSARIN_LISTING_FOLDER="$tree" "$bench" --benchmark_filter='^list_git_files_tree' --benchmark_format=csv \
        --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true 2>/dev/null |
        awk -F, '$1 ~ /_min"?$/ || $1 ~ /_mean"?$/ { print $3; exit }'
}

ratio() {
    awk -v what="$1" -v ours="$2" -v peer="$3" -v theirs="$4" 'BEGIN {
        if (theirs < 1) theirs = 1
        printf "%-22s list_git_files %.1f ms, %s %d ms, ratio %.2f\n", what, ours, peer, theirs, ours / theirs
    }'
}

echo "Listing 100,000 files"
ratio "walk (no checkout)" "$(ours_ms)" "find -type f" "$(best_ms find "$tree" -type f)"

git -C "$tree" init -q -b main
git -C "$tree" add -A
git -C "$tree" -c user.name=bench -c user.email=bench@example.com commit -q -m tree
ratio "checkout" "$(ours_ms)" "git ls-files" \
    "$(best_ms git -C "$tree" ls-files --cached --others --exclude-standard -z)"

echo "Built-in symbol patterns on 200,000-line files (one line of 40 words in every 1000)"
"$bench" --benchmark_filter='^symbol_patterns_lines/' 2>/dev/null | grep symbol_patterns_lines || true
