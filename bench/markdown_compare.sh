#!/usr/bin/env bash
# A 1 MB README (Debian's README.md files joined, filled up with generated
# text holding every construct) set against the parser's own command line
# rendering HTML with the same extensions (tables, strikethrough, task
# lists, footnotes), each in a fresh process, in alternating rounds:
#   - the conversion to the preview's markup alone;
#   - the preview shown beside the document in a real window: until its
#     text is in the pane, and until the main loop is idle again with the
#     text laid out, with the longest main-loop step meanwhile.
# Each ratio is the median of the per-round ratios [lowest-highest]. Then a
# refresh after one keystroke in 100 KB and the longest stall while typing.
# Usage: bench/markdown_compare.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: bench/markdown_compare.sh BUILD_DIR}
bench="$build/tessarin_bench"
[ -x "$bench" ] || { echo "markdown_compare: no $bench" >&2; exit 1; }
command -v cmark-gfm >/dev/null || { echo "markdown_compare: cmark-gfm is not installed" >&2; exit 1; }
display="$(dirname "${BASH_SOURCE[0]}")/../tests/support/run-under-display"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/README.md"
: >"$file"
while IFS= read -r -d '' readme; do
    cat "$readme" >>"$file"
    printf '\n\n' >>"$file"
    [ "$(stat -c %s "$file")" -lt 524288 ] || break
done < <(find /usr/share/doc -name README.md -print0 2>/dev/null)
n=0
while [ "$(stat -c %s "$file")" -lt 1048576 ]; do
    printf '# Section %d\n\nSome *emphasis*, **strong**, ~~struck~~, `code`, a [link](https://example.org/%d) and a note[^f%d].\n\n> A quote\n>\n> > nested\n\n- one\n- two\n  - nested\n- [x] done\n\n```\ncode < & >\n```\n\n| a | b |\n|---|--:|\n| 1 | 2 |\n\n<div>html</div>\n\n---\n\n[^f%d]: Footnote.\n\n' "$n" "$n" "$n" "$n" >>"$file"
    n=$((n + 1))
done

# Footnotes are an extension like the others for this command line; a
# command that fails would be timed as a fast peer, so its status counts.
peer=(cmark-gfm -e table -e strikethrough -e tasklist -e footnotes "$file")
"${peer[@]}" >"$work/peer.html" || { echo "markdown_compare: ${peer[*]} failed" >&2; exit 1; }

# Milliseconds of one run of the peer, by the wall clock.
peer_ms() {
    local start end
    start=$(date +%s%N)
    "${peer[@]}" >"$work/peer.html"
    end=$(date +%s%N)
    echo $(((end - start) / 1000000))
}

# One benchmark of ours in a fresh process, as JSON.
ours_json() {
    TESSARIN_MARKDOWN_FILE="$file" "$@" --benchmark_format=json 2>/dev/null
}

rounds=${MARKDOWN_BENCH_ROUNDS:-5}
peer_runs="" convert_runs="" shown_runs="" idle_runs="" stall_runs=""
for _ in $(seq "$rounds"); do
    peer_runs+="$(peer_ms) "
    convert_runs+="$(ours_json "$bench" --benchmark_filter='^markdown_to_pango$' --benchmark_min_time=0 |
        python3 -c 'import json, sys; print(round(json.load(sys.stdin)["benchmarks"][0]["real_time"]))') "
    read -r shown idle stall < <(ours_json "$display" "$bench" --benchmark_filter='^preview_open' |
        python3 -c 'import json, sys
b = json.load(sys.stdin)["benchmarks"][0]
print(round(b["shown_ms"]), round(b["real_time"]), round(b["longest_step_ms"]))')
    shown_runs+="$shown " idle_runs+="$idle " stall_runs+="$stall "
done

python3 - "$(stat -c %s "$file")" "$peer_runs" "$convert_runs" "$shown_runs" "$idle_runs" "$stall_runs" \
    "$(cut -d' ' -f1-3 /proc/loadavg)" <<'EOF'
import sys
size, peer, convert, shown, idle, stall = sys.argv[1], *[list(map(float, a.split())) for a in sys.argv[2:7]]
load = sys.argv[7]
def median(v):
    v = sorted(v)
    return v[len(v) // 2]
def ratio(a, b):
    r = sorted(x / y for x, y in zip(a, b) if y > 0)
    return f"{r[len(r) // 2]:.2f} [{r[0]:.2f}-{r[-1]:.2f}]"
def spread(v):
    return f"{median(v):.0f} ms [{min(v):.0f}-{max(v):.0f}]"
print(f"Markdown preview of {size} bytes, {len(peer)} alternating rounds, load average at the end {load}")
print(f"  cmark-gfm to HTML:                 {spread(peer)}")
print(f"  ours, conversion to markup:        {spread(convert)}   ratio {ratio(convert, peer)}")
print(f"  ours, preview shown in the pane:   {spread(shown)}   ratio {ratio(shown, peer)}")
print(f"  ours, until idle and laid out:     {spread(idle)}   ratio {ratio(idle, peer)}")
print(f"  longest main-loop step meanwhile:  {spread(stall)}")
EOF
# The goal: 16 ms a keystroke; no figure misses it too.
"$display" "$bench" --benchmark_filter='^preview_keystroke' 2>/dev/null |
    awk '/preview_keystroke/ {
            seen = 1
            printf "Preview refresh after a keystroke in 100 KB: %s %s (goal 16 ms); %s\n", $2, $3, $NF
            ms = $3 == "ms" ? $2 : $3 == "us" ? $2 / 1000 : $3 == "ns" ? $2 / 1e6 : $2 * 1000
            if (ms > 16) missed = 1
         }
         END { if (!seen || missed) { print "MISSED the goal of 16 ms a keystroke (or no figure)"; exit 1 } }'
