#!/usr/bin/env bash
# Find in Files over a copy of the system's C headers, headless through the
# Find in Files worker (tessarin_find_in_files): with one searcher thread
# against rg -j1, with as many as the window uses against rg with its
# threads, and against grep -r, on the same copy: a literal and regular
# expressions, each also case-insensitive, in alternating rounds, as the
# median of the per-round ratios of wall time (and of CPU time against
# rg -j1, which a loaded machine disturbs less: ours is the search's own
# CPU time, rg's that of its whole process). Also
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

# Wall and CPU (user + system) milliseconds of one run of a shell command
# line. Output goes to a scratch file: grep stops at its first match when it
# sees /dev/null. Our worker reports the CPU time of the search itself
# ("cpu_ms", every thread) and its wall time ("total_ms"): starting a
# process that links the whole toolkit is not part of a search in the
# editor, which is running already.
scratch="$work/scratch.out"
measure() {
    local TIMEFORMAT='%3R %3U %3S' line inner
    line=$({ time bash -c "$1" >"$scratch" 2>/dev/null; } 2>&1 | tail -1) || true
    inner=$(awk '{ for (i = 1; i < NF; i++) if ($i == "total_ms" || $i == "cpu_ms") printf "%s ", $(i + 1) }' \
        "$scratch" | head -1)
    awk -v l="$line" -v inner="$inner" 'BEGIN {
        split(l, t, " "); wall = t[1] * 1000; cpu = (t[2] + t[3]) * 1000
        if (split(inner, o, " ") == 2) { wall = o[1]; cpu = o[2] }
        printf "%d %d\n", wall, cpu }'
}

t=$(printf '%q' "$tree")
p=$(printf '%q' "$program")
rounds=${FIND_BENCH_ROUNDS:-5}
# The median of the per-round ratios a[i]/b[i] with their range.
ratios() {
    python3 -c '
import sys
a, b = [list(map(float, x.split())) for x in sys.argv[1:3]]
r = sorted(x / y for x, y in zip(a, b) if y > 0)
print(f"{r[len(r) // 2]:.2f} [{r[0]:.2f}-{r[-1]:.2f}]" if r else "-")' "$1" "$2"
}
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "each ratio: the median of $rounds alternating rounds [lowest-highest]; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-18s %8s %8s %8s %8s %8s  %-18s %-18s %-18s %-18s\n' pattern "ours-1" "rg-j1" "ours ms" "rg" "grep" \
    "1 wall vs rg-j1" "1 CPU vs rg-j1" "wall vs rg" "wall vs grep"
run_case() {
    local name=$1 pattern=$2 ours_flags=$3 peer_flags=$4
    local q grep_flags=$peer_flags
    q=$(printf '%q' "$pattern")
    [ "$ours_flags" = "${ours_flags/--regex/}" ] && grep_flags="$grep_flags -F" || grep_flags="$grep_flags -P"
    local -A wall=() cpu=()
    local tool m
    for _ in $(seq "$rounds"); do
        for tool in ours1 rg1 ours rgn grep; do
            case $tool in
                ours1) m=$(measure "$p search $t $q $ours_flags --threads 1") ;;
                ours) m=$(measure "$p search $t $q $ours_flags") ;;
                rg1) [ "$have_rg" = 1 ] || continue; m=$(measure "rg -j1 --no-ignore -n $peer_flags -e $q $t") ;;
                rgn) [ "$have_rg" = 1 ] || continue; m=$(measure "rg --no-ignore -n $peer_flags -e $q $t") ;;
                grep) m=$(measure "LC_ALL=C.UTF-8 grep -rn --exclude-dir='.*' $grep_flags -e $q $t") ;;
            esac
            wall[$tool]+="${m%% *} "
            cpu[$tool]+="${m##* } "
        done
    done
    printf '%-18s %8s %8s %8s %8s %8s  %-18s %-18s %-18s %-18s\n' "$name" "$(median "${wall[ours1]}")" \
        "$(median "${wall[rg1]:-}")" "$(median "${wall[ours]}")" "$(median "${wall[rgn]:-}")" \
        "$(median "${wall[grep]}")" \
        "$([ "$have_rg" = 1 ] && ratios "${wall[ours1]}" "${wall[rg1]}" || echo -)" \
        "$([ "$have_rg" = 1 ] && ratios "${cpu[ours1]}" "${cpu[rg1]}" || echo -)" \
        "$([ "$have_rg" = 1 ] && ratios "${wall[ours]}" "${wall[rgn]}" || echo -)" \
        "$(ratios "${wall[ours]}" "${wall[grep]}")"
}
run_case "static inline" "static inline" "" ""
run_case "static inline (?i)" "static inline" "--ignore-case" "-i"
run_case '\w+_init\(' '\w+_init\(' "--regex" ""
run_case '\w+_init\( (?i)' '\w+_init\(' "--regex --ignore-case" "-i"
run_case '^#\s*define\s+\w+$' '^#\s*define\s+\w+$' "--regex" ""
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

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
