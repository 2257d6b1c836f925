#!/usr/bin/env bash
# Opens a document that is one line without a place to wrap (base64 as a
# data URL or a bundle without spaces carries it) and the same characters
# with a space every 60, at 200,000 and 1,000,000 characters, with the
# accessibility bus up as on a desktop, and prints for each when the window
# answers again after the open command and its longest turn of the main
# loop; then, for each length, the word's times over the spaced text's.
# Usage: bench/long_word.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: bench/long_word.sh BUILD_DIR}
program="$(cd "$build" && pwd)/tessarin_large_document"
[ -x "$program" ] || { echo "long_word: no $program" >&2; exit 1; }
display="$(cd "$(dirname "$0")/.." && pwd)/tests/support/private-display"
for tool in python3 dbus-run-session Xvfb /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "long_word: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import base64, random, sys
work = sys.argv[1]
random.seed(1)
for chars in (200_000, 1_000_000):
    word = base64.b64encode(random.randbytes(chars))[:chars].decode()
    with open(f"{work}/word-{chars}.txt", "w") as f:
        f.write(word + "\n")
    with open(f"{work}/spaced-{chars}.txt", "w") as f:
        f.write("".join(" " if i % 60 == 59 else c for i, c in enumerate(word)) + "\n")
PY

# Prints "ANSWERED_MS LONGEST_TURN_MS" for one open, and the program's line
# on standard error.
run() {
    local file=$1 home="$work/home" line
    rm -rf "$home"
    mkdir -p "$home"
    # The accessibility bus comes up with the session bus: GTK_A11Y and
    # NO_AT_BRIDGE are left unset.
    line=$(env -u GTK_A11Y -u NO_AT_BRIDGE HOME="$home" XDG_CONFIG_HOME="$home/.config" \
        XDG_CACHE_HOME="$home/.cache" XDG_DATA_HOME="$home/.local/share" GSETTINGS_BACKEND=memory \
        "$display" dbus-run-session -- "$program" "$work/$file" 1 2>/dev/null | tail -n 1)
    echo "$file: $line" >&2
    sed -E 's/.*answering from ([0-9]+) ms.*to the first screen ([0-9]+) \(.*loading ([0-9]+) \(.*/\1 \2 \3/' \
        <<<"$line" | awk '{ print $1, ($2 > $3 ? $2 : $3) }'
}

for chars in 200000 1000000; do
    read -r word_answer word_turn < <(run "word-$chars.txt")
    read -r spaced_answer spaced_turn < <(run "spaced-$chars.txt")
    awk -v c="$chars" -v wa="$word_answer" -v wt="$word_turn" -v sa="$spaced_answer" -v st="$spaced_turn" 'BEGIN {
        r = sa > 0 ? wa / sa : 0
        printf "%8d characters: one word answers in %d ms (longest turn %d ms), spaced in %d ms (%d ms): ratio %.2f\n", c, wa, wt, sa, st, r
    }'
done
