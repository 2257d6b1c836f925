#!/usr/bin/env bash
# Find in Files over a copy of the system's C headers, headless through the
# Find in Files worker (tessarin_find_in_files), against rg -j1, rg with its
# threads and grep -r on the same copy: a literal, a regular expression and
# its case-insensitive form, as ratios of the best of three wall times. Also
# the time to the first batch, the time to the 10,000-row cap, and whether
# our rows for the literal are rg's. A second part times Replace in Files
# against sed -i, as files per second, on fresh copies.
# Usage: bench/find_in_files_bench.sh BUILD_DIR [SOURCE_FOLDER]
set -euo pipefail

build=${1:?usage: bench/find_in_files_bench.sh BUILD_DIR [SOURCE_FOLDER]}
source_folder=${2:-/usr/include}
program="$(cd "$build" && pwd)/tessarin_find_in_files"
[ -x "$program" ] || { echo "find_in_files_bench: no $program" >&2; exit 1; }
have_rg=1
if ! command -v rg >/dev/null; then
    echo "find_in_files_bench: rg is not installed (scripts/install-deps --bench adds ripgrep); rg is left out" >&2
    have_rg=0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tessarin-fif-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
cp -r "$source_folder" "$tree"
size=$(du -sm "$tree" | cut -f1)
files=$(find "$tree" -type f | wc -l)
echo "tree: a copy of $source_folder, $size MiB in $files files"

# Milliseconds of the fastest of three runs of a shell command line.
best_ms() {
    local best="" start end ms
    for _ in 1 2 3; do
        start=$(date +%s%N)
        bash -c "$1" >/dev/null 2>&1 || true
        end=$(date +%s%N)
        ms=$(((end - start) / 1000000))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
    done
    echo "$best"
}

t=$(printf '%q' "$tree")
p=$(printf '%q' "$program")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

printf '%-22s %9s %9s %9s %9s %10s %10s %10s\n' pattern "ours ms" "rg-j1 ms" "rg ms" "grep ms" "vs rg-j1" "vs rg" "vs grep"
run_case() {
    local name=$1 pattern=$2 ours_flags=$3 peer_flags=$4
    local q
    q=$(printf '%q' "$pattern")
    local ours rg1="" rgn="" gr
    ours=$(best_ms "$p search $t $q $ours_flags")
    if [ "$have_rg" = 1 ]; then
        rg1=$(best_ms "rg -j1 --no-ignore -n $peer_flags -e $q $t")
        rgn=$(best_ms "rg --no-ignore -n $peer_flags -e $q $t")
    fi
    local grep_flags=$peer_flags
    [ "$ours_flags" = "${ours_flags/--regex/}" ] && grep_flags="$grep_flags -F" || grep_flags="$grep_flags -P"
    gr=$(best_ms "LC_ALL=C.UTF-8 grep -rn --exclude-dir='.*' $grep_flags -e $q $t")
    printf '%-22s %9s %9s %9s %9s %10s %10s %10s\n' "$name" "$ours" "${rg1:--}" "${rgn:--}" "$gr" \
        "$( [ -n "$rg1" ] && ratio "$ours" "$rg1" || echo -)" "$( [ -n "$rgn" ] && ratio "$ours" "$rgn" || echo -)" \
        "$(ratio "$ours" "$gr")"
}
run_case "static inline" "static inline" "" ""
run_case '\w+_init\(' '\w+_init\(' "--regex" ""
run_case '\w+_init\( (?i)' '\w+_init\(' "--regex --ignore-case" "-i"

echo
echo "inside ours (the worker's own clock, one run):"
"$program" search "$tree" "static inline" | sed 's/^/  literal:       /'
"$program" search "$tree" "int" | sed 's/^/  the cap (int): /'

if [ "$have_rg" = 1 ]; then
    "$program" search "$tree" "static inline" --rows | sort >"$work/ours.rows"
    rg -j1 --no-ignore -n --no-heading -e "static inline" "$tree" | cut -d: -f1,2 | sort >"$work/rg.rows"
    if cmp -s "$work/ours.rows" "$work/rg.rows"; then
        echo "rows for the literal: the same as rg's ($(wc -l <"$work/ours.rows"))"
    else
        echo "rows for the literal DIFFER from rg's: ours $(wc -l <"$work/ours.rows"), rg $(wc -l <"$work/rg.rows")"
        diff "$work/ours.rows" "$work/rg.rows" | head -5
    fi
fi

echo
echo "Replace in Files of \"static inline\" with \"static  inline\" on a fresh copy, against sed -i:"
cp -r "$tree" "$work/ours-copy"
cp -r "$tree" "$work/sed-copy"
ours_line=$("$program" replace "$work/ours-copy" "static inline" "static  inline")
echo "  ours: $ours_line"
changed=$(echo "$ours_line" | awk '{print $2}')
ours_ms=$(echo "$ours_line" | awk '{print $6}')
grep -rl --exclude-dir='.*' -F "static inline" "$work/sed-copy" >"$work/sed.list" || true
start=$(date +%s%N)
xargs -d '\n' -a "$work/sed.list" sed -i 's/static inline/static  inline/g'
end=$(date +%s%N)
sed_ms=$(((end - start) / 1000000))
sed_files=$(wc -l <"$work/sed.list")
awk -v f="$changed" -v ms="$ours_ms" -v sf="$sed_files" -v sms="$sed_ms" 'BEGIN {
    ours = ms > 0 ? f / (ms / 1000) : 0; sed = sms > 0 ? sf / (sms / 1000) : 0
    r = (sed > 0) ? ours / sed : 0
    printf "  files per second: ours %.0f (%d files), sed -i %.0f (%d files), ratio ours/sed %.2f\n", ours, f, sed, sf, r }'
