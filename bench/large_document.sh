#!/usr/bin/env bash
# Opens large documents in the program and prints, for each, when its first
# screen of text is drawn, when the whole text is in, and the longest stall
# of the main loop while the rest loads, while typing, and in the pauses
# after typing (by the clock, and in the main thread's CPU time): a 10 MiB
# C file, a 100 MB log and a file of one 5 MB line, generated afresh, each
# opened with an empty home folder on a display of its own; then the first
# two again while commands sleep.
# Usage: bench/large_document.sh BUILD_DIR [ROUNDS]
set -euo pipefail

build=${1:?usage: bench/large_document.sh BUILD_DIR [ROUNDS]}
rounds=${2:-2}
program="$(cd "$build" && pwd)/tessarin_large_document"
[ -x "$program" ] || { echo "large_document: no $program" >&2; exit 1; }
display="$(cd "$(dirname "$0")/.." && pwd)/tests/support/private-display"
for tool in python3 dbus-run-session Xvfb; do
    command -v "$tool" >/dev/null || { echo "large_document: $tool is not installed" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import random, sys
work = sys.argv[1]
random.seed(1)
with open(f"{work}/source-10MiB.c", "w") as f:
    size, i = 0, 0
    while size < 10 << 20:
        chunk = (f"/* Function number {i}: computes the answer. */\n"
                 f"static int compute_{i}(int value) {{\n    if (value > {i}) {{\n"
                 f"        return value - {i};\n    }}\n    return value * 2 + {i};\n}}\n\n")
        f.write(chunk); size += len(chunk); i += 1
words = "alpha beta gamma delta request response cache miss hit user session token error".split()
with open(f"{work}/server-100MB.log", "w") as f:
    size, i = 0, 0
    while size < 100_000_000:
        line = (f"2024-05-{i % 28 + 1:02d}T12:{i % 60:02d}:{i * 7 % 60:02d}.{i % 1000:03d}Z "
                f"[{random.choice(['INFO', 'WARN', 'DEBUG', 'ERROR'])}] worker-{i % 16}: "
                + " ".join(random.choice(words) for _ in range(10)) + f" id={i}\n")
        f.write(line); size += len(line); i += 1
with open(f"{work}/minified-5MB.js", "w") as f:
    parts, size, i = [], 0, 0
    while size < 5_000_000:
        part = f"function f{i}(a,b){{return a*{i}+b;}}var v{i}=f{i}(1,2);"
        parts.append(part); size += len(part); i += 1
    f.write("".join(parts))
PY

run() {
    local file=$1 label=$2 scripts=$3
    home="$work/home"
    rm -rf "$home"
    mkdir -p "$home"
    printf '%-34s ' "$label"
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
        XDG_DATA_HOME="$home/.local/share" GTK_A11Y=none GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 \
        LARGE_DOCUMENT_SCRIPTS="$scripts" \
        "$display" dbus-run-session -- "$program" "$work/$file" "$rounds" 2>/dev/null |
        tail -n 1
}

for file in source-10MiB.c server-100MB.log minified-5MB.js; do
    run "$file" "$file" 0
done
# The same opens while ten commands sleep on the main loop and ten more
# hold long-job workers: the first screen must come as soon.
for file in source-10MiB.c server-100MB.log; do
    run "$file" "$file, 20 sleeping commands" 10
done
