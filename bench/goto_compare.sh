#!/usr/bin/env bash
# Go to File's listing on a generated tree of 100,000 files: the walk against
# `find -type f` outside a checkout, then the git way against the bare
# `git ls-files` once the tree is committed; printed as ratios. Then Go to
# File in a real window typing a query one key at a time, the main thread's
# time per key in rounds alternating with `fzf --filter` over the same
# listing for the same prefixes. Then the built-in symbol patterns' lines per
# second on large generated files.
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

# Go to File typing, $runs rounds, each ours then fzf: one process a round,
# its window over the committed tree, under a display of its own.
typed=part42file7c
git -C "$tree" ls-files >"$work/listing.txt"
fzf_ms() {
    local start end
    start=$(date +%s%N)
    fzf --filter="$1" <"$work/listing.txt" >/dev/null || true
    end=$(date +%s%N)
    echo $(( (end - start) / 1000000 ))
}
here=$(cd "$(dirname "$0")/.." && pwd)
: >"$work/ours.txt"
: >"$work/fzf.txt"
for round in $(seq "$runs"); do
    TESSARIN_LISTING_FOLDER="$tree" "$here/tests/support/run-under-display" "$bench" \
        --benchmark_filter='^go_to_file_typed_keys' --benchmark_format=csv 2>/dev/null |
        awk -F, -v round="$round" '
            /^name,/ { for (i = 1; i <= NF; i++) column[$i] = i; next }
            /go_to_file_typed_keys/ {
                for (key = 1; ("\"key" key "_ms\"") in column; key++) {
                    print round, key, $column["\"key" key "_ms\""]
                    print round, "cpu" key, $column["\"key" key "_cpu_ms\""]
                }
                print round, "frames", $column["\"frames_median_ms\""]
                print round, "cpu", $column["\"key_cpu_median_ms\""]
                print round, "longest", $column["\"longest_step_median_ms\""]
            }' >>"$work/ours.txt"
    if command -v fzf >/dev/null; then
        for key in $(seq ${#typed}); do echo "$round $key $(fzf_ms "${typed:0:$key}")" >>"$work/fzf.txt"; done
    fi
done
echo "Go to File over 100,000 files in a real window, typing \"$typed\": main-thread ms per key"
echo "(median of $runs rounds, [lowest-highest]; fzf --filter over the same listing, its start included;"
echo " goal 20 ms a key; load average$(uptime | sed 's/.*load average//'))"
status=0
python3 - "$work/ours.txt" "$work/fzf.txt" "$typed" <<'PY' || status=1
import statistics, sys
def read(path):
    table = {}
    for line in open(path):
        round_, key, value = line.split()
        table.setdefault(key, []).append(float(value))
    return table
ours, fzf, typed = read(sys.argv[1]), read(sys.argv[2]), sys.argv[3]
def spread(values):
    return f"{statistics.median(values):6.1f} [{min(values):.1f}-{max(values):.1f}]"
medians = []
for key in range(1, len(typed) + 1):
    mine = ours.get(str(key), [])
    if not mine:
        continue
    line = f"{typed[:key]:<14} ours {spread(mine):<22}"
    if ours.get(f"cpu{key}"):
        line += f" processor {spread(ours[f'cpu{key}']):<22}"
    theirs = fzf.get(str(key))
    if theirs:
        line += f" fzf {spread(theirs):<22} ratio {statistics.median(mine) / max(statistics.median(theirs), 1):.2f}"
    print(line)
    medians.append(statistics.median(mine))
if medians:
    print(f"{'every key':<14} median {statistics.median(medians):.1f} ms, highest {max(medians):.1f} ms")
for name, label in (("longest", "longest loop step"), ("frames", "frames' share"), ("cpu", "processor time")):
    if ours.get(name):
        print(f"{label:<18} per key, median over keys: {spread(ours[name])}")
if not medians or max(medians) > 20:
    print("MISSED the goal of 20 ms a key (or no figure)")
    sys.exit(1)
PY

echo "Built-in symbol patterns on 200,000-line files (one line of 40 words in every 1000)"
"$bench" --benchmark_filter='^symbol_patterns_lines/' 2>/dev/null | grep symbol_patterns_lines || true
exit "$status"
