#!/usr/bin/env bash
# Opens documents that are one line, with the accessibility bus up as on a
# desktop, and compares each with the same letters with a space every 60
# (the control) in the same run, at 200,000 and 1,000,000 characters:
#   word:  random letters and digits, no place to wrap at all;
#   nbsp:  the same with a no-break space (U+00A0) every 60 characters,
#          words that must not be wrapped apart either.
# For each it prints when the window answers again after the open command,
# its longest turn of the main loop while opening, and its longest turn
# while keys are typed at the end of the line; then the ratio of answering
# times to the control's. The goal is a ratio of at most 2 and no turn over
# 200 ms.
# Usage: bench/long_word.sh BUILD_DIR [CHARS...]
set -euo pipefail

build=${1:?usage: bench/long_word.sh BUILD_DIR [CHARS...]}
shift
lengths=("$@")
[ ${#lengths[@]} -gt 0 ] || lengths=(200000 1000000)
program="$(cd "$build" && pwd)/tessarin_large_document"
[ -x "$program" ] || { echo "long_word: no $program" >&2; exit 1; }
display="$(cd "$(dirname "$0")/.." && pwd)/tests/support/private-display"
for tool in python3 dbus-run-session Xvfb /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "long_word: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" "${lengths[@]}" <<'PY'
import random, string, sys
work = sys.argv[1]
random.seed(1)
# Letters and digits only: no "/", "+", "-" or any other place a line may
# be wrapped at.
alphabet = string.ascii_letters + string.digits
for chars in map(int, sys.argv[2:]):
    word = "".join(random.choices(alphabet, k=chars))
    for name, gap in (("word", None), ("nbsp", "\u00a0"), ("spaced", " ")):
        text = word if gap is None else "".join(gap if i % 60 == 59 else c for i, c in enumerate(word))
        with open(f"{work}/{name}-{chars}.txt", "w", encoding="utf-8") as f:
            f.write(text + "\n")
PY

# Prints "ANSWERED_MS OPENING_TURN_MS TYPING_TURN_MS" for one open, and the
# program's line on standard error.
run() {
    local file=$1 home="$work/home" line
    rm -rf "$home"
    mkdir -p "$home"
    # The accessibility bus comes up with the session bus: GTK_A11Y and
    # NO_AT_BRIDGE are left unset. Keys are typed at the end of the line.
    line=$(env -u GTK_A11Y -u NO_AT_BRIDGE HOME="$home" XDG_CONFIG_HOME="$home/.config" \
        XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" GSETTINGS_BACKEND=memory \
        LARGE_DOCUMENT_TYPE_AT_END=1 "$display" dbus-run-session -- "$program" "$work/$file" 1 2>/dev/null |
        tail -n 1)
    echo "$file: $line" >&2
    sed -E 's/.*answering from ([0-9]+) ms.*to the first screen ([0-9]+) \(.*loading ([0-9]+) \(.*typing ([0-9]+) \(.*/\1 \2 \3 \4/' \
        <<<"$line" | awk 'NF == 4 { print $1, ($2 > $3 ? $2 : $3), $4; next } { print -1, -1, -1 }'
}

for chars in "${lengths[@]}"; do
    read -r spaced_answer spaced_turn spaced_typing < <(run "spaced-$chars.txt")
    for kind in word nbsp; do
        read -r answer turn typing < <(run "$kind-$chars.txt")
        awk -v c="$chars" -v k="$kind" -v a="$answer" -v t="$turn" -v y="$typing" -v sa="$spaced_answer" \
            -v st="$spaced_turn" -v sy="$spaced_typing" 'BEGIN {
            if (a < 0) { printf "%8d characters, %-4s: no answer (see above); spaced %d ms\n", c, k, sa; exit }
            r = sa > 0 ? a / sa : 0
            printf "%8d characters, %-4s: answers in %d ms (longest turn %d ms, typing %d ms), spaced in %d ms (%d ms, typing %d ms): ratio %.2f\n", c, k, a, t, y, sa, st, sy, r
        }'
    done
done
