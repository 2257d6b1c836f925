#!/usr/bin/env bash
# The CPU time one typed key costs in a 10 MiB C file (all threads, from the
# first of the keys until the program is idle again, per key), for this
# build, an earlier build of Tessarin (the last release, say) and the peer
# editor, in alternating rounds on the same machine; each ratio is this
# build's cost over the other's in the same round, so the load of a shared
# machine weighs on both alike. The runs are bench/open_bench.sh's, with the
# one file: keys typed one every 0.3 s, as a person types, and counted only
# when the saved text holds them all (a run whose keys were lost gives no
# figure, and this build without a figure fails). A build slower per key than the earlier one by more than
# KEY_COST_SLACK shows as such and makes the script fail.
#
# Usage: bench/key_cost.sh BUILD_DIR [EARLIER_BUILD_DIR]
# Environment: KEY_COST_BEFORE, the earlier build's folder when not given as
# an argument (none: the ratio to it is left out); KEY_COST_ROUNDS (5);
# KEY_COST_KEYS keys typed per run (20); KEY_COST_PEER, the peer's name in
# bench/open_bench.sh (kate; "none" for none); KEY_COST_SLACK (1.10).
set -euo pipefail

build=${1:?usage: bench/key_cost.sh BUILD_DIR [EARLIER_BUILD_DIR]}
before=${2:-${KEY_COST_BEFORE:-}}
rounds=${KEY_COST_ROUNDS:-5}
keys=${KEY_COST_KEYS:-20}
peer=${KEY_COST_PEER:-kate}
slack=${KEY_COST_SLACK:-1.10}
here=$(cd "$(dirname "$0")" && pwd)

programs=tessarin
if [ -n "$before" ]; then
    [ -x "$before/tessarin" ] || { echo "key_cost: no $before/tessarin" >&2; exit 1; }
    programs+=" tessarin-before"
else
    echo "key_cost: no earlier build given (KEY_COST_BEFORE); only the peer is compared" >&2
fi
declare -A command_of=([gte]=gnome-text-editor [gedit]=gedit [kate]=kate [geany]=geany)
if [ "$peer" != none ]; then
    if command -v "${command_of[$peer]:-$peer}" >/dev/null; then
        programs+=" $peer"
    else
        echo "key_cost: ${command_of[$peer]:-$peer} is not installed (scripts/install-deps --bench); left out" >&2
    fi
fi

results=$(mktemp "${TMPDIR:-/tmp}/key-cost.XXXXXX")
trap 'rm -f "$results"' EXIT
OPEN_BENCH_FILES=c10 OPEN_BENCH_ROUNDS="$rounds" OPEN_BENCH_KEYS="$keys" OPEN_BENCH_PROGRAMS="$programs" \
    OPEN_BENCH_BEFORE="$before" OPEN_BENCH_RESULTS="$results" "$here/open_bench.sh" "$build" >&2

# Columns: file, round, program, idle, first text, MiB, first frame, key ms.
awk -F'\t' -v order="$programs" -v slack="$slack" '
    function sort(a, n,   i, j, t) { for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t } }
    function median(a, n) { return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    $8 ~ /^[0-9.]+$/ { key[$2, $3] = $8; rounds[$2] = 1 }
    END {
        p = split(order, prog, " ")
        print "CPU per typed key in a 10 MiB C file (ms), per round:"
        for (r in rounds) {
            line = sprintf("  round %s:", r)
            for (k = 1; k <= p; k++) line = line sprintf("  %s %s", prog[k], key[r, prog[k]] != "" ? key[r, prog[k]] : "–")
            print line
        }
        status = 0
        for (k = 1; k <= p; k++) {
            n = 0; delete a
            for (r in rounds) if (key[r, prog[k]] != "") a[++n] = key[r, prog[k]]
            if (!n) { printf "  %-16s no figure\n", prog[k]; if (k == 1) status = 1; continue }
            sort(a, n)
            printf "  %-16s median %.2f ms [%.2f–%.2f]", prog[k], median(a, n), a[1], a[n]
            if (k > 1) {
                m = 0; delete q
                for (r in rounds) if (key[r, prog[1]] > 0 && key[r, prog[k]] > 0) q[++m] = key[r, prog[1]] / key[r, prog[k]]
                if (m) {
                    sort(q, m)
                    printf "   tessarin ÷ %s %.2f [%.2f–%.2f]", prog[k], median(q, m), q[1], q[m]
                    if (prog[k] == "tessarin-before" && median(q, m) > slack) {
                        printf "   SLOWER than the earlier build"
                        status = 1
                    }
                }
            }
            printf "\n"
        }
        exit status
    }' "$results"
