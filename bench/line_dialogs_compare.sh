#!/usr/bin/env bash
# Times the line dialogs' work against the classic tools on the same files
# and prints each as a ratio of the tool's time: Process Lines (an
# expression, and a plain case-insensitive text) on a million lines beside
# `grep -v -P` and `grep -v -F -i`; Columns Delete on a million-line CSV
# beside `cut --complement`; the Text Factory chain uppercase → sort → dedup
# on 100 MB beside `tr | sort | awk`; Apply Filter's run of `cat` and `sort`
# on 100 MiB beside the same command on the file. The tools' times include
# reading the file and writing their output to a file (not /dev/null, where
# grep would stop at its first match); ours work on the text in memory,
# except the filter runs, which pipe it through the command and gather
# what it prints. Last, a catastrophic expression's time to reach its limit.
# Usage: bench/line_dialogs_compare.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: bench/line_dialogs_compare.sh BUILD_DIR}
bench="$build/tessarin_bench"
[ -x "$bench" ] || { echo "line_dialogs_compare: no $bench" >&2; exit 1; }
for tool in grep cut tr sort awk cat; do
    command -v "$tool" >/dev/null || { echo "line_dialogs_compare: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
lines="$work/lines.txt"
csv="$work/table.csv"
big="$work/big.txt"

words='alpha Bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa quebec romeo sierra Tango'
# Lines of words, about 50 bytes each, until $2 bytes.
make_lines() {
    awk -v words="$words" -v limit="$2" 'BEGIN {
        srand(12345); n = split(words, w, " "); size = 0
        while (size < limit) {
            line = ""
            while (length(line) < 44) line = line (line == "" ? "" : " ") w[int(rand() * n) + 1]
            print line; size += length(line) + 1
        }
    }' >"$1"
}
make_lines "$lines" 50000000
make_lines "$big" $((100 << 20))
awk 'BEGIN { srand(54321); for (i = 0; i < 1000000; i++)
    printf "%d,name%d,%d.5,city%d\n", i, int(rand() * 100000), int(rand() * 1000), int(rand() * 300) }' >"$csv"

source "$(dirname "${BASH_SOURCE[0]}")/best_ms.sh"

results=$(TESSARIN_LINES_FILE="$lines" TESSARIN_CSV_FILE="$csv" TESSARIN_BIG_FILE="$big" "$bench" \
    --benchmark_filter='^(process_lines_|columns_delete|factory_chain|filter_|catastrophic_pattern)' \
    --benchmark_format=csv 2>/dev/null)

# The real time in milliseconds of one of our benchmarks.
ours() {
    echo "$results" | awk -F, -v name="$1" '{ n = $1; gsub(/"/, "", n); sub(/\/.*/, "", n) } n == name { print $3; exit }'
}

compare() {
    local label=$1 name=$2 command=$3 peer=$4
    local theirs mine
    theirs=$(best_ms "$command")
    mine=$(ours "$name")
    awk -v label="$label" -v mine="$mine" -v theirs="$theirs" -v peer="$peer" 'BEGIN {
        if (theirs < 1) theirs = 1
        printf "%-30s ours %.0f ms, %s %d ms, ratio %.2f\n", label, mine, peer, theirs, mine / theirs
    }'
}

echo "Line dialogs on $(wc -l <"$lines") lines ($(( $(stat -c %s "$lines") >> 20 )) MiB), a $(wc -l <"$csv")-line CSV, and $(( $(stat -c %s "$big") >> 20 )) MiB"
compare "Process Lines, expression" process_lines_regex "grep -v -P 'alpha.*Tango' '$lines'" "grep -v -P"
compare "Process Lines, plain, no case" process_lines_plain_caseless "grep -v -F -i 'TANGO' '$lines'" "grep -v -F -i"
compare "Columns Delete (2)" columns_delete "cut -d, --complement -f2 '$csv'" "cut"
compare "Factory upper → sort → dedup" factory_chain "tr a-z A-Z <'$big' | LC_ALL=C sort | awk '!s[\$0]++'" "tr|sort|awk"
compare "Filter through cat" filter_cat "cat '$big'" "cat"
compare "Filter through sort" filter_sort "LC_ALL=C sort '$big'" "sort"
awk -v t="$(ours catastrophic_pattern)" 'BEGIN { printf "(a|a)*b on 10,000 characters stops at its limit after %.1f ms\n", t }'
