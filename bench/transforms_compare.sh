#!/usr/bin/env bash
# Times the Text menu's sort, de-duplication, upper-casing and hard wrap on a
# million lines of ASCII text (about 50 MiB) against the classic tools on the
# same file, and prints each as a ratio of the tool's time; then Sort Lines
# on that document in a real buffer, with its time and peak memory (undo
# history included). The tools' times include reading the file and writing
# their output to a file; ours work on the text in memory. `sort` may use
# several threads; our sort uses one.
# Usage: bench/transforms_compare.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: bench/transforms_compare.sh BUILD_DIR}
bench="$build/tessarin_bench"
[ -x "$bench" ] || { echo "transforms_compare: no $bench" >&2; exit 1; }
for tool in sort awk tr fmt; do
    command -v "$tool" >/dev/null || { echo "transforms_compare: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/lines.txt"

# A million lines of lower-case words, about 50 bytes each, one in eight a
# repeat of an earlier line; the same file on every run.
awk 'BEGIN {
    srand(12345)
    split("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa quebec romeo sierra tango", w, " ")
    for (i = 0; i < 1000000; i++) {
        if (i > 0 && rand() < 0.125) { line = seen[int(rand() * i)] }
        else {
            line = ""
            while (length(line) < 44) line = line (line == "" ? "" : " ") w[int(rand() * 20) + 1]
        }
        seen[i] = line
        print line
    }
}' >"$file"

source "$(dirname "${BASH_SOURCE[0]}")/best_ms.sh"

# Our benchmarks on the same file, as CSV. The buffer runs in a process of
# its own, so that its peak memory is its own (and the CSV writer wants the
# same counters on every row).
csv=$(TESSARIN_TRANSFORM_FILE="$file" "$bench" --benchmark_filter='^transform_(sort|dedup|upper|wrap)$' \
    --benchmark_format=csv 2>/dev/null)
buffer_csv=$(TESSARIN_TRANSFORM_FILE="$file" "$bench" --benchmark_filter='^sort_in_buffer' \
    --benchmark_format=csv 2>/dev/null)

# The real time in milliseconds of one of our benchmarks.
ours() {
    echo "$csv" | awk -F, -v name="\"$1\"" '$1 == name { print $3 }'
}

# A column of the buffer benchmark's row, by its header name.
buffer_column() {
    echo "$buffer_csv" | awk -F, -v column="$1" '
        NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); if ($i == column) c = i }; next }
        $1 ~ /sort_in_buffer/ { print $c }'
}

compare() {
    local label=$1 name=$2 command=$3 peer=$4
    local theirs mine
    theirs=$(best_ms "$command")
    mine=$(ours "$name")
    awk -v label="$label" -v mine="$mine" -v theirs="$theirs" -v peer="$peer" 'BEGIN {
        if (theirs < 1) theirs = 1
        printf "%-22s ours %.0f ms, %s %d ms, ratio %.2f\n", label, mine, peer, theirs, mine / theirs
    }'
}

echo "Text transforms on $(wc -l <"$file") lines, $(( $(stat -c %s "$file") >> 20 )) MiB"
compare "Sort Lines" transform_sort "LC_ALL=C sort -s '$file'" "sort -s"
compare "Remove Duplicates" transform_dedup "awk '!seen[\$0]++' '$file'" "awk"
compare "UPPERCASE" transform_upper "tr a-z A-Z <'$file'" "tr"
compare "Hard Wrap (80)" transform_wrap "fmt -w 80 '$file'" "fmt"
awk -v t="$(buffer_column real_time)" -v peak="$(buffer_column peak_MiB)" \
    -v added="$(buffer_column sort_added_MiB)" 'BEGIN {
    printf "Sort Lines in a buffer: %.0f ms; peak %.0f MiB, of which the sort and its undo step added %.0f MiB\n", t, peak, added
}'
