#!/usr/bin/env bash
# Converts a 1 MB README (Debian's README.md files joined, filled up with
# generated text holding every construct) to the preview's markup and sets
# the time against the parser's own command line rendering HTML with the
# same extensions; then the preview in a real window: a refresh after one
# keystroke in 100 KB and the longest stall while typing.
# Usage: bench/markdown_compare.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: bench/markdown_compare.sh BUILD_DIR}
bench="$build/tessarin_bench"
[ -x "$bench" ] || { echo "markdown_compare: no $bench" >&2; exit 1; }
command -v cmark-gfm >/dev/null || { echo "markdown_compare: cmark-gfm is not installed" >&2; exit 1; }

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

source "$(dirname "${BASH_SOURCE[0]}")/best_ms.sh"

csv=$(TESSARIN_MARKDOWN_FILE="$file" "$bench" --benchmark_filter='^markdown_to_pango$' --benchmark_format=csv 2>/dev/null)
mine=$(echo "$csv" | awk -F, '$1 == "\"markdown_to_pango\"" { print $3 }')
theirs=$(best_ms "cmark-gfm -e table -e strikethrough -e tasklist --footnotes '$file'")
awk -v mine="$mine" -v theirs="$theirs" -v size="$(stat -c %s "$file")" 'BEGIN {
    if (theirs < 1) theirs = 1
    printf "Markdown to preview markup, %d bytes: ours %.0f ms, cmark-gfm (HTML) %d ms, ratio %.2f\n", size, mine, theirs, mine / theirs
}'
"$(dirname "${BASH_SOURCE[0]}")/../tests/support/run-under-display" "$bench" --benchmark_filter='^preview_keystroke' 2>/dev/null |
    awk '/preview_keystroke/ { printf "Preview refresh after a keystroke in 100 KB: %s %s (goal 16 ms); %s\n", $2, $3, $NF }'
